// Loading an editable document: header, cross-reference data and their repairs,
// reconstruction, lazy object reading with its offset and stream-length repairs,
// object streams, and hostile input.
#include "engine/document/MarlockPDFLibraryDocument.h"
#include "engine/xref/MarlockPDFLibraryObjectSource.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/document/MarlockPDFLibraryPageTree.h"
#include "engine/objects/MarlockPDFLibraryFileStream.h"
#include "engine/objects/MarlockPDFLibraryText.h"
#include "tests/support/PdfFixture.h"

namespace pagelume {
namespace {

using test::BuildPdf;
using test::FillTemplate;
using test::PdfFixtureOptions;

// Holds a document and the code its load returned; result stays -1 until Load stores what
// LoadFromBytes gave. The document sits behind a unique_ptr, so moving a Loaded out of a helper
// keeps the document at one address.
struct Loaded {
  std::unique_ptr<TPDFDocument> doc = std::make_unique<TPDFDocument>();
  int result = -1;
};

// The empty default password covers every file here that is not encrypted.
Loaded Load(const Bytes& bytes, const std::u16string& password = u"") {
  Loaded l;
  l.result = l.doc->LoadFromBytes(bytes, password);
  return l;
}

// Catalog, pages node, page, information dictionary with a title.
std::vector<std::string> BasicObjects() {
  return {"<< /Type /Catalog /Pages 2 0 R >>",
          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
          "<< /Title (Hello) >>"};
}
// BuildPdf numbers the four basic objects 1 to 4 in order, so the trailer names the catalog as 1
// and the information dictionary as 4.
Bytes BasicPdf(const PdfFixtureOptions& options = {}) {
  return BuildPdf(BasicObjects(), "/Root 1 0 R /Info 4 0 R", options);
}

Bytes TitleOf(TPDFDocument& doc) {
  auto* info = As<TPDFDictionary>(doc.Trailer->Get("Info", true));
  auto* title = info ? info->GetString("Title") : nullptr;
  return title ? title->GetBytes() : Bytes("<none>");
}

// Rewrites the 10-digit offset of `number` in the file's last classic table.
void PatchOffset(Bytes& pdf, int number, int64_t offset) {
  // rfind takes the last table whose first subsection starts at object 0. In an update file, that
  // is the newest section.
  const size_t table = pdf.rfind("xref\n0 ");
  ASSERT_NE(table, Bytes::npos);
  // Skips "xref\n" (5 bytes) and then the "0 N" subsection line; first is the start of entry 0.
  const size_t first = pdf.find('\n', table + 5) + 1;
  // Each classic entry is 20 bytes ("oooooooooo ggggg n \n"). Object 4's offset therefore starts
  // 80 bytes past first, and its 10 digits are overwritten with the padded value. This holds only
  // while the subsection runs from 0 without gaps.
  pdf.replace(first + size_t(number) * 20, 10, PadNumber(offset, 10));
}

int64_t HeaderOffset(const Bytes& pdf, int number) {
  // The leading newline stops "14 0 obj" from matching for 4. The +1 steps past it to the first
  // digit of the object header.
  return int64_t(pdf.find("\n" + std::to_string(number) + " 0 obj") + 1);
}

// Counts the records whose bodies have been parsed, to show how lazy the load was.
size_t LoadedCount(TPDFDocument& doc) {
  size_t n = 0;
  for (size_t i = 0; i < doc.ObjectCount(); ++i) n += doc.ObjectAt(i).Loaded ? 1 : 0;
  return n;
}

// qpdf exits with 3 when it succeeds with warnings, so both 3 and 0 count as a usable output file.
bool QpdfRun(const std::string& args) {
  const auto r = test::RunCommand("qpdf " + args);
  return r.exitCode == 0 || r.exitCode == 3;
}

TEST(DocumentLoad, PlainFileLoadsWithItsTableAndTrailer) {
  Loaded l = Load(BasicPdf());
  ASSERT_EQ(l.result, TPDFDocument::kLoaded);
  TPDFDocument& doc = *l.doc;
  EXPECT_EQ(doc.Version, "1.4");
  EXPECT_FALSE(doc.Reconstructed);
  EXPECT_EQ(doc.GetCatalog()->TypeName(), "Catalog");
  EXPECT_EQ(TitleOf(doc), "Hello");
  EXPECT_EQ(doc.PageTree->PageCount(), 1);
  EXPECT_EQ(doc.PageTree->SelectedPageNumber(), 1);
  // The table is in file order; the page's new content stream comes after the loaded objects.
  ASSERT_GE(doc.ObjectCount(), 5u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(doc.ObjectAt(size_t(i)).Number, i + 1);
  // Object 5 is the content stream the engine gives the selected page, numbered one past the
  // loaded objects.
  EXPECT_EQ(doc.ObjectAt(4).Number, 5);
  // Nothing above 5 exists, so HighestNumber is 5 and /Size becomes 5 + 1 = 6.
  EXPECT_EQ(doc.FindObject(6), nullptr);
  EXPECT_EQ(doc.HighestNumber(), 5);
  EXPECT_EQ(doc.Trailer->GetInteger("Size", 0), 6);
  // FileSize matches the bytes the document keeps, which the stream tests point into.
  EXPECT_EQ(doc.FileSize, int64_t(doc.FileBytes().size()));
}

TEST(DocumentLoad, HeaderVersions) {
  struct Case {
    const char* name;
    std::string version;
    const char* expected;
  };
  // Only the first two dotted parts are kept: "1.7.2" gives "1.7". A header with no digits falls
  // back to "1.4".
  for (const Case& c : std::vector<Case>{{"plain", "1.7", "1.7"},
                                         {"second period", "1.7.2", "1.7"},
                                         {"letters: no version to keep", "abc", "1.4"},
                                         {"two-digit minor", "2.0", "2.0"}}) {
    PdfFixtureOptions o;
    o.version = c.version;
    Loaded l = Load(BasicPdf(o));
    EXPECT_EQ(l.result, 0) << c.name;
    EXPECT_EQ(l.doc->Version, c.expected) << c.name;
  }
  Bytes ps = BasicPdf();
  // Replaces the eight bytes "%PDF-1.4" with a PostScript line. The version is still found after
  // "PDF-" inside that line, giving 1.3.
  ps.replace(0, 8, "%!PS-Adobe-3.0 PDF-1.3\n");
  Loaded l = Load(ps);
  EXPECT_EQ(l.result, 0);
  EXPECT_EQ(l.doc->Version, "1.3");
}

TEST(DocumentLoad, JunkInFrontOfTheHeader) {
  for (size_t junk : {size_t(500), size_t(3000), size_t(200000)}) {
    PdfFixtureOptions o;
    o.junkBeforeHeader = std::string(junk, 'x') + "\n";
    // With offsetsFromHeader, the table's offsets count from "%PDF", not from byte 0. They hit
    // their objects only if the loader measures from the header.
    o.offsetsFromHeader = true;
    Loaded l = Load(BasicPdf(o));
    ASSERT_EQ(l.result, 0) << junk;
    EXPECT_EQ(TitleOf(*l.doc), "Hello") << junk;
    // Beyond the header window the junk is cut and the table read as written.
    if (junk > kFileHeaderWindow) {
      EXPECT_FALSE(l.doc->Reconstructed) << junk;
    }
  }
  // 5000 bytes with no "%PDF" anywhere are rejected outright rather than reconstructed.
  Loaded none = Load(std::string(5000, 'x') + "no header here");
  EXPECT_EQ(none.result, TPDFDocument::kNotPdf);
}

// An entry a few bytes off is read where it points; one further off, or outside the
// file, makes the table untrustworthy, and the object is taken from where it is (it was
// read as null, and the Info dictionary's values were lost to the save).
TEST(DocumentLoad, OffsetsThatMissTheirObjectAreRepairedFromTheFile) {
  struct Case {
    int64_t offset;  // relative to the header, or absolute when `absolute`
    bool absolute;
    bool repaired;
  };
  // The cases pin the tolerance at seven bytes either side of the object's header. At +8 or +20,
  // or at an offset past the end of the file, the table is dropped for reconstruction. Only those
  // cases leave diagnostics, and none of them loses data.
  for (const Case& c : std::vector<Case>{{-7, false, false},
                                         {-1, false, false},
                                         {0, false, false},
                                         {3, false, false},
                                         {7, false, false},
                                         {8, false, true},
                                         {20, false, true},
                                         {9999999999, true, true}}) {
    SCOPED_TRACE(c.offset);
    Bytes pdf = BasicPdf();
    // For a header at byte 300, the +8 case writes 308, while the absolute case writes 9999999999
    // itself.
    PatchOffset(pdf, 4, c.absolute ? c.offset : HeaderOffset(pdf, 4) + c.offset);
    Loaded l = Load(pdf);
    ASSERT_EQ(l.result, 0);
    EXPECT_EQ(l.doc->Reconstructed, c.repaired);
    EXPECT_EQ(TitleOf(*l.doc), "Hello");
    EXPECT_EQ(l.doc->Diagnostics.Empty(), !c.repaired);
    EXPECT_FALSE(l.doc->Diagnostics.AnyLost());
  }
}

TEST(DocumentLoad, AllOffsetsShiftedFallsBackToReconstruction) {
  Bytes pdf = BasicPdf();
  // Every object's entry lands 40 bytes late, so no entry can be trusted and the whole table gives
  // way to a scan.
  for (int n = 1; n <= 4; ++n) PatchOffset(pdf, n, HeaderOffset(pdf, n) + 40);
  Loaded l = Load(pdf);
  ASSERT_EQ(l.result, 0);
  EXPECT_TRUE(l.doc->Reconstructed);
  EXPECT_EQ(TitleOf(*l.doc), "Hello");
}

TEST(DocumentLoad, TableOneNumberTooHighIsRenumbered) {
  // The subsection "2 3" claims entries for objects 2, 3 and 4, but it carries the offsets of
  // objects 1, 2 and 3. The loader shifts the numbering down by one to match the headers it finds,
  // without a full reconstruction.
  const Bytes pdf = FillTemplate(
      "%PDF-1.4\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n"
      "{{mark:x}}xref\n2 3\n"
      "{{offset10:1}} 00000 n \n{{offset10:2}} 00000 n \n{{offset10:3}} 00000 n \n"
      "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n{{pos:x}}\n%%EOF\n");
  Loaded l = Load(pdf);
  ASSERT_EQ(l.result, 0);
  EXPECT_FALSE(l.doc->Reconstructed);
  ASSERT_NE(l.doc->FindObject(1), nullptr);
  EXPECT_EQ(As<TPDFDictionary>(l.doc->ResolveNumber(1))->TypeName(), "Catalog");
  EXPECT_EQ(As<TPDFDictionary>(l.doc->ResolveNumber(3))->TypeName(), "Page");
}

TEST(DocumentLoad, TableOfZeroOffsetsIsReplacedByReconstruction) {
  Bytes pdf = BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R >>", "<< /Title (Hello) >>", "(five)", "(six)"},
                       "/Root 1 0 R /Info 4 0 R");
  // All six entries point at offset 0, the header, so none reaches an object.
  for (int n = 1; n <= 6; ++n) PatchOffset(pdf, n, 0);
  Loaded l = Load(pdf);
  ASSERT_EQ(l.result, 0);
  EXPECT_TRUE(l.doc->Reconstructed);
  EXPECT_EQ(TitleOf(*l.doc), "Hello");
}

// The basic file plus one incremental update that redefines or frees object 4.
Bytes WithUpdate(const std::string& update) {
  const Bytes base = BasicPdf();
  // The +10 skips "startxref\n"; prev is the old section's offset, copied as text into the new
  // /Prev.
  const size_t oldStart = base.rfind("startxref\n") + 10;
  const Bytes prev = base.substr(oldStart, base.find('\n', oldStart) - oldStart);
  Bytes pdf = base;
  const int64_t obj = int64_t(pdf.size());
  // The newer body of object 4 is appended in both modes. In "free" mode, no entry points at it.
  pdf += "4 0 obj\n<< /Title (Newer) >>\nendobj\n";
  const int64_t xref = int64_t(pdf.size());
  // The section holds subsection "0 1" for the free-list head and "4 1" for the one entry that
  // changes. That entry is a free entry with generation 1, or an in-use entry at the new body's
  // offset.
  pdf += "xref\n0 1\n0000000000 65535 f \n4 1\n";
  pdf += update == "free" ? "0000000000 00001 f \n" : PadNumber(obj, 10) + " 00000 n \n";
  pdf += "trailer\n<< /Size 5 /Root 1 0 R /Info 4 0 R /Prev " + prev + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

TEST(DocumentLoad, NewerSectionsWinAndFreeEntriesHideOlderDefinitions) {
  Loaded redefined = Load(WithUpdate("redefine"));
  ASSERT_EQ(redefined.result, 0);
  // The newest section's entry for 4 wins over the one reached through /Prev.
  EXPECT_EQ(TitleOf(*redefined.doc), "Newer");

  // An object deleted by an update stays deleted: a rewrite must not bring it back.
  Loaded freed = Load(WithUpdate("free"));
  ASSERT_EQ(freed.result, 0);
  // The free entry in the newer section hides object 4 from both the original body and the
  // appended one, without falling back to a scan.
  EXPECT_EQ(freed.doc->FindObject(4), nullptr);
  EXPECT_EQ(TitleOf(*freed.doc), "<none>");
  EXPECT_FALSE(freed.doc->Reconstructed);
  // Nor does a new object take the freed number, which stale references still name.
  auto* contents = freed.doc->PageTree->SelectedPage()->GetArray("Contents");
  ASSERT_NE(contents, nullptr);
  // The trailer's /Size is 5, so the engine's new content stream takes 5 rather than the freed 4.
  EXPECT_EQ(As<TPDFIndRef>(contents->Item(0))->RefNumber, 5);
}

TEST(DocumentLoad, HybridFileFreeEntriesDoNotHideTheirOwnXRefStream) {
  // The classic table lists object 4 as free; the /XRefStm stream of the same section
  // puts it into object stream 5.
  const std::string objStmData = "4 0 << /Title (Hybrid) >>";
  // The widths in /W sum to 1 + 2 + 1 = 4 bytes, one entry for the single object in /Index [4 1],
  // matching /Length 4.
  const std::string xrefData("\x02\x00\x05\x00", 4);
  const Bytes pdf = FillTemplate(
      "%PDF-1.5\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n"
      "5 0 obj\n<< /Type /ObjStm /N 1 /First 4 /Length " + std::to_string(objStmData.size()) +
      " >>\nstream\n" + objStmData + "\nendstream\nendobj\n"
      "6 0 obj\n<< /Type /XRef /W [1 2 1] /Index [4 1] /Size 7 /Length 4 >>\nstream\n" + xrefData +
      "\nendstream\nendobj\n"
      "{{xref}}trailer\n<< /Size 7 /Root 1 0 R /Info 4 0 R /XRefStm {{offset:6}} >>\n"
      "startxref\n{{startxref}}\n%%EOF\n");
  Loaded l = Load(pdf);
  ASSERT_EQ(l.result, 0);
  EXPECT_FALSE(l.doc->Reconstructed);
  EXPECT_EQ(TitleOf(*l.doc), "Hybrid");
  ASSERT_NE(l.doc->FindObject(4), nullptr);
  // The stream entry wins over the classic table's free entry from the same section.
  EXPECT_TRUE(l.doc->FindObject(4)->InObjectStream);
}

TEST(DocumentLoad, MissingTableAndDuplicateHeadersByReconstruction) {
  // No cross-reference data at all; object 4 written twice: the last one wins.
  const Bytes pdf =
      "%PDF-1.4\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
      "4 0 obj\n<< /Title (First) >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n"
      "4 0 obj\n<< /Title (Last) >>\nendobj\n"
      "99999999 0 obj\n(beyond the number limit)\nendobj\n"
      "trailer\n<< /Root 1 0 R /Info 4 0 R >>\n%%EOF\n";
  Loaded l = Load(pdf);
  ASSERT_EQ(l.result, 0);
  EXPECT_TRUE(l.doc->Reconstructed);
  // During the scan, a later header for the same number replaces the earlier one, so "Last" is
  // read and only one record for 4 remains.
  EXPECT_EQ(TitleOf(*l.doc), "Last");
  int fours = 0;
  for (size_t i = 0; i < l.doc->ObjectCount(); ++i) fours += l.doc->ObjectAt(i).Number == 4;
  EXPECT_EQ(fours, 1);
  // The object numbered 99999999 is dropped rather than raising the highest number. A count that
  // high would otherwise size everything numbered after it.
  EXPECT_LT(l.doc->HighestNumber(), 10);
}

TEST(DocumentLoad, FileCutShortLoadsFromItsObjects) {
  const Bytes good = BasicPdf();
  // Cutting three bytes before "xref" removes the table, trailer and startxref, and also the last
  // few bytes ahead of the table.
  Loaded l = Load(good.substr(0, good.find("xref") - 3));
  ASSERT_EQ(l.result, 0);
  EXPECT_TRUE(l.doc->Reconstructed);
  EXPECT_EQ(l.doc->GetCatalog()->TypeName(), "Catalog");
  EXPECT_EQ(l.doc->PageTree->PageCount(), 1);
  // The rebuilt trailer finds its /Root in the catalog met during the scan.
  EXPECT_EQ(As<TPDFIndRef>(l.doc->Trailer->Get("Root", false))->RefNumber, 1);
}

TEST(DocumentLoad, StreamLengthRepairs) {
  struct Case {
    const char* name;
    std::string dict;
    std::string between;  // stream data and line ends
    std::string extra;    // object 5
    const char* data;
    int64_t length;
  };
  const std::string crlf = "HELLO WORLD\r\n";
  // Each case builds object 4 as a stream whose dictionary gets c.dict, and object 5 from c.extra.
  // Where the length cannot be used, the data run up to "endstream", and /Length is rewritten to
  // the count actually taken: 11 letters plus "\n" gives 12, plus "\r\n" gives 13, and plus "\n
  // \t" gives 15.
  for (const Case& c : std::vector<Case>{
           {"right", "/Length 11", "HELLO WORLD\n", "1", "HELLO WORLD", 11},
           // A wrong length: the data run up to "endstream", as qpdf and poppler read them.
           {"too small", "/Length 5", "HELLO WORLD\n", "1", "HELLO WORLD\n", 12},
           {"too large", "/Length 40", "HELLO WORLD\n", "1", "HELLO WORLD\n", 12},
           {"too large crlf", "/Length 40", crlf, "1", crlf.c_str(), 13},
           {"blanks before endstream", "/Length 3", "HELLO WORLD\n  \t", "1", "HELLO WORLD\n  \t", 15},
           {"missing", "", "HELLO WORLD\n", "1", "HELLO WORLD\n", 12},
           {"reference", "/Length 5 0 R", "HELLO WORLD\n", "11", "HELLO WORLD", 11},
           {"reference to a name", "/Length 5 0 R", "HELLO WORLD\n", "/Eleven", "HELLO WORLD\n", 12},
           {"reference to nothing", "/Length 9 0 R", "HELLO WORLD\n", "1", "HELLO WORLD\n", 12},
           {"reference to itself", "/Length 4 0 R", "HELLO WORLD\n", "1", "HELLO WORLD\n", 12},
       }) {
    Bytes pdf = BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                          "<< /Type /Page /Parent 2 0 R >>",
                          "<< " + c.dict + " /Kind /Test >>\nstream\n" + c.between + "endstream", c.extra},
                         "/Root 1 0 R");
    Loaded l = Load(pdf);
    ASSERT_EQ(l.result, 0) << c.name;
    auto* s = As<TPDFStream>(l.doc->ResolveNumber(4));
    ASSERT_NE(s, nullptr) << c.name;
    EXPECT_EQ(Bytes(s->Raw()), c.data) << c.name;
    // The repaired value is written into the dictionary, so a later save writes a /Length that
    // matches the data.
    EXPECT_EQ(s->StreamDict->GetInteger("Length", -1), c.length) << c.name;
    // Rewriting /Length leaves the other keys of the dictionary in place.
    EXPECT_EQ(s->StreamDict->GetName("Kind")->NameBytes, "Test") << c.name;
    // The data are not copied out of the file bytes.
    const ByteView file = l.doc->FileBytes();
    // Raw must point inside the kept file bytes. The object-stream test below depends on this to
    // turn a data pointer back into a file offset.
    EXPECT_TRUE(s->Raw().data() >= file.data() && s->Raw().data() < file.data() + file.size()) << c.name;
  }
}

// What stands between an object and its "endobj" was not part of the object: stray
// delimiters are skipped and said so; other text (a page that holds its content stream
// directly, whose dictionary then ends at "stream") is reported as not read.
TEST(DocumentLoad, TextAfterAnObjectIsReported) {
  const struct {
    const char* name;
    std::string page;
    const char* found;  // "", "repaired" or "lost"
    const char* message;
  } cases[] = {
      {"clean", "<< /Type /Page /Parent 2 0 R >>", "", ""},
      {"comment", "<< /Type /Page /Parent 2 0 R >> % a remark", "", ""},
      {"stray bracket", "<< /Type /Page /Parent 2 0 R >> ]", "repaired",
       "stray ']' after the object; skipped"},
      {"direct content stream",
       "<< /Type /Page /Contents << /Length 8 >> stream\n(one) Tj\nendstream /Parent 2 0 R >>",
       "lost", "the text after the object ('/Parent 2 0 R >>') was not read"},
      {"stream with a tail", "<< /Length 8 >>\nstream\n(one) Tj\nendstream\n/Extra 1 >>",
       "lost", "the text after the object ('/Extra 1 >>') was not read"},
      // Bytes between endstream and endobj that no dictionary could hold.
      {"junk after a stream", "<< /Length 8 >>\nstream\n(one) Tj\nendstream BT ET", "repaired",
       "text between endstream and endobj ('BT ET') belongs to no object; skipped"},
  };
  // Objects 1 and 2 are fixed; only the page, object 3, changes from case to case.
  for (const auto& c : cases) {
    Loaded l = Load(BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              c.page},
                             "/Root 1 0 R"));
    ASSERT_EQ(l.result, 0) << c.name;
    ASSERT_NE(l.doc->ResolveNumber(3), nullptr) << c.name;
    Bytes said;
    for (const auto& item : l.doc->Diagnostics.Items()) said += item.Text() + "\n";
    // Lost outranks repaired: a load that both skipped and lost text is classed "lost".
    const std::string found = l.doc->Diagnostics.AnyLost() ? "lost" : l.doc->Diagnostics.Damaged() ? "repaired" : "";
    EXPECT_EQ(found, c.found) << c.name << ": " << said;
    // For the clean and comment cases, the message is empty, and find of "" returns 0, so only the
    // class check bites there.
    EXPECT_NE(said.find(c.message), Bytes::npos) << c.name << ": " << said;
  }
}

