// A loaded document is held for as long as a window shows it: saving it never undoes what
// another program changed meanwhile without being told to, still works after the file
// was moved or deleted, writes nothing when nothing was edited, and asks for the owner's
// password where the owner allows no changes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "engine/facade/MarlockPDFLibraryFacadeNumbers.h"
#include "engine/facade/MarlockPDFLibraryKavrel.h"
#include "engine/objects/MarlockPDFLibraryText.h"
#include "tests/support/InspectFiles.h"
#include "tests/support/PdfFixture.h"

namespace pagelume {
namespace {

namespace fs = std::filesystem;

// Tests how TKavrel treats the file behind a loaded document. DocumentFileState compares the file
// on disk with what was loaded. SaveDocument refuses to overwrite a changed file unless its third
// argument allows it, and saves with no edits leave the file's bytes and time untouched. An
// encryption that forbids changes needs LogInOwner before a save. Pdf builds a one-page file whose
// Info dictionary carries the given title, and TitleOf reads a title back through a separate
// engine, so checks see what is on disk.
Bytes Pdf(const std::string& title) {
  return test::BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
                         "<< /Title (" + title + ") /Author (Ann) >>"},
                        "/Root 1 0 R /Info 4 0 R");
}

Text TitleOf(const std::string& path, const Text& password = u"") {
  TKavrel reader;
  // A file that will not load gives a title no case expects.
  if (reader.LoadDocument(Utf8ToText(path), password) != 1) return u"<unreadable>";
  return reader.ReadInfoField(kInfoTitle);
}

struct timespec ModifiedTime(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  // Modification time in nanoseconds, compared field by field to show that a save without edits
  // did not touch the file.
  return st.st_mtim;
}

TEST(HeldDocument, OutsideChangesAreNeverOverwrittenSilently) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> change;
    TSourceState state;
  };
  const Case cases[] = {
      {"written over in place", [](const std::string& p) { test::WriteWholeFile(p, Pdf("Theirs, longer")); },
       TSourceState::Changed},
      {"the same size, other bytes", [](const std::string& p) { test::WriteWholeFile(p, Pdf("Theirs")); },
       TSourceState::Changed},
      {"replaced by another file",
       [](const std::string& p) {
         // Written beside the file and renamed over it, so the path now names a different file.
         // The error text tells this case apart.
         test::WriteWholeFile(p + ".new", Pdf("Theirs"));
         fs::rename(p + ".new", p);
       },
       TSourceState::Changed},
      // Times and mode alone are no change of what the file holds.
      {"touched and its mode changed",
       [](const std::string& p) {
         ::utimensat(AT_FDCWD, p.c_str(), nullptr, 0);
         ::chmod(p.c_str(), 0640);
       },
       TSourceState::Unchanged},
      {"the same bytes copied over it", [](const std::string& p) { test::WriteWholeFile(p, Pdf("Mine!")); },
       TSourceState::Unchanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFile file(Pdf("Mine!"));
    TKavrel engine;
    ASSERT_EQ(engine.LoadDocument(Utf8ToText(file.Path()), u""), 1);
    // The edit comes before the outside change, so the save has something to write.
    EXPECT_EQ(engine.DocumentFileState(), TSourceState::Unchanged);
    ASSERT_EQ(engine.WriteInfoField(kInfoAuthor, u"Edited"), 1);
    c.change(file.Path());
    EXPECT_EQ(engine.DocumentFileState(), c.state);
    // Read after the change, so a refused save must leave exactly these bytes.
    const Bytes theirs = test::ReadWholeFile(file.Path());
    if (c.state == TSourceState::Changed) {
      // Refused, with the file as the other program left it, in both ways of saving.
      for (const TSaveMode mode : {TSaveMode::FullRewrite, TSaveMode::Append}) {
        EXPECT_EQ(engine.SaveDocument(Utf8ToText(file.Path()), mode), 0);
        EXPECT_EQ(engine.ErrorCode, kErrorChanged);
        const bool replaced = std::string(c.name) == "replaced by another file";
        EXPECT_NE(TextToUtf8(engine.ErrorText)
                      .find(replaced ? "was replaced by another file" : "was changed by another program"),
                  std::string::npos)
            << TextToUtf8(engine.ErrorText);
        EXPECT_EQ(test::ReadWholeFile(file.Path()), theirs);
      }
      // Replacing their version is the user's choice to make.
      ASSERT_EQ(engine.SaveDocument(Utf8ToText(file.Path()), TSaveMode::FullRewrite, true), 1);
    } else {
      ASSERT_EQ(engine.SaveDocument(Utf8ToText(file.Path())), 1) << TextToUtf8(engine.ErrorText);
    }
    EXPECT_EQ(TitleOf(file.Path()), u"Mine!");
    // The saved file is the document's now: saving again is no outside change.
    EXPECT_EQ(engine.DocumentFileState(), TSourceState::Unchanged);
    ASSERT_EQ(engine.WriteInfoField(kInfoTitle, u"Again"), 1);
    EXPECT_EQ(engine.SaveDocument(Utf8ToText(file.Path())), 1) << TextToUtf8(engine.ErrorText);
    EXPECT_EQ(TitleOf(file.Path()), u"Again");
  }
}

