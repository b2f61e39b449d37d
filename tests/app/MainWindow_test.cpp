// The main window: its controls, keyboard and help menu, the quit question, and the
// open flow with the property display, driven through the real widgets.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QWindow>

#include "app/frm_About.h"
#include "app/frm_Main.h"
#include "app/frm_Password.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/WindowFixtures.h"

namespace pagelume::app {
namespace {

using test::DropFiles;
using test::ModalScript;
using test::TestApp;
using test::TestWindow;

// The fixture comes wholly from test::WindowTest; window_ and dir_ below are reached through it.
class MainWindowTest : public test::WindowTest {};

TEST_F(MainWindowTest, ControlsCaptionsAndTabOrder) {
  EXPECT_EQ(window_.windowTitle(), QStringLiteral("Pagelume"));
  // Resizable, at least the designed size where the screen has room for it.
  EXPECT_GE(window_.width(), 569);
  EXPECT_GE(window_.height(), 523);
  // Different minimum and maximum sizes mean the user can resize the window.
  EXPECT_NE(window_.minimumSize(), window_.maximumSize());
  EXPECT_TRUE(window_.FileNameEdit()->isReadOnly());
  EXPECT_TRUE(window_.VersionEdit()->isReadOnly());
  EXPECT_EQ(window_.FileNameEdit()->text(), QStringLiteral("n/a"));
  for (QLabel* l : {window_.CreateDateLabel(), window_.ModifyDateLabel(), window_.FileSizeLabel(),
                    window_.PagesLabel(), window_.PaperSizeLabel(), window_.EncryptionLabel(),
                    window_.PermissionsLabel()})
    EXPECT_EQ(l->text(), QStringLiteral("n/a"));
  // No file, no settings: the lists show nothing rather than a layout no file has.
  EXPECT_EQ(window_.PageLayoutList()->currentText(), QString());
  EXPECT_EQ(window_.PageModeList()->currentText(), QString());
  EXPECT_FALSE(window_.SaveButton()->isEnabled());

  const QStringList boxes = {"Hide Toolbar", "Hide Menubar", "Hide window user interface",
                             "Display document title", "Resize window to first page size", "Center window"};
  // Boxes are checked by index, so ViewerBox(0) to ViewerBox(5) follow the caption order.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(window_.ViewerBox(i)->text(), boxes[i]);
  QStringList layouts, modes;
  // Every item is collected, so an extra or missing entry also fails the comparison.
  for (int i = 0; i < window_.PageLayoutList()->count(); ++i) layouts << window_.PageLayoutList()->itemText(i);
  for (int i = 0; i < window_.PageModeList()->count(); ++i) modes << window_.PageModeList()->itemText(i);
  EXPECT_EQ(layouts, QStringList({"Single page", "One column", "Two columns, odd on left",
                                  "Two columns, odd on right", "Two pages, odd on left", "Two pages, odd on right",
                                  "No preference"}));
  EXPECT_EQ(modes, QStringList({"Normal", "Outlines", "Thumbnails", "Full screen", "Layers", "Attachments"}));

  const struct {
    QPushButton* button;
    const char* text;
    const char* hint;
  } buttons[] = {{window_.OpenButton(), "&Open File ...", "Open a pdf file"},
                 {window_.SaveButton(), "&Save", "Save"},
                 {window_.SaveAsButton(), "Save &As ...", "Save As ..."},
                 {window_.ExitButton(), "E&xit", "Exit"}};
  for (const auto& b : buttons) {
    // Captions keep their '&' mnemonic markers while tooltips have none; both are compared as raw
    // text.
    EXPECT_EQ(b.button->text(), QString::fromLatin1(b.text));
    EXPECT_EQ(b.button->toolTip(), QString::fromLatin1(b.hint));
  }

  // The edits top to bottom, then the options, the lists, the buttons and the help menu
  // (with a file open and edited: without one there is nothing to edit or save).
  window_.OpenFile(Write("tabs.pdf", test::InfoPdf("/Title (Tabs)")));
  // Ready for typing the title.
  EXPECT_EQ(QApplication::focusWidget(), window_.TitleEdit());
  // Typing marks the document as edited, so Save is enabled and joins the tab chain.
  QTest::keyClicks(window_.TitleEdit(), QStringLiteral("New "));
  // The list starts and ends with the file-name edit, so the last Tab shows that the chain wraps.
  QList<QWidget*> expected = {window_.FileNameEdit(), window_.TitleEdit(),    window_.SubjectEdit(),
                              window_.AuthorEdit(),   window_.KeywordsEdit(), window_.CreatorEdit(),
                              window_.ProducerEdit(), window_.VersionEdit()};
  for (int i = 0; i < 6; ++i) expected << window_.ViewerBox(i);
  expected << window_.PageLayoutList() << window_.PageModeList() << window_.OpenButton() << window_.SaveButton()
           << window_.SaveAsButton() << window_.ExitButton() << window_.HelpLabel() << window_.FileNameEdit();
  // Index 0 is the starting point set here, so the loop checks stops from index 1.
  window_.FileNameEdit()->setFocus();
  for (int i = 1; i < expected.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), expected[i])
        << "tab stop " << i << ": " << QApplication::focusWidget()->metaObject()->className() << " "
        << QApplication::focusWidget()->objectName().toStdString();
  }
  // The edits are stacked in that order.
  for (int i = 1; i < 8; ++i)
    EXPECT_GT(expected[i]->mapTo(&window_, QPoint()).y(), expected[i - 1]->mapTo(&window_, QPoint()).y());
}

