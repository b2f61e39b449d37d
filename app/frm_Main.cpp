#include "app/frm_Main.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <limits>

#include "app/frm_About.h"
#include "app/frm_Password.h"
#include "app/untCommon.h"
#include "engine/facade/MarlockPDFLibraryFacadeNumbers.h"
#include "engine/facade/MarlockPDFLibraryKavrel.h"

namespace pagelume::app {

namespace {

// The designed size, which the window gets where the screen allows.
constexpr int kClientWidth = 569;
constexpr int kClientHeight = 523;
// The smallest it may be made: with its frame, it fits a screen of 960 x 540 logical
// pixels (1920 x 1080 at 200 %), what does not fit then scrolls.
constexpr int kMinClientWidth = 480;
constexpr int kMinClientHeight = 320;
constexpr int kBannerHeight = 56;
constexpr int kEditHeight = 22;
constexpr int kValueHeight = 18;
constexpr int kVersionWidth = 80;
constexpr int kButtonHeight = 26;
constexpr int kButtonWidth = 105;
// Space above and below the button row.
constexpr int kButtonGap = 7;
// Room the file name edit's padding takes from the text.
constexpr int kEditTextMargin = 10;
constexpr int kHelpWidth = 560;
// Events about the watched file come in bursts (a save writes, renames, touches the
// folder): it is looked at once they have stopped for this long.
constexpr int kWatchSettleMs = 250;
// How often and how long the window looks for its frame after it is first shown.
constexpr int kFramePollMs = 50;
constexpr int kFramePolls = 40;
constexpr int kHelpHeight = 520;

// Information fields can be long (keywords lists); QLineEdit would cut them at
// 32767 characters and a save would then lose the rest.
constexpr int kInfoFieldMaxLength = std::numeric_limits<int>::max();

const QString kNotAvailable = QStringLiteral("n/a");
const QString kPdfFilter = QStringLiteral("Adobe PDF Files (*.pdf)");

Text ToText(const QString& s) { return s.toStdU16String(); }

QString DescribeUnreadable(const QString& fileName) {
  const QFileInfo info(fileName);
  const QString name = QDir::toNativeSeparators(fileName);
  if (!info.exists())
    return QStringLiteral("The file \"%1\" does not exist.\n\nCheck its name and folder and open it again.")
        .arg(name);
  if (info.isDir())
    return QStringLiteral("\"%1\" is a folder, not a PDF file.\n\nChoose a PDF file inside it.").arg(name);
  if (!info.isReadable())
    return QStringLiteral("Pagelume may not read the file \"%1\".\n\n"
                          "Ask for read permission or copy the file to a folder of your own.")
        .arg(name);
  return QStringLiteral("The file \"%1\" could not be read.\n\n"
                        "It may be in use or on a drive that is not available; try again later.")
      .arg(name);
}

}  // namespace

TfrmMain::TfrmMain(QWidget* parent) : QWidget(parent) {
  ApplySkin();
  setObjectName(QStringLiteral("frmMain"));
  setWindowFlags(Qt::Window);
  setAcceptDrops(true);
  BuildControls();
  ResetDisplay();
  SetFileControlsEnabled(false);
  UpdateTitle();
  setMinimumSize(kMinClientWidth, kMinClientHeight);
  resize(kClientWidth, kClientHeight);
  watcher_ = new QFileSystemWatcher(this);
  // A save replaces the file by rename, and editors do: the folder is watched as well,
  // and the answer waits for the burst of events to end.
  auto* settle = new QTimer(this);
  settle->setSingleShot(true);
  settle->setInterval(kWatchSettleMs);
  connect(settle, &QTimer::timeout, this, &TfrmMain::CheckFileOnDisk);
  connect(watcher_, &QFileSystemWatcher::fileChanged, settle, qOverload<>(&QTimer::start));
  connect(watcher_, &QFileSystemWatcher::directoryChanged, settle, qOverload<>(&QTimer::start));
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::BuildControls() {
  BuildBanner();
  QWidget* properties = BuildProperties();
  QWidget* options = BuildOptions();
  QWidget* buttonRow = BuildButtons();
  BuildFileNotice();
  BuildShortcuts();

  // The two groups scroll when the screen is too small for them; the buttons stay.
  content_ = new QWidget;
  content_->setObjectName(QStringLiteral("content"));
  auto* contentColumn = new QVBoxLayout(content_);
  contentColumn->setContentsMargins(8, 6, 8, 0);
  contentColumn->setSpacing(7);
  contentColumn->addWidget(properties);
  contentColumn->addWidget(options);
  contentColumn->addStretch(1);
  auto* scroll = scroll_ = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("scroll"));
  scroll->setWidget(content_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Not a stop of its own: Tab goes from control to control, and it scrolls each into view.
  scroll->setFocusPolicy(Qt::NoFocus);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, kButtonGap);
  column->setSpacing(0);
  column->addWidget(imgBanner_);
  column->addWidget(scroll, 1);
  column->addWidget(fileNotice_);
  column->addSpacing(kButtonGap);
  column->addWidget(buttonRow);

  // Every control in reading order, the help menu's label and the repair link included.
  QWidget* order[] = {edtFileName_,   edtTitle_,      edtSubject_,    edtAuthor_,    edtKeywords_,
                      edtCreator_,    edtProducer_,   edtVersion_,    chkViewer_[0], chkViewer_[1],
                      chkViewer_[2],  chkViewer_[3],  chkViewer_[4],  chkViewer_[5], cmbPageLayout_,
                      cmbPageMode_,   btnReload_,     btnOpen_,       lblRepairs_,   btnSave_,
                      btnSaveAs_,     btnExit_,       lblHelp_};
  for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
  // The window sees Enter before the control does (moving on to the next control), file
  // drags before an edit could take a dropped file's address for text, and the wheel
  // before a list that does not have the focus.
  for (QWidget* w : order) w->installEventFilter(this);
  edtFileName_->setToolTip(QStringLiteral("Drop a PDF file on the window to open it"));

  // Every change of a value may make the window's values differ from the file's.
  for (QLineEdit* e : {edtTitle_, edtSubject_, edtAuthor_, edtKeywords_, edtCreator_, edtProducer_})
    connect(e, &QLineEdit::textChanged, this, [this] { UpdateModified(); });
  for (QCheckBox* box : chkViewer_) connect(box, &QCheckBox::toggled, this, [this] { UpdateModified(); });
  for (QComboBox* list : {cmbPageLayout_, cmbPageMode_})
    connect(list, &QComboBox::currentIndexChanged, this, [this] { UpdateModified(); });
  btnOpen_->setFocus();
}

void TfrmMain::BuildBanner() {
  // The banner spans the window; the help icon and label sit at its right end.
  imgBanner_ = new QLabel(this);
  imgBanner_->setObjectName(QStringLiteral("imgBanner"));
  imgBanner_->setPixmap(QIcon(QStringLiteral(":/pagelume/banner.svg")).pixmap(kClientWidth, kBannerHeight));
  imgBanner_->setScaledContents(true);
  imgBanner_->setFixedHeight(kBannerHeight);
  imgBanner_->setMinimumWidth(0);
  imgBanner_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  auto* bannerRow = new QHBoxLayout(imgBanner_);
  bannerRow->setContentsMargins(0, 8, 6, 0);
  bannerRow->setSpacing(4);
  bannerRow->addStretch(1);

  imgHelp_ = new QLabel(imgBanner_);
  imgHelp_->setObjectName(QStringLiteral("imgHelp"));
  imgHelp_->setPixmap(QIcon(QStringLiteral(":/pagelume/help.svg")).pixmap(16, 16));
  imgHelp_->setFixedSize(16, 16);
  imgHelp_->setCursor(Qt::PointingHandCursor);
  imgHelp_->installEventFilter(this);
  lblHelp_ = new QLabel(QStringLiteral("Help"), imgBanner_);
  lblHelp_->setObjectName(QStringLiteral("lblHelp"));
  QFont helpFont = lblHelp_->font();
  helpFont.setPixelSize(11);
  lblHelp_->setFont(helpFont);
  lblHelp_->setFixedSize(36, 16);
  lblHelp_->setAlignment(Qt::AlignCenter);
  lblHelp_->setCursor(Qt::PointingHandCursor);
  // Reached with Tab like every control; Space, Enter or Down opens the menu.
  lblHelp_->setFocusPolicy(Qt::TabFocus);
  lblHelp_->setToolTip(QStringLiteral("Help and About (Alt+H)"));
  lblHelp_->setAccessibleName(QStringLiteral("Help menu"));
  bannerRow->addWidget(imgHelp_, 0, Qt::AlignTop);
  bannerRow->addWidget(lblHelp_, 0, Qt::AlignTop);

  mnuHelp_ = new QMenu(this);
  // The help page is built into the program.
  actHelp_ = mnuHelp_->addAction(QStringLiteral("Help"));
  actHelp_->setShortcut(QKeySequence(Qt::Key_F1));
  mnuHelp_->addSeparator();
  actAbout_ = mnuHelp_->addAction(QStringLiteral("About"));
  connect(actHelp_, &QAction::triggered, this, &TfrmMain::ShowHelp);
  connect(actAbout_, &QAction::triggered, this, &TfrmMain::ShowAbout);
}

QWidget* TfrmMain::BuildProperties() {
  // Properties: a caption column and the values beside it, the values stretching.
  auto* properties = new QGroupBox(QStringLiteral("Document Properties"), this);
  auto* grid = new QGridLayout(properties);
  grid->setContentsMargins(12, 16, 12, 10);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(3);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  auto caption = [](QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setProperty("caption", true);
    label->setMinimumHeight(kEditHeight);
    return label;
  };
  int row = 0;
  auto edit = [&](const QString& text, bool readOnly, bool narrow = false) {
    QLabel* label = caption(properties, text);
    auto* line = new QLineEdit(properties);
    line->setMinimumHeight(kEditHeight);
    line->setReadOnly(readOnly);
    line->setProperty("grey", readOnly);
    if (!readOnly) line->setMaxLength(kInfoFieldMaxLength);
    label->setBuddy(line);
    grid->addWidget(label, row, 0);
    if (narrow) {
      line->setFixedWidth(kVersionWidth);
      grid->addWidget(line, row, 1, 1, 3, Qt::AlignLeft);
    } else {
      grid->addWidget(line, row, 1, 1, 3);
    }
    ++row;
    return line;
  };
  edtFileName_ = edit(QStringLiteral("File Name"), true);
  // The text fields in the display's order; the dates are shown below, as values.
  for (const TInfoFieldWords* field : ShownInOrder(kInfoFieldWords))
    if (!field->Date) *FieldEditOf(*this, field->Key) = edit(QString::fromUtf8(field->Label), false);
  edtVersion_ = edit(QStringLiteral("PDF Version"), true, true);
  grid->setRowMinimumHeight(row++, 2);

  auto value = [&](const QString& text, int column, int span = 1) {
    QLabel* label = caption(properties, text);
    grid->addWidget(label, row, column);
    auto* shown = new QLabel(properties);
    shown->setProperty("value", true);
    shown->setMinimumHeight(kValueHeight);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (span > 1) shown->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    grid->addWidget(shown, row, column + 1, 1, span);
    return std::pair{label, shown};
  };
  lblCreateDate_ = value(QString::fromUtf8(InfoFieldOfKey(kInfoCreationDate)->Label), 0).second;
  lblPages_ = value(QStringLiteral("Pages"), 2).second;
  ++row;
  lblModifyDate_ = value(QString::fromUtf8(InfoFieldOfKey(kInfoModDate)->Label), 0).second;
  lblPaperSize_ = value(QStringLiteral("Paper Size"), 2).second;
  ++row;
  lblFileSize_ = value(QStringLiteral("File Size"), 0).second;
  lblEncryption_ = value(QStringLiteral("Encryption"), 2).second;
  ++row;
  lblPermissions_ = value(QStringLiteral("Permissions"), 0, 3).second;
  lblPermissions_->setObjectName(QStringLiteral("lblPermissions"));
  // Signatures, under the permissions; only signed files show the row.
  ++row;
  std::tie(lblSignaturesCaption_, lblSignatures_) = value(QStringLiteral("Signatures"), 0, 3);
  lblSignatures_->setObjectName(QStringLiteral("lblSignatures"));
  lblSignaturesCaption_->hide();
  lblSignatures_->hide();
  return properties;
}

QWidget* TfrmMain::BuildOptions() {
  auto* options = new QGroupBox(QStringLiteral("Viewer Settings"), this);
  auto* optionGrid = new QGridLayout(options);
  optionGrid->setContentsMargins(14, 16, 12, 10);
  optionGrid->setVerticalSpacing(4);
  constexpr auto kBoxes = ShownInOrder(kViewerOptionWords);
  static_assert(kBoxes.Count == std::size(decltype(chkViewer_){}));
  for (int i = 0; i < int(kBoxes.Count); ++i) {
    chkViewer_[i] = new QCheckBox(QString::fromUtf8(kBoxes[size_t(i)].Label), options);
    optionGrid->addWidget(chkViewer_[i], i % 3, i < 3 ? 0 : 2, 1, 2);
  }
  // Each item carries the engine's number of what it names.
  auto fill = [](QComboBox* list, const auto& rows) {
    for (const TPageSettingWords* row : ShownInOrder(rows)) list->addItem(QString::fromUtf8(row->Label), row->Number);
  };
  auto caption = [&](const QString& text, int column) {
    auto* label = new QLabel(text, options);
    label->setProperty("caption", true);
    optionGrid->addWidget(label, 3, column);
    return label;
  };
  QLabel* layoutCaption = caption(QStringLiteral("Page La&yout"), 0);
  cmbPageLayout_ = new QComboBox(options);
  fill(cmbPageLayout_, kPageLayoutWords);
  optionGrid->addWidget(cmbPageLayout_, 3, 1);
  QLabel* modeCaption = caption(QStringLiteral("Page &Mode"), 2);
  cmbPageMode_ = new QComboBox(options);
  // Every mode the engine knows: every mode a file may hold survives a save.
  fill(cmbPageMode_, kPageModeWords);
  optionGrid->addWidget(cmbPageMode_, 3, 3);
  layoutCaption->setBuddy(cmbPageLayout_);
  modeCaption->setBuddy(cmbPageMode_);
  optionGrid->setColumnStretch(1, 1);
  optionGrid->setColumnStretch(3, 1);
  // The wheel scrolls the window past a list; it changes only the one being worked with.
  for (QComboBox* list : {cmbPageLayout_, cmbPageMode_}) list->setFocusPolicy(Qt::StrongFocus);
  return options;
}

QWidget* TfrmMain::BuildButtons() {
  // Buttons; Enter on a focused button presses it.
  auto button = [&](const QString& text, const QString& hint) {
    auto* b = new QPushButton(text, this);
    b->setMinimumSize(kButtonWidth, kButtonHeight);
    b->setToolTip(hint);
    b->setAutoDefault(true);
    return b;
  };
  btnOpen_ = button(QStringLiteral("&Open File ..."), QStringLiteral("Open a pdf file"));
  btnSave_ = button(QStringLiteral("&Save"), QStringLiteral("Save"));
  btnSaveAs_ = button(QStringLiteral("Save &As ..."), QStringLiteral("Save As ..."));
  btnExit_ = button(QStringLiteral("E&xit"), QStringLiteral("Exit"));
  btnOpen_->setIcon(QIcon(QStringLiteral(":/pagelume/open.svg")));
  btnSave_->setIcon(QIcon(QStringLiteral(":/pagelume/save.svg")));
  connect(btnOpen_, &QPushButton::clicked, this, &TfrmMain::OpenClicked);
  connect(btnSave_, &QPushButton::clicked, this, &TfrmMain::SaveClicked);
  connect(btnSaveAs_, &QPushButton::clicked, this, &TfrmMain::SaveAsClicked);
  connect(btnExit_, &QPushButton::clicked, this, &QWidget::close);
  lblRepairs_ = new QLabel(this);
  lblRepairs_->setObjectName(QStringLiteral("lblRepairs"));
  lblRepairs_->setTextFormat(Qt::RichText);
  lblRepairs_->setText(QStringLiteral("<a href=\"details\">File repaired</a>"));
  lblRepairs_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  lblRepairs_->setToolTip(
      QStringLiteral("The file is damaged; Pagelume repaired it while reading, and a save writes the repaired "
                     "document. Click for what was repaired."));
  lblRepairs_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  lblRepairs_->hide();
  connect(lblRepairs_, &QLabel::linkActivated, this, [this] { ShowRepairDetails(); });

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addWidget(btnOpen_);
  buttons->addWidget(lblRepairs_, 1);
  buttons->addWidget(btnSave_);
  buttons->addWidget(btnSaveAs_);
  buttons->addWidget(btnExit_);
  buttonRow_ = new QWidget(this);
  buttons->setContentsMargins(8, 0, 8, 0);
  buttonRow_->setLayout(buttons);
  return buttonRow_;
}

void TfrmMain::BuildFileNotice() {
  // A quiet bar above the buttons: nothing modal interrupts whatever the user is doing.
  fileNotice_ = new QFrame(this);
  fileNotice_->setObjectName(QStringLiteral("fileNotice"));
  auto* row = new QHBoxLayout(fileNotice_);
  row->setContentsMargins(10, 4, 8, 4);
  lblFileNotice_ = new QLabel(fileNotice_);
  lblFileNotice_->setObjectName(QStringLiteral("lblFileNotice"));
  lblFileNotice_->setWordWrap(true);
  lblFileNotice_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  btnReload_ = new QPushButton(QStringLiteral("&Reload"), fileNotice_);
  btnReload_->setToolTip(QStringLiteral("Show the file as it is now; changes not saved are dropped"));
  btnReload_->setAutoDefault(true);
  row->addWidget(lblFileNotice_, 1);
  row->addWidget(btnReload_);
  connect(btnReload_, &QPushButton::clicked, this, [this] {
    if (!IsModified() || ConfirmBox(QStringLiteral("Reload \"%1\" as it is now? Your changes that are not saved "
                                                   "will be dropped.")
                                        .arg(QFileInfo(currentFileName_).fileName()),
                                    kAppTitle))
      OpenFlow(currentFileName_, currentPassword_);
  });
  fileNotice_->hide();
}

void TfrmMain::BuildShortcuts() {
  // The standard keys of the actions.
  const struct {
    QKeySequence keys;
    void (TfrmMain::*slot)();
  } shortcuts[] = {{QKeySequence::Open, &TfrmMain::OpenClicked},
                   {QKeySequence::Save, &TfrmMain::SaveClicked},
                   {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), &TfrmMain::SaveAsClicked},
                   // Spelled out: some platform themes bind no key to QKeySequence::Quit.
                   {QKeySequence(Qt::CTRL | Qt::Key_Q), nullptr},
                   {QKeySequence(Qt::ALT | Qt::Key_H), nullptr}};
  for (const auto& s : shortcuts) {
    auto* action = new QAction(this);
    action->setShortcut(s.keys);
    action->setShortcutContext(Qt::WindowShortcut);
    if (s.slot != nullptr)
      connect(action, &QAction::triggered, this, s.slot);
    else if (s.keys == QKeySequence(Qt::ALT | Qt::Key_H))
      connect(action, &QAction::triggered, this, [this] { ShowHelpMenu(lblHelp_); });
    else
      connect(action, &QAction::triggered, this, &QWidget::close);
    addAction(action);
  }
  addAction(actHelp_);
}