TEST(HeldDocument, EditsOfAMovedOrDeletedFileCanStillBeSaved) {
  for (const bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "deleted" : "moved");
    test::TempFile file(Pdf("Held"));
    const std::string moved = file.Path() + ".moved";
    TKavrel engine;
    ASSERT_EQ(engine.LoadDocument(Utf8ToText(file.Path()), u""), 1);
    ASSERT_EQ(engine.WriteInfoField(kInfoTitle, u"Rescued"), 1);
    if (deleted)
      fs::remove(file.Path());
    else
      fs::rename(file.Path(), moved);
    // Missing covers both a moved file and a deleted one.
    EXPECT_EQ(engine.DocumentFileState(), TSourceState::Missing);
    const std::string rescue = file.Path() + ".rescue.pdf";
    // Saving to a new path works from the held document alone.
    ASSERT_EQ(engine.SaveDocument(Utf8ToText(rescue)), 1) << TextToUtf8(engine.ErrorText);
    EXPECT_EQ(TitleOf(rescue), u"Rescued");
    // The save to another path does not recreate the original.
    EXPECT_FALSE(fs::exists(file.Path()));
    if (!deleted) {
      EXPECT_EQ(TitleOf(moved), u"Held");
    }
    // std::filesystem::remove on a path already gone only returns false, so both cleanups run in
    // either case.
    fs::remove(rescue);
    fs::remove(moved);
  }
}

TEST(HeldDocument, NothingEditedNothingWritten) {
  test::TempFile file(Pdf("Same"));
  const Bytes original = test::ReadWholeFile(file.Path());
  const struct timespec before = ModifiedTime(file.Path());
  TKavrel engine;
  ASSERT_EQ(engine.LoadDocument(Utf8ToText(file.Path()), u""), 1);
  // Values the file already holds are no edits.
  EXPECT_EQ(engine.WriteInfoField(kInfoTitle, u"Same"), 1);
  EXPECT_EQ(engine.WriteInfoField(kInfoSubject, u""), 1);
  EXPECT_EQ(engine.WriteViewerFlag(kViewerHideToolbar, 0), 1);
  EXPECT_EQ(engine.WritePageLayout(kNoPageLayout), 1);
  EXPECT_EQ(engine.RemoveInfoEntry(u"Absent"), 1);
  // Each of those writes matched what the file held, so the document counts as unedited.
  EXPECT_FALSE(engine.DocumentEdited());

  for (const TSaveMode mode : {TSaveMode::FullRewrite, TSaveMode::Append}) {
    // Neither save mode writes: the bytes and the modification time stay as before.
    EXPECT_EQ(engine.SaveDocument(Utf8ToText(file.Path()), mode), 1);
    EXPECT_EQ(test::ReadWholeFile(file.Path()), original);
    const struct timespec after = ModifiedTime(file.Path());
    EXPECT_TRUE(after.tv_sec == before.tv_sec && after.tv_nsec == before.tv_nsec);
  }
  // A copy is the file, byte for byte.
  test::TempFile copy;
  ASSERT_EQ(engine.SaveDocument(Utf8ToText(copy.Path())), 1) << TextToUtf8(engine.ErrorText);
  EXPECT_EQ(test::ReadWholeFile(copy.Path()), original);

  // One real edit, and the save writes.
  EXPECT_EQ(engine.WriteViewerFlag(kViewerHideToolbar, 1), 1);
  EXPECT_TRUE(engine.DocumentEdited());
  ASSERT_EQ(engine.SaveDocument(Utf8ToText(file.Path())), 1);
  EXPECT_NE(test::ReadWholeFile(file.Path()), original);
}