TEST_F(MainWindowTest, EnterMovesToTheNextControlExceptOnButtons) {
  // A file is opened first so that the edits are enabled and can take focus.
  window_.OpenFile(Write("enter.pdf", test::InfoPdf("/Title (Enter)")));
  const struct {
    QWidget* from;
    QWidget* to;
  } cases[] = {
      {window_.TitleEdit(), window_.SubjectEdit()},
      {window_.ProducerEdit(), window_.VersionEdit()},
      {window_.FileNameEdit(), window_.TitleEdit()},
      {window_.PageModeList(), window_.OpenButton()},
  };
  // Each case sets its own focus, so one failed case does not shift the others. The cases include
  // the read-only file-name edit and the last list, which hands the focus on to the first button.
  for (const auto& c : cases) {
    c.from->setFocus();
    QTest::keyClick(c.from, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), c.to) << c.from->metaObject()->className();
  }
  window_.KeywordsEdit()->setFocus();
  QTest::keyClick(window_.KeywordsEdit(), Qt::Key_Enter);  // the keypad's Enter too
  EXPECT_EQ(QApplication::focusWidget(), window_.CreatorEdit());

  // On a button Enter presses it (the open dialog is asked for) and the focus stays.
  window_.OpenButton()->setFocus();
  QTest::keyClick(window_.OpenButton(), Qt::Key_Return);
  // openAsked counts requests for the open dialog; one press means exactly one request.
  EXPECT_EQ(window_.openAsked, 1);
  EXPECT_EQ(QApplication::focusWidget(), window_.OpenButton());
}

