// The window as a desktop application: standard shortcuts, Save As adding ".pdf",
// dialogs that start at the current file, a resizable layout with the file name elided,
// and the program's own command-line options.
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <filesystem>
#include <QTemporaryDir>
#include <QTest>

#include "engine/facade/MarlockPDFLibraryFacadeNumbers.h"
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
  // Ctrl+O asks for a file.
  const QString file = Write("keys.pdf", test::InfoPdf("/Title (Keys)"));
  const Bytes original = test::ReadWholeFile(test::Local(file));
  window_.openNames << file;
  test::PressShortcut(&window_, Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(window_.openAsked, 1);
  EXPECT_EQ(window_.CurrentFileName(), file);

  // Nothing changed: Ctrl+S has nothing to write, and says nothing.
  {
    ModalScript script;
    test::PressShortcut(&window_, Qt::Key_S, Qt::ControlModifier);
    QApplication::processEvents();
    ExpectNoStrayDialogs(script);
  }

  // Ctrl+Shift+S: ".pdf" is added unless the name ends in it (any case), and the window
  // goes on with the copy it wrote.
  const struct {
    const char* typed;
    const char* written;
  } names[] = {{"copy", "copy.pdf"}, {"other.PDF", "other.PDF"}, {"Report v1.2 final", "Report v1.2 final.pdf"}};
  for (const auto& n : names) {
    SCOPED_TRACE(n.typed);
    window_.saveNames << dir_.filePath(QString::fromUtf8(n.typed));
    ModalScript script;
    script.Message(QMessageBox::Ok);
    test::PressShortcut(&window_, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(script.Pending(), 0);
    const QString written = dir_.filePath(QString::fromUtf8(n.written));
    EXPECT_TRUE(QFileInfo(written).isFile());
    // Nothing was edited: the copy is the file.
    EXPECT_EQ(test::ReadWholeFile(test::Local(written)), original);
    EXPECT_EQ(window_.CurrentFileName(), written);
  }
  EXPECT_FALSE(QFileInfo(dir_.filePath("copy")).exists());
  EXPECT_EQ(window_.saveAsked, 3);

  // Ctrl+S saves the current file: the last copy, not the one opened first.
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
  ASSERT_EQ(engine.LoadDocument(dir_.filePath(QStringLiteral("Report v1.2 final.pdf")).toStdU16String(), u""), 1);
  EXPECT_EQ(engine.ReadInfoField(kInfoTitle), u"By keyboard");
  EXPECT_EQ(test::ReadWholeFile(test::Local(file)), original);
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

// Scrolling over the page mode list used to change the mode without a word.
TEST_F(ConventionsTest, TheWheelChangesOnlyTheListBeingWorkedWith) {
  ASSERT_TRUE(window_.OpenFile(Write("wheel.pdf", test::InfoPdf("/Title (Wheel)"))));
  // Small enough to scroll.
  window_.resize(window_.minimumSize());
  auto* scroll = window_.findChild<QScrollArea*>(QStringLiteral("scroll"));
  ASSERT_NE(scroll, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return scroll->verticalScrollBar()->maximum() > 0; }));
  QComboBox* mode = window_.PageModeList();
  ASSERT_NE(QApplication::focusWidget(), mode);
  auto wheel = [](QWidget* over) {
    const QPointF at(over->width() / 2.0, over->height() / 2.0);
    QWheelEvent event(at, over->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(over, &event);
  };
  const int before = scroll->verticalScrollBar()->value();
  wheel(mode);
  EXPECT_EQ(mode->currentIndex(), 0);
  EXPECT_GT(scroll->verticalScrollBar()->value(), before);
  EXPECT_FALSE(window_.isWindowModified());
  // Once the user works with it, it turns.
  mode->setFocus();
  wheel(mode);
  EXPECT_EQ(mode->currentIndex(), 1);
}

// On a 1920 x 1080 screen at 200 % (960 x 540 logical pixels) the window used to need
// more height than the screen had, its title bar above the top edge. Run in a process of
// its own, whose display is that screen.
TEST(SmallScreen, TheWindowAndItsTitleBarFit) {
  if (qEnvironmentVariableIsSet("PAGELUME_SMALL_SCREEN")) {
    test::WithApp app;
    TestWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect area = window.screen()->availableGeometry();
    ASSERT_EQ(area.size(), QSize(960, 540)) << "the screen is not the one asked for";
    QTemporaryDir dir;
    const QString file = test::WriteFileIn(dir, QStringLiteral("small.pdf"), test::InfoPdf("/Title (Small)"));
    ASSERT_TRUE(window.OpenFile(file));
    QApplication::processEvents();
    // The display draws a frame, title bar included, around the window.
    EXPECT_GT(window.frameGeometry().height(), window.height());
    EXPECT_TRUE(area.contains(window.frameGeometry()))
        << window.frameGeometry().x() << "," << window.frameGeometry().y() << " " << window.frameGeometry().width()
        << "x" << window.frameGeometry().height();
    EXPECT_LE(window.minimumWidth() + (window.frameGeometry().width() - window.width()), area.width());
    EXPECT_LE(window.minimumHeight() + (window.frameGeometry().height() - window.height()), area.height());
    // Every button is inside the window; what does not fit scrolls.
    for (QPushButton* b : {window.OpenButton(), window.SaveButton(), window.SaveAsButton(), window.ExitButton()})
      EXPECT_TRUE(window.rect().contains(QRect(b->mapTo(&window, QPoint()), b->size()))) << b->text().toStdString();
    window.hide();
    return;
  }
  QTemporaryDir dir;
  QFile config(dir.filePath(QStringLiteral("screen.json")));
  ASSERT_TRUE(config.open(QIODevice::WriteOnly));
  config.write(R"({"screens": [{"name": "wide", "x": 0, "y": 0, "width": 1920, "height": 1080,
                  "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}], "windowFrameMargins": true})");
  config.close();
  const auto run = test::RunCommand("env PAGELUME_SMALL_SCREEN=1 QT_SCALE_FACTOR=2 QT_QPA_PLATFORM=" +
                                    test::ShellQuote("offscreen:configfile=" + test::Local(config.fileName())) + " " +
                                    test::ShellQuote(std::filesystem::read_symlink("/proc/self/exe").string()) +
                                    " --gtest_filter=SmallScreen.TheWindowAndItsTitleBarFit");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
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
