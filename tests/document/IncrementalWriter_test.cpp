// The appending writer on its own: which objects an update holds, the section it links
// to the file's (a hybrid file's table too), a file without a last line end, files it
// refuses, and a failed save that leaves the file and the next update whole.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "engine/document/MarlockPDFLibraryDocument.h"
#include "engine/document/MarlockPDFLibrarySaveTestHooks.h"
#include "engine/objects/MarlockPDFLibraryFileStream.h"
#include "engine/objects/MarlockPDFLibraryText.h"
#include "tests/support/DocumentFixture.h"
#include "tests/support/PdfFixture.h"

namespace pagelume {
namespace {

using test::BuildPdf;
using test::ObjectStreamObject;
using test::ReadWholeFile;
using test::TempFile;
using test::XRefRow;
using test::XRefStreamObject;

// The update WriteIncremental appends to `pdf`; empty when it refused.
Bytes Update(TPDFDocument& doc, const Bytes& pdf) {
  Bytes out;
  if (!doc.WriteIncremental([&](ByteView b) {
        out.append(b);
        return true;
      }))
    return {};
  EXPECT_EQ(out.compare(0, pdf.size(), pdf), 0);
  EXPECT_EQ(doc.FileSize, int64_t(out.size()));
  return out.substr(pdf.size());
}

// The numbers of the objects an update defines ("N G obj" at a line start).
std::set<int> Defined(const Bytes& update) {
  std::set<int> numbers;
  for (size_t at = 0; (at = update.find(" 0 obj\n", at)) != Bytes::npos; ++at) {
    size_t start = update.rfind('\n', at);
    start = start == Bytes::npos ? 0 : start + 1;
    numbers.insert(std::stoi(update.substr(start, at - start)));
  }
  return numbers;
}

void QpdfChecks(const Bytes& pdf) {
  if (!test::HaveTool("qpdf")) return;
  TempFile file(pdf);
  const test::CommandResult r = test::RunCommand("qpdf --check " + test::ShellQuote(file.Path()));
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

const std::vector<std::string> kObjects = {
    "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>", "<< /Title (Before) >>",
    "<< /Length 8 >>\nstream\n0 0 m S\n\nendstream", "<< /Unrelated true >>"};

// The file of kObjects with a stream of this size as object 7: large enough to be held
// other than in memory.
constexpr size_t kLargeStreamSize = size_t(kFileHoldMin) + 4096;
Bytes LargePdf() {
  std::vector<std::string> objects = kObjects;
  objects.push_back("<< /Length " + std::to_string(kLargeStreamSize) + " >>\nstream\n" +
                    std::string(kLargeStreamSize, 'x') + "\nendstream");
  return BuildPdf(objects, "/Root 1 0 R /Info 4 0 R");
}

// An edit writes what it touched and what it made; objects nobody changed stay where they are.
TEST(IncrementalWriter, AnUpdateHoldsOnlyWhatTheEditsTouched) {
  const Bytes pdf = BuildPdf(kObjects, "/Root 1 0 R /Info 4 0 R");
  struct Case {
    const char* name;
    std::function<void(TPDFDocument&)> edit;
    std::set<int> expected;  // beyond page 1 and its new engine stream (3, 7)
  };
  const Case cases[] = {
      // The XMP packet is new: the catalog names it (1), and it is object 8.
      {"title", [](TPDFDocument& d) { d.SetInfoField("Title", u"After"); }, {1, 4, 8}},
      {"page layout", [](TPDFDocument& d) { d.SetPageLayout(1); }, {1}},
      {"nothing", [](TPDFDocument&) {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = test::LoadDocument(pdf);
    c.edit(*doc);
    const Bytes update = Update(*doc, pdf);
    std::set<int> expected = c.expected;
    expected.insert({3, 7});
    EXPECT_EQ(Defined(update), expected) << update;
    EXPECT_NE(update.find("/Prev " + std::to_string(pdf.rfind("\nxref\n") + 1) + "\n"), Bytes::npos) << update;
    QpdfChecks(pdf + update);
  }
}

// With nothing to write, the table still has a subsection (an empty table is no table
// to qpdf, which then rebuilds the file's).
TEST(IncrementalWriter, AnUpdateWithoutObjectsIsStillReadable) {
  const Bytes pdf =
      BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}, "/Root 1 0 R");
  auto doc = test::LoadDocument(pdf);
  const Bytes update = Update(*doc, pdf);
  ASSERT_FALSE(update.empty()) << doc->SaveError;
  EXPECT_TRUE(Defined(update).empty()) << update;
  if (test::HaveTool("qpdf")) {
    TempFile file(pdf + update);
    const test::CommandResult r = test::RunCommand("qpdf --check " + test::ShellQuote(file.Path()));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("WARNING"), std::string::npos) << r.output;
  }
}

// A hybrid file's last section is a classic table whose /XRefStm names a stream holding
// a compressed object: the update is a classic table linked to it, and the compressed
// object is still found through the older section.
TEST(IncrementalWriter, HybridFileGetsAClassicTable) {
  std::string body =
      "%PDF-1.5\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>\nendobj\n" +
      ObjectStreamObject(5, {{4, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /Contents (kept) >>"}});
  const size_t stm = body.size();
  body += XRefStreamObject(6, "/Size 7 /W [1 2 1] /Index [4 1]", XRefRow({{2, 1}, {5, 2}, {0, 1}}));
  const Bytes pdf = test::FillTemplate(body + "{{xref}}trailer\n<< /Size 7 /Root 1 0 R /XRefStm " +
                                       std::to_string(stm) + " >>\nstartxref\n{{startxref}}\n%%EOF\n");
  auto doc = test::LoadDocument(pdf);
  ASSERT_FALSE(doc->Reconstructed);
  doc->SetInfoField("Title", u"After");
  const Bytes update = Update(*doc, pdf);
  ASSERT_FALSE(update.empty()) << doc->SaveError;
  EXPECT_NE(update.find("xref\n"), Bytes::npos);
  EXPECT_EQ(update.find("/XRef"), Bytes::npos) << update;
  QpdfChecks(pdf + update);

  auto again = test::LoadDocument(pdf + update);
  EXPECT_FALSE(again->Reconstructed);
  EXPECT_EQ(TextToUtf8(again->GetInfoField("Title")), "After");
  auto* annot = As<TPDFDictionary>(again->ResolveNumber(4));
  ASSERT_NE(annot, nullptr);
  EXPECT_EQ(annot->GetString("Contents")->GetBytes(), "kept");
}

// A file whose last byte is no line end gets one before the update; it stays a prefix.
TEST(IncrementalWriter, AFileWithoutAFinalLineEndGetsOne) {
  Bytes pdf = BuildPdf(kObjects, "/Root 1 0 R /Info 4 0 R");
  ASSERT_EQ(pdf.back(), '\n');
  pdf.pop_back();
  auto doc = test::LoadDocument(pdf);
  doc->SetInfoField("Title", u"After");
  const Bytes update = Update(*doc, pdf);
  ASSERT_FALSE(update.empty()) << doc->SaveError;
  EXPECT_EQ(update.front(), '\n');
  QpdfChecks(pdf + update);
  EXPECT_EQ(TextToUtf8(test::LoadDocument(pdf + update)->GetInfoField("Title")), "After");
}

// Offsets of an update after junk in front of the header would count from a start
// readers do not agree on; a table that needed repair would stay under the update.
TEST(IncrementalWriter, RefusesFilesItCannotAppendTo) {
  const Bytes plain = BuildPdf(kObjects, "/Root 1 0 R /Info 4 0 R");
  test::PdfFixtureOptions junk;
  junk.junkBeforeHeader = std::string(2000, 'j');
  junk.offsetsFromHeader = true;
  struct Row {
    const char* name;
    Bytes pdf;
    const char* reason;
  };
  Bytes moved = plain;
  moved.insert(moved.find('\n') + 1, "% a line the table does not know of\n");
  const Row rows[] = {
      {"junk before the header", BuildPdf(kObjects, "/Root 1 0 R /Info 4 0 R", junk), "in front of its PDF header"},
      {"offsets moved", moved, "rebuilt"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto doc = test::LoadDocument(row.pdf);
    Bytes why;
    EXPECT_FALSE(doc->CanAppend(why));
    EXPECT_NE(why.find(row.reason), Bytes::npos) << why;
    EXPECT_TRUE(Update(*doc, row.pdf).empty());
    EXPECT_NE(doc->SaveError.find("full rewrite"), Bytes::npos) << doc->SaveError;
  }
}

// A save stopped part way leaves the file as it was and the document as before it: the
// next update is the whole one, not one that takes the lost update as written.
TEST(IncrementalWriter, FailedAppendLeavesTheFileAndTheNextUpdateWhole) {
  const Bytes pdf = BuildPdf(kObjects, "/Root 1 0 R /Info 4 0 R");
  TempFile file(pdf);
  auto doc = test::LoadDocument(pdf);
  doc->SetInfoField("Title", u"After");
  SaveTestHooks().AfterWrite = [] { throw std::runtime_error("stopped"); };
  EXPECT_FALSE(doc->SaveIncrementalToFile(Utf8ToText(file.Path())));
  SaveTestHooks().AfterWrite = nullptr;
  EXPECT_EQ(ReadWholeFile(file.Path()), pdf);

  ASSERT_TRUE(doc->SaveIncrementalToFile(Utf8ToText(file.Path()))) << doc->SaveError;
  const Bytes once = ReadWholeFile(file.Path());
  EXPECT_EQ(Defined(once.substr(pdf.size())), (std::set<int>{1, 3, 4, 7, 8}));
  QpdfChecks(once);

  // A second save of the same document appends what changed since the first only.
  doc->SetInfoField("Author", u"Someone");
  ASSERT_TRUE(doc->SaveIncrementalToFile(Utf8ToText(file.Path()))) << doc->SaveError;
  const Bytes twice = ReadWholeFile(file.Path());
  ASSERT_EQ(twice.compare(0, once.size(), once), 0);
  EXPECT_EQ(Defined(twice.substr(once.size())), (std::set<int>{4, 8}));
  EXPECT_NE(twice.find("/Prev " + std::to_string(once.rfind("\nxref\n") + 1) + "\n", once.size()), Bytes::npos);
  QpdfChecks(twice);
  auto reread = test::LoadDocument(twice);
  EXPECT_FALSE(reread->Reconstructed);
  EXPECT_EQ(TextToUtf8(reread->GetInfoField("Title")), "After");
  EXPECT_EQ(TextToUtf8(reread->GetInfoField("Author")), "Someone");
}

// A large file where the file system clones: the document holds a clone of it, so a
// rewrite of the file by another program after the load loses nothing of what was
// loaded (the save over it is refused until the user chooses to replace it), and an update
// saved over it shares the loaded bytes' blocks. Saved to another file system, the bytes
// are written from the clone instead; a second update follows the first.
TEST(IncrementalWriter, ALargeFileIsHeldAsACloneThatUpdatesFollow) {
  const std::string folder = test::CloneFolder();
  if (folder.empty()) GTEST_SKIP() << "no folder that can clone files (PAGELUME_TEST_CLONE_DIR)";
  const Bytes pdf = LargePdf();
  const TempFile elsewhere;
  const std::string path = folder + "/large-" + std::to_string(::getpid()) + ".pdf";
  test::WriteWholeFile(path, pdf);
  TPDFDocument doc;
  {
    auto stream = OpenFileStream(Utf8ToText(path), kFileOpenRead | kFileShareDenyWrite);
    ASSERT_EQ(doc.LoadFromStream(*stream, u"", Utf8ToText(path)), TPDFDocument::kLoaded);
  }
  ASSERT_GE(doc.File.HeldFd(), 0);
  const Bytes other = BuildPdf(kObjects, "/Root 1 0 R");
  test::WriteWholeFile(path, other);

  // The rewrite is another program's change: kept unless the user chooses to replace it.
  doc.SetInfoField("Title", u"After");
  EXPECT_FALSE(doc.SaveIncrementalToFile(Utf8ToText(path)));
  EXPECT_TRUE(doc.SaveRefusedChangedSource);
  EXPECT_EQ(ReadWholeFile(path), other);
  doc.OverwriteChangedSource = true;
  for (const std::string& target : {path, elsewhere.Path()}) {
    SCOPED_TRACE(target);
    ASSERT_TRUE(doc.SaveIncrementalToFile(Utf8ToText(target))) << doc.SaveError;
    const Bytes saved = ReadWholeFile(target);
    ASSERT_EQ(saved.compare(0, pdf.size(), pdf), 0);
    EXPECT_EQ(Defined(saved.substr(pdf.size())), (std::set<int>{1, 3, 4, 8, 9}));
    if (target == path) {
      EXPECT_TRUE(test::SharesBlocks(target));
    }
    QpdfChecks(saved);
    auto reread = test::LoadDocument(saved);
    EXPECT_EQ(TextToUtf8(reread->GetInfoField("Title")), "After");
    EXPECT_NE(As<TPDFStream>(reread->ResolveNumber(7)), nullptr);
  }
  doc.SetInfoField("Author", u"Someone");
  ASSERT_TRUE(doc.SaveIncrementalToFile(Utf8ToText(path))) << doc.SaveError;
  const Bytes twice = ReadWholeFile(path);
  ASSERT_EQ(twice.compare(0, pdf.size(), pdf), 0);
  auto reread = test::LoadDocument(twice);
  EXPECT_FALSE(reread->Reconstructed);
  EXPECT_EQ(TextToUtf8(reread->GetInfoField("Title")), "After");
  EXPECT_EQ(TextToUtf8(reread->GetInfoField("Author")), "Someone");
  std::filesystem::remove(path);
}

// A large file mapped for a brief hold (the command-line tool) and changed by another
// program before the save, or cut short while the save reads it: neither save writes
// anything, and the message names the change (not the failed read from the mapping that
// it causes); left alone, both save what was loaded.
TEST(IncrementalWriter, AMappedFileChangedMeanwhileIsNotSaved) {
  const Bytes pdf = LargePdf();
  enum class TChange { None, Before, During };
  for (const bool append : {true, false}) {
    for (const TChange change : {TChange::None, TChange::Before, TChange::During}) {
      SCOPED_TRACE(std::string(append ? "append" : "rewrite") + ", change " + std::to_string(int(change)));
      TempFile in(pdf);
      TempFile out;
      TPDFDocument doc;
      doc.MapFile = true;
      {
        // Without the name no clone is tried: the file is mapped.
        auto stream = OpenFileStream(Utf8ToText(in.Path()), kFileOpenRead | kFileShareDenyWrite);
        ASSERT_EQ(doc.LoadFromStream(*stream, u""), TPDFDocument::kLoaded);
      }
      ASSERT_GE(doc.File.MappedFd(), 0);
      doc.FileName = Utf8ToText(in.Path());
      doc.SetInfoField("Title", u"After");
      // Another program writes a shorter document over it.
      if (change == TChange::Before) test::WriteWholeFile(in.Path(), BuildPdf(kObjects, "/Root 1 0 R"));
      if (change == TChange::During) {
        SaveTestHooks().AfterWrite = [path = in.Path()] {
          if (::truncate(path.c_str(), 100) != 0) ADD_FAILURE() << "truncate";
        };
      }
      const Text target = Utf8ToText(out.Path());
      const bool saved = append ? doc.SaveIncrementalToFile(target) : doc.SaveToFile(target);
      SaveTestHooks().AfterWrite = nullptr;
      EXPECT_EQ(saved, change == TChange::None) << doc.SaveError;
      if (change != TChange::None) {
        EXPECT_NE(doc.SaveError.find("was changed by another program after it was opened"), Bytes::npos)
            << doc.SaveError;
        EXPECT_EQ(doc.SaveError.find("address"), Bytes::npos) << doc.SaveError;
        EXPECT_TRUE(test::ReadFileIfAny(out.Path()).empty());
        continue;
      }
      const Bytes written = ReadWholeFile(out.Path());
      EXPECT_EQ(written.compare(0, pdf.size(), pdf) == 0, append);
      auto reread = test::LoadDocument(written);
      EXPECT_EQ(TextToUtf8(reread->GetInfoField("Title")), "After");
      auto* big = As<TPDFStream>(reread->ResolveNumber(7));
      ASSERT_NE(big, nullptr);
      EXPECT_EQ(big->Raw().size(), kLargeStreamSize);
    }
  }
}

}  // namespace
}  // namespace pagelume
