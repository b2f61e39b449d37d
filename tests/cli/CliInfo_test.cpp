// pagelume-cli run as a program: info in plain text and JSON, show, exit statuses and
// messages, and agreement with pdfinfo on every generated file.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "engine/facade/MarlockPDFLibraryKavrel.h"
#include "engine/facade/MarlockPDFLibraryPropertyText.h"
#include "engine/objects/MarlockPDFLibraryText.h"
#include "tests/support/InspectFiles.h"
#include "tests/support/PdfFixture.h"
#include "tests/support/PdfSigning.h"
#include "tests/support/TestJson.h"

namespace pagelume::test {
namespace {

namespace fs = std::filesystem;

// Every path and argument put into a command line goes through this, so names with spaces or
// quotes reach the program as one argument.
std::string Q(const std::string& s) { return ShellQuote(s); }

// ---- info ---------------------------------------------------------------------------------

TEST(CliInfo, PlainOutputShowsTheWindowsTexts) {
  // FindInspectFile gives null when the fixture is not available; the test then ends without
  // checking anything.
  const InspectFile* f = FindInspectFile("classic");
  if (!f) return;
  CliResult r = RunCli("info " + Q(f->path));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The expected size text comes from the same formatter the program is expected to use, fed the
  // file's real size, so only the wiring is tested and not the rounding.
  const std::string size = TextToUtf8(FileSizeText(int64_t(fs::file_size(f->path))));
  // The header starts "%PDF-", so the three characters from offset 5 are the version; for
  // "%PDF-1.7" this gives "1.7".
  const std::string version = ReadWholeFile(f->path).substr(5, 3);
  // The whole output is compared, so every label must keep its width: fifteen characters including
  // the colon and the padding spaces.
  const std::string expected = "File Name:     " + f->path + "\n" +
                               "Title:         Inspection Title\n"
                               "Subject:       Sub(ject) \\ back\n"
                               "Author:        " + kInspectAuthor + "\n" +
                               "Keywords:      k1, k2\n"
                               "Creator:       Creator Tool\n"
                               "Producer:      Producer Lib\n"
                               "PDF Version:   " + version + "\n" +
                               "CreateDate:    2023/01/15 14:30:00\n"
                               "ModifyDate:    2024/02/29 23:59:59\n"
                               "File Size:     " + size + "\n" +
                               "Pages:         3 pages\n"
                               "Encryption:    Not encrypted\n"
                               "Security:      None\n"
                               "Print:         allowed\n"
                               "Modify:        allowed\n"
                               "Copy:          allowed\n"
                               "Annotate:      allowed\n"
                               "Fill Forms:    allowed\n"
                               "Accessibility: allowed\n"
                               "Assemble:      allowed\n";
  EXPECT_EQ(r.out, expected);

  // Encrypted, with the permissions the file denies.
  const InspectFile* e = FindInspectFile("aes128-empty-user");
  if (!e) return;
  // Only the encryption block is searched for here; the rest of this file's output is not pinned
  // down.
  r = RunCli("info " + Q(e->path));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nEncryption:    128-bit AES (Acrobat 7)\nSecurity:      User\nPrint:         not allowed\n"
                       "Modify:        not allowed\nCopy:          allowed\n"),
            std::string::npos)
      << r.out;
}