void TfrmMain::ResetDisplay() {
  filling_ = true;
  edtFileName_->setText(kNotAvailable);
  edtFileName_->setToolTip(QString());
  for (QLineEdit* e : {edtTitle_, edtSubject_, edtAuthor_, edtKeywords_, edtCreator_, edtProducer_, edtVersion_})
    e->clear();
  for (QLabel* l : {lblCreateDate_, lblModifyDate_, lblFileSize_, lblPages_, lblPaperSize_, lblEncryption_,
                    lblPermissions_})
    l->setText(kNotAvailable);
  lblPermissions_->setToolTip(QString());
  ShowSignatures({});
  // No file, no settings: the boxes clear and the lists show nothing.
  for (QCheckBox* box : chkViewer_) box->setChecked(false);
  cmbPageLayout_->setCurrentIndex(-1);
  cmbPageMode_->setCurrentIndex(-1);
  filling_ = false;
}

void TfrmMain::ShowFileName() {
  if (currentFileName_.isEmpty()) return;
  const QString full = QDir::toNativeSeparators(currentFileName_);
  // The room inside the edit's frame and padding.
  const int room = edtFileName_->contentsRect().width() - kEditTextMargin;
  edtFileName_->setText(room > 0 ? edtFileName_->fontMetrics().elidedText(full, Qt::ElideMiddle, room) : full);
  edtFileName_->setCursorPosition(0);
  edtFileName_->setToolTip(full);
}