TEST_F(MainWindowTest, HelpMenuOpensBelowTheClickedControl) {
  // The label and the icon each open the same menu.
  for (QLabel* control : {window_.HelpLabel(), window_.HelpIcon()}) {
    QTest::mouseClick(control, Qt::LeftButton);
    QMenu* menu = window_.HelpMenu();
    ASSERT_TRUE(menu->isVisible());
    // The menu's top-left corner is two pixels below the bottom edge of the clicked control, in
    // global coordinates: a control 20 pixels high puts it at local (0, 22).
    EXPECT_EQ(menu->pos(), control->mapToGlobal(QPoint(0, control->height() + 2)));
    // The menu is hidden before the next control, so the visibility check proves that it opened
    // again.
    menu->hide();
  }
  const QList<QAction*> actions = window_.HelpMenu()->actions();
  // ASSERT protects the indexing below.
  ASSERT_EQ(actions.size(), 3);
  // The help is built into the program: "Help", not "Online Help".
  EXPECT_EQ(actions[0]->text(), QStringLiteral("Help"));
  EXPECT_EQ(actions[0]->shortcut(), QKeySequence(Qt::Key_F1));
  EXPECT_TRUE(actions[1]->isSeparator());
  EXPECT_EQ(actions[2]->text(), QStringLiteral("About"));

  // Online Help (and F1) shows the help built into the program, found in any build.
  ModalScript script;
  actions[0]->trigger();
  EXPECT_TRUE(script.Unexpected().isEmpty()) << script.Unexpected().join("; ").toStdString();
  // ASSERT keeps the checks below from using a null window.
  ASSERT_NE(window_.HelpWindow(), nullptr);
  EXPECT_TRUE(window_.HelpWindow()->isVisible());
  auto* text = window_.HelpWindow()->findChild<QTextBrowser*>();
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("Pagelume Help"))) << text->toPlainText().toStdString();
  window_.HelpWindow()->hide();
  // The window must be active again for the F1 shortcut to reach it.
  window_.activateWindow();
  test::PressShortcut(&window_, Qt::Key_F1, Qt::NoModifier);
  EXPECT_TRUE(window_.HelpWindow()->isVisible());
  window_.HelpWindow()->hide();

  // About shows the about box modally.
  bool sawAbout = false;
  // Then() queues a handler for the next modal dialog; clicking OK ends that dialog's loop, so
  // trigger() can return.
  script.Then([&](QWidget* w) {
    auto* about = qobject_cast<TfrmAbout*>(w);
    sawAbout = about != nullptr;
    if (about) QTest::mouseClick(about->OkButton(), Qt::LeftButton);
  });
  actions[2]->trigger();
  // Checked without waiting, because the about box was shown and closed inside trigger().
  EXPECT_TRUE(sawAbout);

  // From the keyboard alone: Tab reaches the menu's label, Space opens the menu, Down and
  // Enter choose About.
  sawAbout = false;
  script.Then([&](QWidget* w) {
    auto* about = qobject_cast<TfrmAbout*>(w);
    sawAbout = about != nullptr;
    // This time the box is closed from the keyboard.
    if (about) QTest::keyClick(about, Qt::Key_Return);
  });
  window_.activateWindow();
  // ASSERT, because keys sent to a window that is not active would be lost.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  window_.ExitButton()->setFocus();
  // The help label is the stop right after Exit in the tab chain.
  QTest::keyClick(window_.ExitButton(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), window_.HelpLabel());
  QTest::keyClick(window_.HelpLabel(), Qt::Key_Space);
  QMenu* menu = window_.HelpMenu();
  // The menu may appear only after the key event has been processed, so it is polled instead of
  // checked at once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
  QTest::keyClick(menu, Qt::Key_Down);
  QTest::keyClick(menu, Qt::Key_Return);
  // The about box comes from the menu's event handling, so the flag is waited for.
  EXPECT_TRUE(QTest::qWaitFor([&] { return sawAbout; }));
  ExpectNoStrayDialogs(script);
}

TEST_F(MainWindowTest, QuitQuestion) {
  QString text, caption;
  ModalScript script;
  script.Then([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    // A failing ASSERT here returns only from the lambda, not from the test, and the test then
    // goes on to the text checks.
    ASSERT_NE(box, nullptr);
    text = box->text();
    caption = box->windowTitle();
    QTest::keyClick(box, Qt::Key_Return);  // No is the default
  });
  QTest::mouseClick(window_.ExitButton(), Qt::LeftButton);
  EXPECT_EQ(text, QStringLiteral("Are you sure you want to quit?"));
  EXPECT_EQ(caption, QStringLiteral("Pagelume"));
  // Answering No keeps the window open.
  EXPECT_TRUE(window_.isVisible());

  // Queues a Yes answer for the next message box, so the question asked on close() is answered and
  // the window closes.
  script.Message(QMessageBox::Yes);
  window_.close();
  EXPECT_FALSE(window_.isVisible());
  EXPECT_TRUE(script.Unexpected().isEmpty());
}