// A single file gives a JSON object, several give an array in argument order, and a file that
// cannot be read is still an element or object carrying an "error" member.
TEST(CliInfo, JsonForOneFileAndForSeveral) {
  const InspectFile* plain = FindInspectFile("classic");
  const InspectFile* aes = FindInspectFile("aes128-empty-user");
  if (!plain || !aes) return;
  CliResult r = RunCli("info --json " + Q(plain->path));
  ASSERT_EQ(r.status, 0) << r.err;
  Json j = ParseJson(r.out);
  ASSERT_EQ(j.kind, Json::Object);
  EXPECT_EQ(j["file"].string, plain->path);
  EXPECT_EQ(j["size"].kind, Json::Number);
  // The size is compared with the file system's size of the same path, converted to double as the
  // JSON number is.
  EXPECT_EQ(j["size"].number, double(fs::file_size(plain->path)));
  EXPECT_EQ(j["title"].string, kInspectTitle);
  EXPECT_EQ(j["author"].string, kInspectAuthor);
  EXPECT_EQ(j["subject"].string, kInspectSubject);
  EXPECT_EQ(j["keywords"].string, kInspectKeywords);
  EXPECT_EQ(j["creator"].string, kInspectCreator);
  EXPECT_EQ(j["producer"].string, kInspectProducer);
  EXPECT_EQ(j["pages"].number, kInspectPages);
  EXPECT_EQ(j["created"].string, kInspectCreated);
  EXPECT_EQ(j["modified"].string, kInspectModified);
  EXPECT_EQ(j["security"].string, "None");
  EXPECT_EQ(j["encrypted"].kind, Json::Bool);
  EXPECT_FALSE(j["encrypted"].boolean);
  EXPECT_EQ(j["encryption_code"].number, 11);
  EXPECT_EQ(j["encryption"].string, "Not encrypted");
  EXPECT_EQ(j["form_fields"].number, kInspectFields);
  ASSERT_EQ(j["items"].items.size(), 44u);
  EXPECT_EQ(j["items"].items[3].string, kInspectTitle);
  for (const char* p : {"print", "modify", "copy", "annotate", "fill_forms", "accessibility", "assemble"})
    EXPECT_TRUE(j["permissions"][p].boolean) << p;

  // Several files: an array, in the order given; a bad file is reported, and stands in
  // the array as an object with its error.
  r = RunCli("info --json " + Q(plain->path) + " /no/such.pdf " + Q(aes->path));
  // The status is 3 although two of the three files are read: a missing file alone sets it, and
  // the readable ones do not lower it.
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "/no/such.pdf: there is no such file; check the name\n");
  j = ParseJson(r.out);
  ASSERT_EQ(j.kind, Json::Array);
  // The missing file stays in the middle, so indexes 0 and 2 are still the two readable files.
  ASSERT_EQ(j.items.size(), 3u);
  EXPECT_EQ(j.items[1]["file"].string, "/no/such.pdf");
  EXPECT_EQ(j.items[1]["error"]["message"].string, "there is no such file; check the name");
  EXPECT_EQ(j.items[1]["error"]["exit_status"].number, 3);
  // The Info members of a failed file are JSON null, not empty strings, so a reader can tell
  // "unknown" from "empty".
  EXPECT_EQ(j.items[1]["title"].kind, Json::Null);
  const Json& second = j.items[2];
  EXPECT_EQ(second["file"].string, aes->path);
  EXPECT_TRUE(second["encrypted"].boolean);
  EXPECT_EQ(second["security"].string, "User");
  EXPECT_EQ(second["encryption_code"].number, 12);
  EXPECT_EQ(second["encryption"].string, "128-bit AES (Acrobat 7)");
  EXPECT_FALSE(second["permissions"]["print"].boolean);
  EXPECT_FALSE(second["permissions"]["modify"].boolean);
  EXPECT_TRUE(second["permissions"]["copy"].boolean);

  // Nothing readable: still an array, of the two errors.
  r = RunCli("info --json /no/such.pdf /no/other.pdf");
  EXPECT_EQ(r.status, 3);
  j = ParseJson(r.out);
  EXPECT_EQ(j.kind, Json::Array);
  EXPECT_EQ(j.items.size(), 2u);

  // One file that fails: one object with its error, not an empty output.
  r = RunCli("info --json /no/such.pdf");
  // One failing file still gives exit status 3, and the object's error member repeats it.
  EXPECT_EQ(r.status, 3);
  j = ParseJson(r.out);
  ASSERT_EQ(j.kind, Json::Object);
  EXPECT_EQ(j["file"].string, "/no/such.pdf");
  EXPECT_EQ(j["error"]["exit_status"].number, 3);
}

