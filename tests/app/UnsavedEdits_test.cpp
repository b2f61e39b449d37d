// The window never lets go of what the user typed without asking: the modified marker,
// Save / Discard / Cancel before another file or closing, a failed save that keeps the
// edits and offers Save As, and a failed open that keeps the file shown.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include <sys/resource.h>

#include "engine/facade/MarlockPDFLibraryKavrel.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/WindowFixtures.h"

namespace pagelume::app {
namespace {

using test::ModalScript;
using test::TestWindow;

// The title the engine reads back from a file.
QString SavedTitle(const QString& path) {
  TMarlockPDFLibrary1711 engine;
  const int32_t handle = engine.OpenInspection(path.toStdU16String(), u"");
  if (handle == 0) return QStringLiteral("<unreadable>");
  const QString title = QString::fromStdU16String(engine.GetInspectionItem(handle, 3));
  engine.CloseInspection(handle);
  return title;
}

// Shortcuts reach the active window only.
class UnsavedEditsTest : public test::WindowTest {
 protected:
  UnsavedEditsTest() : WindowTest(true) {}
  void SetUp() override {
    WindowTest::SetUp();
    if (HasFatalFailure()) return;
    first_ = Write("first.pdf", test::InfoPdf("/Title (First)"));
    second_ = Write("second.pdf", test::InfoPdf("/Title (Second)"));
    ASSERT_TRUE(window_.OpenFile(first_));
  }

