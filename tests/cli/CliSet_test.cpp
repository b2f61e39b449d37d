// pagelume-cli set run as a program: the saved files checked by independent readers
// (qpdf, pdfinfo, exiftool, libxml2) for every layout and kind of encryption qpdf writes,
// the keep/clear rules of the options, several files, exit statuses and messages; and
// the document values and repaired reading that info gains.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/InspectFiles.h"
#include "tests/support/PdfFixture.h"

namespace pagelume::test {
namespace {

namespace fs = std::filesystem;

std::string Q(const std::string& s) { return ShellQuote(s); }

// The value after "Label:" on pdfinfo's line for it, spaces trimmed.
std::string PdfinfoValue(const std::string& output, const std::string& label) {
  const std::string key = "\n" + label + ":";
  const size_t at = ("\n" + output).find(key);
  if (at == std::string::npos) return "<missing>";
  size_t start = at + key.size() - 1;
  size_t end = output.find('\n', start);
  std::string value = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
  value.erase(0, value.find_first_not_of(' '));
  return value;
}

// pdfinfo's lines of the page count and of every page's size.
std::string PageLines(const std::string& pdfinfoOutput) {
  std::string out;
  size_t pos = 0;
  while (pos < pdfinfoOutput.size()) {
    size_t end = pdfinfoOutput.find('\n', pos);
    if (end == std::string::npos) end = pdfinfoOutput.size();
    const std::string line = pdfinfoOutput.substr(pos, end - pos);
    if (line.rfind("Pages:", 0) == 0 || (line.rfind("Page ", 0) == 0 && line.find(" size:") != std::string::npos))
      out += line + "\n";
    pos = end + 1;
  }
  return out;
}

// The trailer's /ID as qpdf shows it.
std::string TrailerId(const std::string& file, const std::string& password) {
  const CommandResult r = RunCommand("qpdf --password=" + Q(password) + " --show-object=trailer " + Q(file));
  const size_t id = r.output.find("/ID [");
  return id == std::string::npos ? "<no /ID>" : r.output.substr(id, r.output.find(']', id) - id + 1);
}

std::string Pdfinfo(const std::string& file, const std::string& password) {
  return RunCommand("pdfinfo -enc UTF-8 -f 1 -l 99 -upw " + Q(password) + " " + Q(file)).output;
}

// Titles, authors and the raw XMP packet as exiftool reports them, by "group:tag". One
// run per file: exiftool takes seconds to open an AES-256 revision 6 file.
std::map<std::string, std::string> Exiftool(const std::string& file, const std::string& password) {
  std::map<std::string, std::string> tags;
  const CommandResult r = RunCommand("exiftool -password " + Q(password) +
                                     " -X -b -XMP -XMP-dc:Title -PDF:Title -XMP-dc:Creator -PDF:Author " + Q(file) +
                                     " 2>/dev/null");
  xmlDocPtr doc = xmlReadMemory(r.output.data(), int(r.output.size()), nullptr, "UTF-8", XML_PARSE_NONET);
  if (doc == nullptr) {
    ADD_FAILURE() << "exiftool's output is no XML: " << r.output;
    return tags;
  }
  for (xmlNodePtr d = xmlDocGetRootElement(doc)->children; d; d = d->next) {
    for (xmlNodePtr t = d->children; t; t = t->next) {
      if (t->type != XML_ELEMENT_NODE || t->ns == nullptr || t->ns->prefix == nullptr) continue;
      xmlChar* text = xmlNodeGetContent(t);
      tags[std::string(reinterpret_cast<const char*>(t->ns->prefix)) + ":" + reinterpret_cast<const char*>(t->name)] =
          text ? reinterpret_cast<const char*>(text) : "";
      xmlFree(text);
    }
  }
  xmlFreeDoc(doc);
  return tags;
}

bool HaveOracles() { return HaveTool("qpdf") && HaveTool("pdfinfo") && HaveTool("exiftool"); }

// Non-Latin text, markup characters and parentheses survive every step.
const std::string kNewTitle = "Bericht \xE6\x97\xA5\xE6\x9C\xAC <&> (1)";  // "Bericht 日本 <&> (1)"
const std::string kNewAuthor = "Zo\xC3\xAB \xCE\xA9";                      // "Zoë Ω"

TEST(CliSet, SavedFilesPassIndependentReaders) {
  if (!HaveOracles()) GTEST_SKIP() << "qpdf, pdfinfo or exiftool missing";
  const auto& files = InspectFiles();
  ASSERT_FALSE(files.empty());
  for (const InspectFile& f : files) {
    SCOPED_TRACE(f.name);
    TempFile out;
    const std::string edits = " --title " + Q(kNewTitle) + " --author " + Q(kNewAuthor) +
                              " --keywords '' --layout twopageright --mode outlines --hide-toolbar --center-window -o " +
                              Q(out.Path()) + " " + Q(f.path);
    CliResult r = RunCli("set --password " + Q(f.userPassword) + edits);
    // Where the owner allows no changes, the user's password is not enough.
    const std::string& pw = f.userPassword;
    if (!f.modifyAllowed) {
      EXPECT_EQ(r.status, 4) << r.err;
      EXPECT_NE(r.err.find("does not allow changing it"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("--password"), std::string::npos) << r.err;
      EXPECT_FALSE(std::filesystem::exists(out.Path()));
      r = RunCli("set --password " + Q(f.ownerPassword) + edits);
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    const CommandResult check = RunCommand("qpdf --check --password=" + Q(pw) + " " + Q(out.Path()));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;

    const std::string before = Pdfinfo(f.path, pw), after = Pdfinfo(out.Path(), pw);
    EXPECT_EQ(PdfinfoValue(after, "Title"), kNewTitle);
    EXPECT_EQ(PdfinfoValue(after, "Author"), kNewAuthor);
    EXPECT_EQ(PdfinfoValue(after, "Keywords"), "");
    // Not given: kept.
    EXPECT_EQ(PdfinfoValue(after, "Subject"), kInspectSubject);
    EXPECT_EQ(PdfinfoValue(after, "Producer"), kInspectProducer);
    EXPECT_EQ(PdfinfoValue(after, "Encrypted").rfind(f.encrypted ? "yes" : "no", 0), 0u);
    EXPECT_EQ(PageLines(after), PageLines(before));
    EXPECT_NE(PageLines(after).find("Pages:"), std::string::npos);
    // The owner password opens it too.
    EXPECT_EQ(PdfinfoValue(RunCommand("pdfinfo -enc UTF-8 -opw " + Q(f.ownerPassword) + " " + Q(out.Path())).output,
                           "Title"),
              kNewTitle);

    const std::string encryption = "qpdf --show-encryption --password=" + Q(pw) + " ";
    EXPECT_EQ(RunCommand(encryption + Q(out.Path())).output, RunCommand(encryption + Q(f.path)).output);
    EXPECT_EQ(TrailerId(out.Path(), pw), TrailerId(f.path, pw));

    // XMP and Info agree, as exiftool reads them; the packet itself is well-formed XML.
    std::map<std::string, std::string> exif = Exiftool(out.Path(), pw);
    EXPECT_EQ(exif["XMP-dc:Title"], kNewTitle);
    EXPECT_EQ(exif["PDF:Title"], kNewTitle);
    EXPECT_EQ(exif["XMP-dc:Creator"], kNewAuthor);
    EXPECT_EQ(exif["PDF:Author"], kNewAuthor);
    const std::string& packet = exif["XMP:XMP"];
    xmlDocPtr xml = xmlReadMemory(packet.data(), int(packet.size()), nullptr, "UTF-8", XML_PARSE_NONET);
    EXPECT_NE(xml, nullptr) << packet;
    xmlFreeDoc(xml);

    // The settings, as info reads them back.
    r = RunCli("info --json --password " + Q(pw) + " " + Q(out.Path()));
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* expected : {"\"page_layout\": 5,", "\"page_mode\": 1,", "\"hide_toolbar\": true",
                                 "\"hide_menubar\": false", "\"center_window\": true", "\"fit_window\": false",
                                 "\"page_width\": 612,", "\"page_height\": 792,", "\"repaired\": false,"})
      EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
  }
}

// A small file with settings of its own, for the option rules.
Bytes SettingsPdf() {
  return BuildPdf({"<< /Type /Catalog /Pages 2 0 R /PageLayout /TwoColumnLeft /PageMode /UseAttachments "
                   "/ViewerPreferences << /FitWindow true /DisplayDocTitle true >> /OpenAction [3 0 R /Fit] >>",
                   "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] >>",
                   "<< /Title (Old title) /Subject (Old subject) /Creator (Old creator) >>"},
                  "/Root 1 0 R /Info 4 0 R");
}

TEST(CliSet, WhatIsNotGivenKeepsTheFilesValue) {
  if (!HaveTool("pdfinfo")) GTEST_SKIP() << "pdfinfo missing";
  TempFile in(SettingsPdf());
  TempFile out;
  CliResult r = RunCli("set --subject= --creator 'New creator' --no-fit-window -o " + Q(out.Path()) + " " +
                       Q(in.Path()));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string info = Pdfinfo(out.Path(), "");
  EXPECT_EQ(PdfinfoValue(info, "Title"), "Old title");
  EXPECT_EQ(PdfinfoValue(info, "Subject"), "");
  EXPECT_EQ(PdfinfoValue(info, "Creator"), "New creator");
  EXPECT_NE(PageLines(info).find("Page    1 size:  200 x 300 pts"), std::string::npos) << info;

  r = RunCli("info --json " + Q(out.Path()));
  ASSERT_EQ(r.status, 0) << r.err;
  // Layout and mode kept (UseAttachments, which the window's list did not offer, too).
  for (const char* expected : {"\"page_layout\": 2,", "\"page_mode\": 5,", "\"fit_window\": false",
                               "\"display_doc_title\": true", "\"hide_toolbar\": false"})
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
  // The open action is the file's own: where the document opens is not the tool's to change.
  if (!HaveTool("qpdf")) return;
  const CommandResult catalog = RunCommand("qpdf --show-object=1 " + Q(out.Path()));
  EXPECT_NE(catalog.output.find("/OpenAction [ 3 0 R /Fit ]"), std::string::npos) << catalog.output;
  EXPECT_EQ(catalog.output.find("JavaScript"), std::string::npos) << catalog.output;
}

// A set that changes nothing used to write a new modification date and a new XMP packet
// (and append an update to a signed file).
TEST(CliSet, NothingToChangeLeavesTheFileAsItIs) {
  TempFile in(SettingsPdf());
  const Bytes original = ReadWholeFile(in.Path());
  const std::string same =
      "--title 'Old title' --subject 'Old subject' --fit-window --show-toolbar --layout twocolumnleft --mode "
      "attachments --remove Absent";
  for (const char* how : {"", "--incremental ", "--full-rewrite "}) {
    SCOPED_TRACE(how);
    CliResult r = RunCli(std::string("set ") + how + same + " " + Q(in.Path()));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, in.Path() + ": nothing to change; the file is left as it is\n");
    EXPECT_EQ(ReadWholeFile(in.Path()), original);
  }
  // Written elsewhere, it is a copy of the file.
  TempFile out;
  CliResult r = RunCli("set " + same + " -o " + Q(out.Path()) + " " + Q(in.Path()));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, in.Path() + ": nothing to change\n");
  EXPECT_EQ(ReadWholeFile(out.Path()), original);
}

// The packet made for a file without one used to carry an empty xmp:CreateDate beside
// Info's creation date, and none of the values that were not edited; exiftool, which
// reads both, now finds them alike (and no XMP date where Info has none that reads).
TEST(CliSet, NewXmpPacketAgreesWithInfo) {
  if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool missing";
  struct Case {
    const char* name;
    std::string created;  // Info's /CreationDate
    bool xmpDate;         // the packet has xmp:CreateDate
  };
  const Case cases[] = {
      {"a date with an offset", "(D:20230115143000+01'00')", true},
      {"a date in UTC", "(D:20230115143000Z)", true},
      {"a date that is none", "(sometime)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile file(BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] >>",
                            "<< /Title (Old) /Author (Ann) /Creator (Writer) /CreationDate " + c.created + " >>"},
                           "/Root 1 0 R /Info 4 0 R"));
    const CliResult r = RunCli("set --title New " + Q(file.Path()));
    ASSERT_EQ(r.status, 0) << r.err;
    const CommandResult tags = RunCommand("exiftool -a -s -s -s -f -XMP-xmp:CreateDate -PDF:CreateDate "
                                          "-XMP-xmp:ModifyDate -PDF:ModifyDate -XMP-dc:Creator -PDF:Author "
                                          "-XMP-xmp:CreatorTool -PDF:Creator -XMP-dc:Title " +
                                          Q(file.Path()));
    ASSERT_EQ(tags.exitCode, 0) << tags.output;
    std::vector<std::string> lines;
    std::istringstream in(tags.output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 9u) << tags.output;
    if (c.xmpDate) {
      EXPECT_EQ(lines[0], lines[1]) << tags.output;
      EXPECT_EQ(lines[0].rfind("2023:01:15 14:30:00", 0), 0u) << tags.output;
    } else {
      EXPECT_EQ(lines[0], "-") << tags.output;  // -f shows a missing tag as "-"
    }
    EXPECT_EQ(lines[2], lines[3]) << tags.output;
    EXPECT_NE(lines[2], "-") << tags.output;
    EXPECT_EQ(lines[4], "Ann");
    EXPECT_EQ(lines[5], "Ann");
    EXPECT_EQ(lines[6], "Writer");
    EXPECT_EQ(lines[7], "Writer");
    EXPECT_EQ(lines[8], "New");
  }
}

