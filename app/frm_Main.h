// The program's window: the properties of one PDF file, the six editable
// information fields, the viewer settings, and Save / Save As.
//
// The window keeps no PDF state between actions. Opening and saving each create
// their own engine instances and free them before the action ends; what stays is
// the current file name and the password that opened it.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/facade/MarlockPDFLibrarySignatureView.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QPushButton;

namespace pagelume {
class TKavrel;
}

namespace pagelume::app {

class TfrmMain : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmMain(QWidget* parent = nullptr);
  ~TfrmMain() override;

  // Runs the open flow on `fileName` (after asking what to do with unsaved edits); it
  // becomes the current file when it opens. False when it did not open.
  bool OpenFile(const QString& fileName);

  const QString& CurrentFileName() const { return currentFileName_; }
  const QString& CurrentPassword() const { return currentPassword_; }
  // Whether the edits, boxes or lists differ from what the current file holds.
  bool IsModified() const;

  // The controls, for the tests and the screenshots.
  QLineEdit* FileNameEdit() const { return edtFileName_; }
  QLineEdit* TitleEdit() const { return edtTitle_; }
  QLineEdit* SubjectEdit() const { return edtSubject_; }
  QLineEdit* AuthorEdit() const { return edtAuthor_; }
  QLineEdit* KeywordsEdit() const { return edtKeywords_; }
  QLineEdit* CreatorEdit() const { return edtCreator_; }
  QLineEdit* ProducerEdit() const { return edtProducer_; }
  QLineEdit* VersionEdit() const { return edtVersion_; }
  QLabel* CreateDateLabel() const { return lblCreateDate_; }
  QLabel* ModifyDateLabel() const { return lblModifyDate_; }
  QLabel* FileSizeLabel() const { return lblFileSize_; }
  QLabel* PagesLabel() const { return lblPages_; }
  QLabel* PaperSizeLabel() const { return lblPaperSize_; }
  QLabel* EncryptionLabel() const { return lblEncryption_; }
  QLabel* SignaturesLabel() const { return lblSignatures_; }
  // "This file was damaged ..." with a link to the list of repairs; hidden for a sound file.
  QLabel* RepairNotice() const { return lblRepairs_; }
  const QString& RepairDetails() const { return repairDetails_; }
  // The six viewer preference boxes in the order Hide Toolbar, Hide Menubar, Hide
  // window user interface, Display document title, Resize window, Center window.
  QCheckBox* ViewerBox(int i) const { return chkViewer_[i]; }
  QComboBox* PageLayoutList() const { return cmbPageLayout_; }
  QComboBox* PageModeList() const { return cmbPageMode_; }
  QPushButton* OpenButton() const { return btnOpen_; }
  QPushButton* SaveButton() const { return btnSave_; }
  QPushButton* SaveAsButton() const { return btnSaveAs_; }
  QPushButton* ExitButton() const { return btnExit_; }
  QLabel* HelpIcon() const { return imgHelp_; }
  QLabel* HelpLabel() const { return lblHelp_; }
  QMenu* HelpMenu() const { return mnuHelp_; }
  // The help window, once it has been shown (null before).
  QWidget* HelpWindow() const { return helpWindow_; }

 protected:
  // The file dialogs, starting in the current file's folder; empty text when the user
  // cancels. Tests replace them.
  virtual QString ChooseOpenFileName();
  virtual QString ChooseSaveFileName();
  // Shows the password prompt for `fileName`, saying so when the password tried before
  // was wrong; false when it was not confirmed.
  virtual bool AskPassword(const QString& fileName, QString& password, bool wrongBefore);

  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildControls();
  void OpenClicked();
  void SaveClicked();
  void SaveAsClicked();
  void ShowHelpMenu(QWidget* below);
  void ShowOnlineHelp();
  void ShowAbout();
  // The first local PDF file among the dragged ones; empty when there is none.
  static QString DroppedPdf(const QMimeData* data);
  // Opens the first dropped PDF; true when the event was a file drag (handled here).
  bool HandleDrop(QEvent* event);

