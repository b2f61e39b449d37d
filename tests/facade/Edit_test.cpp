// The facade's editing operations: information fields with their read-back and date
// completion, page layout and mode, viewer flags and their ranges, the open script, the
// blank document's own fields, and the inspection list of a repaired file.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/document/MarlockPDFLibraryDocument.h"
#include "engine/document/MarlockPDFLibraryXMP.h"
#include "engine/facade/MarlockPDFLibraryFacadeNumbers.h"
#include "engine/facade/MarlockPDFLibraryKavrel.h"
#include "engine/objects/MarlockPDFLibraryText.h"
#include "tests/support/PdfFixture.h"

namespace pagelume {
namespace {

// Checks the editing calls of TMarlockPDFLibrary1711 against a loaded one-page file. Each write
// returns 1 or 0 and sets ErrorCode. The matching read, the catalog entry or the information
// dictionary is then compared with what the write should leave. Pdf assembles the file from a
// catalog with optional extra entries, the shared page tree and page, any further objects numbered
// from 4, and a chosen header version. Loaded owns the temporary file and an engine that has
// selected it, and most cases build a fresh Loaded so no edit carries over into the next.
const char* const kPages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
const char* const kPage = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>";

Bytes Pdf(const std::string& catalogExtra = "", const std::vector<std::string>& more = {},
          const std::string& version = "1.4") {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>", kPages, kPage};
  objects.insert(objects.end(), more.begin(), more.end());
  test::PdfFixtureOptions options;
  options.version = version;
  return test::BuildPdf(objects, "/Root 1 0 R", options);
}

// An engine whose selected document is the loaded file.
class Loaded {
 public:
  // Loading must succeed for every later expectation. MultiLine is turned off before any ToText
  // comparison, and the expected dictionary strings below are all single-line.
  explicit Loaded(const Bytes& pdf) : file_(pdf) {
    EXPECT_EQ(engine.LoadDocument(Utf8ToText(file_.Path()), u""), 1);
    engine.SelectedDocument()->Structure.MultiLine = false;
  }
  TPDFDictionary* Catalog() { return engine.SelectedDocument()->GetCatalog(); }
  std::string CatalogEntry(ByteView key) {
    TPDFObject* v = Catalog()->Get(key, false);
    return v ? v->ToText() : "<none>";
  }
  TMarlockPDFLibrary1711 engine;