TEST_F(MainWindowTest, UnencryptedFileOpensWithoutPrompt) {
  // The creation date has a "D:" prefix and a +01'00' offset, while the modification date has
  // neither prefix nor offset but ends in Z. Both are shown as the wall time written, with no
  // offset applied: 14:30:00 stays 14:30:00.
  const QString file = Write("plain.pdf", test::InfoPdf("/Title (Annual Report) /Subject (Results) /Author (Jane Doe) "
                                                        "/Keywords (finance, 2023) /Creator (Writer) /Producer (Press) "
                                                        "/CreationDate (D:20230115143000+01'00') "
                                                        "/ModDate (20240302091500Z)"));
  ModalScript script;
  window_.OpenFile(file);
  EXPECT_TRUE(script.Unexpected().isEmpty()) << script.Unexpected().join("; ").toStdString();
  // The path is shown with native separators, both as text and as tooltip.
  EXPECT_EQ(window_.FileNameEdit()->text(), QDir::toNativeSeparators(file));
  EXPECT_EQ(window_.FileNameEdit()->toolTip(), QDir::toNativeSeparators(file));
  // "[*]" is Qt's placeholder for the modified marker; the window is not modified, so no marker is
  // shown.
  EXPECT_EQ(window_.windowTitle(), QStringLiteral("plain.pdf[*] \u2014 Pagelume"));
  EXPECT_FALSE(window_.isWindowModified());
  // Nothing to save until something is changed.
  EXPECT_FALSE(window_.SaveButton()->isEnabled());
  EXPECT_TRUE(window_.SaveAsButton()->isEnabled());
  EXPECT_TRUE(window_.TitleEdit()->isEnabled());
  EXPECT_EQ(window_.TitleEdit()->text(), QStringLiteral("Annual Report"));
  EXPECT_EQ(window_.SubjectEdit()->text(), QStringLiteral("Results"));
  EXPECT_EQ(window_.AuthorEdit()->text(), QStringLiteral("Jane Doe"));
  EXPECT_EQ(window_.KeywordsEdit()->text(), QStringLiteral("finance, 2023"));
  EXPECT_EQ(window_.CreatorEdit()->text(), QStringLiteral("Writer"));
  EXPECT_EQ(window_.ProducerEdit()->text(), QStringLiteral("Press"));
  EXPECT_EQ(window_.VersionEdit()->text(), QStringLiteral("1.4"));
  EXPECT_EQ(window_.CreateDateLabel()->text(), QStringLiteral("2023/01/15 14:30:00"));
  // Stored without "D:": no digits lost.
  EXPECT_EQ(window_.ModifyDateLabel()->text(), QStringLiteral("2024/03/02 09:15:00"));
  EXPECT_EQ(window_.PagesLabel()->text(), QStringLiteral("1 page"));
  // 612 x 792 points is Letter size; a count of one is written as "page", not "pages".
  EXPECT_EQ(window_.PaperSizeLabel()->text(), QStringLiteral("612.00 x 792.00 pt (Letter)"));
  EXPECT_EQ(window_.EncryptionLabel()->text(), QStringLiteral("Not encrypted"));
  EXPECT_EQ(window_.PermissionsLabel()->text(), QStringLiteral("All allowed"));
  // The expected text is built from the file's real size on disk.
  EXPECT_EQ(window_.FileSizeLabel()->text(), test::ExpectedSizeText(file));
  // No password is kept for an unencrypted file.
  EXPECT_TRUE(window_.CurrentPassword().isEmpty());
  // One typed character marks the document as edited and enables Save.
  QTest::keyClicks(window_.TitleEdit(), QStringLiteral("!"));
  EXPECT_TRUE(window_.SaveButton()->isEnabled());
}