// The Title literal holds an escaped quote, a backslash, a "\n" escape, an octal byte 1 and a tab;
// the Author is a UTF-16BE hex string whose middle unit pair is a surrogate pair.
TEST(CliInfo, JsonEscapesEveryString) {
  // Quote, backslash, line break, a control byte, tab, and a character outside the BMP.
  TempFile file(BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                          "<< /Title (say \"hi\" \\\\ now\\nnext\\001\\tend) /Author <FEFF0041D83DDE000042> "
                          "/CreationDate (20230115143000Z) >>"},
                         "/Root 1 0 R /Info 3 0 R"));
  CliResult r = RunCli("info --json " + Q(file.Path()));
  ASSERT_EQ(r.status, 0) << r.err;
  Json j = ParseJson(r.out);
  // Byte 1 goes through the PDFDocEncoding table before it becomes UTF-8, so the expected text is
  // built with the same conversion.
  EXPECT_EQ(j["title"].string, std::string("say \"hi\" \\ now\nnext") + TextToUtf8(Text(1, PdfDocChar(1))) + "\tend");
  EXPECT_EQ(j["author"].string, "A\xF0\x9F\x98\x80" "B");
  EXPECT_NE(r.out.find("A\xF0\x9F\x98\x80" "B"), std::string::npos);  // raw UTF-8, not escaped
  // In JSON the date string is kept exactly as stored, without the "D:" prefix being added or the
  // value reformatted.
  EXPECT_EQ(j["created"].string, "20230115143000Z");

  // The plain output keeps one line per property, and a date without "D:" shows whole.
  r = RunCli("info " + Q(file.Path()));
  // The plain output converts the same date into the year/month/day form even though the prefix is
  // absent.
  EXPECT_NE(r.out.find("\nCreateDate:    2023/01/15 14:30:00\n"), std::string::npos) << r.out;
  // The line break inside the title becomes a space, so the Title property stays on one output
  // line.
  EXPECT_NE(r.out.find("\nTitle:         say \"hi\" \\ now next"), std::string::npos) << r.out;
}

// Passwords reach the program in three ways: the --password option, a file named by
// --password-file, and the PAGELUME_PASSWORD environment variable.
TEST(CliInfo, PasswordsFromOptionFileAndEnvironment) {
  const InspectFile* f = FindInspectFile("aes256");
  if (!f) return;
  CliResult r = RunCli("info " + Q(f->path));
  // An encrypted file without a password gives status 4, the hint on stderr, and nothing at all on
  // stdout.
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, f->path + ": this file is encrypted; give its user or owner password with --password\n");
  EXPECT_EQ(r.out, "");

  r = RunCli("info --password wrong " + Q(f->path));
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.err.find("the password does not open this file"), std::string::npos);

  // The owner password gives "Owner" security and the user password "User", so the output shows
  // which password opened the file.
  r = RunCli("info --password " + Q(f->ownerPassword) + " " + Q(f->path));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Security:      Owner\n"), std::string::npos);
  r = RunCli("info --password=" + Q(f->userPassword) + " " + Q(f->path));
  EXPECT_NE(r.out.find("Security:      User\n"), std::string::npos);

  // Only the first line of the password file is the password; the second line must not be joined
  // to it, or the user password would fail.
  TempFile passwordFile(f->userPassword + "\nsecond line\n", ".txt");
  r = RunCli("info --password-file " + Q(passwordFile.Path()) + " " + Q(f->path));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Encryption:    256-bit AES (Acrobat X)\n"), std::string::npos);

  // The second argument of RunCli is an environment assignment for the child process.
  r = RunCli("info " + Q(f->path), "PAGELUME_PASSWORD=" + Q(f->ownerPassword));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Security:      Owner\n"), std::string::npos);
  // The option wins over the environment.
  r = RunCli("info --password wrong " + Q(f->path), "PAGELUME_PASSWORD=" + Q(f->ownerPassword));
  EXPECT_EQ(r.status, 4);
}