TEST(HeldDocument, ADamagedFileCopiedWithoutEditsIsTheRepairedDocument) {
  Bytes damaged = Pdf("Damaged");
  // startxref leads nowhere: the load rebuilds the table.
  const size_t at = damaged.rfind("startxref\n");
  ASSERT_NE(at, Bytes::npos);
  damaged.replace(at + 10, damaged.find('\n', at + 10) - (at + 10), "99999");
  test::TempFile file(damaged);
  TKavrel engine;
  ASSERT_EQ(engine.LoadDocument(Utf8ToText(file.Path()), u""), 1);
  ASSERT_TRUE(engine.Diagnostics().Damaged());
  // With no edits, a save to its own path writes nothing, so the damage stays on disk.
  EXPECT_EQ(engine.SaveDocument(Utf8ToText(file.Path())), 1);
  EXPECT_EQ(test::ReadWholeFile(file.Path()), damaged);
  test::TempFile copy;
  ASSERT_EQ(engine.SaveDocument(Utf8ToText(copy.Path())), 1);
  // The copy is written from the rebuilt document, so it differs from the damaged bytes and loads
  // without damage.
  EXPECT_NE(test::ReadWholeFile(copy.Path()), damaged);
  TKavrel reader;
  ASSERT_EQ(reader.LoadDocument(Utf8ToText(copy.Path()), u""), 1);
  EXPECT_FALSE(reader.Diagnostics().Damaged());
  EXPECT_EQ(reader.ReadInfoField(kInfoTitle), u"Damaged");
}

TEST(HeldDocument, TheOwnersPasswordIsNeededWhereChangesAreNotAllowed) {
  // A prepared encrypted file with an empty user password that forbids changes. It is absent when
  // qpdf was not available.
  const test::InspectFile* restricted = test::FindInspectFile("aes128-empty-user");
  if (restricted == nullptr) GTEST_SKIP() << "qpdf is needed for the encrypted file";
  ASSERT_FALSE(restricted->modifyAllowed);
  test::TempFile file(test::ReadWholeFile(restricted->path));
  const Bytes original = test::ReadWholeFile(file.Path());
  TKavrel engine;
  ASSERT_EQ(engine.LoadDocument(Utf8ToText(file.Path()), u""), 1);
  EXPECT_FALSE(engine.DocumentModifyAllowed());
  // The edit is accepted in memory; only the save checks the permission.
  ASSERT_EQ(engine.WriteInfoField(kInfoTitle, u"Not allowed"), 1);
  EXPECT_EQ(engine.SaveDocument(Utf8ToText(file.Path())), 0);
  EXPECT_EQ(engine.ErrorCode, kErrorPermission);
  EXPECT_EQ(test::ReadWholeFile(file.Path()), original);

  // A wrong password changes nothing; the document still reads.
  EXPECT_EQ(engine.LogInOwner(u"not the owner's"), 0);
  EXPECT_FALSE(engine.DocumentModifyAllowed());
  EXPECT_EQ(engine.ReadInfoField(kInfoAuthor), Utf8ToText(test::kInspectAuthor));
  EXPECT_EQ(engine.LogInOwner(Utf8ToText(restricted->ownerPassword)), 1);
  EXPECT_TRUE(engine.DocumentModifyAllowed());
  // After the owner login the save goes through.
  ASSERT_EQ(engine.SaveDocument(Utf8ToText(file.Path())), 1) << TextToUtf8(engine.ErrorText);
  // Still encrypted with the same passwords and permissions.
  TKavrel reader;
  ASSERT_EQ(reader.LoadDocument(Utf8ToText(file.Path()), u""), 1);
  EXPECT_EQ(reader.ReadInfoField(kInfoTitle), u"Not allowed");
  // A new reader with only the empty user password still may not change the file, and the owner
  // password still logs in.
  EXPECT_FALSE(reader.DocumentModifyAllowed());
  EXPECT_EQ(reader.LogInOwner(Utf8ToText(restricted->ownerPassword)), 1);
}

}  // namespace
}  // namespace pagelume
