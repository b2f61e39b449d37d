// Pagelume: shows and edits the document properties of one PDF file at a time.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTimer>

#include "app/frm_Main.h"
#include "app/untCommon.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Pagelume"));
  QApplication::setApplicationVersion(pagelume::app::kAppVersion);
  QApplication::setDesktopFileName(QStringLiteral("pagelume"));

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Shows and edits the document properties of a PDF file: its information fields, page "
                     "layout, page mode and viewer settings."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("The PDF file to open (one)."),
                               QStringLiteral("[file]"));
  // --help and --version print and end the program here.
  parser.process(app);

  pagelume::app::TfrmMain window;
  window.show();
  const QStringList files = parser.positionalArguments();
  if (files.size() > 1) {
    const QString first = QDir::toNativeSeparators(QFileInfo(files.first()).absoluteFilePath());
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
    const QString file = QFileInfo(files.first()).absoluteFilePath();
    QTimer::singleShot(0, &window, [&window, file] { window.OpenFile(file); });
  }
  return app.exec();
}
