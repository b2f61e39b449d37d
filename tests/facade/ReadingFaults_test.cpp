// Real files that were read wrong, each pinned by a small fixture of tests/damaged: both
// roads (the quick inspection with its repaired fallback, and the full load) read them
// as other readers do, and a saved copy keeps what the file holds.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/document/MarlockPDFLibraryDocument.h"
#include "engine/document/MarlockPDFLibraryPageTree.h"
#include "engine/facade/MarlockPDFLibraryFacadeNumbers.h"
#include "engine/facade/MarlockPDFLibraryKavrel.h"
#include "engine/objects/MarlockPDFLibraryText.h"
#include "tests/support/DocumentFixture.h"
#include "tests/support/PdfFixture.h"

namespace pagelume {
namespace {

// What the window and info show of a file: the quick road, else the repaired one.
struct Shown {
  int32_t error = kErrorNone;
  int pages = -1;
  double width = 0;
  std::vector<Text> items;
};

Shown Inspect(const Bytes& pdf, const Text& password = u"") {
  test::TempFile file(pdf);
  const Text name = Utf8ToText(file.Path());
  Shown s;
  TInspectedView view;
  s.error = TKavrel::InspectFile(name, password, s.items, &view);
  if (s.error == kErrorNone) {
    s.pages = int(ToInt64(TextToUtf8(s.items[kItemPageCount]), -1));
    s.width = view.Width;
    return s;
  }
  if (s.error != kErrorStructure) return s;
  TMarlockPDFLibrary1711 engine;
  const int32_t handle = engine.OpenRepairedInspection(name, password);
  s.error = handle == 0 ? engine.ErrorCode : kErrorNone;
  if (handle == 0) return s;
  s.items.clear();
  for (int i = 0; i < kInspectionItemCount; ++i) s.items.push_back(engine.GetInspectionItem(handle, i));
  s.pages = int(ToInt64(TextToUtf8(s.items[kItemPageCount]), -1));
  if (engine.LoadDocument(name, password) == 1) s.width = engine.SelectedPageWidth();
  return s;
}

Bytes Saved(TPDFDocument& doc) {
  Bytes out;
  EXPECT_TRUE(doc.WriteDocument([&](ByteView b) {
    out.append(b);
    return true;
  }));
  return out;
}

Bytes TypeOf(TPDFDocument& doc, int32_t number) {
  auto* dict = As<TPDFDictionary>(doc.ResolveNumber(number));
  if (auto* stream = As<TPDFStream>(doc.ResolveNumber(number))) dict = stream->StreamDict;
  return dict != nullptr ? dict->TypeName() : Bytes("<none>");
}

// The entry of object 3 gives the offset of "13 0 obj": its tail "3 0 obj" was taken for
// object 3's header, and the page read as its content stream.
TEST(ReadingFaults, EntryPointingAtLongerNumberIsNotThatObject) {
  const Bytes pdf = test::DamagedFixture("entry-points-at-longer-number");
  const Shown shown = Inspect(pdf);
  EXPECT_EQ(shown.error, kErrorNone);
  EXPECT_EQ(shown.pages, 1);
  EXPECT_EQ(shown.width, 200);

  auto doc = test::LoadDocument(pdf);
  EXPECT_EQ(TypeOf(*doc, 3), "Page");
  EXPECT_EQ(doc->PageTree->PageWidth(), 200);
  EXPECT_FALSE(doc->Diagnostics.AnyLost());
  auto again = test::LoadDocument(Saved(*doc));
  EXPECT_EQ(TypeOf(*again, 3), "Page");
  EXPECT_NE(As<TPDFStream>(again->ResolveNumber(13)), nullptr);
}

// "/Prev 1234 0 R": the earlier section was never read, and page 1 (object 4, defined
// only there) was missing from the copy. Its number is the offset, as viewers take it;
// an update is not appended to such a chain.
TEST(ReadingFaults, PrevGivenAsReferenceIsFollowed) {
  const Bytes pdf = test::DamagedFixture("prev-given-as-reference");
  const Shown shown = Inspect(pdf);
  EXPECT_EQ(shown.error, kErrorNone);
  EXPECT_EQ(shown.pages, 2);
  EXPECT_EQ(shown.width, 200);

  auto doc = test::LoadDocument(pdf);
  EXPECT_EQ(TypeOf(*doc, 4), "Page");
  Bytes why;
  EXPECT_FALSE(doc->CanAppend(why));
  auto again = test::LoadDocument(Saved(*doc));
  EXPECT_EQ(again->PageTree->PageCount(), 2);
  EXPECT_EQ(TypeOf(*again, 4), "Page");
  EXPECT_NE(As<TPDFStream>(again->ResolveNumber(3)), nullptr);
}

// A structure element's /Obj names the object stream that holds the catalog: the writer
// dropped every object stream, and the reference was left pointing at nothing.
TEST(ReadingFaults, ReferencedObjectStreamIsKept) {
  const Bytes pdf = test::DamagedFixture("referenced-object-stream");
  EXPECT_EQ(Inspect(pdf).pages, 1);
  auto doc = test::LoadDocument(pdf);
  auto again = test::LoadDocument(Saved(*doc));
  EXPECT_EQ(again->PageTree->PageCount(), 1);
  EXPECT_EQ(TypeOf(*again, 1), "Catalog");
  EXPECT_EQ(TypeOf(*again, 5), "ObjStm");
  auto* element = As<TPDFDictionary>(again->ResolveNumber(7));
  ASSERT_NE(element, nullptr);
  auto* objr = As<TPDFDictionary>(element->Get("K", true));
  ASSERT_NE(objr, nullptr);
  EXPECT_NE(As<TPDFStream>(objr->Get("Obj", true)), nullptr);

  // Unreferenced, the object stream is still left out: its members are plain objects now.
  Bytes unreferenced = pdf;
  unreferenced.replace(unreferenced.find("/Obj 5 0 R"), 10, "/Obj 3 0 R");
  auto plain = test::LoadDocument(unreferenced);
  auto copy = test::LoadDocument(Saved(*plain));
  EXPECT_EQ(copy->FindObject(5), nullptr);
  EXPECT_EQ(TypeOf(*copy, 2), "Pages");
}

// A file rebuilt from its objects whose page tree's header is "2", 40 spaces, "0", 40
// spaces, "obj": the scan missed it, and the copy had no pages.
TEST(ReadingFaults, HeaderWithLongWhiteSpaceIsFound) {
  const Bytes pdf = test::DamagedFixture("header-with-long-white-space");
  const Shown shown = Inspect(pdf);
  EXPECT_EQ(shown.error, kErrorNone);
  EXPECT_EQ(shown.pages, 1);
  EXPECT_EQ(shown.width, 200);
  auto doc = test::LoadDocument(pdf);
  EXPECT_TRUE(doc->Reconstructed);
  EXPECT_EQ(TypeOf(*doc, 2), "Pages");
  auto again = test::LoadDocument(Saved(*doc));
  EXPECT_EQ(again->PageTree->PageCount(), 1);
}

// An update (a new page 3 and its content, an empty table, a trailer) appended with no
// startxref after it: the older chain was read silently, and an appended update then
// hid the newest revision for good.
TEST(ReadingFaults, RevisionNoStartxrefReachesIsTheLast) {
  const Bytes pdf = test::DamagedFixture("revision-no-startxref-reaches");
  const Shown shown = Inspect(pdf);
  EXPECT_EQ(shown.error, kErrorNone);
  EXPECT_EQ(shown.width, 400);

  auto doc = test::LoadDocument(pdf);
  EXPECT_EQ(doc->PageTree->PageWidth(), 400);
  auto* page = As<TPDFDictionary>(doc->ResolveNumber(3));
  ASSERT_NE(page, nullptr);
  auto* contents = As<TPDFArray>(page->Get("Contents", true));
  ASSERT_NE(contents, nullptr);  // the engine's stream was added to it
  auto* ref = As<TPDFIndRef>(contents->Item(0));
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->RefNumber, 5);
  EXPECT_FALSE(doc->Diagnostics.Empty());
  Bytes why;
  EXPECT_FALSE(doc->CanAppend(why));
  auto again = test::LoadDocument(Saved(*doc));
  EXPECT_EQ(again->PageTree->PageWidth(), 400);
}

// Page 1's /Contents names a free object (null): adding the engine's stream made
// [5 0 R 7 0 R], an array with a null in it.
TEST(ReadingFaults, ContentsNamingFreeObjectIsNoContent) {
  const Bytes pdf = test::DamagedFixture("contents-naming-free-object");
  EXPECT_EQ(Inspect(pdf).pages, 1);
  auto doc = test::LoadDocument(pdf);
  auto again = test::LoadDocument(Saved(*doc));
  auto* page = again->PageTree->FindPage(1);
  ASSERT_NE(page, nullptr);
  auto* contents = As<TPDFArray>(page->Get("Contents", true));
  ASSERT_NE(contents, nullptr);
  ASSERT_EQ(contents->Count(), 1);
  auto* ref = As<TPDFIndRef>(contents->Item(0));
  ASSERT_NE(ref, nullptr);
  EXPECT_NE(As<TPDFStream>(again->ResolveNumber(ref->RefNumber)), nullptr);
}

// set said "parts of it could not be read; they are missing from the saved copy" (exit
// 7) for files whose copy holds all they hold: an entry in use at offset 0 (null by
// definition), an entry for an object the file does not hold, a stream cut off by the
// end of the file (its data are kept up to there).
TEST(ReadingFaults, NothingLostIsNoLoss) {
  for (const char* name : {"entry-at-offset-zero", "entry-for-object-not-in-file", "stream-cut-short"}) {
    SCOPED_TRACE(name);
    const Bytes pdf = test::DamagedFixture(name);
    EXPECT_EQ(Inspect(pdf).pages, 1);
    auto doc = test::LoadDocument(pdf);
    Saved(*doc);  // reads every object
    EXPECT_FALSE(doc->Diagnostics.AnyLost());
    EXPECT_FALSE(doc->Diagnostics.Empty());
    test::TempFile in(pdf);
    test::TempFile out;
    const test::CliResult r =
        test::RunCli("set --title T -o " + test::ShellQuote(out.Path()) + " " + test::ShellQuote(in.Path()));
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

TEST(ReadingFaults, EntryAtOffsetZeroIsNullNotLost) {
  auto doc = test::LoadDocument(test::DamagedFixture("entry-at-offset-zero"));
  // The rest of the table is sound: it is not rebuilt for that entry.
  EXPECT_FALSE(doc->Reconstructed);
  EXPECT_NE(As<TPDFNull>(doc->ResolveNumber(4)), nullptr);
  ASSERT_EQ(doc->Diagnostics.Items().size(), 1u);
  EXPECT_EQ(doc->Diagnostics.Items()[0].Code, TDiagnosticCode::ObjectOffsetZero);
}

TEST(ReadingFaults, StreamCutShortKeepsItsData) {
  auto doc = test::LoadDocument(test::DamagedFixture("stream-cut-short"));
  auto* stream = As<TPDFStream>(doc->ResolveNumber(4));
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->Raw(), "0 0 m 100 100 l S\n0 0 m 50 1");
  auto again = test::LoadDocument(Saved(*doc));
  auto* kept = As<TPDFStream>(again->ResolveNumber(4));
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->Raw(), "0 0 m 100 100 l S\n0 0 m 50 1");
}

// Strings and streams /Identity, embedded files alone encrypted (/EFF, AuthEvent
// /EFOpen): refused as "encrypted in a way Pagelume cannot open" whatever the password,
// though the document reads without one.
TEST(ReadingFaults, AttachmentsAloneEncryptedOpenWithoutPassword) {
  const Bytes pdf = test::DamagedFixture("attachments-alone-encrypted");
  for (const Text password : {u"", u"not the password"}) {
    const Shown shown = Inspect(pdf, password);
    ASSERT_EQ(shown.error, kErrorNone);
    EXPECT_EQ(shown.items[kItemTitle], u"Plain title");
    EXPECT_EQ(shown.items[kItemEncrypted], u"1");
    EXPECT_EQ(shown.items[kItemEncryptionKind], u"12");
    EXPECT_EQ(shown.pages, 1);
  }

  auto doc = test::LoadDocument(pdf);
  EXPECT_EQ(doc->GetInfoField("Title"), u"Plain title");
  doc->SetInfoField("Title", u"New title");
  auto again = test::LoadDocument(Saved(*doc));
  EXPECT_EQ(again->EncryptionState(), kEncrypted);
  EXPECT_EQ(again->GetInfoField("Title"), u"New title");
  auto* attached = As<TPDFStream>(again->ResolveNumber(6));
  ASSERT_NE(attached, nullptr);
  EXPECT_EQ(attached->Raw(), "0123456789abcdef0123456789abcdef");
}

// A catalog whose /Pages is a page, not a page tree: 0 pages.
TEST(ReadingFaults, PagesThatIsAPageIsOnePage) {
  const Bytes pdf = test::DamagedFixture("pages-that-is-a-page");
  const Shown shown = Inspect(pdf);
  EXPECT_EQ(shown.pages, 1);
  EXPECT_EQ(shown.width, 200);
  auto doc = test::LoadDocument(pdf);
  EXPECT_EQ(doc->PageTree->PageCount(), 1);
  auto again = test::LoadDocument(Saved(*doc));
  EXPECT_EQ(again->PageTree->PageCount(), 1);
  EXPECT_EQ(again->PageTree->PageWidth(), 200);
}

}  // namespace
}  // namespace pagelume
