// The window holds the document it opened, so that no edit, copy or outside change is
// lost: another program's changes are never undone without asking, a moved or deleted
// file's edits can still be saved elsewhere, two windows on one file do not overwrite
// each other, and where the owner allows no changes the owner's password is asked for
// before anything is written. Run as root, the data-loss cases run again as nobody.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "app/frm_Password.h"
#include "engine/facade/MarlockPDFLibraryFacadeNumbers.h"
#include "engine/facade/MarlockPDFLibraryKavrel.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/WindowFixtures.h"

namespace pagelume::app {
namespace {

namespace fs = std::filesystem;
using test::ModalScript;

// The information field `key` as the engine reads it back from the file.
QString Field(const QString& path, int32_t key, const QString& password = QString()) {
  TMarlockPDFLibrary1711 engine;
  if (engine.LoadDocument(path.toStdU16String(), password.toStdU16String()) != 1) return QStringLiteral("<unreadable>");
  return QString::fromStdU16String(engine.ReadInfoField(key));
}

// Presses the button of that text in a message box.
test::ModalScript::Handler Press(const QString& text, QString* question = nullptr) {
  return [text, question](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr) << w->metaObject()->className();
    if (question) *question = box->text();
    for (QAbstractButton* b : box->buttons()) {
      if (b->text() == text) {
        b->click();
        return;
      }
    }
    ADD_FAILURE() << "no button " << text.toStdString() << " in: " << box->text().toStdString();
  };
}

class WindowHeldDocument : public test::WindowTest {
 protected:
  WindowHeldDocument() : WindowTest(true) {}