TEST(CliSet, SeveralFilesAreSavedOverThemselvesAndOneFailureDoesNotStopTheRest) {
  if (!HaveTool("pdfinfo")) GTEST_SKIP() << "pdfinfo missing";
  TempFile first(SettingsPdf()), second(SettingsPdf());
  TempFile text(Bytes("no PDF here\n"));
  CliResult r = RunCli("set --title Same " + Q(first.Path()) + " /no/such.pdf " + Q(text.Path()) + " " +
                       Q(second.Path()));
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.err, "/no/such.pdf: there is no such file; check the name\n" +
                       text.Path() +
                       ": this is not a PDF file, or its cross-reference data is damaged; check the file or "
                       "repair it first\n");
  EXPECT_EQ(PdfinfoValue(Pdfinfo(first.Path(), ""), "Title"), "Same");
  EXPECT_EQ(PdfinfoValue(Pdfinfo(second.Path(), ""), "Title"), "Same");
  EXPECT_EQ(ReadWholeFile(text.Path()), "no PDF here\n");
}

// A damaged file is saved with what could be read, and the tool says so: a warning when
// everything was recovered, exit status 7 when something is missing from the copy.
TEST(CliSet, DamagedFilesAreSavedWithAWarningAndLossesAreNoSuccess) {
  const std::string objects =
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] >>\nendobj\n";
  const std::string table = "xref\n0 5\n0000000000 65535 f \n{{offset10:1}} 00000 n \n{{offset10:2}} 00000 n \n"
                            "{{offset10:3}} 00000 n \n{{offset10:X}} 00000 n \n"
                            "trailer\n<< /Size 5 /Root 1 0 R /Info 4 0 R >>\nstartxref\n{{pos:x}}\n%%EOF\n";
  struct Case {
    const char* name;
    std::string pdf;
    int status;
    const char* message;  // stderr holds it (empty: stderr is empty)
    const char* told;     // the code of a finding --verbose tells
  };
  const Case cases[] = {
      // Object 4 is in the file but not where the table says.
      {"repaired", FillTemplate(objects + "4 0 obj\n<< /Author (Kept) >>\nendobj\n{{mark:x}}" +
                                [&] {
                                  std::string t = table;
                                  return t.replace(t.find("{{offset10:X}}"), 14, "0000000009");
                                }()),
       0, "warning: the file is damaged; it was repaired in the saved copy", "xref-rebuilt"},
      // Object 4 is nowhere: the file does not hold it, and the copy lacks nothing. Null
      // by the table's own rules: no damage to repair.
      {"missing", FillTemplate(objects + "{{mark:x}}" + [&] {
         std::string t = table;
         return t.replace(t.find("{{offset10:X}}"), 14, "0000000009");
       }()),
       0, "", "object-missing"},
      // Object 4's dictionary ends early: the text after it is in the file, not in the copy.
      {"lost", FillTemplate(objects + "4 0 obj\n<< /Author (Kept) >> /Title (Lost) >>\nendobj\n{{mark:x}}" +
                            [&] {
                              std::string t = table;
                              return t.replace(t.find("{{offset10:X}}"), 14, "0000000009");
                            }()),
       7, "parts of it could not be read; they are missing from the saved copy", "xref-rebuilt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile in(c.pdf);
    TempFile out;
    CliResult r = RunCli("set --title T -o " + Q(out.Path()) + " " + Q(in.Path()));
    EXPECT_EQ(r.status, c.status) << r.err;
    if (*c.message == 0)
      EXPECT_EQ(r.err, "");
    else
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    ASSERT_TRUE(fs::exists(out.Path()));
    if (HaveTool("qpdf")) {
      EXPECT_EQ(RunCommand("qpdf --check " + Q(out.Path())).exitCode, 0);
    }
    // --verbose tells what and where.
    r = RunCli("set --verbose --title T -o " + Q(out.Path()) + " " + Q(in.Path()));
    EXPECT_NE(r.err.find(" [" + std::string(c.told) + "]\n"), std::string::npos) << r.err;
    if (c.status == 7) {
      const std::string lostAt = std::to_string(c.pdf.find("/Title (Lost)"));
      const size_t line = r.err.find(": lost: object 4 (offset " + lostAt + "): ");
      ASSERT_NE(line, std::string::npos) << r.err;
      EXPECT_EQ(r.err.find(" [object-text-unread]\n", line), r.err.find('\n', line) - 21) << r.err;
    }
  }
}