  QString first_, second_;
};

TEST_F(UnsavedEditsTest, TitleAndModifiedMarkerFollowTheValues) {
  EXPECT_EQ(window_.windowTitle(), QStringLiteral("first.pdf[*] \u2014 Pagelume"));
  EXPECT_FALSE(window_.isWindowModified());
  // Each kind of control marks the window; putting the value back clears the mark.
  const std::function<void(bool)> changes[] = {
      [&](bool on) { Replace(window_.AuthorEdit(), on ? QStringLiteral("Someone") : QString()); },
      [&](bool on) { window_.ViewerBox(4)->setChecked(on); },
      [&](bool on) { test::ChooseNumber(window_.PageLayoutList(), on ? kPageLayoutOneColumn : kNoPageLayout); },
      [&](bool on) { test::ChooseNumber(window_.PageModeList(), on ? kPageModeUseAttachments : kPageModeUseNone); },
  };
  for (const auto& change : changes) {
    change(true);
    EXPECT_TRUE(window_.isWindowModified());
    EXPECT_TRUE(window_.IsModified());
    change(false);
    EXPECT_FALSE(window_.isWindowModified());
  }
  // Opening a file is no edit.
  ModalScript script;
  ASSERT_TRUE(window_.OpenFile(second_));
  EXPECT_FALSE(window_.isWindowModified());
  EXPECT_EQ(window_.windowTitle(), QStringLiteral("second.pdf[*] \u2014 Pagelume"));
  ExpectNoStrayDialogs(script);
}

TEST_F(UnsavedEditsTest, AnotherFileAsksToSaveDiscardOrCancel) {
  Replace(window_.TitleEdit(), QStringLiteral("Typed"));
  QString question;
  {
    // Cancel: nothing opens, the edits stay.
    ModalScript script;
    script.Message(QMessageBox::Cancel, &question);
    EXPECT_FALSE(window_.OpenFile(second_));
    ExpectNoStrayDialogs(script);
    EXPECT_TRUE(question.contains(QStringLiteral("first.pdf"))) << question.toStdString();
    EXPECT_EQ(window_.CurrentFileName(), first_);
    EXPECT_EQ(window_.TitleEdit()->text(), QStringLiteral("Typed"));
  }
  {
    // The Open button asks before its dialog; Cancel leaves the dialog unasked.
    ModalScript script;
    script.Message(QMessageBox::Cancel);
    QTest::mouseClick(window_.OpenButton(), Qt::LeftButton);
    ExpectNoStrayDialogs(script);
    EXPECT_EQ(window_.openAsked, 0);
  }
  {
    // Save: the edits go into the first file, then the second opens.
    ModalScript script;
    QString saved;
    script.Message(QMessageBox::Save).Message(QMessageBox::Ok, &saved);
    EXPECT_TRUE(window_.OpenFile(second_));
    ExpectNoStrayDialogs(script);
    EXPECT_EQ(saved, QStringLiteral("Successfully saved."));
    EXPECT_EQ(SavedTitle(first_), QStringLiteral("Typed"));
    EXPECT_EQ(window_.CurrentFileName(), second_);
  }
  {
    // Discard: the second file's edits are dropped, the file stays as it was.
    Replace(window_.TitleEdit(), QStringLiteral("Dropped"));
    const Bytes before = test::ReadWholeFile(test::Local(second_));
    ModalScript script;
    script.Message(QMessageBox::Discard);
    EXPECT_TRUE(window_.OpenFile(first_));
    ExpectNoStrayDialogs(script);
    EXPECT_EQ(window_.TitleEdit()->text(), QStringLiteral("Typed"));
    EXPECT_EQ(test::ReadWholeFile(test::Local(second_)), before);
  }
}

TEST_F(UnsavedEditsTest, ClosingAsksToSaveOnlyWithUnsavedEdits) {
  // Without edits: the quit question, as always.
  {
    QString text;
    ModalScript script;
    script.Message(QMessageBox::No, &text);
    window_.close();
    ExpectNoStrayDialogs(script);
    EXPECT_EQ(text, QStringLiteral("Are you sure you want to quit?"));
    EXPECT_TRUE(window_.isVisible());
  }
  Replace(window_.SubjectEdit(), QStringLiteral("Unsaved"));
  {
    ModalScript script;
    script.Message(QMessageBox::Cancel);
    window_.close();
    ExpectNoStrayDialogs(script);
    EXPECT_TRUE(window_.isVisible());
    EXPECT_EQ(window_.SubjectEdit()->text(), QStringLiteral("Unsaved"));
  }
  {
    // Ctrl+Q asks the same; Save writes the file and the window closes.
    ModalScript script;
    script.Message(QMessageBox::Save).Message(QMessageBox::Ok);
    test::PressShortcut(&window_, Qt::Key_Q, Qt::ControlModifier);
    ExpectNoStrayDialogs(script);
    EXPECT_FALSE(window_.isVisible());
  }
  EXPECT_EQ(SavedTitle(first_), QStringLiteral("First"));
  TMarlockPDFLibrary1711 engine;
  ASSERT_EQ(engine.LoadDocument(first_.toStdU16String(), u""), 1);
  EXPECT_EQ(engine.ReadInfoField(kInfoSubject), u"Unsaved");
}

// A save that cannot happen keeps the edits on screen, says why, and offers Save As.
TEST_F(UnsavedEditsTest, FailedSaveKeepsTheEditsAndOffersSaveAs) {
  Replace(window_.TitleEdit(), QStringLiteral("Precious"));
  window_.ViewerBox(0)->setChecked(true);
  // The system refuses to let this process write more than a few bytes (as a full
  // disk or a quota would), root included; Save As comes once that is lifted.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit small = before;
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const Bytes original = test::ReadWholeFile(test::Local(first_));
  const QString rescue = dir_.filePath("rescue.pdf");
  window_.saveNames << rescue;

  QString text, reason, saved;
  ModalScript script;
  script.Then([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    text = box->text();
    reason = box->informativeText();
    QPushButton* saveAs = nullptr;
    for (QAbstractButton* b : box->buttons())
      if (b->text() == QStringLiteral("Save &As ...")) saveAs = qobject_cast<QPushButton*>(b);
    ::setrlimit(RLIMIT_FSIZE, &before);
    ASSERT_NE(saveAs, nullptr) << "no Save As offered";
    saveAs->click();
  });
  script.Message(QMessageBox::Ok, &saved);
  test::PressShortcut(&window_, Qt::Key_S, Qt::ControlModifier);
  ::setrlimit(RLIMIT_FSIZE, &before);
  ExpectNoStrayDialogs(script);
  EXPECT_EQ(text, QStringLiteral("Save failed ."));
  EXPECT_TRUE(reason.contains(QDir::toNativeSeparators(first_))) << reason.toStdString();
  EXPECT_TRUE(reason.contains(QStringLiteral("File too large"))) << reason.toStdString();
  EXPECT_EQ(test::ReadWholeFile(test::Local(first_)), original);
  EXPECT_TRUE(reason.contains(QStringLiteral("still in the window"))) << reason.toStdString();
  EXPECT_EQ(saved, QStringLiteral("Successfully saved."));
  EXPECT_EQ(SavedTitle(rescue), QStringLiteral("Precious"));
  // The window goes on with the copy that holds the edits.
  EXPECT_EQ(window_.TitleEdit()->text(), QStringLiteral("Precious"));
  EXPECT_TRUE(window_.ViewerBox(0)->isChecked());
  EXPECT_FALSE(window_.isWindowModified());
  EXPECT_EQ(window_.CurrentFileName(), rescue);
}

// Closing with Save: a save that fails offers Save As, and once that has saved the edits
// the window closes, as the user asked (it used to stay open and marked modified).
TEST_F(UnsavedEditsTest, CloseEndsAsChosenAfterAFailedSaveAndASaveAs) {
  Replace(window_.TitleEdit(), QStringLiteral("Kept elsewhere"));
  const Bytes original = test::ReadWholeFile(test::Local(first_));
  // As in the test above: no file may grow past a few bytes until Save As.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit small = before;
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const QString rescue = dir_.filePath("rescue.pdf");
  window_.saveNames << rescue;
  ModalScript script;
  script.Message(QMessageBox::Save);
  script.Then([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    ::setrlimit(RLIMIT_FSIZE, &before);
    for (QAbstractButton* b : box->buttons())
      if (b->text() == QStringLiteral("Save &As ...")) b->click();
  });
  script.Message(QMessageBox::Ok);
  window_.close();
  ::setrlimit(RLIMIT_FSIZE, &before);
  ExpectNoStrayDialogs(script);
  EXPECT_FALSE(window_.isVisible());
  EXPECT_EQ(test::ReadWholeFile(test::Local(first_)), original);
  EXPECT_EQ(SavedTitle(rescue), QStringLiteral("Kept elsewhere"));
}

// After an open that fails (not a PDF, a cancelled prompt), the window and Save still
// refer to the file that opened last.
TEST_F(UnsavedEditsTest, FailedOpenKeepsTheFileShown) {
  const QString letter = Write("letter.pdf", "Dear reader,\nthis is plain text.\n");
  {
    ModalScript script;
    script.Message(QMessageBox::Ok);
    EXPECT_FALSE(window_.OpenFile(letter));
    ExpectNoStrayDialogs(script);
  }
  EXPECT_EQ(window_.CurrentFileName(), first_);
  EXPECT_EQ(window_.FileNameEdit()->toolTip(), QDir::toNativeSeparators(first_));
  EXPECT_EQ(window_.TitleEdit()->text(), QStringLiteral("First"));
  EXPECT_EQ(window_.windowTitle(), QStringLiteral("first.pdf[*] \u2014 Pagelume"));

  Replace(window_.TitleEdit(), QStringLiteral("Still first"));
  {
    ModalScript script;
    script.Message(QMessageBox::Ok);
    QTest::mouseClick(window_.SaveButton(), Qt::LeftButton);
    ExpectNoStrayDialogs(script);
  }
  EXPECT_EQ(SavedTitle(first_), QStringLiteral("Still first"));
  EXPECT_EQ(test::ReadWholeFile(test::Local(letter)), Bytes("Dear reader,\nthis is plain text.\n"));
}

}  // namespace
}  // namespace pagelume::app