// A stream without "endstream" lost its data (and a page its content) to a dictionary
// read alone; the data end where /Length says, or at "endobj".
TEST(DocumentLoad, StreamsWithoutEndstreamKeepTheirData) {
  const struct {
    const char* body;
    const char* data;
  } cases[] = {
      {"<< /Length 40 >>\nstream\nHELLO WORLD", "HELLO WORLD\n"},
      {"<< /Length 5 >>\nstream\nHELLO\n\n", "HELLO"},
      {"<< >>\nstream\r\nHELLO WORLD", "HELLO WORLD\n"},
      {"<< /Length 11 >>\nstreamHELLO WORLD\nendstream", "HELLO WORLD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Bytes pdf = BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                          "<< /Type /Page /Parent 2 0 R >>", c.body},
                         "/Root 1 0 R");
    Loaded l = Load(pdf);
    ASSERT_EQ(l.result, 0);
    auto* stream = As<TPDFStream>(l.doc->ResolveNumber(4));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->Raw(), c.data);
    // Every case reports a repair, and none reports data lost.
    EXPECT_FALSE(l.doc->Diagnostics.Empty());
    EXPECT_FALSE(l.doc->Diagnostics.AnyLost());
  }
}

TEST(DocumentLoad, LengthReferenceChainsEnd) {
  // Each stream's /Length names the next stream; the last names the first.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"};
  const int chain = 200;
  for (int i = 0; i < chain; ++i) {
    // Stream i is object 4 + i, and its /Length names object 5 + i. For i = 0, that is 5; the
    // last, i = 199 (object 203), names 4 and closes the ring.
    const int next = i + 1 < chain ? 5 + i : 4;
    objects.push_back("<< /Length " + std::to_string(next) + " 0 R >>\nstream\nq Q\nendstream");
  }
  Loaded l = Load(BuildPdf(objects, "/Root 1 0 R"));
  ASSERT_EQ(l.result, 0);
  // Every stream in the ring must still give its "q Q" data through the "endstream" fallback. A
  // length lookup that followed the ring would never reach one.
  for (int n = 4; n < 4 + chain; ++n) {
    auto* s = As<TPDFStream>(l.doc->ResolveNumber(n));
    ASSERT_NE(s, nullptr) << n;
    EXPECT_EQ(Bytes(s->Raw()).substr(0, 3), "q Q") << n;
  }
}