// With several files the exit status is the highest one seen over all of them, and every bad file
// adds one message to stderr.
TEST(CliInfo, ExitStatusIsTheWorstSeen) {
  const InspectFile* plain = FindInspectFile("classic");
  const InspectFile* aes = FindInspectFile("aes256");
  if (!plain || !aes) return;
  TempFile text(Bytes("not a pdf\n"), ".pdf");
  struct Case {
    std::string args;
    int status;
    // For a single bad file the message is compared only at its start, so the hint at its end can
    // change without breaking the test.
    std::string errorStart;  // "" for no error output
  } cases[] = {
      {Q(plain->path), 0, ""},
      {"/no/such/file.pdf", 3, "/no/such/file.pdf: there is no such file"},
      {Q(fs::temp_directory_path().string()), 3, fs::temp_directory_path().string() + ": this is a folder"},
      {Q(text.Path()), 5, text.Path() + ": this is not a PDF file, or its cross-reference data is damaged"},
      {Q(aes->path), 4, aes->path + ": this file is encrypted"},
      {Q(text.Path()) + " " + Q(aes->path) + " " + Q(plain->path), 5, text.Path() + ": "},
      {"/no/such.pdf " + Q(aes->path), 4, "/no/such.pdf: "},
  };
  for (const Case& c : cases) {
    CliResult r = RunCli("info " + c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    // An empty errorStart means stderr must be empty.
    if (c.errorStart.empty())
      EXPECT_EQ(r.err, "") << c.args;
    else
      EXPECT_EQ(r.err.compare(0, c.errorStart.size(), c.errorStart), 0) << c.args << ": " << r.err;
  }
  // The good file after two bad ones is still shown.
  CliResult r = RunCli("info " + Q(text.Path()) + " " + Q(aes->path) + " " + Q(plain->path));
  EXPECT_NE(r.out.find("Title:         Inspection Title\n"), std::string::npos);
  // Two bad files give exactly two message lines; the good third file adds none.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2);
}

// Encryption that no password opens here was shown as "Not encrypted" by info and asked
// for a password by set; every command now says what it is, with its own exit status.
TEST(CliInfo, EncryptionNoPasswordOpensIsSaidSoEverywhere) {
  // Each case is a file whose /Encrypt entry no password can open, with the detail text expected
  // in parentheses after the common message.
  struct Case {
    const char* name;
    Bytes pdf;
    const char* detail;
  } cases[] = {
      {"another security handler",
       BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                 "<< /Filter /Adobe.PubSec /V 4 /R 4 >>"},
                "/Root 1 0 R /Encrypt 3 0 R"),
       "(security handler /Adobe.PubSec)"},
      {"an unknown revision",
       BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                 "<< /Filter /Standard /V 5 /R 99 /O (o) /U (u) /P -4 >>"},
                "/Root 1 0 R /Encrypt 3 0 R"),
       "(standard security handler, version 5 revision 99)"},
      {"a string", BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"},
                            "/Root 1 0 R /Encrypt (nonsense)"),
       "(the /Encrypt entry is no encryption dictionary)"},
      {"a reference to itself",
       BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>", "3 0 R"},
                "/Root 1 0 R /Encrypt 3 0 R"),
       "(the /Encrypt entry is no encryption dictionary)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile in(c.pdf);
    TempFile out;
    // The same file goes through both info forms, set and show; each must fail in the same way.
    for (const std::string& command : {"info " + Q(in.Path()), "info --json " + Q(in.Path()),
                                       "set --title T -o " + Q(out.Path()) + " " + Q(in.Path()),
                                       "show " + Q(in.Path()) + " 1"}) {
      SCOPED_TRACE(command);
      CliResult r = RunCli(command);
      // Status 8 is distinct from 4, which means a password was missing or wrong.
      EXPECT_EQ(r.status, 8);
      EXPECT_NE(r.err.find(": this file is encrypted in a way Pagelume cannot open " + std::string(c.detail)),
                std::string::npos)
          << r.err;
      // No command may claim that such a file is not encrypted, on stdout or in JSON.
      EXPECT_EQ(r.out.find("Not encrypted"), std::string::npos);
    }
  }
}

// A file the quick path cannot read is shown, and its objects printed, as the document
// loader repairs it; what was repaired is listed on request and in the JSON.
TEST(CliInfo, RepairedFilesSayWhatWasRepaired) {
  // BuildPdf numbers the objects in order from 1, so "4 0 R" in the trailer is the Info
  // dictionary, the fourth string.
  Bytes pdf = BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] >>", "<< /Title (Mended) >>"},
                       "/Root 1 0 R /Info 4 0 R");
  // rfind picks the last table in the built file; "xref\n0 5\n" is 9 bytes long.
  const size_t table = pdf.rfind("xref\n0 5\n");
  // Each table entry is 20 bytes and begins with a 10-digit offset, so table + 9 + 80 is where
  // object 4's offset starts; 9 is written there, the offset the first warning reports.
  pdf.replace(table + 9 + 4 * 20, 10, "0000000009");  // object 4 misplaced
  TempFile in(pdf);
  CliResult r = RunCli("info --json " + Q(in.Path()));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"title\": \"Mended\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"repaired\": true"), std::string::npos) << r.out;
  {
    // The entry of object 4 names a place where it is not: found, and what was done.
    const Json j = ParseJson(r.out);
    std::vector<std::string> codes;
    for (const Json& w : j["warnings"].items) codes.push_back(w["code"].string);
    // The warnings keep their order: first the wrong entry, then the rebuild of the whole table.
    EXPECT_EQ(codes, (std::vector<std::string>{"xref-entry-mismatch", "xref-rebuilt"})) << r.out;
    EXPECT_EQ(j["warnings"].items[0]["object"].number, 4);
    EXPECT_EQ(j["warnings"].items[0]["offset"].number, 9);
    // The rebuild is not about one object, so its object member is null rather than a number.
    EXPECT_EQ(j["warnings"].items[1]["object"].kind, Json::Null);
  }
  // With --verbose the repairs are reported on stderr, each line starting with the file name and
  // "repaired: ".
  r = RunCli("info --verbose " + Q(in.Path()));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find(in.Path() + ": repaired: "), std::string::npos) << r.err;
  // show reads object 4 from the repaired table, so it prints the dictionary at its real place and
  // not what is at offset 9.
  r = RunCli("show " + Q(in.Path()) + " 4");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("/Title (Mended)"), std::string::npos) << r.out;
  // A sound file has no warnings.
  TempFile sound(BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"},
                          "/Root 1 0 R"));
  r = RunCli("info --json " + Q(sound.Path()));
  // The exact text "[]," pins down that an empty warnings list is written on one line and is
  // followed by more members.
  EXPECT_NE(r.out.find("\"warnings\": [],"), std::string::npos) << r.out;
}