void TfrmMain::SetFileControlsEnabled(bool enabled) {
  for (QLineEdit* e : {edtTitle_, edtSubject_, edtAuthor_, edtKeywords_, edtCreator_, edtProducer_})
    e->setEnabled(enabled);
  for (QCheckBox* box : chkViewer_) box->setEnabled(enabled);
  cmbPageLayout_->setEnabled(enabled);
  cmbPageMode_->setEnabled(enabled);
  // Save only once there is something to save.
  btnSave_->setEnabled(enabled && IsModified());
  btnSaveAs_->setEnabled(enabled);
}

// ---- Unsaved edits ------------------------------------------------------------------

TfrmMain::TShownValues TfrmMain::ShownValues() const {
  TShownValues v;
  int i = 0;
  for (const TInfoFieldWords* field : ShownInOrder(kInfoFieldWords))
    if (!field->Date) v.Fields[i++] = (*FieldEditOf(*this, field->Key))->text();
  for (i = 0; i < 6; ++i) v.Viewer[i] = chkViewer_[i]->isChecked();
  v.Layout = ListNumber(cmbPageLayout_);
  v.Mode = ListNumber(cmbPageMode_);
  return v;
}

int TfrmMain::ListNumber(const QComboBox* list) {
  return list->currentIndex() < 0 ? -1 : list->currentData().toInt();
}

