// Viewer settings shown after opening, Save and Save As, and files the quick path
// cannot read. Checked by reading the saved files back with the engine, pdfinfo and qpdf.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/frm_Password.h"
#include "engine/facade/MarlockPDFLibraryFacadeNumbers.h"
#include "engine/facade/MarlockPDFLibraryKavrel.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/WindowFixtures.h"

namespace pagelume::app {
namespace {

using test::Local;
using test::ModalScript;
using test::TestWindow;

// What the engine reads back from a saved file.
struct SavedFile {
  // Stays false when the inspection handle cannot be opened, so a test that asserts it stops
  // before comparing fields that were never read.
  bool loaded = false;
  QString title, subject, author, keywords, creator, producer, version;
  // One entry per viewer box, in the order of the options array in ReadBack, holding whatever
  // ReadViewerFlag returned.
  int flags[6] = {};
  // Minus one is the value left when ReadBack returns early; any value the engine reads replaces
  // it.
  int layout = -1, mode = -1;
};

// The password defaults to empty, which is how the plain files here are read; the encrypted test
// passes its owner password.
SavedFile ReadBack(const QString& path, const QString& password = QString()) {
  SavedFile out;
  TMarlockPDFLibrary1711 engine;
  // The info fields come from an inspection handle, which is closed again before the whole
  // document is loaded for the catalog settings.
  const int32_t handle = engine.OpenInspection(path.toStdU16String(), password.toStdU16String());
  // A zero handle means the engine could not open the file: everything keeps its default, loaded
  // included.
  if (handle == 0) return out;
  auto item = [&](int i) { return QString::fromStdU16String(engine.GetInspectionItem(handle, i)); };
  out.author = item(kItemAuthor);
  out.title = item(kItemTitle);
  out.subject = item(kItemSubject);
  out.keywords = item(kItemKeywords);
  out.creator = item(kItemCreator);
  out.producer = item(kItemProducer);
  out.version = item(kItemVersion);
  engine.CloseInspection(handle);
  // LoadDocument reports success as 1, and the flag, layout and mode reads below act on the
  // document it loaded.
  out.loaded = engine.LoadDocument(path.toStdU16String(), password.toStdU16String()) == 1;
  // In the order of the window's boxes.
  const int options[6] = {kViewerHideToolbar,     kViewerHideMenubar, kViewerHideWindowUI,
                          kViewerDisplayDocTitle, kViewerFitWindow,   kViewerCenterWindow};
  // Box i of the window maps to options[i]: for example, index 0 asks about HideToolbar and index
  // 5 about CenterWindow.
  for (int i = 0; i < 6; ++i) out.flags[i] = engine.ReadViewerFlag(options[i]);
  out.layout = engine.ReadPageLayout();
  out.mode = engine.ReadPageMode();
  return out;
}

// The file with every object written out uncompressed, for looking at the catalog.
std::string QdfText(const QString& path, const std::string& password = "") {
  // qdf mode with object streams off writes every object as plain text, so catalog entries such as
  // /PageMode can be found by a substring search; --decrypt and the optional password let
  // encrypted files be read the same way, and "-" sends the result to standard output.
  const test::CommandResult r =
      test::RunCommand("qpdf --qdf --object-streams=disable" +
                       (password.empty() ? std::string() : " --password=" + test::ShellQuote(password)) +
                       " --decrypt " + test::ShellQuote(Local(path)) + " -");
  // Only the output is returned: if qpdf fails, the searches in the tests simply find nothing and
  // fail there.
  return r.output;
}

// Each test gets its own window_ and dir_ from WindowTest, so files written in one test are not
// seen by another.
class SaveFlowTest : public test::WindowTest {
 protected:
  // Presses `button`; returns the text of the one message box that follows.
  QString PressAndReadMessage(QPushButton* button) {
    QString text;
    ModalScript script;
    script.Message(QMessageBox::Ok, &text);
    QTest::mouseClick(button, Qt::LeftButton);
    // Zero pending steps means the message box really appeared and was answered.
    EXPECT_EQ(script.Pending(), 0);
    // Any other dialog that showed up is listed here, so a stray prompt fails the test rather than
    // passing unnoticed.
    EXPECT_TRUE(script.Unexpected().isEmpty()) << script.Unexpected().join("; ").toStdString();
    return text;
  }
};

TEST_F(SaveFlowTest, OpeningShowsTheViewerSettings) {
  // The boxes are set by the three viewer preferences given; DisplayDocTitle is present but false,
  // so its box must stay clear.
  const QString file =
      Write("settings.pdf", test::InfoPdf("/Title (T)", "/PageLayout /TwoColumnRight /PageMode /UseThumbs "
                                                        "/ViewerPreferences << /HideMenubar true /CenterWindow true "
                                                        "/DisplayDocTitle false >>"));
  window_.OpenFile(file);
  // HideMenubar is index 1 and CenterWindow index 5 in the window's box order, hence the two true
  // entries.
  const bool expected[6] = {false, true, false, false, false, true};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(window_.ViewerBox(i)->isChecked(), expected[i]) << i;
  EXPECT_EQ(window_.PageLayoutList()->currentText(), QStringLiteral("Two columns, odd on right"));
  EXPECT_EQ(window_.PageModeList()->currentText(), QStringLiteral("Thumbnails"));

  // A file without them shows the defaults again.
  window_.OpenFile(Write("bare.pdf", test::InfoPdf("/Title (Bare)")));
  // Opening a second file must reset the boxes and lists, not carry over the first file's
  // settings.
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(window_.ViewerBox(i)->isChecked()) << i;
  EXPECT_EQ(window_.PageLayoutList()->currentText(), QStringLiteral("No preference"));
  EXPECT_EQ(window_.PageModeList()->currentText(), QStringLiteral("Normal"));
}

TEST_F(SaveFlowTest, SaveWritesTheEditedFieldsAndSettings) {
  // The file carries a JavaScript open action, so the save can be checked to leave the catalog's
  // own entries in place.
  const QString file = Write("edit.pdf", test::InfoPdf("/Title (Old) /Author (Someone) /Producer (Old press)",
                                                       "/OpenAction << /S /JavaScript /JS (app.alert\\(1\\)) >>"));
  window_.OpenFile(file);
  Replace(window_.TitleEdit(), QStringLiteral("New title"));
  Replace(window_.SubjectEdit(), QStringLiteral("New subject"));
  Replace(window_.AuthorEdit(), QStringLiteral("Jane Doe"));
  Replace(window_.KeywordsEdit(), QStringLiteral("alpha, beta"));
  Replace(window_.CreatorEdit(), QStringLiteral("Maker"));
  Replace(window_.ProducerEdit(), QStringLiteral("Press"));
  // Space toggles the focused check box as a user would, rather than calling setChecked.
  QTest::keyClick(window_.ViewerBox(0), Qt::Key_Space);  // Hide Toolbar
  QTest::keyClick(window_.ViewerBox(3), Qt::Key_Space);  // Display document title
  test::ChooseNumber(window_.PageLayoutList(), kPageLayoutTwoPageLeft);
  test::ChooseNumber(window_.PageModeList(), kPageModeUseOutlines);

  // The save must end with exactly one message, the success text.
  EXPECT_EQ(PressAndReadMessage(window_.SaveButton()), QStringLiteral("Successfully saved."));
  // The open flow ran again on the saved file.
  EXPECT_EQ(window_.TitleEdit()->text(), QStringLiteral("New title"));
  // The version field is read again from the saved file, as the reopen after the save fills it
  // anew.
  EXPECT_EQ(window_.VersionEdit()->text(), QStringLiteral("1.5"));
  EXPECT_TRUE(window_.ViewerBox(0)->isChecked());

  // The engine reads the file back independently of the window, so the check does not rely on what
  // the window still shows.
  const SavedFile saved = ReadBack(file);
  ASSERT_TRUE(saved.loaded);
  EXPECT_EQ(saved.title, QStringLiteral("New title"));
  EXPECT_EQ(saved.subject, QStringLiteral("New subject"));
  EXPECT_EQ(saved.author, QStringLiteral("Jane Doe"));
  EXPECT_EQ(saved.keywords, QStringLiteral("alpha, beta"));
  EXPECT_EQ(saved.creator, QStringLiteral("Maker"));
  EXPECT_EQ(saved.producer, QStringLiteral("Press"));
  // Only boxes 0 and 3 were toggled above, so those two are 1 and the other four 0.
  const int flags[6] = {1, 0, 0, 1, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(saved.flags[i], flags[i]) << i;
  // These are the numbers the engine reads back for the layout and mode chosen through
  // ChooseNumber above.
  EXPECT_EQ(saved.layout, 4);
  EXPECT_EQ(saved.mode, 1);

  // The external tools are optional: each check runs only where the tool is installed.
  if (test::HaveTool("pdfinfo")) {
    const std::string info = test::RunCommand("pdfinfo " + test::ShellQuote(Local(file))).output;
    EXPECT_NE(info.find("New title"), std::string::npos) << info;
    EXPECT_NE(info.find("Jane Doe"), std::string::npos) << info;
    // The newline makes the match the end of the version line, not part of a longer number.
    EXPECT_NE(info.find("1.5\n"), std::string::npos) << info;
  }
  if (test::HaveTool("qpdf")) {
    const std::string qdf = QdfText(file);
    EXPECT_NE(qdf.find("/PageLayout /TwoPageLeft"), std::string::npos);
    EXPECT_NE(qdf.find("/PageMode /UseOutlines"), std::string::npos);
    EXPECT_NE(qdf.find("/HideToolbar true"), std::string::npos);
    // The JavaScript text still being present shows the save kept the open action rather than
    // rebuilding the catalog without it.
    EXPECT_NE(qdf.find("app.alert"), std::string::npos);  // the open action is the file's own
  }
}

// A packet too large or complex to edit is replaced by one made from the fields on an
// edit of them: the user is told, as the command-line tool tells it.
TEST_F(SaveFlowTest, AReplacedMetadataPacketIsToldAfterTheSave) {
  std::string attributes;
  // Three hundred attributes on one rdf:Description make the packet too large or complex to edit,
  // which is the case under test.
  for (int i = 0; i < 300; ++i) attributes += " a" + std::to_string(i) + "=\"v\"";
  const std::string packet =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description" + attributes + "/></rdf:RDF></x:xmpmeta>";
  // The references assume BuildPdf numbers objects from 1 in list order: the catalog points at the
  // pages (2) and the packet (5), and the trailer at the catalog (1) and the info (4).
  const QString file = Write(
      "packet.pdf",
      test::BuildPdf({"<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>", "<< /Title (Old) >>",
                      "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(packet.size()) + " >>\nstream\n" +
                          packet + "\nendstream"},
                     "/Root 1 0 R /Info 4 0 R"));
  window_.OpenFile(file);
  Replace(window_.TitleEdit(), QStringLiteral("New title"));
  // The replacement notice is appended to the success text in the same message box, so one answer
  // covers both.
  const QString told = PressAndReadMessage(window_.SaveButton());
  EXPECT_TRUE(told.startsWith(QStringLiteral("Successfully saved."))) << told.toStdString();
  EXPECT_TRUE(told.contains(QStringLiteral("XMP metadata packet was too large or complex to edit"))) << told.toStdString();
  EXPECT_EQ(ReadBack(file).title, QStringLiteral("New title"));
}

// Save As used to leave the window on the old file, so that a later Save, or Save in the
// quit question, wrote the edits into the original as well.
TEST_F(SaveFlowTest, SaveAsMovesTheWindowToTheCopy) {
  // The original bytes are kept so the source file can be compared byte for byte after each save.
  const Bytes original = test::InfoPdf("/Title (Original)");
  const QString file = Write("source.pdf", original);
  const QString copy = dir_.filePath("copy.pdf");
  window_.OpenFile(file);
  Replace(window_.TitleEdit(), QStringLiteral("Copy title"));
  // saveNames holds the answers the test window gives its save dialog, one per ask.
  window_.saveNames << copy;

  EXPECT_EQ(PressAndReadMessage(window_.SaveAsButton()), QStringLiteral("Successfully saved."));
  // saveAsked counts how often the dialog was shown; one Save As means one ask.
  EXPECT_EQ(window_.saveAsked, 1);
  EXPECT_EQ(window_.CurrentFileName(), copy);
  EXPECT_EQ(window_.FileNameEdit()->text(), QDir::toNativeSeparators(copy));
  EXPECT_EQ(window_.windowTitle(), QStringLiteral("copy.pdf[*] \u2014 Pagelume"));
  EXPECT_FALSE(window_.isWindowModified());
  EXPECT_EQ(window_.TitleEdit()->text(), QStringLiteral("Copy title"));
  // Save As must leave the source untouched while the copy gets the edit.
  EXPECT_EQ(test::ReadWholeFile(Local(file)), original);
  EXPECT_EQ(ReadBack(copy).title, QStringLiteral("Copy title"));

  // Later saves write the copy.
  Replace(window_.SubjectEdit(), QStringLiteral("Second edit"));
  // Plain Save now writes the copy, which is now the window's file, and asks no name.
  EXPECT_EQ(PressAndReadMessage(window_.SaveButton()), QStringLiteral("Successfully saved."));
  EXPECT_EQ(ReadBack(copy).subject, QStringLiteral("Second edit"));
  EXPECT_EQ(test::ReadWholeFile(Local(file)), original);

  // Cancelling the save dialog writes nothing and says nothing.
  ModalScript script;
  QTest::mouseClick(window_.SaveAsButton(), Qt::LeftButton);
  // No name is left in saveNames, so this second dialog gets none, which the window treats as a
  // cancel.
  EXPECT_EQ(window_.saveAsked, 2);
  // Seen counts every dialog the script met; zero means neither a success nor a failure message
  // appeared.
  EXPECT_EQ(script.Seen(), 0);
  // Nothing left to save: closing asks only whether to quit.
  QString asked;
  // A single Yes is scripted: had the window still been modified it would ask to save first,
  // leaving this answer on the wrong box.
  script.Message(QMessageBox::Yes, &asked);
  window_.close();
  EXPECT_EQ(asked, QStringLiteral("Are you sure you want to quit?"));
  EXPECT_EQ(test::ReadWholeFile(Local(file)), original);
}

TEST_F(SaveFlowTest, SaveWithoutAFileDoesNothing) {
  // Nothing to save: the buttons and the fields wait for a file.
  EXPECT_FALSE(window_.SaveButton()->isEnabled());
  EXPECT_FALSE(window_.SaveAsButton()->isEnabled());
  EXPECT_FALSE(window_.TitleEdit()->isEnabled());
  EXPECT_FALSE(window_.ViewerBox(0)->isEnabled());
  EXPECT_FALSE(window_.PageModeList()->isEnabled());
  EXPECT_TRUE(window_.OpenButton()->isEnabled());
  ModalScript script;
  // Both clicks go to disabled buttons and must open nothing, not even the save dialog, as
  // saveAsked shows.
  QTest::mouseClick(window_.SaveButton(), Qt::LeftButton);
  QTest::mouseClick(window_.SaveAsButton(), Qt::LeftButton);
  EXPECT_EQ(script.Seen(), 0);
  EXPECT_EQ(window_.saveAsked, 0);
}

TEST_F(SaveFlowTest, SaveIntoAFolderThatDoesNotExistFailsAndSaysWhy) {
  const QString file = Write("fine.pdf", test::InfoPdf("/Title (Fine)"));
  window_.OpenFile(file);
  Replace(window_.TitleEdit(), QStringLiteral("Kept"));
  // None of the folders in this path exists under dir_, so the write fails with the system's
  // ENOENT text.
  window_.saveNames << dir_.filePath("no/such/folder/out.pdf");
  QString text, reason;
  ModalScript script;
  // A failed save offers Close besides Save As; choosing Close gives the edits no second chance
  // here.
  script.Message(QMessageBox::Close, &text, &reason);
  QTest::mouseClick(window_.SaveAsButton(), Qt::LeftButton);
  EXPECT_EQ(script.Pending(), 0);
  EXPECT_EQ(text, QStringLiteral("Save failed ."));
  // The reason names the target file as well as the system error.
  EXPECT_TRUE(reason.contains(QStringLiteral("out.pdf"))) << reason.toStdString();
  EXPECT_TRUE(reason.contains(QStringLiteral("No such file or directory"))) << reason.toStdString();
  EXPECT_EQ(window_.TitleEdit()->text(), QStringLiteral("Kept"));
  // The edits stay marked modified, so a later close or open still asks about them.
  EXPECT_TRUE(window_.IsModified());
}

// Every page mode is shown and kept by a save that does not change it (the list once
// lacked UseOC and UseAttachments, which became UseNone), and so is everything else the
// user did not touch.
TEST_F(SaveFlowTest, WhatTheUserDidNotChangeIsKept) {
  // Only the two modes that need names of their own are looped over; each gets its own file.
  for (const char* mode : {"/UseOC", "/UseAttachments"}) {
    // Skipping the first character drops the slash from the mode, giving names such as
    // mode-UseOC.pdf.
    const QString file = Write(QStringLiteral("mode-%1.pdf").arg(mode + 1),
                               test::InfoPdf("/Title (Layers) /Author <FEFF004100420043>",
                                             std::string("/PageMode ") + mode + " /OpenAction [3 0 R /Fit]"));
    window_.OpenFile(file);
    EXPECT_EQ(window_.PageModeList()->currentText(),
              QString::fromLatin1(std::string(mode) == "/UseOC" ? "Layers" : "Attachments"))
        << mode;
    // Only the title is edited, so the mode, open action and author must come back as the file had
    // them.
    Replace(window_.TitleEdit(), QStringLiteral("Edited"));
    EXPECT_EQ(PressAndReadMessage(window_.SaveButton()), QStringLiteral("Successfully saved."));
    EXPECT_EQ(ReadBack(file).title, QStringLiteral("Edited"));
    if (test::HaveTool("qpdf")) {
      const std::string qdf = QdfText(file);
      EXPECT_NE(qdf.find(std::string("/PageMode ") + mode), std::string::npos) << mode;
      EXPECT_NE(qdf.find("/OpenAction ["), std::string::npos) << qdf;
      EXPECT_NE(qdf.find("/Fit"), std::string::npos) << qdf;
      // The open action here is an array with /Fit; a JavaScript entry would mean something was
      // added to it.
      EXPECT_EQ(qdf.find("/JavaScript"), std::string::npos) << qdf;
      // The author, untouched, keeps its stored form (UTF-16, not PDFDocEncoding).
      EXPECT_NE(qdf.find("/Author <feff004100420043>"), std::string::npos) << qdf;
    }
  }
}

TEST_F(SaveFlowTest, EncryptedFileStaysEncryptedWithItsPassword) {
  if (!test::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const QString plain = Write("enc-plain.pdf", test::InfoPdf("/Title (Sealed)"));
  // The user password is "u", the owner password "o", with 256-bit encryption; an empty result
  // means qpdf did not produce the file.
  const QString file = test::QpdfEncrypt(plain, dir_.filePath("enc.pdf"), "u", "o", "256");
  ASSERT_FALSE(file.isEmpty());
  // The prompt is the password form; typing "u" and pressing OK answers it as a user would.
  auto answer = [](QWidget* w) {
    auto* prompt = qobject_cast<TfrmPassword*>(w);
    ASSERT_NE(prompt, nullptr);
    QTest::keyClicks(prompt->PasswordEdit(), "u");
    QTest::mouseClick(prompt->OkButton(), Qt::LeftButton);
  };
  {
    ModalScript script;
    script.Then(answer);
    window_.OpenFile(file);
    // The prompt must have appeared once during the open, answered by the step above.
    EXPECT_EQ(script.Pending(), 0);
  }
  Replace(window_.TitleEdit(), QStringLiteral("Resealed"));
  {
    // Save, then the open flow runs again with the same password, without asking.
    QString text;
    ModalScript script;
    // Only the success message is scripted: a password prompt during the reopen would show up as
    // unexpected.
    script.Message(QMessageBox::Ok, &text);
    QTest::mouseClick(window_.SaveButton(), Qt::LeftButton);
    EXPECT_EQ(text, QStringLiteral("Successfully saved."));
    EXPECT_EQ(script.Pending(), 0);
    EXPECT_TRUE(script.Unexpected().isEmpty()) << script.Unexpected().join("; ").toStdString();
  }
  // The window keeps the password it opened with and reuses it for the reopen.
  EXPECT_EQ(window_.CurrentPassword(), QStringLiteral("u"));
  EXPECT_EQ(window_.TitleEdit()->text(), QStringLiteral("Resealed"));
  EXPECT_EQ(window_.EncryptionLabel()->text(), QStringLiteral("256-bit AES (Acrobat X)"));
  // Reading back with the owner password shows the saved file still opens with "o" as well as
  // holding the edit.
  EXPECT_EQ(ReadBack(file, QStringLiteral("o")).title, QStringLiteral("Resealed"));
  const std::string check = test::RunCommand("qpdf --password=u --show-encryption " +
                                             test::ShellQuote(Local(file))).output;
  // AESv3 in qpdf's report confirms the file is still encrypted with 256-bit AES after the save.
  EXPECT_NE(check.find("AESv3"), std::string::npos) << check;
}

TEST_F(SaveFlowTest, BrokenCrossReferenceDataOpensThroughRepair) {
  // Every offset in the table is wrong and startxref points nowhere.
  const QString file = Write("broken.pdf", test::FillTemplate(
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>\nendobj\n"
      "4 0 obj\n<< /Title (Mended) >>\nendobj\n"
      "xref\n0 5\n0000000000 65535 f \n0000000999 00000 n \n0000000999 00000 n \n0000000999 00000 n \n"
      "0000000999 00000 n \ntrailer\n<< /Size 5 /Root 1 0 R /Info 4 0 R >>\nstartxref\n99999\n%%EOF\n"));
  // No message is scripted: a successful repair must open the file without any dialog.
  ModalScript script;
  window_.OpenFile(file);
  EXPECT_TRUE(script.Unexpected().isEmpty()) << script.Unexpected().join("; ").toStdString();
  EXPECT_EQ(window_.TitleEdit()->text(), QStringLiteral("Mended"));
  // The paper size comes from the MediaBox of the page found by the repair, 595 by 842 points.
  EXPECT_EQ(window_.PaperSizeLabel()->text(), QStringLiteral("595.00 x 842.00 pt (A4)"));
  // The window says the file was repaired, with the details a click away.
  EXPECT_FALSE(window_.RepairNotice()->isHidden());
  EXPECT_TRUE(window_.RepairDetails().contains(QStringLiteral("cross-reference data rebuilt")))
      << window_.RepairDetails().toStdString();
  // Reached from the keyboard: Tab from Open File, then Enter.
  QString details;
  script.Message(QMessageBox::Ok, &details);
  // The window has to be active for keyboard focus to move with Tab.
  window_.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  window_.OpenButton()->setFocus();
  QTest::keyClick(window_.OpenButton(), Qt::Key_Tab);
  // Tab from the Open button must land on the repair notice, or the Return below would go
  // elsewhere.
  ASSERT_EQ(QApplication::focusWidget(), window_.RepairNotice());
  QTest::keyClick(window_.RepairNotice(), Qt::Key_Return);
  // The details box may open only after further events are handled, so the test waits until the
  // script has read its text.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !details.isEmpty(); }));
  EXPECT_TRUE(details.contains(QStringLiteral("Repaired: "))) << details.toStdString();
  // A sound file has no notice.
  window_.OpenFile(Write("sound.pdf", test::InfoPdf("/Title (Sound)")));
  // The same window opening a sound file hides the notice again.
  EXPECT_TRUE(window_.RepairNotice()->isHidden());
}

// Encryption no password opens here gets a message saying so, not the password prompt.
TEST_F(SaveFlowTest, UnsupportedEncryptionIsSaidSoWithoutAskingForAPassword) {
  // The Encrypt dictionary names a public-key handler, so the open fails on the handler and not on
  // a password.
  const QString file = Write("pubsec.pdf", test::BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                           "<< /Type /Pages /Kids [] /Count 0 >>",
                                                           "<< /Filter /Adobe.PubSec /V 4 /R 4 >>"},
                                                          "/Root 1 0 R /Encrypt 3 0 R"));
  QString text;
  ModalScript script;
  script.Message(QMessageBox::Ok, &text);
  window_.OpenFile(file);
  // The one message must be the explanation; a password prompt would count as unexpected.
  EXPECT_EQ(script.Pending(), 0);
  EXPECT_TRUE(script.Unexpected().isEmpty()) << script.Unexpected().join("; ").toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("encrypted in a way Pagelume cannot open (security handler "
                                           "/Adobe.PubSec)"))) << text.toStdString();
}

TEST_F(SaveFlowTest, FileThatIsNotAPdfIsReportedByName) {
  // Plain text with a .pdf name, so only the content shows it is not a PDF.
  const QString file = Write("letter.pdf", "Dear reader,\nthis is plain text.\n");
  QString text;
  ModalScript script;
  script.Message(QMessageBox::Ok, &text);
  window_.OpenFile(file);
  EXPECT_EQ(script.Pending(), 0);
  EXPECT_TRUE(script.Unexpected().isEmpty()) << script.Unexpected().join("; ").toStdString();
  // The message names the file in native separators, as the window shows paths.
  EXPECT_TRUE(text.contains(QDir::toNativeSeparators(file))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("not a readable PDF file"))) << text.toStdString();
  // Nothing had been opened in this test before, so the name field keeps its empty-state text.
  EXPECT_EQ(window_.FileNameEdit()->text(), QStringLiteral("n/a"));
}

}  // namespace
}  // namespace pagelume::app