// The stray "MS" token in the catalog, the kid 9 that does not exist and the MediaBox given only
// on the Pages node must not change what info reports for page 1.
TEST(CliInfo, JsonPageAndSettingsAsTheDocumentReadsThem) {
  // An inherited media box, settings in a referenced dictionary, a page tree with a
  // missing kid in front of page 1, and a stray token in the catalog: the quick road
  // answers as the loaded document does, and says what it repaired.
  TempFile in(BuildPdf({"<< /Type /Catalog /Pages 2 0 R MS /PageLayout /TwoColumnLeft /PageMode /UseOutlines "
                        "/ViewerPreferences 4 0 R >>",
                        "<< /Type /Pages /Kids [9 0 R 3 0 R] /Count 1 /MediaBox [0 0 420.5 595] >>",
                        "<< /Type /Page /Parent 2 0 R >>", "<< /HideToolbar true /CenterWindow true >>"},
                       "/Root 1 0 R"));
  CliResult r = RunCli("info --json " + Q(in.Path()));
  ASSERT_EQ(r.status, 0) << r.err;
  Json j = ParseJson(r.out);
  // The stray token is read past without rebuilding the cross-reference data, so "repaired" stays
  // false although the one warning has severity "repaired".
  EXPECT_FALSE(j["repaired"].boolean);
  // The page has no MediaBox of its own; 420.5 by 595 comes from its parent, and the fraction must
  // survive.
  EXPECT_EQ(j["page_width"].number, 420.5);
  EXPECT_EQ(j["page_height"].number, 595);
  EXPECT_EQ(j["page_layout"].number, 2);
  EXPECT_EQ(j["page_mode"].number, 1);
  // The viewer settings are read through the reference 4 0 R; fit_window, absent from that
  // dictionary, reads as false.
  EXPECT_TRUE(j["viewer"]["hide_toolbar"].boolean);
  EXPECT_TRUE(j["viewer"]["center_window"].boolean);
  EXPECT_FALSE(j["viewer"]["fit_window"].boolean);
  // The missing kid 9 is expected to produce no warning: exactly one warning, the stray token.
  ASSERT_EQ(j["warnings"].items.size(), 1u) << r.out;
  const Json& w = j["warnings"].items[0];
  EXPECT_EQ(w["code"].string, "syntax-stray-token");
  EXPECT_EQ(w["severity"].string, "repaired");
  EXPECT_EQ(w["object"].number, 1);
  EXPECT_EQ(w["offset"].kind, Json::Number);
  EXPECT_FALSE(w["message"].string.empty());

  // The engine loads the same file to show that the CLI agrees with the loaded document on page
  // width and layout.
  TMarlockPDFLibrary1711 engine;
  // An empty password is passed, and a return value of 1 is what this test takes as a successful
  // load.
  ASSERT_EQ(engine.LoadDocument(Utf8ToText(in.Path()), u""), 1);
  EXPECT_EQ(engine.SelectedPageWidth(), 420.5);
  EXPECT_EQ(engine.ReadPageLayout(), kPageLayoutTwoColumnLeft);
}