template <class Self>
auto TfrmMain::FieldEditOf(Self& self, int32_t key) -> decltype(&self.edtTitle_) {
  switch (key) {
    case kInfoTitle: return &self.edtTitle_;
    case kInfoSubject: return &self.edtSubject_;
    case kInfoAuthor: return &self.edtAuthor_;
    case kInfoKeywords: return &self.edtKeywords_;
    case kInfoCreator: return &self.edtCreator_;
    case kInfoProducer: return &self.edtProducer_;
    default: return nullptr;
  }
}
template auto TfrmMain::FieldEditOf(TfrmMain&, int32_t) -> QLineEdit**;
template auto TfrmMain::FieldEditOf(const TfrmMain&, int32_t) -> QLineEdit* const*;

bool TfrmMain::IsModified() const { return opened_.has_value() && ShownValues() != *opened_; }

void TfrmMain::UpdateModified() {
  if (filling_) return;
  const bool modified = IsModified();
  setWindowModified(modified);
  btnSave_->setEnabled(opened_.has_value() && modified);
}

void TfrmMain::UpdateTitle() {
  if (currentFileName_.isEmpty()) {
    setWindowTitle(kAppTitle);
  } else {
    // "[*]" is where Qt shows the modified marker.
    setWindowTitle(TitleText(QFileInfo(currentFileName_).fileName()) + QStringLiteral("[*] \u2014 ") + kAppTitle);
  }
  UpdateModified();
}