 private:
  test::TempFile file_;
};

TEST(FacadeEdit, WriteInfoFieldResults) {
  struct Case {
    int32_t key;
    std::u16string text;
    int32_t result;
    int32_t error;
    std::u16string readBack;  // ReadInfoField(key) afterwards
  };
  // Completion, traced by the expected read-backs: "D:2019" gains month and day 01, time 000000
  // and offset -00'00'. "201905" also gains the D: prefix, and "+02" gains its minutes as '00'.
  // The two XMP-only subject keys return 1 but read back empty. A key above kInfoMmSubject or
  // below zero gives kErrorInfoKey.
  const Case cases[] = {
      {kInfoVersion, u"1.7", 1, kErrorNone, u"1.7"},
      {kInfoVersion, u"2.0", 1, kErrorNone, u"2.0"},
      {kInfoVersion, u"1.8", 0, kErrorNone, u"1.4"},  // not a version text: nothing changes
      {kInfoAuthor, u"Ann \u65E5", 1, kErrorNone, u"Ann \u65E5"},
      {kInfoTitle, u"A title", 1, kErrorNone, u"A title"},
      {kInfoProducer, u"", 1, kErrorNone, u""},
      {kInfoCreationDate, u"D:20240131235959+01'00'", 1, kErrorNone, u"D:20240131235959+01'00'"},
      // Stored as given, read back completed, so the write reports 0.
      {kInfoCreationDate, u"D:2019", 0, kErrorNone, u"D:20190101000000-00'00'"},
      {kInfoModDate, u"201905", 0, kErrorNone, u"D:20190501000000-00'00'"},
      {kInfoModDate, u"D:20190501000000+02", 0, kErrorNone, u"D:20190501000000+02'00'"},
      // A UTC date is full as it stands (the engine's own dates at UTC look like this).
      {kInfoModDate, u"D:20190501000000Z", 1, kErrorNone, u"D:20190501000000Z"},
      // Too short to complete, or too long.
      {kInfoCreationDate, u"D:20", 0, kErrorDate, u""},
      {kInfoModDate, u"D:20240131235959+01'00'X", 0, kErrorDate, u""},
      {kInfoDcSubject, u"topic", 1, kErrorNone, u""},
      {kInfoMmSubject, u"", 1, kErrorNone, u""},
      {kInfoMmSubject + 1, u"x", 0, kErrorInfoKey, u""},
      {-1, u"x", 0, kErrorInfoKey, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << " text " << TextToUtf8(c.text));
    // A fresh file per case with no information dictionary, so a refused write reads back empty
    // and the version starts at 1.4.
    Loaded l(Pdf());
    EXPECT_EQ(l.engine.WriteInfoField(c.key, c.text), c.result);
    EXPECT_EQ(l.engine.ErrorCode, c.error);
    EXPECT_EQ(l.engine.ReadInfoField(c.key), c.readBack);
  }
}

// Each key reads the entry files store it under and writes it there and into the XMP
// property that mirrors it: the fixture and the packet's accessors, not the vocabulary,
// say which is which.
TEST(FacadeEdit, InformationKeysReachTheirFields) {
  // Object 4 is the information dictionary, named by /Info in the trailer, holding all eight
  // fields.
  Loaded l(test::BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", kPages, kPage,
                           "<< /Author (a) /Title (t) /Subject (s) /Keywords (k) /Creator (c) /Producer (p) "
                           "/CreationDate (D:20010101000000Z) /ModDate (D:20020202000000Z) >>"},
                          "/Root 1 0 R /Info 4 0 R"));
  TPDFDocument& doc = *l.engine.SelectedDocument();
  const TMarlockPDFLibraryXMP& xmp = *doc.Metadata;
  const struct {
    int32_t key;
    const char16_t* stored;
    // Pointer to the packet accessor that should hold the same value after a write.
    const Text& (TMarlockPDFLibraryXMP::*mirror)() const;
  } fields[] = {
      {kInfoAuthor, u"a", &TMarlockPDFLibraryXMP::Author},
      {kInfoTitle, u"t", &TMarlockPDFLibraryXMP::Title},
      {kInfoSubject, u"s", &TMarlockPDFLibraryXMP::Subject},
      {kInfoKeywords, u"k", &TMarlockPDFLibraryXMP::Keywords},
      {kInfoCreator, u"c", &TMarlockPDFLibraryXMP::Creator},
      {kInfoProducer, u"p", &TMarlockPDFLibraryXMP::Producer},
      {kInfoCreationDate, u"D:20010101000000Z", &TMarlockPDFLibraryXMP::CreationDate},
      {kInfoModDate, u"D:20020202000000Z", &TMarlockPDFLibraryXMP::ModDate},
  };
  for (const auto& f : fields) {
    SCOPED_TRACE(testing::Message() << "key " << f.key);
    EXPECT_EQ(l.engine.ReadInfoField(f.key), f.stored);
    // Date keys get a complete UTC date whose last character before Z is u'0' plus the key, so
    // each date key writes its own date. The other keys append " new" to the stored value.
    const Text written = f.key >= kInfoCreationDate ? u"D:2003030300000" + Text(1, char16_t(u'0' + f.key)) + u"Z"
                                                    : Text(f.stored) + u" new";
    EXPECT_EQ(l.engine.WriteInfoField(f.key, written), 1);
    EXPECT_EQ(l.engine.ReadInfoField(f.key), written);
    const bool date = f.key >= kInfoCreationDate;
    // The packet keeps dates in XMP form, so they are compared through PdfDateToXmp. Other fields
    // are mirrored exactly as written.
    EXPECT_EQ((xmp.*f.mirror)(), date ? TMarlockPDFLibraryXMP::PdfDateToXmp(written) : written);
    // The packet names the property as the vocabulary does.
    EXPECT_NE(xmp.SerializePacket().find("<" + std::string(InfoFieldOfKey(f.key)->XmpProperty)), std::string::npos);
  }
  // The XMP-only keys leave the information dictionary as it was.
  const int count = doc.GetInfo()->Count();
  l.engine.WriteInfoField(kInfoDcSubject, u"dc");
  l.engine.WriteInfoField(kInfoMmSubject, u"mm");
  EXPECT_EQ(doc.GetInfo()->Count(), count);
  EXPECT_EQ(xmp.DublinCoreSubject(), u"dc");
  EXPECT_EQ(xmp.MediaManagementSubject(), u"mm");
}

