// The program's window: the properties of one PDF file, the six editable
// information fields, the viewer settings, and Save / Save As.
//
// The window holds the document it opened until another is opened or the window closes:
// a save writes from it, not from the file read again, so that another program's changes
// are never mixed in or silently undone, and edits survive the file being moved or
// deleted. What else stays is the current file name and the password that opened it.
#pragma once

#include <QSize>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/facade/MarlockPDFLibrarySignatureView.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFileSystemWatcher;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QPushButton;
class QScrollArea;

namespace pagelume {
class TKavrel;
class TMarlockPDFLibrary1711;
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
  // What the file's owner allows ("All allowed", or what is not); "n/a" without a file.
  QLabel* PermissionsLabel() const { return lblPermissions_; }
  // The quiet notice that another program changed, moved or deleted the file meanwhile,
  // with its Reload button; hidden while the file is as it was opened.
  QFrame* FileNotice() const { return fileNotice_; }
  QLabel* FileNoticeText() const { return lblFileNotice_; }
  QPushButton* ReloadButton() const { return btnReload_; }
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
  QAction* HelpAction() const { return actHelp_; }
  // The help window, once it has been shown (null before).
  QWidget* HelpWindow() const { return helpWindow_; }

 protected:
  // The file dialogs, starting in the current file's folder; empty text when the user
  // cancels. Tests replace them.
  virtual QString ChooseOpenFileName();
  virtual QString ChooseSaveFileName();
  // Shows the password prompt for `fileName`, saying so when the password tried before
  // was wrong; false when it was not confirmed. `owner`: only the owner password will do.
  virtual bool AskPassword(const QString& fileName, QString& password, bool wrongBefore, bool owner = false);

  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildControls();
  void BuildBanner();
  QWidget* BuildProperties();
  QWidget* BuildOptions();
  QWidget* BuildButtons();
  void BuildFileNotice();
  void BuildShortcuts();
  void OpenClicked();
  void SaveClicked();
  void SaveAsClicked();
  void ShowHelpMenu(QWidget* below);
  void ShowHelp();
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
  // Keeps the window, its title bar included, inside the screen's available area: the
  // designed size where the screen allows, what does not fit scrolling.
  void FitToScreen();
  // Once the window manager has framed the window: moves it so its frame is on screen.
  void KeepFrameOnScreen();

  // Outside changes: the watcher reports a change of the file or its folder, and the
  // notice says what the held document's file has become.
  void WatchCurrentFile();
  void CheckFileOnDisk();

  // Viewer settings and saving (frm_MainDocument.cpp).
  void ShowViewerSettings(TKavrel& document, bool loaded);
  // The repair notice for what loading the document repaired (none: hidden).
  void ShowRepairs(TKavrel& document, bool loaded);
  void ShowRepairDetails();
  // The signatures line under the encryption line; hidden when there are none.
  void ShowSignatures(const std::vector<TSignatureView>& signatures);
  void ShowPermissions(TKavrel& inspection, int32_t handle);
  // Save: over the current file, after asking what to do where another program changed,
  // moved or deleted it since it was opened. True when the edits were saved (here or,
  // as the user chose, under another name).
  bool SaveCurrent();
  // Writes the window's values into the held document and saves it as `target`, after
  // the owner's password where the owner allows no changes and the user's go-ahead for a
  // certified document. Tells the user how it went; on success the window shows the
  // saved file. A failure keeps the edits and offers Save As (`offerSaveAs`).
  // A signed file is saved by appending unless `rewriteSigned`; `overwriteChanged`
  // replaces a file another program changed since it was opened.
  bool SaveFlow(const QString& target, bool offerSaveAs = true, bool rewriteSigned = false,
                bool overwriteChanged = false);
  // Save As: true when the document was saved under the chosen name.
  bool SaveAsFlow();
  // Asks for the owner password until it opens the held document for changes; false
  // when the user gave up.
  bool GetOwnerRights();
  // Before edits are written: the owner's password where the owner allows no changes,
  // and the user's go-ahead for a certified file saved by appending. False: not saved.
  bool MaySave(bool append);
  // The window's values written into the held document (what differs from it only).
  void ApplyEdits();
  // The edit of a text field by its information key (kInfoTitle, ...); null for others.
  template <class Self>
  static auto FieldEditOf(Self& self, int32_t key) -> decltype(&self.edtTitle_);
  // The page layout or mode a list shows (its item's number); -1 when it shows none.
  static int ListNumber(const QComboBox* list);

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
  QLabel* lblPermissions_ = nullptr;
  QFrame* fileNotice_ = nullptr;
  QLabel* lblFileNotice_ = nullptr;
  QPushButton* btnReload_ = nullptr;
  QFileSystemWatcher* watcher_ = nullptr;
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
  QAction* actHelp_ = nullptr;
  QAction* actAbout_ = nullptr;
  QWidget* helpWindow_ = nullptr;
  QWidget* content_ = nullptr;    // the two groups, inside a scroll area
  QScrollArea* scroll_ = nullptr;
  QWidget* buttonRow_ = nullptr;

  bool centred_ = false;
  // Set at the first show until the frame is known to be on screen; the size the window
  // was given to fit it.
  bool framePending_ = false;
  QSize fitted_;
  QString currentFileName_;
  QString currentPassword_;
  // The document of the current file, loaded when it was opened (none where the full
  // load failed: the window then shows what the quick inspection read, and cannot save).
  std::unique_ptr<TMarlockPDFLibrary1711> document_;
  // The values as the current file holds them; none while no file is open.
  std::optional<TShownValues> opened_;
  // Set while the window fills its controls, whose change signals are then no edits.
  bool filling_ = false;
};

}  // namespace pagelume::app