TEST_F(MainWindowTest, Aes256FileOpensThroughThePromptWithTheOwnerPassword) {
  // qpdf is run from the test to create the encrypted file, so without it the test cannot run.
  if (!test::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const QString plain = Write("secret-plain.pdf", test::InfoPdf("/Title (Locked Title)"));
  // User password "u", owner password "o", 256-bit key.
  const QString file = test::QpdfEncrypt(plain, dir_.filePath("secret.pdf"), "u", "o", "256");
  // An empty path means that encryption failed.
  ASSERT_FALSE(file.isEmpty());

  QString shownName;
  QList<bool> saidWrong;
  ModalScript script;
  auto answer = [&](const QString& password) {
    // The password is captured by value, because the returned handler runs after `answer` has
    // returned.
    return [&, password](QWidget* w) {
      auto* prompt = qobject_cast<TfrmPassword*>(w);
      ASSERT_NE(prompt, nullptr) << w->metaObject()->className();
      shownName = prompt->FileEdit()->text();
      // Records, for each time the prompt appears, whether the wrong-password line is visible.
      saidWrong << prompt->WrongPasswordLabel()->isVisible();
      QTest::keyClicks(prompt->PasswordEdit(), password);
      QTest::mouseClick(prompt->OkButton(), Qt::LeftButton);
    };
  };
  // A wrong password brings the prompt back, saying that it was wrong.
  script.Then(answer("wrong")).Then(answer("o"));
  window_.OpenFile(file);
  // Both handlers were used, and with no unexpected dialogs, the prompt appeared exactly twice.
  EXPECT_EQ(script.Pending(), 0);
  EXPECT_TRUE(script.Unexpected().isEmpty()) << script.Unexpected().join("; ").toStdString();
  EXPECT_EQ(shownName, QDir::toNativeSeparators(file));
  EXPECT_EQ(window_.EncryptionLabel()->text(), QStringLiteral("256-bit AES (Acrobat X)"));
  // The first prompt shows no warning; the second shows it.
  EXPECT_EQ(saidWrong, QList<bool>({false, true}));
  EXPECT_EQ(window_.TitleEdit()->text(), QStringLiteral("Locked Title"));
  EXPECT_EQ(window_.PaperSizeLabel()->text(), QStringLiteral("612.00 x 792.00 pt (Letter)"));
  // The window keeps the owner password that opened the file.
  EXPECT_EQ(window_.CurrentPassword(), QStringLiteral("o"));
}

TEST_F(MainWindowTest, CancelInThePromptEndsTheOpenFlowSilently) {
  if (!test::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const QString first = Write("first.pdf", test::InfoPdf("/Title (First)"));
  const QString plain = Write("locked-plain.pdf", test::InfoPdf("/Title (Locked)"));
  const QString locked = test::QpdfEncrypt(plain, dir_.filePath("locked.pdf"), "u", "o", "256");
  ASSERT_FALSE(locked.isEmpty());
  // The first file is opened so that there is a prior state for the cancelled open to leave
  // untouched.
  window_.OpenFile(first);

  ModalScript script;
  script.Then([](QWidget* w) {
    auto* prompt = qobject_cast<TfrmPassword*>(w);
    ASSERT_NE(prompt, nullptr);
    QTest::mouseClick(prompt->CancelButton(), Qt::LeftButton);
  });
  window_.OpenFile(locked);
  EXPECT_EQ(script.Seen(), 1);  // the prompt and no message after it
  EXPECT_TRUE(script.Unexpected().isEmpty()) << script.Unexpected().join("; ").toStdString();
  // The window still shows the first file, and a save would write it.
  EXPECT_EQ(window_.TitleEdit()->text(), QStringLiteral("First"));
  EXPECT_EQ(window_.FileNameEdit()->text(), QDir::toNativeSeparators(first));
  // CurrentFileName() holds the path as given, unlike the edit's native-separator form.
  EXPECT_EQ(window_.CurrentFileName(), first);
}

TEST_F(MainWindowTest, FileSizes) {
  const struct {
    size_t size;
    const char* text;
  } cases[] = {{512, "512B"}, {1536, "1.50 KB"}};
  for (const auto& c : cases) {
    // The name includes the size, so each case opens a separate file.
    const QString file = Write(QStringLiteral("size-%1.pdf").arg(c.size), test::PdfOfSize(c.size));
    // Checking the exact size first makes any mismatch lie in the display, not in the generated
    // file.
    ASSERT_EQ(QFileInfo(file).size(), qint64(c.size));
    window_.OpenFile(file);
    EXPECT_EQ(window_.FileSizeLabel()->text(), QString::fromLatin1(c.text));
  }
}

TEST_F(MainWindowTest, MissingFileIsReportedByName) {
  const QString missing = dir_.filePath("nowhere.pdf");
  QString text;
  ModalScript script;
  // Queues an Ok answer for the next message box and copies that box's text into `text`.
  script.Message(QMessageBox::Ok, &text);
  window_.OpenFile(missing);
  EXPECT_EQ(script.Pending(), 0);
  EXPECT_TRUE(script.Unexpected().isEmpty()) << script.Unexpected().join("; ").toStdString();
  EXPECT_TRUE(text.contains(QDir::toNativeSeparators(missing))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("does not exist"))) << text.toStdString();
}

TEST_F(MainWindowTest, DroppingOpensTheFirstPdfAnywhereOnTheWindow) {
  const QString one = Write("one.pdf", test::InfoPdf("/Title (One)"));
  const QString two = Write("two.PDF", test::InfoPdf("/Title (Two)"));
  // The text file starts with a PDF header but is still passed over, so the file name decides, not
  // the content.
  const QString text = Write("notes.txt", "%PDF-1.4 not really");
  ModalScript script;
  // Files that are not PDF files, or are gone, are passed over.
  ASSERT_TRUE(DropFiles(window_.FileNameEdit(), {text, dir_.filePath("gone.pdf"), one, two}));
  // The file opens once the drop has ended.
  EXPECT_TRUE(QTest::qWaitFor([&] { return window_.CurrentFileName() == one; }));
  EXPECT_TRUE(script.Unexpected().isEmpty()) << script.Unexpected().join("; ").toStdString();
  EXPECT_EQ(window_.TitleEdit()->text(), QStringLiteral("One"));

  // On a text field the file opens; its address is not typed into the field.
  ASSERT_TRUE(DropFiles(window_.SubjectEdit(), {two}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return window_.CurrentFileName() == two; }));
  // The field stays empty: the drop opened the file instead of inserting text.
  EXPECT_EQ(window_.SubjectEdit()->text(), QString());
  // On the window's background and on a button too.
  ASSERT_TRUE(DropFiles(&window_, {one}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return window_.CurrentFileName() == one; }));
  ASSERT_TRUE(DropFiles(window_.ExitButton(), {two}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return window_.CurrentFileName() == two; }));

  // Nothing to open: the drag is refused.
  EXPECT_FALSE(DropFiles(window_.TitleEdit(), {text, dir_.filePath("gone.pdf")}));
  EXPECT_EQ(window_.CurrentFileName(), two);
  // Skipped and refused files raise no message box.
  EXPECT_EQ(script.Seen(), 0);
}