// Only the modification date's key marks the date as the caller's own.
TEST(FacadeEdit, OnlyTheModificationDateKeyKeepsTheDate) {
  Loaded l(Pdf());
  TPDFDocument& doc = *l.engine.SelectedDocument();
  EXPECT_FALSE(doc.ModDateSet);
  l.engine.WriteInfoField(kInfoCreationDate, u"D:20200101000000Z");
  EXPECT_FALSE(doc.ModDateSet);
  l.engine.WriteInfoField(kInfoModDate, u"D:20200101000000Z");
  EXPECT_TRUE(doc.ModDateSet);
}

TEST(FacadeEdit, VersionAlreadyOutsideTheListReadsBackEqual) {
  // Loaded from a header declaring 1.8, a version the first test refuses to write. Writing the
  // current version back is still accepted, because the read-back matches.
  Loaded l(Pdf("", {}, "1.8"));
  EXPECT_EQ(l.engine.WriteInfoField(kInfoVersion, u"1.8"), 1);
  EXPECT_EQ(l.engine.ReadInfoField(kInfoVersion), u"1.8");
}

TEST(FacadeEdit, PageLayout) {
  struct Case {
    const char* version;
    int32_t layout;
    const char* entry;
    const char* versionAfter;
    int32_t readBack;
  };
  // TwoPageLeft and TwoPageRight raise a version below 1.5 to 1.5 and leave 1.6 and 2.0 alone.
  // kPageLayoutCount and -1 fall back to /SinglePage, and kNoPageLayout removes the entry.
  const Case cases[] = {
      {"1.4", kPageLayoutTwoPageLeft, "/TwoPageLeft", "1.5", kPageLayoutTwoPageLeft},
      {"1.3", kPageLayoutTwoPageRight, "/TwoPageRight", "1.5", kPageLayoutTwoPageRight},
      {"1.6", kPageLayoutTwoPageLeft, "/TwoPageLeft", "1.6", kPageLayoutTwoPageLeft},
      {"2.0", kPageLayoutTwoPageRight, "/TwoPageRight", "2.0", kPageLayoutTwoPageRight},
      {"1.4", kPageLayoutTwoColumnRight, "/TwoColumnRight", "1.4", kPageLayoutTwoColumnRight},
      {"1.4", kPageLayoutCount, "/SinglePage", "1.4", kPageLayoutSinglePage},
      {"1.4", -1, "/SinglePage", "1.4", kPageLayoutSinglePage},
      {"1.4", kNoPageLayout, "<none>", "1.4", kNoPageLayout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.version << " layout " << c.layout);
    // Each case starts from /OneColumn, so both a replacement and a removal show in the catalog.
    Loaded l(Pdf("/PageLayout /OneColumn", {}, c.version));
    EXPECT_EQ(l.engine.ReadPageLayout(), kPageLayoutOneColumn);
    EXPECT_EQ(l.engine.WritePageLayout(c.layout), 1);
    EXPECT_EQ(l.CatalogEntry("PageLayout"), c.entry);
    EXPECT_EQ(l.engine.SelectedDocument()->Version, c.versionAfter);
    EXPECT_EQ(l.engine.ReadPageLayout(), c.readBack);
  }
}

TEST(FacadeEdit, PageMode) {
  Loaded l(Pdf("/PageMode /UseAttachments"));
  EXPECT_EQ(l.engine.ReadPageMode(), kPageModeUseAttachments);
  EXPECT_EQ(l.engine.WritePageMode(9), 1);  // out of range: UseNone
  EXPECT_EQ(l.CatalogEntry("PageMode"), "/UseNone");
  EXPECT_EQ(l.engine.WritePageMode(kPageModeFullScreen), 1);
  EXPECT_EQ(l.CatalogEntry("PageMode"), "/FullScreen");
  EXPECT_EQ(l.engine.ReadPageMode(), kPageModeFullScreen);
  // With no /PageMode the read gives UseNone, while a missing /PageLayout has its own value,
  // kNoPageLayout.
  Loaded absent(Pdf());
  EXPECT_EQ(absent.engine.ReadPageMode(), kPageModeUseNone);
  EXPECT_EQ(absent.engine.ReadPageLayout(), kNoPageLayout);
}