// Signatures in both outputs: who signed, when, and whether the signed bytes are intact;
// a byte changed after signing reads as broken; unsigned files list none.
TEST(CliInfo, SignaturesAreReportedTruthfully) {
  SignatureDict dict;
  // The time carries a +01'00' offset so that the conversion to ISO 8601 can be checked.
  dict.time = "D:20240229103000+01'00'";
  const Bytes signedPdf = SignPdf(
      BuildPdf({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> >>",
                "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
                "<< /FT /Sig /T (Approval) /V 5 0 R /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R >>",
                SignatureDictionary(dict)},
               "/Root 1 0 R"));
  Bytes changed = signedPdf;
  // The replacement has the same length, so the signed byte ranges still line up and only the
  // content check can fail.
  changed.replace(changed.find("612 792"), 7, "613 792");
  const struct {
    const char* name;
    Bytes file;
    size_t count;
    bool intact;
    const char* line;  // the plain output's signature line
  } cases[] = {
      {"signed", signedPdf, 1, true,
       "Signature:     Approval: signed by Pagelume Test Signer on 2024/02/29 10:30:00, intact\n"},
      {"changed", changed, 1, false, "Signature:     Approval: broken ("},
      {"unsigned", BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"},
                            "/Root 1 0 R"),
       0, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile in(c.file);
    CliResult r = RunCli("info --json " + Q(in.Path()));
    ASSERT_EQ(r.status, 0) << r.err;
    const Json j = ParseJson(r.out);
    ASSERT_EQ(j["signatures"].kind, Json::Array) << r.out;
    ASSERT_EQ(j["signatures"].items.size(), c.count) << r.out;
    CliResult plain = RunCli("info " + Q(in.Path()));
    ASSERT_EQ(plain.status, 0) << plain.err;
    if (c.count == 0) {
      // For an unsigned file the plain output must not contain the word "Signature" anywhere, not
      // even the note about limits.
      EXPECT_EQ(plain.out.find("Signature"), std::string::npos) << plain.out;
      continue;
    }
    // Every case that reaches this point has count 1, so item 0 is its only signature.
    const Json& g = j["signatures"].items[0];
    EXPECT_EQ(g["field"].string, "Approval");
    EXPECT_EQ(g["signer"].string, kTestSignerName);
    EXPECT_EQ(g["time"].string, "D:20240229103000+01'00'");
    // The PDF offset +01'00' becomes +01:00 in the ISO form; date and time are otherwise kept as
    // signed.
    EXPECT_EQ(g["time_iso"].string, "2024-02-29T10:30:00+01:00");
    EXPECT_EQ(g["subfilter"].string, "adbe.pkcs7.detached");
    EXPECT_TRUE(g["covers_whole_file"].boolean);
    EXPECT_EQ(g["intact"].boolean, c.intact);
    // For the broken case only the start of the line is checked, because the reason in parentheses
    // is left open.
    EXPECT_NE(plain.out.find(c.line), std::string::npos) << plain.out;
    // The line before Security, and the limits of the check said once.
    EXPECT_LT(plain.out.find("Signature:"), plain.out.find("Security:"));
    EXPECT_NE(plain.out.find("certificate itself (trust, revocation) is not checked"), std::string::npos);
  }
}

TEST(CliInfo, UsageErrorsAndHelp) {
  // Each string is a whole command line: unknown commands and options, missing or double
  // arguments, bad object numbers and bad or missing --max-size values.
  const char* usage[] = {"",
                         "frobnicate x.pdf",
                         "info",
                         "info --jsn x.pdf",
                         "info --password",
                         "info --password a --password-file b x.pdf",
                         "info --password-file /no/such/password-file x.pdf",
                         "show x.pdf",
                         "show x.pdf 0",
                         "show x.pdf -3",
                         "show x.pdf 99999999999",
                         "show x.pdf trailers",
                         "show --json x.pdf 1",
                         "show --max-size 1G x.pdf 1",
                         "show --decode --max-size 0 x.pdf 1",
                         "show --decode --max-size 3X x.pdf 1",
                         "show --decode --max-size 99999999999999999999 x.pdf 1"};
  for (const char* args : usage) {
    CliResult r = RunCli(args);
    // Every usage error gives status 2, points to --help on stderr, and leaves stdout empty.
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find("pagelume-cli --help"), std::string::npos) << args << ": " << r.err;
    EXPECT_EQ(r.out, "") << args;
  }
  // The three help spellings all give status 0, with the help on stdout.
  for (const char* args : {"--help", "help", "-h"}) {
    CliResult r = RunCli(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("info [--password PW | --password-file F] [--json | --jsonl] [--verbose]\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("show [--password PW | --password-file F] [--decode [--max-size SIZE]]\n"),
              std::string::npos);
  }
}

