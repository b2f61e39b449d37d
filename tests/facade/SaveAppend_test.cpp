// SaveDocument by appending: one table of files (classic table, cross-reference
// stream, encrypted, signed once, signed in two revisions), each given a new title and
// saved twice by appending, checked by our own reading and by qpdf, pdfinfo and pdfsig;
// and files with damaged cross-reference data refused without being touched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/facade/MarlockPDFLibraryKavrel.h"
#include "engine/objects/MarlockPDFLibraryText.h"
#include "tests/support/PdfFixture.h"
#include "tests/support/PdfSigning.h"

namespace pagelume::test {
namespace {

// The key through which ReadInfoField and WriteInfoField reach the title here; the saved result is
// compared with pdfinfo's Title line.
constexpr int32_t kKeyTitle = 2;
// The same /ID pair goes into every trailer built here, the appended update of SignedTwice
// included.
constexpr char kFileId[] = "/ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>]";

Text U(const std::string& s) { return Utf8ToText(s); }

std::vector<std::string> PlainObjects() {
  // The objects are numbered 1 to 4 in list order, as the references assume: catalog, one-page
  // tree, page, and an info dictionary with title "Before".
  return {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>", "<< /Title (Before) /Author (Someone) >>"};
}

Bytes Plain() { return BuildPdf(PlainObjects(), "/Root 1 0 R /Info 4 0 R " + std::string(kFileId)); }

// `pdf` run through qpdf with `options`.
Bytes ThroughQpdf(ByteView pdf, const std::string& options) {
  TempFile in(pdf), out;
  const CommandResult r =
      RunCommand("qpdf " + options + " " + ShellQuote(in.Path()) + " " + ShellQuote(out.Path()));
  // For qpdf, exit code 3 means success with warnings, so it is accepted along with 0; the output
  // is read back either way.
  EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 3) << r.output;
  return ReadWholeFile(out.Path());
}

Bytes SignedTemplate() {
  SignatureDict dict;
  dict.time = "D:20240101120000Z";
  // The catalog lists signature field 4, whose value is signature dictionary 5 with a fixed time;
  // the dictionary is only signed when SignPdf runs over the result.
  return BuildPdf({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> >>",
                   "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
                   "<< /FT /Sig /T (First) /V 5 0 R /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R /F 132 >>",
                   SignatureDictionary(dict), "<< /Title (Before) >>"},
                  "/Root 1 0 R /Info 6 0 R " + std::string(kFileId));
}

Bytes SignedTwice() {
  const Bytes first = SignPdf(SignedTemplate());
  // The update adds field 7 with signature dictionary 8 and a new catalog listing both fields; the
  // placeholders in double braces are passed to AppendUpdate as they stand.
  const std::string update =
      "7 0 obj\n<< /FT /Sig /T (Second) /V 8 0 R /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R /F 132 >>\nendobj\n"
      "8 0 obj\n" + SignatureDictionary({}) + "\nendobj\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 7 0 R] /SigFlags 3 >> >>\nendobj\n"
      "{{xref}}trailer\n<< /Size {{size}} /Root 1 0 R /Info 6 0 R /Prev {{prev}} " + std::string(kFileId) +
      " >>\nstartxref\n{{startxref}}\n%%EOF\n";
  SignOptions second;
  second.commonName = "Second Signer";
  // The second signature, under another common name, covers the first revision and the update.
  return SignPdf(AppendUpdate(first, update), second);
}

// Returns how many signatures are intact and writes the total into count, so a lost signature and
// a broken one show up separately.
int IntactSignatures(const std::string& path, const std::string& password, size_t& count) {
  std::vector<TSignatureView> signatures;
  EXPECT_EQ(TKavrel::InspectSignatures(U(path), U(password), signatures), kErrorNone);
  count = signatures.size();
  int intact = 0;
  for (const TSignatureView& s : signatures) intact += s.Intact ? 1 : 0;
  return intact;
}

// Every check one appended save must pass.
void CheckAppended(const std::string& path, const Bytes& before, const std::string& password,
                   const std::string& title, size_t signatures, bool encrypted) {
  const Bytes after = ReadWholeFile(path);
  // An append must make the file strictly longer and keep every earlier byte as an exact prefix.
  ASSERT_GT(after.size(), before.size());
  EXPECT_TRUE(after.compare(0, before.size(), before) == 0) << "the original is not a prefix";

  size_t count = 0;
  // Every signature must still be intact, and none may be added or lost.
  EXPECT_EQ(IntactSignatures(path, password, count), int(signatures));
  EXPECT_EQ(count, signatures);

  TKavrel engine;
  ASSERT_EQ(engine.LoadDocument(U(path), U(password)), 1) << TextToUtf8(engine.ErrorText);
  EXPECT_EQ(TextToUtf8(engine.ReadInfoField(kKeyTitle)), title);

  const std::string pw = password.empty() ? "" : " --password=" + ShellQuote(password);
  // poppler takes an owner password only as one.
  const std::string popplerPw =
      password.empty() ? "" : (password == "owner" ? " -opw " : " -upw ") + ShellQuote(password);
  if (HaveTool("qpdf")) {
    const CommandResult check = RunCommand("qpdf --check" + pw + " " + ShellQuote(path));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    const CommandResult needs = RunCommand("qpdf --requires-password " + ShellQuote(path));
    // qpdf --requires-password exits 0 only when a password is needed, so that must hold exactly
    // for the encrypted rows.
    EXPECT_EQ(needs.exitCode == 0, encrypted) << needs.output;
  }
  if (HaveTool("pdfinfo")) {
    const CommandResult info = RunCommand("pdfinfo" + popplerPw + " " + ShellQuote(path));
    const size_t at = info.output.find("Title:");
    ASSERT_NE(at, std::string::npos) << info.output;
    // The title is whatever follows "Title:" and its padding spaces, up to the end of that line.
    const size_t value = info.output.find_first_not_of(' ', at + 6);
    EXPECT_EQ(info.output.substr(value, info.output.find('\n', value) - value), title);
  }
  if (signatures > 0 && HaveTool("pdfsig")) {
    const CommandResult sig = RunCommand("pdfsig -nocert" + popplerPw + " " + ShellQuote(path));
    size_t valid = 0;
    // Moving at one past each hit lets the search continue, so every "Signature is Valid" line is
    // counted once.
    for (size_t at = 0; (at = sig.output.find("Signature is Valid", at)) != std::string::npos; ++at) ++valid;
    EXPECT_EQ(valid, signatures) << sig.output;
  }
}

TEST(SaveAppend, KeepsTheOriginalAndItsSignaturesThroughTwoUpdates) {
  const bool qpdf = HaveTool("qpdf");
  struct Row {
    const char* name;
    Bytes pdf;
    const char* password;
    size_t signatures;
    bool encrypted;
    bool stream;  // the update's section must be a cross-reference stream
  };
  std::vector<Row> rows;
  rows.push_back({"classic table", Plain(), "", 0, false, false});
  rows.push_back({"signed once", SignPdf(SignedTemplate()), "", 1, false, false});
  rows.push_back({"signed in two revisions", SignedTwice(), "", 2, false, false});
  // Rows built from qpdf output exist only when qpdf is installed; the first three always run.
  if (qpdf) {
    // The last startxref names the first-page section; the load empties the
    // linearization dictionary, which is no edit and stays out of the update.
    rows.push_back({"linearized", ThroughQpdf(Plain(), "--linearize"), "", 0, false, false});
    // The section of the input here is a cross-reference stream, so the update's section must be
    // one too, as stream = true demands.
    rows.push_back({"cross-reference stream", ThroughQpdf(Plain(), "--object-streams=generate"), "", 0, false, true});
    rows.push_back({"RC4 128 in a cross-reference stream",
                    ThroughQpdf(Plain(), "--object-streams=generate --allow-weak-crypto --encrypt user owner 128 "
                                         "--use-aes=n --"),
                    "user", 0, true, true});
    rows.push_back({"AES-256", ThroughQpdf(Plain(), "--encrypt user owner 256 --"), "user", 0, true, false});
    // The same AES-256 file as the previous row, opened with the owner password, which also takes
    // poppler's owner option in the checks.
    rows.push_back({"AES-256, opened as owner", ThroughQpdf(Plain(), "--encrypt user owner 256 --"), "owner", 0,
                    true, false});
    rows.push_back({"AES-256 and signed",
                    SignPdf(ThroughQpdf(SignedTemplate(), "--object-streams=disable --encrypt user owner 256 --")),
                    "user", 1, true, false});
    rows.push_back({"RC4 128 and signed",
                    SignPdf(ThroughQpdf(SignedTemplate(), "--object-streams=disable --allow-weak-crypto --encrypt "
                                                          "user owner 128 --use-aes=n --")),
                    "user", 1, true, false});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFile file(row.pdf);
    const Bytes original = ReadWholeFile(file.Path());

    // Two appends from one loaded document, then one from a fresh load of the result.
    Bytes first;
    {
      TKavrel engine;
      ASSERT_EQ(engine.LoadDocument(U(file.Path()), U(row.password)), 1) << TextToUtf8(engine.ErrorText);
      ASSERT_EQ(engine.WriteInfoField(kKeyTitle, u"First title"), 1);
      ASSERT_EQ(engine.SaveDocument(U(file.Path()), TSaveMode::Append), 1) << TextToUtf8(engine.ErrorText);
      CheckAppended(file.Path(), original, row.password, "First title", row.signatures, row.encrypted);
      first = ReadWholeFile(file.Path());
      const size_t update = first.rfind("startxref");
      ASSERT_NE(update, Bytes::npos);
      // The search starts at the original's end, so only the appended bytes decide whether the new
      // section is a cross-reference stream.
      const bool stream = first.find("/Type /XRef", original.size()) != Bytes::npos;
      EXPECT_EQ(stream, row.stream);
      // New and changed objects are encrypted as the file's own are.
      if (row.encrypted) {
        // The search starts at the original's end, so a match would be new plain text in the
        // appended section.
        EXPECT_EQ(first.find("First title", original.size()), Bytes::npos);
        EXPECT_EQ(first.find("xmpmeta", original.size()), Bytes::npos);
      }
      if (const size_t lin = original.find("/Linearized"); lin != Bytes::npos) {
        const size_t obj = original.rfind(" 0 obj", lin);
        const size_t line = original.rfind('\n', obj) + 1;
        // For linearized input, line to obj holds the linearization dictionary's number, e.g. "\n7
        // 0 obj\n<< /Linearized" gives "7". That object must not be written again after the
        // original. The search starts one byte early so the original's final newline can match.
        EXPECT_EQ(first.find("\n" + original.substr(line, obj - line) + " 0 obj", original.size() - 1), Bytes::npos);
      }

      ASSERT_EQ(engine.WriteInfoField(kKeyTitle, u"Second title"), 1);
      ASSERT_EQ(engine.SaveDocument(U(file.Path()), TSaveMode::Append), 1) << TextToUtf8(engine.ErrorText);
      // The second append comes from the same loaded document, so its prefix is the file after the
      // first append, not the original.
      CheckAppended(file.Path(), first, row.password, "Second title", row.signatures, row.encrypted);
    }
    const Bytes second = ReadWholeFile(file.Path());
    TKavrel engine;
    // A fresh load of the twice-appended file must follow the whole chain of sections before a
    // third append.
    ASSERT_EQ(engine.LoadDocument(U(file.Path()), U(row.password)), 1) << TextToUtf8(engine.ErrorText);
    ASSERT_EQ(engine.WriteInfoField(kKeyTitle, u"Third title"), 1);
    ASSERT_EQ(engine.SaveDocument(U(file.Path()), TSaveMode::Append), 1) << TextToUtf8(engine.ErrorText);
    CheckAppended(file.Path(), second, row.password, "Third title", row.signatures, row.encrypted);
  }
}

// The default stays the whole-document writer.
TEST(SaveAppend, FullRewriteIsTheDefault) {
  TempFile file(Plain());
  const Bytes original = ReadWholeFile(file.Path());
  TKavrel engine;
  ASSERT_EQ(engine.LoadDocument(U(file.Path()), u""), 1);
  ASSERT_EQ(engine.WriteInfoField(kKeyTitle, u"New"), 1);
  ASSERT_EQ(engine.SaveDocument(U(file.Path())), 1);
  const Bytes after = ReadWholeFile(file.Path());
  // Without a mode, the whole file is rewritten: the original is no longer a prefix, and no /Prev
  // is written.
  EXPECT_NE(after.compare(0, original.size(), original), 0);
  EXPECT_EQ(after.find("/Prev"), Bytes::npos);
}

// An update stacked on a table that had to be repaired would leave a broken table under
// it: the append is refused, with the file named and a full rewrite offered, and the file
// is not touched.
TEST(SaveAppend, DamagedCrossReferenceDataAreRefused) {
  struct Row {
    const char* name;
    Bytes pdf;
  };
  Bytes moved = Plain();
  // A line inserted after the header shifts every later byte, so each table offset is off by its
  // length.
  moved.insert(moved.find('\n') + 1, "% a line the table does not know of\n");
  Bytes noStartXRef = Plain();
  // Everything from the last startxref on is erased, %%EOF included.
  noStartXRef.erase(noStartXRef.rfind("startxref"));
  Bytes badEntry = Plain();
  // The ten offset digits before the first " 00000 n", the entry of object 1, are replaced with
  // text that holds a non-digit.
  badEntry.replace(badEntry.find(" 00000 n") - 10, 10, "00000000x9");
  const Row rows[] = {
      {"offsets moved", moved},
      {"no startxref", noStartXRef},
      {"a malformed table entry", badEntry},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFile file(row.pdf);
    TKavrel engine;
    // Loading still succeeds, so only the append is refused.
    ASSERT_EQ(engine.LoadDocument(U(file.Path()), u""), 1);
    ASSERT_EQ(engine.WriteInfoField(kKeyTitle, u"New"), 1);
    EXPECT_EQ(engine.SaveDocument(U(file.Path()), TSaveMode::Append), 0);
    EXPECT_EQ(engine.ErrorCode, kErrorSave);
    const std::string why = TextToUtf8(engine.ErrorText);
    EXPECT_NE(why.find(file.Path()), std::string::npos) << why;
    EXPECT_NE(why.find("full rewrite"), std::string::npos) << why;
    // The refused append leaves the file byte for byte as it was.
    EXPECT_EQ(ReadWholeFile(file.Path()), row.pdf);
    // The whole-document writer still saves it.
    EXPECT_EQ(engine.SaveDocument(U(file.Path()), TSaveMode::FullRewrite), 1);
  }
}

}  // namespace
}  // namespace pagelume::test