bool TfrmMain::MayDiscardEdits() {
  if (!IsModified()) return true;
  QMessageBox box(QMessageBox::Warning, kAppTitle,
                  QStringLiteral("\"%1\" has changes that are not saved.").arg(QFileInfo(currentFileName_).fileName()),
                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
  box.setInformativeText(QStringLiteral("Save them before going on?"));
  box.setDefaultButton(QMessageBox::Save);
  switch (box.exec()) {
    case QMessageBox::Save:
      // Saved here, or elsewhere as the user chose on the way: either way the edits are kept.
      return SaveCurrent();
    case QMessageBox::Discard:
      return true;
    default:
      return false;
  }
}

// ---- Events ---------------------------------------------------------------------

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
      if (watched == lblHelp_ && (enter || key->key() == Qt::Key_Space || key->key() == Qt::Key_Down)) {
        ShowHelpMenu(lblHelp_);
        return true;
      }
      // A focused link opens on Enter or Space, as a button presses.
      if (watched == lblRepairs_ && (enter || key->key() == Qt::Key_Space)) {
        ShowRepairDetails();
        return true;
      }
      if (enter && !qobject_cast<QAbstractButton*>(watched) && watched->isWidgetType()) {
        focusNextChild();
        return true;
      }
      break;
    }
    case QEvent::Wheel:
      // Not the list's own: it scrolls the area around it.
      if (auto* list = qobject_cast<QComboBox*>(watched); list != nullptr && !list->hasFocus()) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        QWidget* viewport = scroll_->viewport();
        QWheelEvent passed(viewport->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(),
                           wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                           wheel->phase(), wheel->inverted());
        QApplication::sendEvent(viewport, &passed);
        return true;
      }
      break;
    case QEvent::MouseButtonRelease:
      if ((watched == imgHelp_ || watched == lblHelp_) &&
          static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        ShowHelpMenu(static_cast<QWidget*>(watched));
        return true;
      }
      break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      // A file dragged over an edit opens the file; the edit keeps plain text drops.
      if (HandleDrop(event)) return true;
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

