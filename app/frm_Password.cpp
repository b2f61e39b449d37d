/*
 * Builds a fixed-size modal prompt for a PDF password, with every child widget placed at fixed
 * pixel positions in the constructor. The caller sets the file name, may show the warning line
 * with SetWrongPassword or turn the prompt into an owner-only request with AskForOwner, and then
 * runs the dialog and reads Password. The warning line and the show-password box start on the same
 * row. Showing the line pushes the box and both buttons down by kWrongLineHeight and makes the
 * dialog taller by the same amount; hiding it undoes both. done refuses OK while the field is
 * empty, and showEvent centres the dialog and focuses the password field.
 */
#include "app/frm_Password.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "app/untCommon.h"

namespace pagelume::app {

namespace {

// This is the client size with the warning line hidden; SetWrongPassword adds or removes
// kWrongLineHeight from this height.
constexpr int kClientWidth = 291;
constexpr int kClientHeight = 160;
// The wrong-password line takes this much room above the show box and the buttons.
constexpr int kWrongLineHeight = 20;

// The label is owned by parent through Qt's object tree, so callers may drop the returned pointer,
// as the constructor does.
QLabel* IconLabel(QWidget* parent, const QString& resource, int x, int y) {
  auto* icon = new QLabel(parent);
  icon->setPixmap(QIcon(resource).pixmap(16, 16));
  icon->setGeometry(x, y, 16, 16);
  return icon;
}

}  // namespace

TfrmPassword::TfrmPassword(QWidget* parent) : QDialog(parent) {
  // ApplySkin sets itself up only on its first call, so calling it here gives the prompt the
  // program's style, font and icons even when it is the first window made.
  ApplySkin();
  setObjectName(QStringLiteral("frmPassword"));
  setWindowTitle(kAppTitle);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(kClientWidth, kClientHeight);
  setModal(true);

  IconLabel(this, QStringLiteral(":/pagelume/pdf.svg"), 12, 12);
  lblFile_ = new QLabel(QStringLiteral("PDF File :"), this);
  lblFile_->setGeometry(34, 11, 240, 18);
  edtFile_ = new QLineEdit(this);
  edtFile_->setObjectName(QStringLiteral("edtFile"));
  edtFile_->setReadOnly(true);
  edtFile_->setProperty("grey", true);
  edtFile_->setGeometry(12, 32, 267, 22);

  IconLabel(this, QStringLiteral(":/pagelume/key.svg"), 12, 64);
  lblPassword_ = new QLabel(QStringLiteral("User or Owner Password :"), this);
  lblPassword_->setGeometry(34, 63, 240, 18);
  edtPassword_ = new QLineEdit(this);
  edtPassword_->setObjectName(QStringLiteral("edtPassword"));
  edtPassword_->setEchoMode(QLineEdit::Password);
  edtPassword_->setGeometry(12, 84, 267, 22);
  lblPassword_->setBuddy(edtPassword_);

  lblWrong_ = new QLabel(QStringLiteral("Wrong password. Please try again."), this);
  lblWrong_->setObjectName(QStringLiteral("lblWrongPassword"));
  lblWrong_->setStyleSheet(QStringLiteral("color: #b03a2e;"));
  lblWrong_->setGeometry(12, 110, 267, 18);
  // The label starts hidden because it shares the row at y 110 with the show box; SetWrongPassword
  // moves the box before it shows the label.
  lblWrong_->hide();

  chkShow_ = new QCheckBox(QStringLiteral("Show password"), this);
  chkShow_->setGeometry(12, 110, 140, 20);
  // Toggling only switches how the field echoes its text; the text itself stays as typed.
  connect(chkShow_, &QCheckBox::toggled, this, [this](bool shown) {
    edtPassword_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
  });

  btnOK_ = new QPushButton(QStringLiteral("OK"), this);
  btnOK_->setGeometry(118, 130, 78, 24);
  btnOK_->setDefault(true);
  // Both buttons go through done, so the empty-password check below also covers the OK button.
  connect(btnOK_, &QPushButton::clicked, this, &QDialog::accept);
  btnCancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel_->setGeometry(201, 130, 78, 24);
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);

  // Password first, then the show box, OK, Cancel, and the file name last.
  setTabOrder(edtPassword_, chkShow_);
  setTabOrder(chkShow_, btnOK_);
  setTabOrder(btnOK_, btnCancel_);
  setTabOrder(btnCancel_, edtFile_);
  edtPassword_->setFocus();
}

void TfrmPassword::SetFileName(const QString& fileName) {
  edtFile_->setText(fileName);
  // With the cursor at position 0, a long path shows its beginning; the full name is kept in the
  // tooltip.
  edtFile_->setCursorPosition(0);
  edtFile_->setToolTip(fileName);
}

void TfrmPassword::SetWrongPassword(bool wrong) {
  // Nothing moves when the wanted state already matches the label's isVisible().
  if (wrong == lblWrong_->isVisible()) return;
  // For example, showing the line moves the box from y 110 to 130, moves the buttons from 130 to
  // 150, and makes the dialog 180 high instead of 160.
  const int shift = wrong ? kWrongLineHeight : -kWrongLineHeight;
  lblWrong_->setVisible(wrong);
  for (QWidget* w : {static_cast<QWidget*>(chkShow_), static_cast<QWidget*>(btnOK_), static_cast<QWidget*>(btnCancel_)})
    w->move(w->x(), w->y() + shift);
  // The size is fixed, so the new height has to be set with setFixedSize again.
  setFixedSize(kClientWidth, height() + shift);
}

void TfrmPassword::AskForOwner(bool wrongBefore) {
  // The warning line is reused as a note: an error colour when the password tried before was
  // wrong, and a different colour for the plain explanation.
  lblPassword_->setText(QStringLiteral("Owner Password :"));
  lblWrong_->setText(wrongBefore ? QStringLiteral("That is not the owner password. Please try again.")
                                 : QStringLiteral("The owner allows changes only with it."));
  lblWrong_->setStyleSheet(wrongBefore ? QStringLiteral("color: #b03a2e;") : QStringLiteral("color: #34495e;"));
  SetWrongPassword(true);
}

QString TfrmPassword::Password() const { return edtPassword_->text(); }

void TfrmPassword::done(int result) {
  // Only Accepted is checked, so Cancel, Escape and the close button still end the dialog with an
  // empty field.
  if (result == QDialog::Accepted && edtPassword_->text().isEmpty()) {
    edtPassword_->setFocus();
    return;
  }
  QDialog::done(result);
}

void TfrmPassword::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // screen() can be null before the window is placed, so the primary screen is used instead; the
  // whole frame, title bar included, is centred in the available area.
  if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  // Focus is set again after each showing, so typing always goes to the password field.
  edtPassword_->setFocus();
}

}  // namespace pagelume::app
