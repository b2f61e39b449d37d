// The page tree of a loaded document: finding pages through /Kids with its repairs,
// the engine content stream of the selected page, and the page size with inherited
// and missing media boxes.
#include "engine/document/MarlockPDFLibraryPageTree.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/document/MarlockPDFLibraryDocument.h"
#include "tests/support/PdfFixture.h"

namespace pagelume {
namespace {

using test::BuildPdf;

// Builds the file from the strings, numbering them from 1 in order, as every reference in the
// cases assumes. It loads the file with an empty password. EXPECT rather than ASSERT lets the
// caller go on and report its own checks. The default trailer makes the first string the catalog.
std::unique_ptr<TPDFDocument> LoadOk(const std::vector<std::string>& objects, const std::string& trailer = "/Root 1 0 R") {
  auto doc = std::make_unique<TPDFDocument>();
  EXPECT_EQ(doc->LoadFromBytes(BuildPdf(objects, trailer), u""), 0);
  return doc;
}

// The object number of a page dictionary, 0 for none.
int32_t NumberOf(const TPDFDictionary* d) { return d && d->HasNumber ? d->OwnNumber : 0; }

// The width and height a case expects for the selected page.
struct Size {
  double w, h;
};

// The size comes from the corners of /MediaBox whichever way round they are given. For example, [0
// 792 612 0] gives 612 by 792 and [10 10 110 60] gives 100 by 50. A box found neither on the page
// nor up its /Parent chain, or one that is not an array, gives 612 by 792. A /Parent cycle also
// ends with that default instead of looping.
TEST(PageTree, SizeFromMediaBox) {
  struct Case {
    const char* name;
    std::vector<std::string> objects;
    Size size;
    bool noBox;  // the page has no box of its own (and gets none)
  };
  const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
  for (const Case& c : std::vector<Case>{
           {"own box", {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"}, {595, 842}, false},
           {"reversed corners", {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 792 612 0] >>"}, {612, 792}, false},
           {"box by reference", {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox 4 0 R >>", "[10 10 110 60]"}, {100, 50}, false},
           {"inherited two levels up", {catalog, "<< /Type /Pages /Kids [4 0 R] /Count 1 /MediaBox [0 0 300 400] >>",
                                        "<< /Type /Page /Parent 4 0 R >>",
                                        "<< /Type /Pages /Kids [5 0 R] /Count 1 /Parent 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R] /Count 1 /Parent 4 0 R >>"}, {300, 400}, false},
           {"nowhere", {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "<< /Type /Page /Parent 2 0 R >>"},
            {612, 792}, true},
           {"box of the wrong type", {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox /Letter >>"}, {612, 792}, true},
           {"parent cycle", {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 4 0 R >>", "<< /Type /Pages /Parent 5 0 R >>",
                             "<< /Type /Pages /Parent 4 0 R >>"}, {612, 792}, true},
       }) {
    auto doc = LoadOk(c.objects);
    TPDFPageTree& tree = *doc->PageTree;
    // The size calls read the selected page, so the load must have selected page 1.
    ASSERT_EQ(tree.SelectedPageNumber(), 1) << c.name;
    EXPECT_DOUBLE_EQ(tree.PageWidth(), c.size.w) << c.name;
    EXPECT_DOUBLE_EQ(tree.PageHeight(), c.size.h) << c.name;
    // The size of a page without a box is reported, not written into the page.
    if (c.noBox) {
      // As<TPDFArray> is null both when the key is absent and when it holds a name. The /Letter
      // case therefore passes only if no array replaced the name.
      EXPECT_EQ(As<TPDFArray>(tree.SelectedPage()->Get("MediaBox", false)), nullptr) << c.name;
    }
  }
}

// The root's /Count gives the page total of 3. FindPage trusts each subtree's /Count to decide
// whether to descend. Page 3 skips node 3, whose /Count says 2, and goes on to object 9, so object
// 6 is never reached. Objects 7 and 8 are unused catalogs that only push the last page to number
// 9.
TEST(PageTree, FindsPagesByAnnouncedCounts) {
  // Root: a subtree announcing 2 pages (really 3), then page 9.
  auto doc = LoadOk({"<< /Type /Catalog /Pages 2 0 R >>",
                     "<< /Type /Pages /Kids [3 0 R 9 0 R] /Count 3 >>",
                     "<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R] /Count 2 /Parent 2 0 R >>",
                     "<< /Type /Page /Parent 3 0 R >>", "<< /Type /Page /Parent 3 0 R >>",
                     "<< /Type /Page /Parent 3 0 R >>", "<< /Type /Catalog >>", "<< /Type /Catalog >>",
                     "<< /Type /Page /Parent 2 0 R >>"});
  TPDFPageTree& tree = *doc->PageTree;
  EXPECT_EQ(tree.PageCount(), 3);
  EXPECT_EQ(NumberOf(tree.FindPage(1)), 4);
  EXPECT_EQ(NumberOf(tree.FindPage(2)), 5);
  // ParentNode reports the /Pages node in which the last FindPage found its page. It moves from 3
  // to 2 after the next lookup.
  EXPECT_EQ(NumberOf(tree.ParentNode()), 3);
  EXPECT_EQ(NumberOf(tree.FindPage(3)), 9);  // the subtree is skipped by its count
  EXPECT_EQ(NumberOf(tree.ParentNode()), 2);
  // Page numbers start at 1, so 0 and anything past the pages found give null.
  EXPECT_EQ(tree.FindPage(0), nullptr);
  EXPECT_EQ(tree.FindPage(4), nullptr);
}

// Object 4 has no /Type, yet it is still taken as page 2 because it is a direct kid in a flat
// tree.
TEST(PageTree, FlatTreeFindsPagesWithoutType) {
  auto doc = LoadOk({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                     "<< /Type /Page /Parent 2 0 R >>", "<< /Parent 2 0 R /Contents 5 0 R >>",
                     "<< /Length 0 >>\nstream\n\nendstream"});
  EXPECT_EQ(NumberOf(doc->PageTree->FindPage(2)), 4);
}

// Both /Pages nodes share the /Kids array 4. Descending into node 3 meets that array again, so the
// walk must stop there. Only object 5 is a page, whatever /Count 5 announces.
TEST(PageTree, KidsCyclesEnd) {
  auto doc = std::make_unique<TPDFDocument>();
  // 3's /Kids lead back to the root's /Kids; page 2 does not exist.
  const int result = doc->LoadFromBytes(
      BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids 4 0 R /Count 5 >>",
                "<< /Type /Pages /Kids 4 0 R /Count 5 >>", "[5 0 R 3 0 R]", "<< /Type /Page >>"},
               "/Root 1 0 R"),
      u"");
  ASSERT_EQ(result, 0);
  EXPECT_EQ(NumberOf(doc->PageTree->FindPage(1)), 5);
  EXPECT_EQ(doc->PageTree->FindPage(2), nullptr);
  EXPECT_EQ(doc->PageTree->FindPage(5), nullptr);
}

// A missing kid used to be replaced by a new blank page, which changed the document's
// pages; it is no page, as other readers count, and the tree stays as it is.
TEST(PageTree, MissingKidsAreNoPagesAndStay) {
  auto doc = LoadOk({"<< /Type /Catalog /Pages 2 0 R >>",
                     "<< /Type /Pages /Kids [3 0 R 40 0 R 4 0 R] /Count 2 >>",
                     "<< /Type /Page /Parent 2 0 R >>", "<< /Type /Page /Parent 2 0 R >>"});
  TPDFPageTree& tree = *doc->PageTree;
  // The reference to the absent object 40 is passed over, so object 4 is page 2 even though it is
  // the third kid.
  EXPECT_EQ(NumberOf(tree.FindPage(2)), 4);
  // A second lookup gives the same page, so the first changed nothing that later lookups depend
  // on.
  EXPECT_EQ(NumberOf(tree.FindPage(2)), 4);
  auto* kids = doc->GetPagesRoot()->GetArray("Kids");
  EXPECT_EQ(kids->ToText(), "[ 3 0 R 40 0 R 4 0 R ]");
  // Not modified means a save leaves the /Kids array as the file had it.
  EXPECT_FALSE(kids->IsModified());
}

// /Count is INT32_MAX while one kid exists. PageCount reports the announced number, but lookups
// find only the pages that are really there.
TEST(PageTree, HugeCountAllocatesNothing) {
  auto doc = LoadOk({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 2147483647 >>",
                     "<< /Type /Page /Parent 2 0 R >>"});
  TPDFPageTree& tree = *doc->PageTree;
  EXPECT_EQ(tree.PageCount(), 2147483647);
  EXPECT_EQ(NumberOf(tree.FindPage(1)), 3);
  EXPECT_EQ(tree.FindPage(2000000000), nullptr);
  // Selecting a page that cannot be found leaves no page selected (number 0) and a width of 0.
  tree.SelectPage(2147483647);
  EXPECT_EQ(tree.SelectedPageNumber(), 0);
  EXPECT_DOUBLE_EQ(tree.PageWidth(), 0);
}

// /Pages names object 3, which is typed /Page. The root then falls to object 2, the one dictionary
// typed /Pages, and its kid 4 becomes page 1.
TEST(PageTree, WrongPagesTypeUsesTheLastPagesDictionary) {
  auto doc = LoadOk({"<< /Type /Catalog /Pages 3 0 R >>", "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
                     "<< /Type /Page /Kids [4 0 R] /Count 1 >>", "<< /Type /Page /Parent 2 0 R >>"});
  EXPECT_EQ(NumberOf(doc->PageTree->Root()), 2);
  EXPECT_EQ(NumberOf(doc->PageTree->SelectedPage()), 4);
}

// The number of the last element of page 1's /Contents, and how many there are.
std::pair<int32_t, int> LastContent(TPDFDocument& doc) {
  // The result is {0, 0} when /Contents is not an array. The number is -1 when the last element is
  // not a reference.
  auto* contents = doc.PageTree->SelectedPage()->GetArray("Contents");
  if (contents == nullptr) return {0, 0};
  auto* ref = As<TPDFIndRef>(contents->Item(contents->Count() - 1));
  return {ref ? ref->RefNumber : -1, contents->Count()};
}

// After the load, page 1's /Contents is an array ending in a stream marked /LC /eZLT. A trailing
// engine stream is reused; otherwise one is appended under the next free number. For example, "one
// stream" turns 4 0 R into [4 0 R 5 0 R], and "no contents" gets [4 0 R] because objects 1 to 3
// are taken.
TEST(PageTree, EngineContentStream) {
  const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
  const std::string pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  struct Case {
    const char* name;
    std::string page;
    std::vector<std::string> more;
    int count;      // elements of /Contents after the load
    int32_t last;   // the last element's number
  };
  const std::string engine = "<< /LC /eZLT /Length 0 >>\nstream\n\nendstream";
  for (const Case& c : std::vector<Case>{
           {"no contents", "<< /Type /Page >>", {}, 1, 4},
           {"one stream", "<< /Type /Page /Contents 4 0 R >>", {"<< /Length 3 >>\nstream\nq Q\nendstream"}, 2, 5},
           {"array by reference", "<< /Type /Page /Contents 4 0 R >>", {"[5 0 R]", "<< /Length 0 >>\nstream\n\nendstream"}, 2, 6},
           {"already the engine's", "<< /Type /Page /Contents [4 0 R] >>", {engine}, 1, 4},
           // The reference to nothing stays (it was replaced by a new stream).
           {"a missing element", "<< /Type /Page /Contents [9 0 R 4 0 R] >>", {engine}, 2, 4},
       }) {
    std::vector<std::string> objects = {catalog, pages, c.page};
    objects.insert(objects.end(), c.more.begin(), c.more.end());
    auto doc = LoadOk(objects);
    const auto [last, count] = LastContent(*doc);
    EXPECT_EQ(count, c.count) << c.name;
    EXPECT_EQ(last, c.last) << c.name;
    const auto& streams = doc->PageTree->ContentStreams();
    // ContentStreams holds only elements that resolve to streams. The dangling 9 0 R stays in
    // /Contents but is missing from it, so one fewer is expected.
    ASSERT_EQ(int(streams.size()), c.count - int(c.page.find("9 0 R") != std::string::npos)) << c.name;
    EXPECT_EQ(streams.back()->StreamDict->GetName("LC")->NameBytes, "eZLT") << c.name;
    // Selecting the page again adds nothing.
    doc->PageTree->SelectPage(1);
    EXPECT_EQ(LastContent(*doc).second, c.count) << c.name;
  }
}

// Pages that share one /Contents array: adding page 1's engine stream to it added it to
// every page.
TEST(PageTree, ContentsArraySharedWithOtherPagesIsCopiedForPageOne) {
  // Pages 3 and 4 share array 5. Page 1 gets a copy of it, [6 0 R] plus the engine stream. Array 5
  // stays as it was, unmodified, and page 2 still refers to it.
  auto doc = LoadOk({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                     "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>",
                     "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>", "[6 0 R]",
                     "<< /Length 3 >>\nstream\nq Q\nendstream"});
  EXPECT_EQ(LastContent(*doc).second, 2);
  auto* shared = As<TPDFArray>(doc->ResolveNumber(5));
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->ToText(), "[ 6 0 R ]");
  EXPECT_FALSE(shared->IsModified());
  EXPECT_EQ(As<TPDFIndRef>(doc->PageTree->FindPage(2)->Get("Contents", false))->RefNumber, 5);
}

TEST(PageTree, FullEngineStreamGetsASuccessor) {
  // An engine stream of exactly kEngineStreamBytesMax bytes is still reused, giving 1 element. One
  // byte more makes the load append a successor, giving 2.
  for (size_t size : {kEngineStreamBytesMax, kEngineStreamBytesMax + 1}) {
    auto doc = LoadOk({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                       "<< /Type /Page /Contents [4 0 R] >>",
                       "<< /LC /eZLT /Length " + std::to_string(size) + " >>\nstream\n" + std::string(size, ' ') +
                           "\nendstream"});
    EXPECT_EQ(LastContent(*doc).second, size > kEngineStreamBytesMax ? 2 : 1) << size;
  }
}

// A string /Contents is neither a stream nor an array, so it is kept as is. The page is still
// selected, but no content stream is listed.
TEST(PageTree, ContentsOfAnotherKindAreLeftAlone) {
  auto doc = LoadOk({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Contents (text) >>"});
  EXPECT_EQ(doc->PageTree->SelectedPageNumber(), 1);
  EXPECT_TRUE(doc->PageTree->ContentStreams().empty());
  EXPECT_NE(As<TPDFString>(doc->PageTree->SelectedPage()->Get("Contents", false)), nullptr);
}

}  // namespace
}  // namespace pagelume