QString TfrmMain::DroppedPdf(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return QString();
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    const QString name = url.toLocalFile();
    const QFileInfo info(name);
    if (info.isFile() && info.suffix().compare(QStringLiteral("pdf"), Qt::CaseInsensitive) == 0) return name;
  }
  return QString();
}

bool TfrmMain::HandleDrop(QEvent* event) {
  auto* drop = static_cast<QDropEvent*>(event);
  if (!drop->mimeData()->hasUrls()) return false;
  const QString name = DroppedPdf(drop->mimeData());
  if (name.isEmpty()) {
    drop->ignore();
    return true;
  }
  drop->setDropAction(Qt::CopyAction);
  drop->accept();
  // The desktop waits for the drop to end: the file opens once it has.
  if (event->type() == QEvent::Drop)
    QTimer::singleShot(0, this, [this, name] { OpenFile(name); });
  return true;
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* event) {
  if (!HandleDrop(event)) event->ignore();
}

void TfrmMain::dragMoveEvent(QDragMoveEvent* event) {
  if (!HandleDrop(event)) event->ignore();
}

void TfrmMain::dropEvent(QDropEvent* event) {
  if (!HandleDrop(event)) event->ignore();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  // Unsaved edits: Save, Discard or Cancel; otherwise the quit question.
  const bool leave = IsModified() ? MayDiscardEdits()
                                  : ConfirmBox(QStringLiteral("Are you sure you want to quit?"), kAppTitle);
  if (leave)
    event->accept();
  else
    event->ignore();
}

void TfrmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (centred_) return;
  centred_ = true;
  framePending_ = true;
  FitToScreen();
  if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  KeepFrameOnScreen();
  // The window manager tells the frame's size a little later, without an event of its
  // own: looked for a few times, for a bounded while.
  auto* poll = new QTimer(this);
  poll->setInterval(kFramePollMs);
  connect(poll, &QTimer::timeout, this, [this, poll, left = kFramePolls]() mutable {
    KeepFrameOnScreen();
    if (!framePending_ || --left <= 0) {
      framePending_ = false;
      poll->deleteLater();
    }
  });
  poll->start();
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  ShowFileName();
}

