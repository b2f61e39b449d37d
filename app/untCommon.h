// Message boxes, the file-size and date texts, and the look shared by the program's windows.
#pragma once

#include <QGuiApplication>
#include <QMessageBox>
#include <QString>
#include <cstdint>

namespace pagelume::app {

inline const QString kAppTitle = QStringLiteral("Pagelume");
inline const QString kAppVersion = QStringLiteral(PAGELUME_VERSION);

// The wait cursor while the engine works (TBusy), and the normal one for a question
// asked in between (TIdle).
struct TBusy {
  TBusy() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TBusy() { QGuiApplication::restoreOverrideCursor(); }
  TBusy(const TBusy&) = delete;
  TBusy& operator=(const TBusy&) = delete;
};
struct TIdle {
  TIdle() { QGuiApplication::setOverrideCursor(Qt::ArrowCursor); }
  ~TIdle() { QGuiApplication::restoreOverrideCursor(); }
  TIdle(const TIdle&) = delete;
  TIdle& operator=(const TIdle&) = delete;
};

// Yes/No box with the information icon; No is the default, so Enter answers No.
bool ConfirmBox(const QString& text, const QString& caption);

// Message types of MessageBoxOfType.
enum TMessageType : int {
  mtWarning = 0,
  mtError = 1,
  mtInformation = 2,
  mtQuestion = 3,  // OK and Cancel
};

// Modal box captioned with the application title; returns the button pressed.
QMessageBox::StandardButton MessageBoxOfType(const QString& text, int type);

// 512B, 1.50 KB, 3.25 MB, 1,024.00 GB: two decimals with the locale's separators.
QString FileSizeText(int64_t bytes);

// A stored PDF date ("D:20230115143000+01'00'", or the same without "D:") as
// 2023/01/15 14:30:00; fields a short date leaves out show their earliest value.
QString DateDisplayText(const QString& stored);

// Text of the encryption label from the inspection's "encrypted" answer (item 20)
// and its encryption kind code (item 30).
QString EncryptionText(const QString& encrypted, const QString& kindCode);

// "12 pages" from the page count item.
QString PagesText(const QString& pageCount);

// "612.00 x 792.00 pt (Letter)": the size in points, and the sheet's name when it is a
// standard one (within half a point, either way round).
QString PaperSizeText(double width, double height);

// A reason given in lower case (the operating system's, the engine's) as a sentence of
// its own: a capital first letter and a full stop.
QString Sentence(const QString& reason);

// A file name as a window title shows it: a "[*]" in it is part of the name, not the
// place of the modified marker.
QString TitleText(const QString& fileName);

// Fusion with the program's style sheet, its font and its icons; once per process.
void ApplySkin();

}  // namespace pagelume::app