TEST(FacadeEdit, PageModeGivenTellsNoneFromUseNone) {
  // Any mode name the engine knows counts as given, /UseNone included. No entry and an unknown
  // name both give false.
  for (const auto& [catalog, given] : {std::pair<std::string, bool>{"/PageMode /UseNone", true},
                                       {"/PageMode /UseOC", true}, {"", false}, {"/PageMode /Unknown", false}}) {
    Loaded l(Pdf(catalog));
    EXPECT_EQ(l.engine.PageModeGiven(), given) << catalog;
  }
}

// Keys of the document's own: written and removed by name, the eight fields refused
// (they have WriteInfoField), and no XMP packet made for them.
TEST(FacadeEdit, DocumentsOwnInfoEntries) {
  // The dictionary holds two of the eight fields beside Dept and Trapped, which are the document's
  // own entries.
  Loaded l(test::BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", kPages, kPage,
                           "<< /Title (T) /Dept (D) /Trapped /True /ModDate (D:2024) >>"},
                          "/Root 1 0 R /Info 4 0 R"));
  // Field names and the empty name are refused both ways, and each write sets kErrorInfoKey.
  for (const char16_t* key : {u"Title", u"ModDate", u"CreationDate", u"Producer", u""}) {
    EXPECT_EQ(l.engine.WriteInfoEntry(key, u"x"), 0) << TextToUtf8(key);
    EXPECT_EQ(l.engine.ErrorCode, kErrorInfoKey);
    EXPECT_EQ(l.engine.RemoveInfoEntry(key), 0);
  }
  EXPECT_EQ(l.engine.WriteInfoEntry(u"Case No", u"A/1 \u00E9"), 1);
  EXPECT_EQ(l.engine.RemoveInfoEntry(u"Dept"), 1);
  // Removing a key that is not there counts as success.
  EXPECT_EQ(l.engine.RemoveInfoEntry(u"Absent"), 1);
  // Set true first so the test shows that ReadOtherInfoEntries clears it.
  bool cut = true;
  // Only the non-field entries, in dictionary order: Trapped, read as its name without the slash,
  // then the new key. Dept is gone, and Title and ModDate are left out.
  const std::vector<std::pair<Text, Text>> expected = {{u"Trapped", u"True"}, {u"Case No", u"A/1 \u00E9"}};
  EXPECT_EQ(l.engine.ReadOtherInfoEntries(cut), expected);
  EXPECT_FALSE(cut);
  auto* info = As<TPDFDictionary>(l.engine.SelectedDocument()->Trailer->Get("Info", true));
  ASSERT_NE(info, nullptr);
  // The space in the key is written as #20 inside the name.
  EXPECT_NE(info->ToText().find("/Case#20No"), std::string::npos) << info->ToText();
  // These entries add no /Metadata to the catalog.
  EXPECT_EQ(l.CatalogEntry("Metadata"), "<none>");
  // The refused write left the title as the file had it.
  EXPECT_EQ(l.engine.ReadInfoField(kInfoTitle), u"T");
}