void TfrmMain::FitToScreen() {
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  // The frame's own size (title bar, borders) comes off the room the screen offers.
  const QSize frameExtra = frameGeometry().size() - size();
  const QSize room = screen->availableGeometry().size() - frameExtra;
  // What shows everything without scrolling, at least the designed size.
  const QSize content = content_->sizeHint();
  const int notice = fileNotice_->isVisible() ? fileNotice_->sizeHint().height() : 0;
  const QSize needed(std::max(kClientWidth, content.width()),
                     std::max(kClientHeight, kBannerHeight + content.height() + notice + kButtonGap +
                                                 buttonRow_->sizeHint().height() + kButtonGap));
  setMinimumSize(QSize(kMinClientWidth, kMinClientHeight).boundedTo(room));
  resize(size().expandedTo(needed).boundedTo(room));
  fitted_ = size();
}

void TfrmMain::KeepFrameOnScreen() {
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr || !isVisible()) return;
  // Resized since it was fitted (by the user): where it is now is the user's choice.
  if (size() != fitted_) {
    framePending_ = false;
    return;
  }
  const QRect area = screen->availableGeometry();
  // Until the window manager has added its frame, there is nothing to measure.
  const QRect frame = frameGeometry();
  if (frame.size() == size()) return;
  framePending_ = false;
  if (area.contains(frame)) return;
  // Smaller where needed (the frame's height comes off), then inside, title bar first.
  const QSize extra = frame.size() - size();
  resize(size().boundedTo(area.size() - extra));
  QRect fitted = frameGeometry();
  fitted.moveLeft(std::clamp(fitted.left(), area.left(), std::max(area.left(), area.right() - fitted.width() + 1)));
  fitted.moveTop(std::clamp(fitted.top(), area.top(), std::max(area.top(), area.bottom() - fitted.height() + 1)));
  move(fitted.topLeft());
}

// ---- Actions ----------------------------------------------------------------------

QString TfrmMain::ChooseOpenFileName() {
  const QString folder = currentFileName_.isEmpty() ? QDir::currentPath() : QFileInfo(currentFileName_).path();
  return QFileDialog::getOpenFileName(this, QStringLiteral("Open PDF File"), folder, kPdfFilter);
}

QString TfrmMain::ChooseSaveFileName() {
  QFileDialog dialog(this, QStringLiteral("Save As"), QFileInfo(currentFileName_).path(), kPdfFilter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.selectFile(QFileInfo(currentFileName_).fileName());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().first();
}

bool TfrmMain::AskPassword(const QString& fileName, QString& password, bool wrongBefore, bool owner) {
  TfrmPassword prompt(this);
  prompt.SetFileName(QDir::toNativeSeparators(fileName));
  if (owner)
    prompt.AskForOwner(wrongBefore);
  else
    prompt.SetWrongPassword(wrongBefore);
  if (prompt.exec() != QDialog::Accepted) return false;
  password = prompt.Password();
  return true;
}

void TfrmMain::OpenClicked() {
  // Asked before the dialog: a cancelled question leaves everything as it was.
  if (!MayDiscardEdits()) return;
  const QString name = ChooseOpenFileName();
  if (!name.isEmpty()) OpenFlow(name);
}

void TfrmMain::SaveClicked() {
  // Nothing changed, nothing to write.
  if (currentFileName_.isEmpty() || !IsModified()) return;
  SaveCurrent();
}

void TfrmMain::SaveAsClicked() {
  if (!currentFileName_.isEmpty()) SaveAsFlow();
}

bool TfrmMain::SaveAsFlow() {
  QString target = ChooseSaveFileName();
  if (target.isEmpty()) return false;
  // "Report v1.2 final" has a suffix, but no PDF's.
  if (!target.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) target += QStringLiteral(".pdf");
  return SaveFlow(target, false);
}

void TfrmMain::ShowHelpMenu(QWidget* below) {
  mnuHelp_->popup(below->mapToGlobal(QPoint(0, below->height() + 2)));
  // From the keyboard, the first entry is ready for Enter.
  mnuHelp_->setActiveAction(actHelp_);
}

void TfrmMain::ShowHelp() {
  // The help page is built into the program: nothing to find beside it, no browser.
  if (helpWindow_ == nullptr) {
    auto* window = new QDialog(this);
    window->setObjectName(QStringLiteral("frmHelp"));
    window->setWindowTitle(QStringLiteral("Pagelume Help"));
    auto* browser = new QTextBrowser(window);
    browser->setObjectName(QStringLiteral("helpText"));
    browser->setOpenExternalLinks(true);
    browser->setSource(QUrl(QStringLiteral("qrc:/pagelume/help.html")));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser);
    window->resize(kHelpWidth, kHelpHeight);
    helpWindow_ = window;
  }
  helpWindow_->show();
  helpWindow_->raise();
  helpWindow_->activateWindow();
}

