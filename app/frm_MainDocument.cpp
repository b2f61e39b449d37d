// The parts of the main window that read and write the loaded document: the
// viewer settings shown after opening, and Save / Save As.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

#include "app/frm_Main.h"
#include "app/untCommon.h"
#include "engine/facade/MarlockPDFLibraryFacadeNumbers.h"
#include "engine/facade/MarlockPDFLibraryKavrel.h"
#include "engine/facade/MarlockPDFLibraryPropertyText.h"

namespace pagelume::app {

namespace {

// The engine's Text is built from the UTF-16 form of the Qt string, so no character is narrowed on
// the way in.
Text ToText(const QString& s) { return s.toStdU16String(); }

// The viewer options of the check boxes, in their order.
constexpr auto kBoxOptions = ShownInOrder(kViewerOptionWords);

// Selects the item of `number`, or of `otherwise` when the list has none for it.
void SelectNumber(QComboBox* list, int number, int otherwise) {
  // findData gives -1 when no item carries `number`; the list then selects the item of
  // `otherwise`. For example, a layout number with no item of its own selects the no-layout item.
  // If `otherwise` has no item either, index -1 clears the selection, which ListNumber reads back
  // as -1.
  const int index = list->findData(number);
  list->setCurrentIndex(index >= 0 ? index : list->findData(otherwise));
}

}  // namespace

// Without a full load every box is cleared and the lists fall back to no layout and no mode. A box
// is checked only when its flag reads exactly 1. The loop runs kBoxOptions.Count times over
// chkViewer_, so that count must not exceed its six boxes.
void TfrmMain::ShowViewerSettings(TKavrel& document, bool loaded) {
  for (size_t i = 0; i < kBoxOptions.Count; ++i)
    chkViewer_[i]->setChecked(loaded && document.ReadViewerFlag(kBoxOptions[i].Option) == 1);
  SelectNumber(cmbPageLayout_, loaded ? document.ReadPageLayout() : kNoPageLayout, kNoPageLayout);
  // The list holds every mode the engine knows.
  SelectNumber(cmbPageMode_, loaded ? document.ReadPageMode() : kPageModeUseNone, kPageModeUseNone);
}

// The details are rebuilt from empty on every call, so a previous file's repairs never carry over
// to the next one.
void TfrmMain::ShowRepairs(TKavrel& document, bool loaded) {
  repairDetails_.clear();
  const TPDFDiagnostics& found = document.Diagnostics();
  if (loaded) {
    // Each diagnostic becomes one line that starts with its severity: Lost, Repaired, or Note for
    // any other severity. Every line ends in a newline.
    for (const TPDFDiagnostic& d : found.Items()) {
      repairDetails_ += QString::fromUtf8(d.Severity == TDiagnosticSeverity::Lost       ? "Lost: "
                                          : d.Severity == TDiagnosticSeverity::Repaired ? "Repaired: "
                                                                                        : "Note: ");
      repairDetails_ += QString::fromUtf8(d.Text().c_str()) + QLatin1Char('\n');
    }
    // Diagnostics beyond those the list kept are summed up in one line; a Dropped() of 3 adds "...
    // and 3 more".
    if (found.Dropped() > 0) repairDetails_ += QStringLiteral("... and %1 more\n").arg(found.Dropped());
  }
  // Without a full load the notice stays hidden even for a damaged file, and its details are left
  // empty.
  lblRepairs_->setVisible(found.Damaged() && loaded);
}

void TfrmMain::ShowRepairDetails() {
  // trimmed() removes the newline that ends the last detail line.
  MessageBoxOfType(QStringLiteral("The file is damaged. Pagelume read it as well as it could; a save writes "
                                  "what was read:\n\n") +
                       repairDetails_.trimmed(),
                   mtInformation);
}

// signatureCount_ decides in SaveFlow whether a save appends, and certification_ decides whether
// MaySave asks about a certification. Both are set afresh here for the file shown.
void TfrmMain::ShowSignatures(const std::vector<TSignatureView>& signatures) {
  signatureCount_ = int(signatures.size());
  certification_ = 0;
  lblSignaturesCaption_->setVisible(!signatures.empty());
  lblSignatures_->setVisible(!signatures.empty());
  QStringList said, details;
  for (const TSignatureView& s : signatures) {
    const QString signer = QString::fromStdU16String(s.Signer);
    // A signature without a time gets no " on ..." part.
    const QString when = s.Time.empty() ? QString() : DateDisplayText(QString::fromStdU16String(s.Time));
    QString line;
    // A broken signature is shown without its signer or time.
    if (!s.Intact) {
      line = QStringLiteral("Signature broken");
    } else {
      line = QStringLiteral("Signed by %1").arg(signer.isEmpty() ? QStringLiteral("an unnamed signer") : signer);
      if (!when.isEmpty()) line += QStringLiteral(" on %1").arg(when);
      // Intact for the revision it signed; the file was changed after it.
      if (!s.CoversWholeFile) line += QStringLiteral(" (file updated since)");
    }
    said << line;
    QString detail = QStringLiteral("%1: %2 (%3)").arg(QString::fromStdU16String(s.Field), line,
                                                       QString::fromStdU16String(SignatureCheckText(s.Check)));
    // When several signatures certify, the last one in the list sets certification_.
    if (s.Certification > 0) {
      certification_ = s.Certification;
      detail += QStringLiteral("; it certifies the document, allowing %1")
                    .arg(QString::fromStdU16String(CertificationText(s.Certification)));
    }
    details << detail;
  }
  // The label sums up the signatures joined by "; ". The tooltip gives one detail line per
  // signature and then the note on what is checked.
  lblSignatures_->setText(said.join(QStringLiteral("; ")));
  lblSignatures_->setToolTip(
      signatures.empty()
          ? QString()
          : details.join(QLatin1Char('\n')) +
                QStringLiteral("\n\nPagelume checks that the signed bytes are unchanged and that the signature "
                               "matches the certificate it carries. It does not check the certificate itself "
                               "(no trust chain, no revocation): who signed is as the certificate says."));
}

// An unencrypted file restricts nothing, so no permission item is read for it.
void TfrmMain::ShowPermissions(TKavrel& inspection, int32_t handle) {
  auto item = [&](int index) { return inspection.GetInspectionItem(handle, index); };
  if (item(kItemEncrypted) != kAnswerEncrypted) {
    lblPermissions_->setText(QStringLiteral("All allowed"));
    lblPermissions_->setToolTip(QStringLiteral("The file is not encrypted: its owner restricts nothing."));
    return;
  }
  QStringList denied, lines;
  // Every permission is listed in the tooltip with its answer, while only the refused ones reach
  // the label. Two refused items A and B give "Not allowed: A, B".
  for (const TPermissionItem& p : kPermissionItems) {
    const Text answer = item(p.Item);
    const QString label = QString::fromUtf8(p.Label);
    if (!PermissionAllowed(p.Item, answer)) denied << label;
    lines << label + QStringLiteral(": ") + QString::fromStdU16String(PermissionWords(p.Item, answer));
  }
  QString text = denied.isEmpty() ? QStringLiteral("All allowed") : QStringLiteral("Not allowed: ") + denied.join(", ");
  // The owner's password lifts every restriction.
  if (!denied.isEmpty() && item(kItemSecurity) == u"Owner") text += QStringLiteral(" (opened by its owner)");
  lblPermissions_->setText(text);
  lblPermissions_->setToolTip(QStringLiteral("What the file's owner allows to those who open it with the user "
                                             "password:\n") +
                              lines.join(QLatin1Char('\n')));
}

// All earlier paths are removed first, so only the current file and its folder are ever watched.
// With no file, nothing is watched.
void TfrmMain::WatchCurrentFile() {
  // Both removals are guarded because QFileSystemWatcher warns when it is handed an empty list.
  if (!watcher_->files().isEmpty()) watcher_->removePaths(watcher_->files());
  if (!watcher_->directories().isEmpty()) watcher_->removePaths(watcher_->directories());
  if (currentFileName_.isEmpty()) return;
  const QFileInfo info(currentFileName_);
  // The folder is watched as well as the file, so a move, rename or delete of the file is still
  // reported after the watch on the file itself has lapsed.
  watcher_->addPath(info.absoluteFilePath());
  watcher_->addPath(info.absolutePath());
}

void TfrmMain::CheckFileOnDisk() {
  // Without a held document the state is NotFromFile, which falls to the default case and hides
  // the notice.
  const TSourceState state = document_ ? document_->DocumentFileState() : TSourceState::NotFromFile;
  const QString name = QFileInfo(currentFileName_).fileName();
  switch (state) {
    case TSourceState::Changed:
      lblFileNotice_->setText(QStringLiteral("\"%1\" was changed by another program since it was opened. Reload "
                                             "it to see its changes; Save would ask first.")
                                  .arg(name));
      btnReload_->show();
      fileNotice_->show();
      break;
    case TSourceState::Missing:
      lblFileNotice_->setText(QStringLiteral("\"%1\" was moved, renamed or deleted since it was opened. Save As "
                                             "keeps what the window shows.")
                                  .arg(name));
      // A missing file has nothing to reload, so only Save As is offered in its notice.
      btnReload_->hide();
      fileNotice_->show();
      break;
    default:
      fileNotice_->hide();
      break;
  }
  // A file replaced by another (saved by rename) is no longer watched: the new one is.
  const QString path = QFileInfo(currentFileName_).absoluteFilePath();
  // The path is added only when it exists and is not already watched, so it is never added twice.
  if (!currentFileName_.isEmpty() && QFileInfo::exists(path) && !watcher_->files().contains(path))
    watcher_->addPath(path);
}

// Precondition: document_ is not null, since it is dereferenced at once; SaveFlow checks this
// before calling. Each non-date field must also have an edit from FieldEditOf.
void TfrmMain::ApplyEdits() {
  TKavrel& doc = *document_;
  // Only what differs from the document is written: a value written back unchanged can
  // still change how it is stored, and the open action stays as the file has it.
  // In the display's order, the order the edits reach the document.
  for (const TInfoFieldWords* field : ShownInOrder(kInfoFieldWords)) {
    // Date fields are skipped: the window shows them as labels, not edits.
    if (field->Date) continue;
    // FieldEditOf yields the address of the member that holds the edit pointer, hence the double
    // dereference.
    const Text text = ToText((*FieldEditOf(*this, field->Key))->text());
    if (text != doc.ReadInfoField(field->Key)) doc.WriteInfoField(field->Key, text);
  }
  for (size_t i = 0; i < kBoxOptions.Count; ++i) {
    // A checked box writes 1 and an unchecked one 0. A flag read as anything but 0 or 1 is
    // therefore rewritten as 0 when its box is unchecked.
    const int32_t value = chkViewer_[i]->isChecked() ? 1 : 0;
    const int32_t option = kBoxOptions[i].Option;
    if (value != doc.ReadViewerFlag(option)) doc.WriteViewerFlag(option, value);
  }
  // A list with no selection gives -1, which is compared and written like any other number.
  const int layout = ListNumber(cmbPageLayout_), mode = ListNumber(cmbPageMode_);
  if (layout != doc.ReadPageLayout()) doc.WritePageLayout(layout);
  if (mode != doc.ReadPageMode()) doc.WritePageMode(mode);
}

bool TfrmMain::GetOwnerRights() {
  bool wrong = false;
  // The prompt repeats until the owner password is accepted or the user cancels. After the first
  // failure, `wrong` makes the prompt say the last try was wrong.
  for (;;) {
    QString password;
    {
      TIdle idle;
      if (!AskPassword(currentFileName_, password, wrong, true)) return false;
    }
    // Only an answer of 1 counts as success; any other answer is treated as a wrong password.
    if (document_->LogInOwner(ToText(password)) == 1) {
      // Opened again after the save with it, so that the next save does not ask.
      currentPassword_ = password;
      return true;
    }
    wrong = true;
  }
}

bool TfrmMain::SaveCurrent() {
  const QString name = QFileInfo(currentFileName_).fileName();
  // With no held document the state is NotFromFile, which falls through to a plain SaveFlow.
  // SaveFlow then reports that the file cannot be written.
  const TSourceState state = document_ ? document_->DocumentFileState() : TSourceState::NotFromFile;
  if (state == TSourceState::Missing) {
    QMessageBox box(QMessageBox::Warning, kAppTitle,
                    QStringLiteral("\"%1\" is no longer where it was opened: it was moved, renamed or deleted.")
                        .arg(name),
                    QMessageBox::NoButton, this);
    box.setInformativeText(QStringLiteral("Your changes are still in the window. Save them under a name of your "
                                          "choice."));
    QPushButton* saveAs = box.addButton(QStringLiteral("Save &As ..."), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(saveAs);
    box.exec();
    // Cancel, or closing the box, returns false without saving.
    return box.clickedButton() == saveAs && SaveAsFlow();
  }
  if (state == TSourceState::Changed) {
    QMessageBox box(QMessageBox::Warning, kAppTitle,
                    QStringLiteral("\"%1\" was changed by another program after it was opened.").arg(name),
                    QMessageBox::NoButton, this);
    box.setInformativeText(QStringLiteral("Saving now would undo those changes. Reload it (your changes are "
                                          "dropped), overwrite it (its changes are dropped), or save your changes "
                                          "under another name?"));
    QPushButton* reload = box.addButton(QStringLiteral("&Reload"), QMessageBox::DestructiveRole);
    QPushButton* overwrite = box.addButton(QStringLiteral("&Overwrite"), QMessageBox::DestructiveRole);
    QPushButton* saveAs = box.addButton(QStringLiteral("Save &As ..."), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    // Cancel is both the default and the escape button, so Enter or Escape drops neither side's
    // changes.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == reload) {
      // Reload discards the edits and saves nothing, so it returns false; a close that waited on
      // this save does not go on.
      OpenFlow(currentFileName_, currentPassword_);
      return false;
    }
    // Overwrite passes overwriteChanged so that the engine replaces the changed file.
    if (box.clickedButton() == overwrite) return SaveFlow(currentFileName_, true, false, true);
    return box.clickedButton() == saveAs && SaveAsFlow();
  }
  return SaveFlow(currentFileName_);
}

bool TfrmMain::MaySave(bool append) {
  const QString fileName = QFileInfo(currentFileName_).fileName();
  // The owner's rights are obtained first; declining them ends the save before the certification
  // question is reached.
  if (!document_->DocumentModifyAllowed()) {
    {
      TIdle idle;
      MessageBoxOfType(QStringLiteral("The owner of \"%1\" does not allow changing it, and it was opened with the "
                                      "user password.\n\nType the owner password to save your changes.")
                           .arg(fileName),
                       mtInformation);
    }
    if (!GetOwnerRights()) return false;
  }
  // A full rewrite, or a file without a certification, needs no go-ahead.
  if (!append || certification_ == 0) return true;
  QMessageBox box(QMessageBox::Question, kAppTitle,
                  QStringLiteral("\"%1\" is certified by its author, allowing %2.")
                      .arg(fileName, QString::fromStdU16String(CertificationText(certification_))),
                  QMessageBox::Save | QMessageBox::Cancel, this);
  box.setInformativeText(QStringLiteral("Your changes are added after its signed part, so its signatures stay "
                                        "valid, but viewers that check certifications (Adobe Acrobat among "
                                        "them) may report them as changes the certification does not allow.\n\n"
                                        "Save anyway?"));
  box.setDefaultButton(QMessageBox::Cancel);
  // Only an explicit Save answers yes; Cancel is the default.
  return box.exec() == QMessageBox::Save;
}

bool TfrmMain::SaveFlow(const QString& target, bool offerSaveAs, bool rewriteSigned, bool overwriteChanged) {
  const QString failed = QStringLiteral("Save failed .");
  // Without a held document there is nothing to write from, so the save stops before any question
  // is asked.
  if (document_ == nullptr) {
    QMessageBox box(QMessageBox::Warning, kAppTitle, failed, QMessageBox::Close, this);
    box.setInformativeText(QStringLiteral("\"%1\" could not be read in full when it was opened, so Pagelume "
                                          "cannot write it.")
                               .arg(QDir::toNativeSeparators(currentFileName_)));
    box.exec();
    return false;
  }
  // A signed file keeps its bytes and gets the edits appended after them: its signatures
  // stay valid. Written anew, they would no longer verify.
  const bool append = signatureCount_ > 0 && !rewriteSigned;
  // Asked before anything is written; a copy of an unchanged file needs no one's leave.
  const bool edits = IsModified() || document_->DocumentEdited();
  if (edits && !MaySave(append)) return false;

  QString reason;
  bool saved = false;
  bool appendRefused = false;
  TPDFDiagnostics found;
  {
    TBusy busy;
    // ApplyEdits runs on every save; when nothing differs it writes nothing.
    ApplyEdits();
    TKavrel& doc = *document_;
    saved = doc.SaveDocument(ToText(target), append ? TSaveMode::Append : TSaveMode::FullRewrite,
                             overwriteChanged) == 1;
    // Appending is refused where the file's cross-reference data had to be repaired.
    appendRefused = !saved && append && doc.ErrorCode == kErrorSave && doc.Diagnostics().Damaged();
    // The engine's reason names the file and what became of it.
    if (!saved) reason = QString::fromStdU16String(doc.ErrorText);
    if (!saved && reason.isEmpty())
      reason = QStringLiteral("\"%1\" could not be written").arg(QDir::toNativeSeparators(target));
    found = doc.Diagnostics();
  }
  // On a refused append the user may accept a full rewrite. The call then recurses with
  // rewriteSigned, so append is false and MaySave skips the certification question. Because append
  // is false, the append cannot be refused again, and the recursion goes at most one level deep.
  if (appendRefused &&
      ConfirmBox(QStringLiteral("\"%1\" is digitally signed, but damaged: the changes cannot be added after its "
                                "signed part. Saving writes the whole document anew, and its %2 will no longer "
                                "verify.\n\nSave anyway?")
                     .arg(QFileInfo(currentFileName_).fileName(),
                          signatureCount_ == 1 ? QStringLiteral("signature")
                                               : QStringLiteral("%1 signatures").arg(signatureCount_)),
                 kAppTitle))
    return SaveFlow(target, offerSaveAs, true, overwriteChanged);
  // This is reached on any failure, including a refused append whose full rewrite the user
  // declined.
  if (!saved) {
    // The edits stay in the window; the user can save them elsewhere.
    QMessageBox box(QMessageBox::Warning, kAppTitle, failed, QMessageBox::NoButton, this);
    box.setInformativeText(Sentence(reason) + QStringLiteral("\n\nYour changes are still in the window."));
    // With offerSaveAs false, only Close is offered and the call returns false.
    QPushButton* saveAs = offerSaveAs ? box.addButton(QStringLiteral("Save &As ..."), QMessageBox::AcceptRole) : nullptr;
    box.addButton(QMessageBox::Close);
    if (saveAs != nullptr) box.setDefaultButton(saveAs);
    box.exec();
    // Saved elsewhere is saved: a close that asked to save goes on.
    return saveAs != nullptr && box.clickedButton() == saveAs && SaveAsFlow();
  }
  QString message = QStringLiteral("Successfully saved.");
  if (append && edits)
    message += QStringLiteral("\n\nThe document is signed: the changes were added after its signed part, so its "
                              "signatures stay valid.");
  // Lost parts are reported before a plain repair: a file with lost parts gets only the "missing"
  // sentence.
  if (found.AnyLost())
    message += QStringLiteral("\n\nThe file is damaged: parts of it could not be read and are missing from the "
                              "saved copy.");
  else if (found.Damaged())
    message += QStringLiteral("\n\nThe file was damaged; it has been repaired in the saved copy.");
  if (document_ != nullptr && document_->DocumentMetadataReplaced())
    message += QStringLiteral("\n\nIts XMP metadata packet was too large or complex to edit: it was replaced by a "
                              "new one made from the fields above, and what else it held is gone.");
  MessageBoxOfType(message, mtInformation);
  // The window shows what was written, and where: after Save As, the new file is the
  // current one, as in any editor.
  OpenFlow(target, currentPassword_);
  return true;
}

}  // namespace pagelume::app