TEST_F(MainWindowTest, UnicodeFileNameAndTitle) {
  // "Größe 日本" as UTF-16BE with a byte-order mark.
  const QString file = Write(QStringLiteral("Bericht ü 日本.pdf"),
                             test::InfoPdf("/Title <FEFF0047007200F600DF0065002065E5672C>"));
  ModalScript script;
  window_.OpenFile(file);
  EXPECT_TRUE(script.Unexpected().isEmpty()) << script.Unexpected().join("; ").toStdString();
  EXPECT_EQ(window_.TitleEdit()->text(), QStringLiteral("Größe 日本"));
  // The tooltip keeps the non-ASCII path intact.
  EXPECT_EQ(window_.FileNameEdit()->toolTip(), QDir::toNativeSeparators(file));
  EXPECT_EQ(window_.PagesLabel()->text(), QStringLiteral("1 page"));

  // "[*]" in a name is the name's own, not the place of the modified marker.
  const QString marked = Write(QStringLiteral("über [*] draft.pdf"), test::InfoPdf("/Title (Draft)"));
  // OpenFile's result is checked, because the title checks below depend on this file having
  // opened.
  ASSERT_TRUE(window_.OpenFile(marked));
  ASSERT_NE(window_.windowHandle(), nullptr);
  // windowHandle()->title() is the title after Qt has handled "[*]", so the name's own "[*]" stays
  // literal and no marker is shown before an edit.
  EXPECT_EQ(window_.windowHandle()->title(), QStringLiteral("über [*] draft.pdf \u2014 Pagelume"));
  QTest::keyClicks(window_.TitleEdit(), QStringLiteral("!"));
  // After an edit, a "*" appears right after the file name, before the dash, while the name's own
  // "[*]" stays as it is.
  EXPECT_EQ(window_.windowHandle()->title(), QStringLiteral("über [*] draft.pdf* \u2014 Pagelume"));
}

}  // namespace
}  // namespace pagelume::app