void TfrmMain::ShowAbout() {
  TfrmAbout about(this);
  about.exec();
}

// ---- Open flow -----------------------------------------------------------------

bool TfrmMain::OpenFile(const QString& fileName) {
  if (!MayDiscardEdits()) return false;
  return OpenFlow(fileName);
}

bool TfrmMain::OpenFlow(const QString& fileName, const QString& knownPassword) {
  TBusy busy;
  QString password = knownPassword;
  TMarlockPDFLibrary1711 inspection;
  auto document = std::make_unique<TMarlockPDFLibrary1711>();
  const int32_t handle = OpenInspectionAsking(inspection, fileName, password);
  if (handle == 0) return false;

  currentFileName_ = fileName;
  currentPassword_ = password;
  ResetDisplay();
  filling_ = true;
  ShowInspection(inspection, handle, fileName);

  // Held from here until another file is opened: saves write from it.
  const bool loaded = document->LoadDocument(ToText(fileName), ToText(currentPassword_)) == 1;
  // A file the full load cannot read has no page to measure; the blank document's
  // Letter page would be a wrong answer.
  if (loaded)
    lblPaperSize_->setText(PaperSizeText(document->SelectedPageWidth(), document->SelectedPageHeight()));
  ShowViewerSettings(*document, loaded);
  ShowRepairs(*document, loaded);
  if (loaded) ShowSignatures(document->DocumentSignatures());
  inspection.CloseInspection(handle);
  document_ = loaded ? std::move(document) : nullptr;
  filling_ = false;
  opened_ = ShownValues();
  SetFileControlsEnabled(true);
  UpdateTitle();
  WatchCurrentFile();
  CheckFileOnDisk();
  // A signed file shows one more line: the window grows to keep everything in view.
  if (isVisible()) FitToScreen();
  // Ready for the first edit.
  edtTitle_->setFocus();
  edtTitle_->setCursorPosition(0);
  return true;
}

int32_t TfrmMain::OpenInspectionAsking(TKavrel& inspection, const QString& fileName, QString& password) {
  const QString name = QDir::toNativeSeparators(fileName);
  bool asked = false;
  for (;;) {
    int32_t handle = 0;
    {
      TBusy busy;
      // The quick inspection, else the repaired document's.
      handle = inspection.OpenInspectionOrRepaired(ToText(fileName), ToText(password));
    }
    if (handle != 0) return handle;
    TIdle idle;
    switch (inspection.ErrorCode) {
      case kErrorPassword:
        // The second time round the password typed was wrong: the prompt says so.
        if (!AskPassword(fileName, password, asked)) return 0;
        asked = true;
        break;
      case kErrorEncryption: {
        const QString what = QString::fromStdU16String(inspection.ErrorText);
        MessageBoxOfType(QStringLiteral("The file \"%1\" is encrypted in a way Pagelume cannot open%2, whatever "
                                        "the password.\n\nOpen it in the program that made it.")
                             .arg(name, what.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(what)),
                         mtError);
        return 0;
      }
      case kErrorStructure:
        MessageBoxOfType(QStringLiteral("The file \"%1\" is not a readable PDF file: its structure is damaged "
                                        "beyond repair, or it is another kind of file.\n\n"
                                        "Try another copy of the document.")
                             .arg(name),
                         mtError);
        return 0;
      default:
        MessageBoxOfType(DescribeUnreadable(fileName), mtError);
        return 0;
    }
  }
}

void TfrmMain::ShowInspection(TKavrel& inspection, int32_t handle, const QString& fileName) {
  auto item = [&](int index) { return QString::fromStdU16String(inspection.GetInspectionItem(handle, index)); };
  auto show = [](QLineEdit* e, const QString& text) {
    e->setText(text);
    e->setCursorPosition(0);
  };
  ShowFileName();
  for (const TInfoFieldWords& field : kInfoDictionaryFields)
    if (!field.Date) show(*FieldEditOf(*this, field.Key), item(field.Item));
  show(edtVersion_, item(kItemVersion));
  lblCreateDate_->setText(DateDisplayText(item(kItemCreationDate)));
  lblModifyDate_->setText(DateDisplayText(item(kItemModDate)));

  // The item is a 32-bit count; a file past 2 GB asks the file system instead.
  bool ok = false;
  qint64 size = item(kItemFileSize).toLongLong(&ok);
  if (!ok || size < 0) size = QFileInfo(fileName).size();
  lblFileSize_->setText(FileSizeText(size));
  lblPages_->setText(PagesText(item(kItemPageCount)));
  lblEncryption_->setText(EncryptionText(item(kItemEncrypted), item(kItemEncryptionKind)));
  ShowPermissions(inspection, handle);
}

}  // namespace pagelume::app
