// The window as a desktop application: standard shortcuts, Save As adding ".pdf",
// dialogs that start at the current file, a resizable layout with the file name elided,
// and the program's own command-line options.
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include "engine/facade/MarlockPDFLibraryKavrel.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/WindowFixtures.h"

namespace pagelume::app {
namespace {

using test::ModalScript;
using test::TestWindow;

// Shortcuts reach the active window only.
class ConventionsTest : public test::WindowTest {
 protected:
  ConventionsTest() : WindowTest(true) {}
};

TEST_F(ConventionsTest, StandardShortcutsAndSaveAsAddsPdf) {
  // Ctrl+O asks for a file; nothing open yet, so Ctrl+S and Ctrl+Shift+S do nothing.
  const QString file = Write("keys.pdf", test::InfoPdf("/Title (Keys)"));
  window_.openNames << file;
  test::PressShortcut(&window_, Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(window_.openAsked, 1);
  EXPECT_EQ(window_.CurrentFileName(), file);

  // Ctrl+Shift+S: a name without an extension gets ".pdf"; one with an extension is kept.
  window_.saveNames << dir_.filePath("copy") << dir_.filePath("other.PDF");
  for (int i = 0; i < 2; ++i) {
    ModalScript script;
    script.Message(QMessageBox::Ok);
    test::PressShortcut(&window_, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(script.Pending(), 0);
  }
  EXPECT_EQ(window_.saveAsked, 2);
  EXPECT_TRUE(QFileInfo(dir_.filePath("copy.pdf")).isFile());
  EXPECT_FALSE(QFileInfo(dir_.filePath("copy")).exists());
  EXPECT_TRUE(QFileInfo(dir_.filePath("other.PDF")).isFile());

  // Ctrl+S saves the current file.
  QLineEdit* title = window_.TitleEdit();
  title->selectAll();
  QTest::keyClicks(title, QStringLiteral("By keyboard"));
  {
    QString text;
    ModalScript script;
    script.Message(QMessageBox::Ok, &text);
    test::PressShortcut(&window_, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(text, QStringLiteral("Successfully saved."));
  }
  TMarlockPDFLibrary1711 engine;
  ASSERT_EQ(engine.LoadDocument(file.toStdU16String(), u""), 1);
  EXPECT_EQ(engine.ReadInfoField(2), u"By keyboard");
}

TEST_F(ConventionsTest, ResizableLayoutElidesTheFileNameInTheMiddle) {
  const QString deep = dir_.filePath(QStringLiteral("a-rather-long-folder-name-for-a-report/and-another-one-below-it"));
  ASSERT_TRUE(QDir().mkpath(deep));
  const QString file =
      test::WriteFileIn(dir_, QStringLiteral("a-rather-long-folder-name-for-a-report/and-another-one-below-it/"
                                             "quarterly-results-with-a-very-long-file-name-2026.pdf"),
                        test::InfoPdf("/Title (Long)"));
  ASSERT_TRUE(window_.OpenFile(file));
  QLineEdit* name = window_.FileNameEdit();
  const QString full = QDir::toNativeSeparators(file);
  EXPECT_EQ(name->toolTip(), full);
  // Both ends stay readable: the start of the path and the file's own name.
  EXPECT_TRUE(name->text().contains(QChar(0x2026))) << name->text().toStdString();
  EXPECT_TRUE(name->text().startsWith(full.left(4))) << name->text().toStdString();
  EXPECT_TRUE(name->text().endsWith(QStringLiteral("2026.pdf"))) << name->text().toStdString();
  EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), name->contentsRect().width());

  // Wider, the fields stretch and more of the path shows.
  const int before = name->width();
  const QString shortText = name->text();
  window_.resize(window_.width() + 600, window_.height());
  QApplication::processEvents();
  EXPECT_GT(name->width(), before + 500);
  EXPECT_GT(window_.TitleEdit()->width(), before + 500);
  EXPECT_GT(name->text().size(), shortText.size());

  // At the smallest size the buttons are still inside the window.
  window_.resize(window_.minimumSize());
  QApplication::processEvents();
  for (QPushButton* b : {window_.OpenButton(), window_.SaveButton(), window_.SaveAsButton(), window_.ExitButton()})
    EXPECT_TRUE(window_.rect().contains(QRect(b->mapTo(&window_, QPoint()), b->size()))) << b->text().toStdString();
  // The window fits the screen's available area.
  const QRect available = window_.screen()->availableGeometry();
  EXPECT_LE(window_.minimumWidth(), available.width());
  EXPECT_LE(window_.minimumHeight(), available.height());
}

// `pagelume --help` and `--version` answer on standard output without opening a window.
TEST(ProgramOptions, HelpAndVersionWithoutADisplay) {
  const QString program = QStringLiteral(PAGELUME_BINARY_DIR "/pagelume");
  if (!QFileInfo(program).isExecutable()) GTEST_SKIP() << "the program is not built at " << program.toStdString();
  const struct {
    const char* option;
    const char* says;
  } cases[] = {{"--help", "Usage:"}, {"--version", "Pagelume 4.20"}};
  for (const auto& c : cases) {
    QProcess p;
    // No display to show a window on: the answer comes on the terminal all the same.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(QString::fromLatin1(name));
    p.setProcessEnvironment(env);
    p.start(program, {QString::fromLatin1(c.option)});
    ASSERT_TRUE(p.waitForFinished(60000)) << c.option;
    EXPECT_EQ(p.exitCode(), 0) << c.option;
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QString::fromLatin1(c.says))) << c.option << ": " << out.toStdString();
  }
}

}  // namespace
}  // namespace pagelume::app