TEST(DocumentLoad, ObjectStreamsFromQpdf) {
  if (!test::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  // qpdf packs the information dictionary into an object stream.
  test::TempFile plain(BasicPdf());
  test::TempFile packed;
  ASSERT_TRUE(QpdfRun("--object-streams=generate --compress-streams=n " + plain.Path() + " " + packed.Path()));
  Loaded l = Load(test::ReadWholeFile(packed.Path()));
  ASSERT_EQ(l.result, 0);
  EXPECT_FALSE(l.doc->Reconstructed);
  EXPECT_EQ(TitleOf(*l.doc), "Hello");
  EXPECT_EQ(l.doc->PageTree->PageCount(), 1);
  auto* info = As<TPDFIndRef>(l.doc->Trailer->Get("Info", false));
  ASSERT_NE(info, nullptr);
  TPDFIndObj* rec = l.doc->FindObject(info->RefNumber);
  ASSERT_NE(rec, nullptr);
  EXPECT_TRUE(rec->InObjectStream);
  // Objects taken from an object stream count as decrypted and carry offset 0, since they have no
  // position of their own in the file.
  EXPECT_TRUE(rec->Decrypted);
  EXPECT_EQ(rec->Offset, 0);
  // Objects from object streams come first in the table.
  EXPECT_TRUE(l.doc->ObjectAt(0).InObjectStream);
  EXPECT_EQ(l.doc->ObjectStreams.size(), 1u);
}

TEST(DocumentLoad, ObjectStreamIndexNamingAnotherNumberReadsNull) {
  if (!test::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  test::TempFile plain(BasicPdf());
  test::TempFile packed;
  // The stream data are left uncompressed so the head can be edited in place.
  ASSERT_TRUE(QpdfRun("--object-streams=generate --compress-streams=n --stream-data=uncompress " + plain.Path() +
                      " " + packed.Path()));
  Bytes pdf = test::ReadWholeFile(packed.Path());
  Loaded first = Load(pdf);
  ASSERT_EQ(first.result, 0);
  const int32_t infoNumber = As<TPDFIndRef>(first.doc->Trailer->Get("Info", false))->RefNumber;
  TPDFIndObj* rec = first.doc->FindObject(infoNumber);
  ASSERT_TRUE(rec->InObjectStream);
  // Rewrite the number in the stream's head ("N offset" pairs) to one that is not there.
  auto* objStm = As<TPDFStream>(first.doc->ResolveNumber(rec->StreamNumber));
  ASSERT_NE(objStm, nullptr);
  // A /Filter would mean the head bytes in the file are not the text searched below.
  ASSERT_TRUE(objStm->StreamDict->Get("Filter", false) == nullptr) << "object stream is compressed";
  // The head is the first /First bytes: the "number offset" pairs before the objects.
  const Bytes head = Bytes(objStm->Raw()).substr(0, size_t(objStm->StreamDict->GetInteger("First", 0)));
  const Bytes wanted = std::to_string(infoNumber) + " ";
  size_t at = head.find(wanted);
  while (at != Bytes::npos && at > 0 && head[at - 1] != ' ' && head[at - 1] != '\n') at = head.find(wanted, at + 1);
  ASSERT_NE(at, Bytes::npos);
  // Raw points into the file bytes, so its distance from their start is the stream's file offset.
  const size_t inFile = size_t(objStm->Raw().data() - first.doc->FileBytes().data()) + at;
  // The digits are replaced with as many 9s (4 becomes 9, 12 becomes 99). Every offset stays
  // valid, but no pair names infoNumber any more.
  pdf.replace(inFile, wanted.size() - 1, std::string(wanted.size() - 1, '9'));
  Loaded l = Load(pdf);
  ASSERT_EQ(l.result, 0);
  // A number promised by the table but absent from its object stream resolves to a null object.
  EXPECT_NE(As<TPDFNull>(l.doc->ResolveNumber(infoNumber)), nullptr);
}

TEST(DocumentLoad, LinearizationDictionaryIsEmptied) {
  if (!test::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  test::TempFile plain(BasicPdf());
  test::TempFile linear;
  ASSERT_TRUE(QpdfRun("--linearize " + plain.Path() + " " + linear.Path()));
  const Bytes pdf = test::ReadWholeFile(linear.Path());
  // In a linearized file, the first object lies within the first kilobyte. Its number is read back
  // from the line start before " 0 obj".
  const size_t obj = pdf.find(" 0 obj");
  ASSERT_LT(obj, 1024u);
  const size_t numberStart = pdf.rfind('\n', obj) + 1;
  const int32_t number = int32_t(std::stoi(pdf.substr(numberStart, obj - numberStart)));
  Loaded l = Load(pdf);
  ASSERT_EQ(l.result, 0);
  auto* dict = As<TPDFDictionary>(l.doc->ResolveNumber(number));
  ASSERT_NE(dict, nullptr);
  // The loader keeps the object but clears its keys, while the rest of the file still loads.
  EXPECT_EQ(dict->Count(), 0);
  EXPECT_EQ(TitleOf(*l.doc), "Hello");
}

TEST(DocumentLoad, ParsesOnlyWhatTheLoadNeeds) {
  // 300 pages, each with a content stream; the load touches the first page only.
  const int pages = 300;
  // Slot 1 holds the pages node; it is filled once the kids list is known.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    // Page i is object 3 + 2i, and its content is the next number: i = 0 gives 3 and 4, and i =
    // 299 gives 601 and 602.
    const int page = 3 + 2 * i;
    kids += std::to_string(page) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(page + 1) + " 0 R >>");
    objects.push_back("<< /Length 8 >>\nstream\nBT ET q\nendstream");
  }
  objects[1] = "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>";
  Loaded l = Load(BuildPdf(objects, "/Root 1 0 R"));
  ASSERT_EQ(l.result, 0);
  // Catalog, pages node, page 1 and its content stream (the engine stream is new).
  EXPECT_EQ(LoadedCount(*l.doc), 5u);
  // The page count comes from the 300 kids without parsing the pages behind them.
  EXPECT_EQ(l.doc->PageTree->PageCount(), pages);
}

// A catalog without a page tree is a document of no pages, as other readers open it; a
// file without a catalog, or without a header and a catalog, is no PDF.
TEST(DocumentLoad, NoPageTreeIsADocumentOfNoPagesButNoCatalogIsNoPdf) {
  Loaded noPages = Load(BuildPdf({"<< /Type /Catalog >>"}, "/Root 1 0 R"));
  ASSERT_EQ(noPages.result, 0);
  EXPECT_EQ(noPages.doc->PageTree->PageCount(), 0);
  EXPECT_FALSE(noPages.doc->Diagnostics.AnyLost());
  Bytes saved;
  // The sink appends every chunk and returns true to keep the writer going. The saved file must
  // not gain a page tree the input lacked.
  ASSERT_TRUE(noPages.doc->WriteDocument([&](ByteView b) {
    saved.append(b);
    return true;
  }));
  EXPECT_EQ(saved.find("/Pages"), Bytes::npos);

  Loaded noCatalog = Load(BuildPdf({"<< /Type /Pages /Kids [] /Count 0 >>"}, ""));
  EXPECT_EQ(noCatalog.result, TPDFDocument::kNotPdf);
  // A refused file leaves the document empty, with no objects and no kept bytes.
  EXPECT_EQ(noCatalog.doc->ObjectCount(), 0u);
  EXPECT_TRUE(noCatalog.doc->FileBytes().empty());
  Loaded empty = Load("");
  EXPECT_EQ(empty.result, TPDFDocument::kNotPdf);
  // Objects and a catalog without a header and trailer are still refused.
  Loaded text = Load("1 0 obj\n<< /Type /Catalog >>\nendobj\nsome text, not a PDF\n");
  EXPECT_EQ(text.result, TPDFDocument::kNotPdf);
}

// A header that is damaged ("%PDF1.4", a wrong character) does not make a sound
// document unreadable; the version is read as well as it can be.
TEST(DocumentLoad, DamagedHeaderIsRepaired) {
  const Bytes good = BasicPdf();
  for (const char* header : {"%PDF1.6", "%PDF-X.6", "%PPF-1.6"}) {
    SCOPED_TRACE(header);
    Bytes pdf = good;
    pdf.replace(0, 8, header);
    Loaded l = Load(pdf);
    ASSERT_EQ(l.result, 0);
    EXPECT_EQ(TitleOf(*l.doc), "Hello");
    // "%PDF1.6" has 'P' at index 1 and '1' at index 4, so 1.6 is recovered. "%PDF-X.6" and
    // "%PPF-1.6" both have '-' at index 4 and fall back to 1.4.
    EXPECT_EQ(l.doc->Version, header[1] == 'P' && header[4] == '1' ? "1.6" : "1.4");
    EXPECT_FALSE(l.doc->Diagnostics.Empty());
  }
}

TEST(DocumentLoad, DamagedFilesNeverCrash) {
  const Bytes good = BasicPdf();
  // Every seventh truncation point is tried. A load may only succeed or be refused, and after a
  // successful load, asking the page tree for a width must return.
  for (size_t cut = 0; cut < good.size(); cut += 7) {
    Loaded l = Load(good.substr(0, cut));
    EXPECT_TRUE(l.result == 0 || l.result == 2) << cut;
    if (l.result == 0) l.doc->PageTree->PageWidth();
  }
  // A fixed seed makes the 300 rounds of one to eight random byte changes repeat exactly on each
  // run.
  std::mt19937 random(1234);
  for (int round = 0; round < 300; ++round) {
    Bytes bad = good;
    const int flips = 1 + int(random() % 8);
    for (int i = 0; i < flips; ++i) bad[random() % bad.size()] = char(random() % 256);
    Loaded l = Load(bad);
    EXPECT_TRUE(l.result == 0 || l.result == 2) << round;
    if (l.result == 0) {
      // GetBody forces every lazily held object to be parsed from the damaged bytes.
      for (size_t i = 0; i < l.doc->ObjectCount(); ++i) l.doc->ObjectAt(i).GetBody();
      l.doc->PageTree->PageHeight();
    }
  }
  // Hand-made cases: a bare header, an unterminated stream whose /Length names itself, a pages
  // reference to its own object, a startxref of 20 digits (too large for 64 bits), and a table
  // claiming 2147483647 entries.
  for (const Bytes& garbage : {Bytes("%PDF-1.4\n"), Bytes("%PDF-1.4\n1 0 obj << /Length 5 0 R >> stream\n"),
                               Bytes("%PDF-1.4\ntrailer << /Root 1 0 R >>\n1 0 obj << /Pages 1 0 R >>"),
                               Bytes("%PDF-1.4\nstartxref\n99999999999999999999\n%%EOF"),
                               Bytes("%PDF-1.4\nxref\n0 2147483647\ntrailer << /Size 2147483647 >>")}) {
    Loaded l = Load(garbage);
    EXPECT_TRUE(l.result == 0 || l.result == 2) << garbage;
  }
}

TEST(DocumentLoad, LoadFromStreamReadsTheWholeFile) {
  test::TempFile file(BasicPdf());
  TKavrelWideFileStream stream(Utf8ToText(file.Path()), kFileOpenRead | kFileShareDenyWrite);
  // The stream is left at byte 10, but the load must still take the file from its start.
  stream.Seek(10, TSeekOrigin::Beginning);
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromStream(stream, u""), 0);
  // Comparing with a freshly built BasicPdf shows the kept bytes are the whole file.
  EXPECT_EQ(doc.FileBytes(), BasicPdf());
  EXPECT_EQ(TitleOf(doc), "Hello");
}