// The help is written by hand and the options come from the vocabulary: an option, or a
// layout or mode name, the help does not mention is one nobody finds.
TEST(CliInfo, HelpNamesEveryOptionAndName) {
  // Each option and name taken from the word tables must appear in the help as a word of its own.
  const CliResult r = RunCli("--help");
  ASSERT_EQ(r.status, 0);
  auto mentions = [&](const char* word) {
    // Whole words: "--hide-toolbar" must not pass by being part of something longer.
    const std::string w(word);
    // Every occurrence is tried, so an early match inside a longer option does not hide a later
    // exact one.
    for (size_t at = r.out.find(w); at != std::string::npos; at = r.out.find(w, at + 1)) {
      // A word at the very end of the output counts as ending before a space.
      const char after = at + w.size() < r.out.size() ? r.out[at + w.size()] : ' ';
      if (!std::isalnum(static_cast<unsigned char>(after)) && after != '-' && after != '_') return true;
    }
    return false;
  };
  for (const TInfoFieldWords& field : kInfoDictionaryFields) EXPECT_TRUE(mentions(field.CliOption)) << field.CliOption;
  for (const TViewerOptionWords& option : kViewerOptionWords) {
    // Viewer options without a CLI spelling are not checked; those with one are checked in both
    // their on and off forms.
    if (option.CliOn == nullptr) continue;
    EXPECT_TRUE(mentions(option.CliOn)) << option.CliOn;
    EXPECT_TRUE(mentions(option.CliOff)) << option.CliOff;
  }
  using Rows = std::span<const TPageSettingWords>;
  // A span lets the two tables of different lengths share one loop.
  for (const Rows rows : {Rows(kPageLayoutWords), Rows(kPageModeWords)})
    for (const TPageSettingWords& row : rows) EXPECT_TRUE(mentions(row.CliName)) << row.CliName;
}

// ---- show -------------------------------------------------------------------------------

TEST(CliShow, PrintsObjectsAndDecodedStreams) {
  // Object 3 is a stream with the ASCIIHexDecode filter, so show can print it raw or decoded.
  TempFile file(BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                          "<< /Length 12 /Filter /ASCIIHexDecode >>\nstream\n41 00 42 0A>\nendstream"},
                         "/Root 1 0 R"));
  // "trailer" and an object number can be mixed in one call and are printed in the order given.
  CliResult r = RunCli("show " + Q(file.Path()) + " trailer 2");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("trailer\n<<"), 0u) << r.out;
  size_t obj = r.out.find("\n2 0 obj\n<<");
  ASSERT_NE(obj, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("/Count 0", obj), std::string::npos);
  // The output must end with endobj and a line break, with nothing after the last object.
  EXPECT_TRUE(EndsWith(r.out, "\nendobj\n"));

  r = RunCli("show " + Q(file.Path()) + " 3");
  EXPECT_NE(r.out.find("stream\n41 00 42 0A>\nendstream\nendobj\n"), std::string::npos) << r.out;
  r = RunCli("show --decode " + Q(file.Path()) + " 3");
  EXPECT_EQ(r.status, 0);
  // "41 00 42 0A>" decodes to four bytes, one of them NUL, so the expected string is built with an
  // explicit length.
  EXPECT_EQ(r.out, std::string("A\0B\n", 4));

  // A missing object gives status 1 and a message naming it, but the objects that do exist are
  // still printed.
  r = RunCli("show " + Q(file.Path()) + " 7 1");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, file.Path() + ": no object 7\n");
  EXPECT_EQ(r.out.find("1 0 obj\n"), 0u);  // the others are still shown

  r = RunCli("show /no/such.pdf 1");
  EXPECT_EQ(r.status, 3);
}