  // Waits for the quiet notice to say what became of the file (or to go away).
  bool NoticeShows(const QString& words) {
    return QTest::qWaitFor([&] {
      return words.isEmpty() ? window_.FileNotice()->isHidden()
                             : !window_.FileNotice()->isHidden() && window_.FileNoticeText()->text().contains(words);
    });
  }
};

// Another program changes the file while the window has it open (Author changed, a
// Subject added); the user types a keyword and saves. The save used to say "Successfully
// saved." and bring the old Author back over theirs.
TEST_F(WindowHeldDocument, OutsideChangesAreNeverOverwrittenWithoutAsking) {
  const Bytes mine = test::InfoPdf("/Title (Report) /Author (Ann)");
  const Bytes theirs = test::InfoPdf("/Title (Report) /Author (Bob) /Subject (Added by them)");
  const struct {
    const char* choice;
    // What the file holds afterwards: their Author and Subject, or the window's Keywords.
    bool theirsKept;
    bool mineWritten;
  } cases[] = {
      {"Cancel", true, false},
      {"&Reload", true, false},
      {"&Overwrite", false, true},
      {"Save &As ...", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice);
    const QString file = Write("a.pdf", mine);
    const QString copy = dir_.filePath("a-mine.pdf");
    QFile::remove(copy);
    ASSERT_TRUE(window_.OpenFile(file));
    EXPECT_TRUE(NoticeShows(QString()));
    Replace(window_.KeywordsEdit(), QStringLiteral("mine"));
    test::WriteWholeFile(test::Local(file), theirs);
    // Said quietly as soon as it happens, with a way to see their version.
    EXPECT_TRUE(NoticeShows(QStringLiteral("was changed by another program")));
    EXPECT_TRUE(window_.ReloadButton()->isVisible());

    QString question;
    const std::string choice = c.choice;
    {
      ModalScript script;
      script.Then(Press(QString::fromUtf8(c.choice), &question));
      if (choice == "&Overwrite" || choice == "Save &As ...") script.Message(QMessageBox::Ok);
      if (choice == "Save &As ...") window_.saveNames << copy;
      QTest::mouseClick(window_.SaveButton(), Qt::LeftButton);
      ExpectNoStrayDialogs(script);
    }
    EXPECT_EQ(question, QStringLiteral("\"a.pdf\" was changed by another program after it was opened."));

    EXPECT_EQ(Field(file, kInfoAuthor), c.theirsKept ? QStringLiteral("Bob") : QStringLiteral("Ann"));
    EXPECT_EQ(Field(file, kInfoSubject), c.theirsKept ? QStringLiteral("Added by them") : QString());
    EXPECT_EQ(Field(file, kInfoKeywords), c.mineWritten ? QStringLiteral("mine") : QString());
    if (choice == "Cancel") {
      EXPECT_EQ(window_.KeywordsEdit()->text(), QStringLiteral("mine"));
      EXPECT_TRUE(window_.isWindowModified());
    } else if (choice == "&Reload") {
      // Their version is shown; the keyword was dropped as the user chose.
      EXPECT_EQ(window_.AuthorEdit()->text(), QStringLiteral("Bob"));
      EXPECT_EQ(window_.KeywordsEdit()->text(), QString());
      EXPECT_FALSE(window_.isWindowModified());
    } else if (choice == "Save &As ...") {
      EXPECT_EQ(Field(copy, kInfoKeywords), QStringLiteral("mine"));
      EXPECT_EQ(Field(copy, kInfoAuthor), QStringLiteral("Ann"));
      EXPECT_EQ(window_.CurrentFileName(), copy);
    }
    if (choice != "Cancel") {
      EXPECT_TRUE(NoticeShows(QString()));
    }
    // Whatever is left unsaved goes without a question.
    ModalScript discard;
    if (window_.IsModified()) discard.Message(QMessageBox::Discard);
    ASSERT_TRUE(window_.OpenFile(Write("other.pdf", mine)));
  }
}

// Two windows on one file: the second save no longer silently wins over the first.
TEST_F(WindowHeldDocument, TwoWindowsOnOneFileDoNotOverwriteEachOther) {
  const QString file = Write("shared.pdf", test::InfoPdf("/Title (Shared)"));
  test::TestWindow other;
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  ASSERT_TRUE(window_.OpenFile(file));
  ASSERT_TRUE(other.OpenFile(file));
  Replace(other.AuthorEdit(), QStringLiteral("From the other window"));
  {
    ModalScript script;
    script.Message(QMessageBox::Ok);
    QTest::mouseClick(other.SaveButton(), Qt::LeftButton);
    ExpectNoStrayDialogs(script);
  }
  Replace(window_.SubjectEdit(), QStringLiteral("From this window"));
  QString question;
  ModalScript script;
  script.Then(Press(QStringLiteral("Cancel"), &question));
  QTest::mouseClick(window_.SaveButton(), Qt::LeftButton);
  ExpectNoStrayDialogs(script);
  EXPECT_TRUE(question.contains(QStringLiteral("was changed by another program"))) << question.toStdString();
  EXPECT_EQ(Field(file, kInfoAuthor), QStringLiteral("From the other window"));
  other.hide();
}

// The file is moved or deleted while open: Save says so and offers Save As, which writes
// the held document (it used to fail with "could not be read again", Save As as well).
TEST_F(WindowHeldDocument, EditsOfAMovedOrDeletedFileAreSavedElsewhere) {
  for (const bool deleted : {true, false}) {
    SCOPED_TRACE(deleted ? "deleted" : "moved");
    const QString file = Write("c.pdf", test::InfoPdf("/Title (Before) /Author (Kept)"));
    const QString rescue = dir_.filePath(deleted ? "rescued.pdf" : "rescued-after-move.pdf");
    ASSERT_TRUE(window_.OpenFile(file));
    Replace(window_.TitleEdit(), QStringLiteral("Edited"));
    if (deleted)
      ASSERT_TRUE(QFile::remove(file));
    else
      ASSERT_TRUE(QFile::rename(file, dir_.filePath("moved-away.pdf")));
    EXPECT_TRUE(NoticeShows(QStringLiteral("moved, renamed or deleted")));
    EXPECT_FALSE(window_.ReloadButton()->isVisible());

    // Cancel keeps everything; Save As writes the edits.
    QString question;
    {
      ModalScript script;
      script.Then(Press(QStringLiteral("Cancel"), &question));
      QTest::mouseClick(window_.SaveButton(), Qt::LeftButton);
      ExpectNoStrayDialogs(script);
    }
    EXPECT_EQ(question, QStringLiteral("\"c.pdf\" is no longer where it was opened: it was moved, renamed or deleted."));
    EXPECT_TRUE(window_.isWindowModified());
    window_.saveNames << rescue;
    ModalScript script;
    script.Then(Press(QStringLiteral("Save &As ..."))).Message(QMessageBox::Ok);
    QTest::mouseClick(window_.SaveButton(), Qt::LeftButton);
    ExpectNoStrayDialogs(script);
    EXPECT_EQ(Field(rescue, kInfoTitle), QStringLiteral("Edited"));
    EXPECT_EQ(Field(rescue, kInfoAuthor), QStringLiteral("Kept"));
    EXPECT_EQ(window_.CurrentFileName(), rescue);
    EXPECT_FALSE(window_.isWindowModified());
    EXPECT_FALSE(QFileInfo::exists(file));
  }
}

// Saving with nothing changed wrote a new date and packet (and appended an update to a
// signed file); now Save waits for a change, and Save As of an unchanged file is a copy.
TEST_F(WindowHeldDocument, NothingChangedNothingWritten) {
  const QString file = Write("same.pdf", test::InfoPdf("/Title (Same)"));
  const Bytes original = test::ReadWholeFile(test::Local(file));
  ASSERT_TRUE(window_.OpenFile(file));
  EXPECT_FALSE(window_.SaveButton()->isEnabled());
  // A change undone is no change.
  Replace(window_.TitleEdit(), QStringLiteral("Other"));
  EXPECT_TRUE(window_.SaveButton()->isEnabled());
  Replace(window_.TitleEdit(), QStringLiteral("Same"));
  EXPECT_FALSE(window_.SaveButton()->isEnabled());
  {
    ModalScript script;
    test::PressShortcut(&window_, Qt::Key_S, Qt::ControlModifier);
    QApplication::processEvents();
    ExpectNoStrayDialogs(script);
  }
  EXPECT_EQ(test::ReadWholeFile(test::Local(file)), original);
  const QString copy = dir_.filePath("same-copy.pdf");
  window_.saveNames << copy;
  ModalScript script;
  script.Message(QMessageBox::Ok);
  QTest::mouseClick(window_.SaveAsButton(), Qt::LeftButton);
  ExpectNoStrayDialogs(script);
  EXPECT_EQ(test::ReadWholeFile(test::Local(copy)), original);
}

// A file whose owner allows no changes, opened with the (empty) user password: the window
// shows what is not allowed, and Save asks for the owner password before writing.
TEST_F(WindowHeldDocument, TheOwnersPasswordComesBeforeWritingWhereChangesAreNotAllowed) {
  if (!test::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const QString plain = Write("locked-plain.pdf", test::InfoPdf("/Title (Locked)"));
  const QString file = test::QpdfEncrypt(plain, dir_.filePath("locked.pdf"), "", "owner", "256 --modify=none");
  ASSERT_FALSE(file.isEmpty());
  const Bytes original = test::ReadWholeFile(test::Local(file));
  ASSERT_TRUE(window_.OpenFile(file));
  EXPECT_TRUE(window_.PermissionsLabel()->text().startsWith(QStringLiteral("Not allowed: ")))
      << window_.PermissionsLabel()->text().toStdString();
  EXPECT_TRUE(window_.PermissionsLabel()->text().contains(QStringLiteral("Modify")));
  EXPECT_TRUE(window_.PermissionsLabel()->toolTip().contains(QStringLiteral("Modify: not allowed")));
  Replace(window_.TitleEdit(), QStringLiteral("Changed by the owner"));

  QStringList labels;
  QList<bool> wrong;
  auto prompt = [&](const QString& password) {
    return [&, password](QWidget* w) {
      auto* p = qobject_cast<TfrmPassword*>(w);
      ASSERT_NE(p, nullptr) << w->metaObject()->className();
      labels << p->WrongPasswordLabel()->text();
      wrong << p->WrongPasswordLabel()->text().contains(QStringLiteral("not the owner password"));
      if (password.isEmpty()) {
        QTest::mouseClick(p->CancelButton(), Qt::LeftButton);
        return;
      }
      QTest::keyClicks(p->PasswordEdit(), password);
      QTest::mouseClick(p->OkButton(), Qt::LeftButton);
    };
  };
  {
    // A wrong password, then Cancel: nothing is written, the edit stays.
    QString said;
    ModalScript script;
    script.Message(QMessageBox::Ok, &said).Then(prompt(QStringLiteral("guess"))).Then(prompt(QString()));
    QTest::mouseClick(window_.SaveButton(), Qt::LeftButton);
    ExpectNoStrayDialogs(script);
    EXPECT_TRUE(said.contains(QStringLiteral("does not allow changing it"))) << said.toStdString();
    EXPECT_EQ(wrong, QList<bool>({false, true}));
    EXPECT_EQ(test::ReadWholeFile(test::Local(file)), original);
    EXPECT_TRUE(window_.isWindowModified());
  }
  {
    ModalScript script;
    QString saved;
    script.Message(QMessageBox::Ok).Then(prompt(QStringLiteral("owner"))).Message(QMessageBox::Ok, &saved);
    QTest::mouseClick(window_.SaveButton(), Qt::LeftButton);
    ExpectNoStrayDialogs(script);
    EXPECT_EQ(saved, QStringLiteral("Successfully saved."));
  }
  // Saved, still encrypted, still restricted for whoever opens it with the user password.
  EXPECT_EQ(Field(file, kInfoTitle), QStringLiteral("Changed by the owner"));
  TMarlockPDFLibrary1711 reader;
  ASSERT_EQ(reader.LoadDocument(file.toStdU16String(), u""), 1);
  EXPECT_FALSE(reader.DocumentModifyAllowed());
  // The window reopened it with the owner's password: no more asking.
  EXPECT_TRUE(window_.PermissionsLabel()->text().endsWith(QStringLiteral("(opened by its owner)")))
      << window_.PermissionsLabel()->text().toStdString();
  EXPECT_FALSE(window_.isWindowModified());
}

// As nobody, in a folder of nobody's own, the data-loss cases above hold as well.
TEST(WindowHeldDocumentAsUser, DataLossCasesHoldForAnOrdinaryUser) {
  if (std::getenv("PAGELUME_HELD_AS_USER") != nullptr) GTEST_SKIP() << "already running as the user";
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the cases as another user";
  std::string drop;
  if (test::HaveTool("setpriv")) drop = "setpriv --reuid=nobody --regid=nogroup --clear-groups --";
  else if (test::HaveTool("runuser")) drop = "runuser -u nobody --";
  if (drop.empty()) GTEST_SKIP() << "no way to drop privileges: neither setpriv nor runuser is installed";
  const passwd* pw = ::getpwnam("nobody");
  ASSERT_NE(pw, nullptr);
  char base[] = "/tmp/held-user-XXXXXX";
  ASSERT_NE(::mkdtemp(base), nullptr);
  ASSERT_EQ(::chown(base, pw->pw_uid, pw->pw_gid), 0);
  const std::string program = std::string(base) + "/WindowHeldDocument_test";
  fs::copy_file("/proc/self/exe", program);
  ::chmod(program.c_str(), 0755);
  const auto run = test::RunCommand(
      std::string("env PAGELUME_HELD_AS_USER=1 QT_QPA_PLATFORM=offscreen HOME=") + base + " TMPDIR=" + base + " " +
      drop + " " + test::ShellQuote(program) +
      " --gtest_filter='WindowHeldDocument.Outside*:WindowHeldDocument.TwoWindows*:WindowHeldDocument.EditsOf*'");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ] 3 tests"), std::string::npos) << run.output;
  std::error_code ec;
  fs::remove_all(base, ec);
}

}  // namespace
}  // namespace pagelume::app
