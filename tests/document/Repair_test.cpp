// Loading files whose cross-reference data are damaged or unusual: what the table lacks or
// misplaces is taken from the objects in the file (object streams included), nothing the
// file holds is lost, and new objects never take a number the file uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "engine/document/MarlockPDFLibraryDocument.h"
#include "engine/document/MarlockPDFLibraryPageTree.h"
#include "engine/objects/MarlockPDFLibraryText.h"
#include "tests/support/DocumentFixture.h"
#include "tests/support/PdfFixture.h"

namespace pagelume {
namespace {

using test::FillTemplate;
using test::ObjectStreamObject;
using test::XRefRow;
using test::XRefStreamObject;

Bytes Saved(TPDFDocument& doc) {
  Bytes out;
  EXPECT_TRUE(doc.WriteDocument([&](ByteView b) {
    out.append(b);
    return true;
  }));
  return out;
}

// The decoded data of the content streams of page n, one after the other.
Bytes PageContent(TPDFDocument& doc, int32_t n) {
  TPDFDictionary* page = doc.PageTree->FindPage(n);
  if (page == nullptr) return "<no page>";
  TPDFObject* contents = page->Get("Contents", true);
  std::vector<TPDFObject*> items;
  if (auto* a = As<TPDFArray>(contents)) {
    items = a->Items;
  } else if (contents != nullptr) {
    items.push_back(contents);
  }
  Bytes out;
  for (TPDFObject* item : items) {
    if (auto* ref = As<TPDFIndRef>(item)) item = ref->Resolve();
    if (auto* s = As<TPDFStream>(item)) out += s->Decoded();
  }
  return out;
}

// Three pages whose contents are objects 4, 6 and 8; objects 9 to 11 hang off the catalog.
const char kThreePages[] =
    "%PDF-1.4\n"
    "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R /PageLabels 11 0 R >>\nendobj\n"
    "2 0 obj\n<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3 >>\nendobj\n"
    "3 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>\nendobj\n"
    "4 0 obj\n<< /Length 8 >>\nstream\n(one) Tj\nendstream\nendobj\n"
    "5 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>\nendobj\n"
    "6 0 obj\n<< /Length 8 >>\nstream\n(two) Tj\nendstream\nendobj\n"
    "7 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 8 0 R >>\nendobj\n"
    "8 0 obj\n<< /Length 10 >>\nstream\n(three) Tj\nendstream\nendobj\n"
    "9 0 obj\n<< /Title (Old) >>\nendobj\n"
    "10 0 obj\n<< /Type /Outlines /Count 0 >>\nendobj\n"
    "11 0 obj\n<< /Nums [0 << /S /D >>] >>\nendobj\n";

// A table with a long comment line where entries 6 to 11 should be lost those entries; the
// save then gave its new objects (page 1's content stream, the XMP packet) numbers that
// references in the file still named: page 3 showed the empty stream, page 2 the packet.
TEST(Repair, DamagedTableNeverLeadsToReusedNumbers) {
  std::string entries;
  for (int n = 1; n <= 11; ++n) entries += "{{offset10:" + std::to_string(n) + "}} 00000 n \n";
  const size_t sixth = entries.find("{{offset10:6}}");
  entries.insert(sixth, "% " + std::string(100000, 'c') + "\n");
  const Bytes pdf = FillTemplate(std::string(kThreePages) + "{{mark:x}}xref\n0 12\n0000000000 65535 f \n" + entries +
                                 "trailer\n<< /Size 12 /Root 1 0 R /Info 9 0 R >>\nstartxref\n{{pos:x}}\n%%EOF\n");
  auto doc = test::LoadDocument(pdf);
  EXPECT_TRUE(doc->Reconstructed);
  EXPECT_FALSE(doc->Diagnostics.AnyLost());
  for (int32_t n = 1; n <= 11; ++n) EXPECT_NE(doc->FindObject(n), nullptr) << n;
  doc->SetInfoField("Title", u"New");
  for (size_t i = 0; i < doc->ObjectCount(); ++i) {
    const TPDFIndObj& r = doc->ObjectAt(i);
    if (r.Offset == 0) {
      EXPECT_GT(r.Number, 11) << "a new object numbered " << r.Number;
    }
  }

  auto again = test::LoadDocument(Saved(*doc));
  EXPECT_FALSE(again->Reconstructed);
  EXPECT_EQ(again->PageTree->PageCount(), 3);
  EXPECT_EQ(PageContent(*again, 1), "(one) Tj");
  EXPECT_EQ(PageContent(*again, 2), "(two) Tj");
  EXPECT_EQ(PageContent(*again, 3), "(three) Tj");
  EXPECT_EQ(As<TPDFDictionary>(again->GetCatalog()->Get("Outlines", true))->TypeName(), "Outlines");
  EXPECT_EQ(again->GetInfoField("Title"), u"New");
}

// New numbers also stay above the trailer's /Size and every number a parsed reference
// names, though the table may not list them.
TEST(Repair, NewNumbersStayAboveSizeAndReferences) {
  const struct {
    const char* catalogExtra;
    int size;
    int32_t floor;  // new objects are numbered above it
  } cases[] = {{"", 4, 3}, {"", 20, 19}, {"/Dests 40 0 R", 4, 40}, {"/Dests 99999999 0 R", 4, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.catalogExtra + std::to_string(c.size));
    const Bytes pdf = FillTemplate(
        "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R " + std::string(c.catalogExtra) +
        " >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
        "3 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n{{xref}}trailer\n<< /Size " +
        std::to_string(c.size) + " /Root 1 0 R >>\nstartxref\n{{startxref}}\n%%EOF\n");
    auto doc = test::LoadDocument(pdf);
    EXPECT_FALSE(doc->Reconstructed);
    doc->AddIndirect(doc->Structure.NewNull());
    // Page 1's engine stream (added at the load) and the new object.
    int32_t lowest = INT32_MAX;
    for (size_t i = 0; i < doc->ObjectCount(); ++i)
      if (doc->ObjectAt(i).Offset == 0) lowest = std::min(lowest, doc->ObjectAt(i).Number);
    EXPECT_EQ(lowest, c.floor + 1);
  }
}

// A member is looked up by its number in the object stream's own head (the table's index
// is only a hint, and may be past 65,535), and read until the object ends: members not
// separated by white space were cut at the next offset, or the wrong one was taken.
TEST(Repair, ObjectStreamMembersAreFoundByNumberAndReadWhole) {
  const std::string objstm = ObjectStreamObject(
      4, {{5, "<< /Type /Annot /Subtype /Text /Contents (note) >>"}, {6, "12345678"}, {7, "<< /Width 7 >>"}}, "");
  std::string body =
      "%PDF-1.5\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /Annots [5 0 R] >>\nendobj\n" +
      objstm;
  auto offset = [&](const std::string& header) { return uint64_t(body.find(header)); };
  auto row = [](uint64_t type, uint64_t field2, uint64_t field3) { return XRefRow({{type, 1}, {field2, 4}, {field3, 4}}); };
  const std::string data = row(0, 0, 65535) + row(1, offset("1 0 obj"), 0) + row(1, offset("2 0 obj"), 0) +
                           row(1, offset("3 0 obj"), 0) + row(1, offset("4 0 obj"), 0) +
                           row(2, 4, 2) +      // index 2 holds 7, not 5
                           row(2, 4, 1) +      // right
                           row(2, 4, 65537) +  // past 65,535
                           row(1, body.size(), 0);
  const size_t xref = body.size();
  body += XRefStreamObject(8, "/Size 9 /W [1 4 4] /Root 1 0 R", data);
  body += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
  auto doc = test::LoadDocument(body);
  EXPECT_FALSE(doc->Reconstructed);
  EXPECT_TRUE(doc->Diagnostics.Empty());
  auto* annot = As<TPDFDictionary>(doc->ResolveNumber(5));
  ASSERT_NE(annot, nullptr);
  EXPECT_EQ(annot->GetString("Contents")->GetBytes(), "note");
  ASSERT_NE(doc->ResolveNumber(6), nullptr);
  EXPECT_EQ(doc->ResolveNumber(6)->ToText(), "12345678");
  auto* seven = As<TPDFDictionary>(doc->ResolveNumber(7));
  ASSERT_NE(seven, nullptr);
  EXPECT_EQ(seven->GetInteger("Width", 0), 7);
}

// No usable cross-reference data at all and no "trailer" keyword: the objects are found in
// the file, the members of its object streams with them (a newer definition in a stream
// wins over an older plain one), and the last cross-reference stream gives the trailer.
TEST(Repair, ReconstructionRecoversObjectStreamMembers) {
  const std::string objstm =
      ObjectStreamObject(4, {{1, "<< /Type /Catalog /Pages 2 0 R /Names 6 0 R >>"}, {6, "<< /Version (new) >>"}});
  std::string body =
      "%PDF-1.5\n6 0 obj\n<< /Version (old) >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n" +
      objstm;
  // A cross-reference stream whose entries are all wrong, but whose dictionary is right.
  const std::string data = XRefRow({{1, 1}, {7, 4}, {0, 2}});
  body += XRefStreamObject(5, "/Size 7 /W [1 4 2] /Index [0 1] /Root 1 0 R /ID [<AB> <CD>]", data);
  body += "startxref\n999999\n%%EOF\n";
  auto doc = test::LoadDocument(body);
  EXPECT_TRUE(doc->Reconstructed);
  EXPECT_EQ(doc->GetCatalog()->TypeName(), "Catalog");
  EXPECT_EQ(doc->PageTree->PageCount(), 1);
  auto* names = As<TPDFDictionary>(doc->ResolveNumber(6));
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(names->GetString("Version")->GetBytes(), "new");
  EXPECT_NE(doc->Trailer->Get("ID", false), nullptr);
  EXPECT_FALSE(doc->Diagnostics.AnyLost());
  // The copy is a file of its own: every object plain, one classic table.
  auto again = test::LoadDocument(Saved(*doc));
  EXPECT_FALSE(again->Reconstructed);
  EXPECT_EQ(As<TPDFDictionary>(again->ResolveNumber(6))->GetString("Version")->GetBytes(), "new");
}

// The trailer and its /XRefStm stream name the same /Prev: it was taken for a loop, and
// the fallback lost every object kept in object streams.
TEST(Repair, HybridFileWhoseStreamSharesThePrevLosesNothing) {
  const std::string old =
      "%PDF-1.5\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 3 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [6 0 R] /Count 1 >>\nendobj\n";
  Bytes first = FillTemplate(old + "6 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n{{mark:x1}}{{xref}}trailer\n"
                                   "<< /Size 7 /Root 1 0 R >>\nstartxref\n{{pos:x1}}\n%%EOF\n");
  const size_t x1 = first.find("xref\n0 ");
  std::string body = first + ObjectStreamObject(5, {{3, "<< /Type /StructTreeRoot /K [] >>"}});
  const std::string data = XRefRow({{2, 1}, {5, 4}, {0, 2}});
  const size_t stm = body.size();
  body += XRefStreamObject(7, "/Size 8 /W [1 4 2] /Index [3 1] /Prev " + std::to_string(x1), data);
  const size_t x2 = body.size();
  char entry[32];
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", body.find("5 0 obj"));
  std::string table = "xref\n0 1\n0000000000 65535 f \n5 1\n" + std::string(entry);
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", stm);
  table += "7 1\n" + std::string(entry);
  body += table + "trailer\n<< /Size 8 /Root 1 0 R /Prev " + std::to_string(x1) + " /XRefStm " +
          std::to_string(stm) + " >>\nstartxref\n" + std::to_string(x2) + "\n%%EOF\n";
  auto doc = test::LoadDocument(body);
  EXPECT_FALSE(doc->Reconstructed);
  auto* tree = As<TPDFDictionary>(doc->GetCatalog()->Get("StructTreeRoot", true));
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->TypeName(), "StructTreeRoot");
}

}  // namespace
}  // namespace pagelume