// In both files object 1 needs the password, and the Info dictionary read through the trailer must
// come out decrypted whether it is a plain object or one inside an object stream.
TEST(CliShow, DecryptsObjectsAlsoInsideObjectStreams) {
  for (const char* name : {"rc4-40", "aes256-objstm"}) {
    const InspectFile* f = FindInspectFile(name);
    if (!f) continue;
    CliResult r = RunCli("show " + Q(f->path) + " 1");
    // Without a password show refuses, with status 4, as info does.
    EXPECT_EQ(r.status, 4) << name;
    r = RunCli("show --password " + Q(f->userPassword) + " " + Q(f->path) + " trailer");
    ASSERT_EQ(r.status, 0) << name << r.err;
    size_t info = r.out.find("/Info ");
    ASSERT_NE(info, std::string::npos);
    // "/Info " is six characters, so the object number runs from there to the next space, as in
    // "/Info 5 0 R".
    std::string number = r.out.substr(info + 6, r.out.find(' ', info + 6) - info - 6);
    r = RunCli("show --password " + Q(f->userPassword) + " " + Q(f->path) + " " + number);
    ASSERT_EQ(r.status, 0) << name << r.err;
    std::string hex = "<";
    // A decrypted string may be printed in hex form, so both the literal and the hex spelling of
    // the creator are accepted.
    for (unsigned char c : std::string(kInspectCreator)) hex += ToHex(c, 2);
    EXPECT_TRUE(r.out.find(std::string("(") + kInspectCreator + ")") != std::string::npos ||
                r.out.find(hex + ">") != std::string::npos)
        << name << ": " << r.out;
  }
}

// ---- pdfinfo as the judge ------------------------------------------------------------------------

std::map<std::string, std::string> PdfinfoFields(const std::string& output) {
  // Each line is split at its first colon; the key is everything before it, the value everything
  // after the following spaces, and a later line with the same key replaces the earlier one.
  std::map<std::string, std::string> fields;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    size_t value = line.find_first_not_of(' ', colon + 1);
    // A key with nothing after its colon gets an empty value, not an out-of-range substr.
    fields[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
  }
  return fields;
}

// pdfinfo serves as the reference for Info strings, page count and the encrypted flag on every
// inspection file, with the user password and, for encrypted files, the owner password too.
TEST(CliInfo, AgreesWithPdfinfo) {
  if (!HaveTool("pdfinfo")) GTEST_SKIP() << "pdfinfo is not installed";
  std::vector<InspectFile> files = InspectFiles();
  ASSERT_FALSE(files.empty());
  int compared = 0;
  for (const InspectFile& f : files) {
    for (bool owner : {false, true}) {
      // Unencrypted files are compared once; only encrypted ones get a second pass with the owner
      // password.
      if (owner && !f.encrypted) continue;
      SCOPED_TRACE(f.name + (owner ? " owner" : " user"));
      const std::string password = owner ? f.ownerPassword : f.userPassword;
      std::string popt = f.encrypted ? (owner ? "-opw " : "-upw ") + Q(password) + " " : "";
      // -enc UTF-8 makes pdfinfo print the strings in the encoding the JSON uses, and its stderr
      // is discarded.
      CommandResult oracle = RunCommand("pdfinfo -enc UTF-8 " + popt + Q(f.path) + " 2>/dev/null");
      // Files pdfinfo rejects are skipped, so only files both programs read are compared.
      if (oracle.exitCode != 0) continue;  // pdfinfo cannot read it: nothing to compare
      std::map<std::string, std::string> expected = PdfinfoFields(oracle.output);
      CliResult r = RunCli("info --json --password " + Q(password) + " " + Q(f.path));
      ASSERT_EQ(r.status, 0) << r.err;
      Json j = ParseJson(r.out);
      for (const char* key : {"Title", "Author", "Subject", "Keywords", "Creator", "Producer"}) {
        std::string lower = key;
        // Lower-casing the first letter turns pdfinfo's "Title" into the JSON key "title".
        lower[0] = char(tolower(lower[0]));
        EXPECT_EQ(j[lower].string, expected[key]) << key;
      }
      EXPECT_EQ(j["pages"].number, std::stod(expected["Pages"]));
      // pdfinfo's Encrypted line may add details after "yes", so only its start is compared.
      EXPECT_EQ(j["encrypted"].boolean, expected["Encrypted"].rfind("yes", 0) == 0) << expected["Encrypted"];
      ++compared;
    }
  }
  // More than ten comparisons must have run, so a run where pdfinfo rejects nearly every file
  // cannot pass.
  EXPECT_GT(compared, 10);
}

}  // namespace
}  // namespace pagelume::test