TEST(CliSet, ErrorsAndUsage) {
  TempFile in(SettingsPdf());
  const Bytes original = ReadWholeFile(in.Path());
  struct Case {
    std::string args;
    int status;
    std::string err;  // the start of the message
  };
  const Case cases[] = {
      {"set --title X -o /no/such/dir/out.pdf " + Q(in.Path()), 6,
       "/no/such/dir/out.pdf: cannot save '" + in.Path() +
           "' here: '/no/such/dir/out.pdf' cannot be made: there is no folder '/no' (No such file or directory);"},
      {"set --layout diagonal " + Q(in.Path()), 2, "pagelume-cli: --layout takes one of single, onecolumn"},
      {"set --mode outline " + Q(in.Path()), 2, "pagelume-cli: --mode takes one of none, outlines"},
      {"set --hide-toolbar --show-toolbar " + Q(in.Path()), 2, "pagelume-cli: give either --hide-toolbar"},
      {"set --title A --title B " + Q(in.Path()), 2, "pagelume-cli: give --title once"},
      {"set -o x.pdf " + Q(in.Path()) + " " + Q(in.Path()), 2, "pagelume-cli: -o takes a single FILE"},
      {"set --title", 2, "pagelume-cli: --title needs a value"},
      {"set --title X", 2, "pagelume-cli: set needs a FILE"},
      {"set --bogus " + Q(in.Path()), 2, "pagelume-cli: unknown option '--bogus'"},
      {"set --title X /tmp", 3, "/tmp: this is a folder, not a PDF file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const CliResult r = RunCli(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line";
    EXPECT_EQ(ReadWholeFile(in.Path()), original);
  }

  const InspectFile* aes = FindInspectFile("aes256");
  if (aes == nullptr) return;
  const Bytes encrypted = ReadWholeFile(aes->path);
  TempFile copy(encrypted);
  CliResult r = RunCli("set --title X " + Q(copy.Path()));
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, copy.Path() + ": this file is encrypted; give its user or owner password with --password\n");
  r = RunCli("set --password wrong --title X " + Q(copy.Path()));
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(ReadWholeFile(copy.Path()), encrypted);
}

TEST(CliInfoDocument, DamagedFileIsReadThroughTheRepairedDocument) {
  const Bytes pdf = Bytes(3000, 'j') + SettingsPdf();
  TempFile file(pdf);
  CliResult r = RunCli("info --json " + Q(file.Path()));
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* expected : {"\"repaired\": true,", "\"title\": \"Old title\",", "\"page_width\": 200,",
                               "\"page_height\": 300,", "\"page_layout\": 2,", "\"page_mode\": 5,",
                               "\"viewer\": {\"hide_toolbar\": false, \"hide_menubar\": false, "
                               "\"hide_window_ui\": false, \"fit_window\": true, \"center_window\": false, "
                               "\"display_doc_title\": true},"})
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
  r = RunCli("info " + Q(file.Path()));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Title:"), std::string::npos);
  EXPECT_NE(r.out.find("\nNote: the file's structure is damaged; these values were read from the repaired "
                       "document.\n"),
            std::string::npos)
      << r.out;
  // A sound file says nothing of the kind.
  TempFile sound(SettingsPdf());
  r = RunCli("info " + Q(sound.Path()));
  EXPECT_EQ(r.out.find("Note:"), std::string::npos);
}

}  // namespace
}  // namespace pagelume::test
