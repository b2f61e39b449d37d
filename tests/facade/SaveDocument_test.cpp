// SaveDocument: the modification date it sets (or keeps), the file it writes, and a
// failed save reported with its reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/document/MarlockPDFLibraryDocument.h"
#include "engine/facade/MarlockPDFLibraryFacadeNumbers.h"
#include "engine/facade/MarlockPDFLibraryKavrel.h"
#include "engine/objects/MarlockPDFLibraryText.h"
#include "tests/support/PdfFixture.h"

namespace pagelume {
namespace {

Bytes SourcePdf() {
  return test::BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
                         "<< /Title (Before) /ModDate (D:20000101000000Z) >>"},
                        "/Root 1 0 R /Info 4 0 R");
}

TEST(SaveDocument, SetsTheModificationDateUnlessTheCallerDid) {
  test::TempFile source(SourcePdf());
  test::TempFile target;
  struct Case {
    const char* name;
    const char16_t* modDate;  // written through WriteInfoField first, or null
  };
  for (const Case& c : {Case{"date from the clock", nullptr}, Case{"caller's date", u"D:20210304050607Z"}}) {
    SCOPED_TRACE(c.name);
    Text before, after;
    {
      TKavrel engine;
      ASSERT_EQ(engine.LoadDocument(Utf8ToText(source.Path()), u""), 1);
      ASSERT_EQ(engine.WriteInfoField(kInfoTitle, u"After"), 1);
      if (c.modDate != nullptr) {
        ASSERT_EQ(engine.WriteInfoField(kInfoModDate, c.modDate), 1);
      }
      before = PdfDateNow();
      EXPECT_EQ(engine.SaveDocument(Utf8ToText(target.Path())), 1);
      EXPECT_EQ(engine.ErrorCode, kErrorNone);
      after = PdfDateNow();
    }
    TKavrel reader;
    ASSERT_EQ(reader.LoadDocument(Utf8ToText(target.Path()), u""), 1);
    EXPECT_EQ(reader.ReadInfoField(kInfoTitle), u"After");
    const Text modDate = reader.ReadInfoField(kInfoModDate);
    if (c.modDate != nullptr) {
      EXPECT_EQ(modDate, c.modDate);
    } else {
      // Taken at the save (same zone, so the digits compare in time order).
      EXPECT_EQ(modDate.size(), before.size());
      EXPECT_LE(before.substr(0, 16), modDate.substr(0, 16));
      EXPECT_LE(modDate.substr(0, 16), after.substr(0, 16));
    }
  }
}

// A failed save used to leave error code 0 and lose the operating system's reason.
TEST(SaveDocument, FailureSaysWhyAndKeepsTheDocument) {
  test::TempFile source(SourcePdf());
  TKavrel engine;
  ASSERT_EQ(engine.LoadDocument(Utf8ToText(source.Path()), u""), 1);
  struct Case {
    std::string target;
    std::string reason;  // ErrorText: names the file and the system's reason
  };
  const std::string missing = source.Path() + ".missing";
  for (const Case& c : {Case{missing + "/out.pdf", "'" + missing + "/out.pdf' cannot be made: there is no folder '" +
                                                       missing + "' (No such file or directory)"},
                        Case{"/tmp", "'/tmp' is a folder, not a file"}}) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(engine.SaveDocument(Utf8ToText(c.target)), 0);
    EXPECT_EQ(engine.ErrorCode, kErrorSave);
    EXPECT_EQ(TextToUtf8(engine.ErrorText), c.reason);
  }
  EXPECT_FALSE(std::filesystem::exists(source.Path() + ".missing"));
  // The document is still there to be saved.
  test::TempFile target;
  EXPECT_EQ(engine.SaveDocument(Utf8ToText(target.Path())), 1);
  EXPECT_EQ(engine.ErrorCode, kErrorNone);
  EXPECT_TRUE(engine.ErrorText.empty());
}

}  // namespace
}  // namespace pagelume