TEST(FacadeEdit, ViewerFlagRanges) {
  struct Case {
    int32_t option;
    int32_t value;
    int32_t result;
    const char* written;  // the /ViewerPreferences dictionary afterwards
  };
  // Booleans take 0 or 1, and NonFullScreenPageMode takes 0 to 3. Duplex and NumCopies reject the
  // values shown, as do option 0 and kLastViewerOption + 1. Each refusal returns 0 and writes no
  // /ViewerPreferences.
  const Case cases[] = {
      {kViewerHideToolbar, 1, 1, "<< /HideToolbar true >> "},
      // A false flag where there is none changes nothing; a name's first value is no
      // default to leave out (PrintScaling's default is AppDefault).
      {kViewerDisplayDocTitle, 0, 1, "<none>"},
      {kViewerPrintScaling, 0, 1, "<< /PrintScaling /None >> "},
      {kViewerHideToolbar, 2, 0, "<none>"},
      {kViewerPickTrayByPDFSize, 1, 1, "<< /PickTrayByPDFSize true >> "},
      {kViewerNonFullScreenPageMode, 3, 1, "<< /NonFullScreenPageMode /UseOC >> "},
      {kViewerNonFullScreenPageMode, 4, 0, "<none>"},
      {kViewerDirection, 1, 1, "<< /Direction /R2L >> "},
      {kViewerViewArea, 4, 1, "<< /ViewArea /ArtBox >> "},
      {kViewerPrintClip, 5, 0, "<none>"},
      {kViewerPrintScaling, 1, 1, "<< /PrintScaling /AppDefault >> "},
      {kViewerDuplex, 2, 1, "<< /Duplex /DuplexFlipLongEdge >> "},
      {kViewerDuplex, -1, 0, "<none>"},
      {kViewerNumCopies, 0, 0, "<none>"},
      {kViewerNumCopies, 3, 1, "<< /NumCopies 3 >> "},
      {0, 1, 0, "<none>"},
      {kLastViewerOption + 1, 1, 0, "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "option " << c.option << " value " << c.value);
    Loaded l(Pdf());
    EXPECT_EQ(l.engine.WriteViewerFlag(c.option, c.value), c.result);
    EXPECT_EQ(l.CatalogEntry("ViewerPreferences"), c.written);
    // Read back only after a write that took, since refused cases store nothing to compare.
    if (c.result == 1) {
      EXPECT_EQ(l.engine.ReadViewerFlag(c.option), c.value);
    }
  }
}

TEST(FacadeEdit, ViewerFlagsReadOnlyTheirOwnKind) {
  // FitWindow refers to object 4, which holds the bare boolean true.
  Loaded l(Pdf("/ViewerPreferences << /HideToolbar 1 /HideMenubar true /Direction (R2L) /ViewArea /Nowhere "
               "/NumCopies 2.6 /FitWindow 4 0 R >>",
               {"true"}));
  EXPECT_EQ(l.engine.ReadViewerFlag(kViewerHideToolbar), 0);  // the number 1 is not the boolean true
  EXPECT_EQ(l.engine.ReadViewerFlag(kViewerHideMenubar), 1);
  EXPECT_EQ(l.engine.ReadViewerFlag(kViewerFitWindow), 1);  // through the reference
  // A string rather than a name, so the direction reads as 0. The unknown view area name on the
  // next line reads 0 as well.
  EXPECT_EQ(l.engine.ReadViewerFlag(kViewerDirection), 0);
  EXPECT_EQ(l.engine.ReadViewerFlag(kViewerViewArea), 0);
  // The real number 2.6 reads back rounded to 3.
  EXPECT_EQ(l.engine.ReadViewerFlag(kViewerNumCopies), 3);
  EXPECT_EQ(l.engine.ReadViewerFlag(0), 0);
  EXPECT_EQ(l.engine.ReadViewerFlag(kLastViewerOption + 1), 0);
}

TEST(FacadeEdit, ReferencedViewerPreferencesAreCopiedWithTheirEntries) {
  // The preferences live in object 4 and are reached through a reference.
  Loaded l(Pdf("/ViewerPreferences 4 0 R", {"<< /FitWindow true /CenterWindow true /Direction /R2L >>"}));
  EXPECT_EQ(l.engine.ReadViewerFlag(kViewerCenterWindow), 1);
  EXPECT_EQ(l.engine.WriteViewerFlag(kViewerHideToolbar, 1), 1);
  // The write puts a direct dictionary in the catalog. It keeps the referenced entries in their
  // order and adds the new flag last.
  EXPECT_EQ(l.CatalogEntry("ViewerPreferences"),
            "<< /FitWindow true /CenterWindow true /Direction /R2L /HideToolbar true >> ");
  EXPECT_EQ(l.engine.ReadViewerFlag(kViewerCenterWindow), 1);
  EXPECT_EQ(l.engine.ReadViewerFlag(kViewerDirection), 1);
}

TEST(FacadeEdit, OpenScriptReplacesAnyOpenAction) {
  // An array destination, a reference to the URI action in object 4, and no entry at all.
  for (const std::string action : {"/OpenAction [3 0 R /Fit]", "/OpenAction 4 0 R", ""}) {
    SCOPED_TRACE(action);
    Loaded l(Pdf(action, {"<< /S /URI /URI (http://example.invalid) >>"}));
    EXPECT_EQ(l.engine.WriteOpenScript(u""), 1);
    // An empty script still writes a JavaScript action, with an empty /JS string.
    EXPECT_EQ(l.CatalogEntry("OpenAction"), "<< /Type /Action /S /JavaScript /JS () >> ");
  }
}

TEST(FacadeEdit, BlankDocumentCarriesTheEngineAndTheTime) {
  TMarlockPDFLibrary1711 engine;
  TPDFDocument& blank = *engine.SelectedDocument();
  // A new engine's blank document names the engine as both producer and creator.
  EXPECT_EQ(engine.ReadInfoField(kInfoProducer), u"Pagelume 4.20");
  EXPECT_EQ(engine.ReadInfoField(kInfoCreator), u"Pagelume 4.20");
  const Text created = engine.ReadInfoField(kInfoCreationDate);
  EXPECT_EQ(engine.ErrorCode, kErrorNone);
  EXPECT_EQ(created, engine.ReadInfoField(kInfoModDate));
  EXPECT_EQ(blank.GetInfoField(InfoFieldOfKey(kInfoCreationDate)->PdfKey), created);  // stored in full form
  // The two full forms: D:, 14 digits and +HH'mm' make 2 + 14 + 7 = 23 characters; with Z instead
  // of an offset, 2 + 14 + 1 = 17.
  EXPECT_TRUE(created.size() == 23 || (created.size() == 17 && created.back() == u'Z')) << TextToUtf8(created);
  EXPECT_EQ(blank.Metadata->Producer(), u"Pagelume 4.20");
  EXPECT_EQ(blank.Metadata->CreationDate(), TMarlockPDFLibraryXMP::PdfDateToXmp(created));
  EXPECT_FALSE(blank.ModDateSet);
  // The blank document already carries an XMP packet.
  EXPECT_FALSE(blank.ReadMetadataText().empty());
}

TEST(FacadeEdit, SavedModificationDateIsTheSavesUnlessWrittenExplicitly) {
  const Text written = u"D:20010203040506+07'00'";
  for (const bool explicitDate : {false, true}) {
    SCOPED_TRACE(explicitDate ? "written" : "not written");
    Loaded l(Pdf("", {}));
    // An edit, else nothing would be written.
    l.engine.WriteInfoField(kInfoTitle, u"Edited");
    if (explicitDate) l.engine.WriteInfoField(kInfoModDate, written);
    test::TempFile first, second;
    // Saved twice so both files are checked, and a written date must survive every save.
    ASSERT_EQ(l.engine.SaveDocument(Utf8ToText(first.Path())), 1);
    ASSERT_EQ(l.engine.SaveDocument(Utf8ToText(second.Path())), 1);
    for (const std::string& path : {first.Path(), second.Path()}) {
      TMarlockPDFLibrary1711 reader;
      ASSERT_EQ(reader.LoadDocument(Utf8ToText(path), u""), 1);
      const Text date = reader.ReadInfoField(kInfoModDate);
      if (explicitDate) {
        EXPECT_EQ(date, written);
      } else {
        // The first six characters are D: and the year.
        EXPECT_EQ(date.substr(0, 6), PdfDateNow().substr(0, 6));  // this year's
      }
      // The packet carries the same date.
      EXPECT_EQ(reader.SelectedDocument()->Metadata->ModDate(),
                TMarlockPDFLibraryXMP::PdfDateToXmp(
                    reader.SelectedDocument()->GetInfoField(InfoFieldOfKey(kInfoModDate)->PdfKey)));
    }
  }
}

TEST(FacadeEdit, EditsActOnTheSelectedDocumentAfterAFailedLoad) {
  TMarlockPDFLibrary1711 engine;
  TPDFDocument* blank = engine.SelectedDocument();
  EXPECT_EQ(engine.LoadDocument(u"/nonexistent/file.pdf", u""), 0);
  // The failed load left the blank document selected, so the edit lands there.
  EXPECT_EQ(engine.WriteInfoField(kInfoTitle, u"Still blank"), 1);
  EXPECT_EQ(blank->GetInfoField(InfoFieldOfKey(kInfoTitle)->PdfKey), u"Still blank");
}

}  // namespace
}  // namespace pagelume
