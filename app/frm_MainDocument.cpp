// The parts of the main window that read and write the loaded document: the
// viewer settings shown after opening, and Save / Save As.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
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

namespace pagelume::app {

namespace {

Text ToText(const QString& s) { return s.toStdU16String(); }

}  // namespace

int32_t TfrmMain::OpenRepairedInspection(TKavrel& inspection, const QString& fileName,
                                         const QString& password) {
  return inspection.OpenRepairedInspection(ToText(fileName), ToText(password));
}

void TfrmMain::ShowViewerSettings(TKavrel& document, bool loaded) {
  for (int i = 0; i < 6; ++i)
    chkViewer_[i]->setChecked(loaded && document.ReadViewerFlag(kShownViewerOptions[i]) == 1);
  const int layout = loaded ? document.ReadPageLayout() : kNoPageLayout;
  cmbPageLayout_->setCurrentIndex(layout >= 0 && layout < cmbPageLayout_->count() ? layout : kNoPageLayout);
  // The list holds every mode the engine knows, by its number.
  const int mode = loaded ? document.ReadPageMode() : 0;
  cmbPageMode_->setCurrentIndex(mode >= 0 && mode < cmbPageMode_->count() ? mode : 0);
}

void TfrmMain::ShowRepairs(TKavrel& document, bool loaded) {
  repairDetails_.clear();
  const TPDFDiagnostics& found = document.Diagnostics();
  if (loaded) {
    for (const TPDFDiagnostic& d : found.Items()) {
      repairDetails_ += QString::fromUtf8(d.Severity == TDiagnosticSeverity::Lost       ? "Lost: "
                                          : d.Severity == TDiagnosticSeverity::Repaired ? "Repaired: "
                                                                                        : "Note: ");
      repairDetails_ += QString::fromUtf8(d.Text().c_str()) + QLatin1Char('\n');
    }
    if (found.Dropped() > 0) repairDetails_ += QStringLiteral("... and %1 more\n").arg(found.Dropped());
  }
  lblRepairs_->setVisible(found.Damaged() && loaded);
}

void TfrmMain::ShowRepairDetails() {
  MessageBoxOfType(QStringLiteral("The file is damaged. Pagelume read it as well as it could; a save writes "
                                  "what was read:\n\n") +
                       repairDetails_.trimmed(),
                   mtInformation);
}

void TfrmMain::ShowSignatures(const std::vector<TSignatureView>& signatures) {
  signatureCount_ = int(signatures.size());
  certification_ = 0;
  lblSignaturesCaption_->setVisible(!signatures.empty());
  lblSignatures_->setVisible(!signatures.empty());
  QStringList said, details;
  for (const TSignatureView& s : signatures) {
    const QString signer = QString::fromStdU16String(s.Signer);
    const QString when = s.Time.empty() ? QString() : DateDisplayText(QString::fromStdU16String(s.Time));
    QString line;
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
    if (s.Certification > 0) {
      certification_ = s.Certification;
      detail += QStringLiteral("; it certifies the document, allowing %1")
                    .arg(QString::fromStdU16String(CertificationText(s.Certification)));
    }
    details << detail;
  }
  lblSignatures_->setText(said.join(QStringLiteral("; ")));
  lblSignatures_->setToolTip(
      signatures.empty()
          ? QString()
          : details.join(QLatin1Char('\n')) +
                QStringLiteral("\n\nPagelume checks that the signed bytes are unchanged and that the signature "
                               "matches the certificate it carries. It does not check the certificate itself "
                               "(no trust chain, no revocation): who signed is as the certificate says."));
}

bool TfrmMain::SaveFlow(const QString& target, bool offerSaveAs, bool rewriteSigned) {
  const QString failed = QStringLiteral("Save failed .");
  // A signed file keeps its bytes and gets the edits appended after them: its signatures
  // stay valid. Written anew, they would no longer verify.
  const bool append = signatureCount_ > 0 && !rewriteSigned;
  bool appendRefused = false;
  QString reason;
  bool saved = false;
  TPDFDiagnostics found;
  {
    TBusy busy;
    TMarlockPDFLibrary1711 engine;
    if (engine.LoadDocument(ToText(currentFileName_), ToText(currentPassword_)) != 1) {
      reason = QStringLiteral("\"%1\" could not be read again to be saved").arg(QDir::toNativeSeparators(currentFileName_));
      const QString why = QString::fromStdU16String(engine.ErrorText);
      if (!why.isEmpty()) reason += QStringLiteral(": ") + why;
    } else {
      // Only what differs from the file is written: a value written back unchanged can
      // still change how it is stored, and the open action stays as the file has it.
      const struct {
        int32_t key;
        const QLineEdit* edit;
      } fields[] = {{kInfoTitle, edtTitle_},       {kInfoSubject, edtSubject_}, {kInfoAuthor, edtAuthor_},
                    {kInfoKeywords, edtKeywords_}, {kInfoCreator, edtCreator_}, {kInfoProducer, edtProducer_}};
      for (const auto& f : fields) {
        const Text text = ToText(f.edit->text());
        if (text != engine.ReadInfoField(f.key)) engine.WriteInfoField(f.key, text);
      }
      for (int i = 0; i < 6; ++i) {
        const int32_t value = chkViewer_[i]->isChecked() ? 1 : 0;
        if (value != engine.ReadViewerFlag(kShownViewerOptions[i]))
          engine.WriteViewerFlag(kShownViewerOptions[i], value);
      }
      const int layout = engine.ReadPageLayout();
      const int shownLayout = layout >= 0 && layout < cmbPageLayout_->count() ? layout : kNoPageLayout;
      if (cmbPageLayout_->currentIndex() != shownLayout) engine.WritePageLayout(cmbPageLayout_->currentIndex());
      if (cmbPageMode_->currentIndex() != engine.ReadPageMode()) engine.WritePageMode(cmbPageMode_->currentIndex());
      saved = engine.SaveDocument(ToText(target), append ? TSaveMode::Append : TSaveMode::FullRewrite) == 1;
      // Appending is refused where the file's cross-reference data had to be repaired.
      appendRefused = !saved && append && engine.Diagnostics().Damaged();
      if (!saved) {
        // The engine's reason names the file and what became of it.
        reason = QString::fromStdU16String(engine.ErrorText);
        if (reason.isEmpty())
          reason = QStringLiteral("\"%1\" could not be written").arg(QDir::toNativeSeparators(target));
      }
      found = engine.Diagnostics();
    }
  }
  if (appendRefused &&
      ConfirmBox(QStringLiteral("\"%1\" is digitally signed, but damaged: the changes cannot be added after its "
                                "signed part. Saving writes the whole document anew, and its %2 will no longer "
                                "verify.\n\nSave anyway?")
                     .arg(QFileInfo(currentFileName_).fileName(),
                          signatureCount_ == 1 ? QStringLiteral("signature")
                                               : QStringLiteral("%1 signatures").arg(signatureCount_)),
                 kAppTitle))
    return SaveFlow(target, offerSaveAs, true);
  if (!saved) {
    // The edits stay in the window; the user can save them elsewhere.
    QMessageBox box(QMessageBox::Warning, kAppTitle, failed, QMessageBox::NoButton, this);
    if (!reason.endsWith(QLatin1Char('.'))) reason += QLatin1Char('.');
    box.setInformativeText(reason + QStringLiteral("\n\nYour changes are still in the window."));
    QPushButton* saveAs = offerSaveAs ? box.addButton(QStringLiteral("Save &As ..."), QMessageBox::AcceptRole) : nullptr;
    box.addButton(QMessageBox::Close);
    if (saveAs != nullptr) box.setDefaultButton(saveAs);
    box.exec();
    if (saveAs != nullptr && box.clickedButton() == saveAs) SaveAsFlow();
    return false;
  }
  QString message = QStringLiteral("Successfully saved.");
  if (append)
    message += QStringLiteral("\n\nThe document is signed: the changes were added after its signed part, so its "
                              "signatures stay valid.");
  if (append && certification_ > 0)
    message += QStringLiteral(" It is certified, allowing %1: viewers that check certifications (Adobe Acrobat "
                              "among them) may report these changes as not allowed.")
                   .arg(QString::fromStdU16String(CertificationText(certification_)));
  if (found.AnyLost())
    message += QStringLiteral("\n\nThe file is damaged: parts of it could not be read and are missing from the "
                              "saved copy.");
  else if (found.Damaged())
    message += QStringLiteral("\n\nThe file was damaged; it has been repaired in the saved copy.");
  MessageBoxOfType(message, mtInformation);
  return true;
}

}  // namespace pagelume::app