TEST(Document, CreateBlankAndNewObjects) {
  TPDFDocument doc;
  doc.CreateBlank();
  EXPECT_EQ(doc.Version, "1.4");
  EXPECT_EQ(doc.GetCatalog()->TypeName(), "Catalog");
  EXPECT_EQ(doc.GetPagesRoot(), As<TPDFDictionary>(doc.ResolveNumber(1)));
  EXPECT_EQ(doc.PageTree->SelectedPageNumber(), 1);
  EXPECT_DOUBLE_EQ(doc.PageTree->PageWidth(), 612);
  // The engine's content stream of page 1 is object 5.
  auto* content = As<TPDFStream>(doc.ResolveNumber(5));
  ASSERT_NE(content, nullptr);
  // The engine's page stream is marked with an /LC name, which tells it apart from content that
  // came with a file.
  EXPECT_EQ(content->StreamDict->GetName("LC")->NameBytes, "eZLT");
  auto* id = doc.Trailer->GetArray("ID");
  ASSERT_NE(id, nullptr);
  ASSERT_EQ(id->Count(), 2);
  EXPECT_EQ(As<TPDFString>(id->Item(0))->GetBytes().size(), 16u);
  // Both identifiers are the same 16 bytes at creation, written with notation 1.
  EXPECT_EQ(As<TPDFString>(id->Item(0))->GetBytes(), As<TPDFString>(id->Item(1))->GetBytes());
  EXPECT_EQ(As<TPDFString>(id->Item(0))->Notation, 1);

  TPDFIndRef* ref = doc.MakeIndirect(doc.Structure.NewStringText(u"x", 0));
  // The blank document's highest number is 5, so the next object is 6, and /Size follows to 7.
  EXPECT_EQ(ref->RefNumber, 6);
  EXPECT_EQ(doc.Trailer->GetInteger("Size", 0), 7);
  TPDFIndObj* rec = doc.FindObject(6);
  ASSERT_NE(rec, nullptr);
  EXPECT_TRUE(rec->Loaded);
  EXPECT_TRUE(rec->Decrypted);
  // Objects made in memory are parsed and decrypted already, and they print as a full indirect
  // object.
  EXPECT_EQ(rec->IndirectText(), "6 0 obj\n(x)\nendobj\n");
  // The arena's hook enters objects the same way.
  const auto [number, generation] = doc.Structure.RegisterIndirect(nullptr, doc.Structure.NewNull());
  EXPECT_EQ(number, 7);
  EXPECT_EQ(generation, 0);
  EXPECT_EQ(doc.FindObject(7)->IndirectText(), "7 0 obj\nnull\nendobj\n");

  doc.Reset();
  // Reset empties the table, the trailer and the page tree together.
  EXPECT_EQ(doc.ObjectCount(), 0u);
  EXPECT_EQ(doc.Trailer->Count(), 0);
  EXPECT_EQ(doc.PageTree->PageCount(), 0);
}

TEST(Document, CatalogAndInfoAreMadeWhenMissing) {
  Loaded l = Load(BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                            "<< /Type /Page /Parent 2 0 R >>"},
                           "/Root 1 0 R"));
  ASSERT_EQ(l.result, 0);
  const int32_t before = l.doc->HighestNumber();
  // The file has no /Info, so GetInfo makes an empty dictionary under the next free number and
  // links it from the trailer.
  TPDFDictionary* info = l.doc->GetInfo();
  EXPECT_EQ(info->Count(), 0);
  EXPECT_EQ(As<TPDFIndRef>(l.doc->Trailer->Get("Info", false))->RefNumber, before + 1);
  // A second call returns the same dictionary instead of making another.
  EXPECT_EQ(l.doc->GetInfo(), info);
}

}  // namespace
}  // namespace pagelume
