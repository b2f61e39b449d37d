// Pagelume: shows and edits the document properties of one PDF file at a time.
#include <QApplication>
#include <QCoreApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTimer>
#include <string_view>

#include "app/frm_Main.h"
#include "app/untCommon.h"

namespace {

// main uses this for both of its paths, so the help and version text is the same with or without a
// display; QCommandLineParser::process prints and exits for --help, --version and parse errors.
void Describe(QCoreApplication& app, QCommandLineParser& parser) {
  QCoreApplication::setApplicationName(QStringLiteral("Pagelume"));
  QCoreApplication::setApplicationVersion(pagelume::app::kAppVersion);
  parser.setApplicationDescription(
      QStringLiteral("Shows and edits the document properties of a PDF file: its information fields, page "
                     "layout, page mode and viewer settings."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("The PDF file to open (one)."),
                               QStringLiteral("[file]"));
  // --help and --version print and end the program here.
  parser.process(app);
}

// --help and --version answer on the terminal without a display to open a window on.
bool AsksForTextOnly(int argc, char* argv[]) {
  // Scanning starts after the program name, and "--" ends the options, so a file named "--help"
  // given after "--" is opened instead of printing help.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == "-h" || arg == "--help" || arg == "-?" || arg == "--help-all" || arg == "-v" || arg == "--version")
      return true;
  }
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  // QCoreApplication needs no display, so help and version also work on a bare terminal.
  if (AsksForTextOnly(argc, argv)) {
    QCoreApplication core(argc, argv);
    QCommandLineParser parser;
    Describe(core, parser);
    return 0;
  }
  QApplication app(argc, argv);
  QApplication::setDesktopFileName(QStringLiteral("pagelume"));
  QCommandLineParser parser;
  Describe(app, parser);

  pagelume::app::TfrmMain window;
  window.show();
  const QStringList files = parser.positionalArguments();
  // With several files only the first is opened, and a message names it; the message runs only
  // once the event loop has started and the window is showing.
  if (files.size() > 1) {
    const QString first = QDir::toNativeSeparators(QFileInfo(files.first()).absoluteFilePath());
    // &window is the context object, so the call is dropped if the window is gone; capturing by
    // reference holds because window outlives app.exec().
    QTimer::singleShot(0, &window, [&window, files, first] {
      pagelume::app::MessageBoxOfType(
          QStringLiteral("Pagelume shows one file at a time; %1 files were given. It opens the first, \"%2\"; "
                         "open the others from the window one by one.")
              .arg(files.size())
              .arg(first),
          pagelume::app::mtInformation);
    });
  }
  if (!files.isEmpty()) {
    // The path is made absolute now, against the working directory the program started in.
    const QString file = QFileInfo(files.first()).absoluteFilePath();
    QTimer::singleShot(0, &window, [&window, file] { window.OpenFile(file); });
  }
  return app.exec();
}