  // `knownPassword` is tried before anyone is asked (the password the file was saved
  // with). On success the file becomes the current one; otherwise the window keeps
  // showing the file it showed.
  bool OpenFlow(const QString& fileName, const QString& knownPassword = QString());
  // Opens the inspection, asking for a password as long as the file is encrypted
  // and the typed one does not open it. 0 when the flow ends (cancelled or failed;
  // failures are reported here). `password` gets the one that opened the file.
  int32_t OpenInspectionAsking(TKavrel& inspection, const QString& fileName, QString& password);
  void ResetDisplay();
  void ShowInspection(TKavrel& inspection, int32_t handle, const QString& fileName);
  // The file name edit: the path elided in the middle to fit, the whole path as tooltip.
  void ShowFileName();

  // Unsaved edits: the values as opened, the window title and its modified marker.
  struct TShownValues {
    QString Fields[6];
    bool Viewer[6] = {};
    int Layout = 0;
    int Mode = 0;
    bool operator==(const TShownValues&) const = default;
  };
  TShownValues ShownValues() const;
  void UpdateModified();
  void UpdateTitle();
  // Before the window lets go of unsaved edits: Save, Discard or Cancel. True when it
  // may go on (saved or discarded; nothing to ask about).
  bool MayDiscardEdits();
  // The controls that only mean something with a file open.
  void SetFileControlsEnabled(bool enabled);
  // Keeps the window inside the screen's available area, the designed size as its
  // minimum where the screen allows.
  void FitToScreen();

  // Viewer settings and saving (frm_MainDocument.cpp).
  int32_t OpenRepairedInspection(TKavrel& inspection, const QString& fileName, const QString& password);
  void ShowViewerSettings(TKavrel& document, bool loaded);
  // The repair notice for what loading the document repaired (none: hidden).
  void ShowRepairs(TKavrel& document, bool loaded);
  void ShowRepairDetails();
  // The signatures line under the encryption line; hidden when there are none.
  void ShowSignatures(const std::vector<TSignatureView>& signatures);
  // Loads the current file again, writes the window's values into it and saves it
  // as `target`. Tells the user how it went; true on success. A failure keeps the
  // edits and offers Save As (`offerSaveAs`).
  // A signed file is saved by appending unless `rewriteSigned`.
  bool SaveFlow(const QString& target, bool offerSaveAs = true, bool rewriteSigned = false);
  // Save As: true when the document was saved under the chosen name.
  bool SaveAsFlow();

  QLabel* imgBanner_ = nullptr;
  QLabel* imgHelp_ = nullptr;
  QLabel* lblHelp_ = nullptr;
  QLineEdit* edtFileName_ = nullptr;
  QLineEdit* edtTitle_ = nullptr;
  QLineEdit* edtSubject_ = nullptr;
  QLineEdit* edtAuthor_ = nullptr;
  QLineEdit* edtKeywords_ = nullptr;
  QLineEdit* edtCreator_ = nullptr;
  QLineEdit* edtProducer_ = nullptr;
  QLineEdit* edtVersion_ = nullptr;
  QLabel* lblCreateDate_ = nullptr;
  QLabel* lblModifyDate_ = nullptr;
  QLabel* lblFileSize_ = nullptr;
  QLabel* lblPages_ = nullptr;
  QLabel* lblPaperSize_ = nullptr;
  QLabel* lblEncryption_ = nullptr;
  QLabel* lblSignaturesCaption_ = nullptr;
  QLabel* lblSignatures_ = nullptr;
  int signatureCount_ = 0;  // of the file shown
  int certification_ = 0;   // its certification's permissions (TSignatureView), 0 for none
  QLabel* lblRepairs_ = nullptr;
  QString repairDetails_;
  QCheckBox* chkViewer_[6] = {};
  QComboBox* cmbPageLayout_ = nullptr;
  QComboBox* cmbPageMode_ = nullptr;
  QPushButton* btnOpen_ = nullptr;
  QPushButton* btnSave_ = nullptr;
  QPushButton* btnSaveAs_ = nullptr;
  QPushButton* btnExit_ = nullptr;
  QMenu* mnuHelp_ = nullptr;
  QAction* actOnlineHelp_ = nullptr;
  QAction* actAbout_ = nullptr;
  QWidget* helpWindow_ = nullptr;
  QWidget* content_ = nullptr;    // the two groups, inside a scroll area
  QWidget* buttonRow_ = nullptr;

  bool centred_ = false;
  QString currentFileName_;
  QString currentPassword_;
  // The values as the current file holds them; none while no file is open.
  std::optional<TShownValues> opened_;
  // Set while the window fills its controls, whose change signals are then no edits.
  bool filling_ = false;
};

}  // namespace pagelume::app
