// The parts of the main window that read and write the loaded document: the
// viewer settings shown after opening, and Save / Save As.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "app/frm_Main.h"
#include "app/untCommon.h"
#include "engine/facade/MarlockPDFLibraryFacadeNumbers.h"
#include "engine/facade/MarlockPDFLibraryKavrel.h"

namespace pagelume::app {

namespace {

// The page modes the list offers are the facade's 0 to 3.
constexpr int kModeLastShown = 3;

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
  // Modes the list does not offer (UseOC, UseAttachments) show as Normal.
  const int mode = loaded ? document.ReadPageMode() : 0;
  cmbPageMode_->setCurrentIndex(mode >= 0 && mode <= kModeLastShown ? mode : 0);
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

bool TfrmMain::SaveFlow(const QString& target) {
  const QString failed = QStringLiteral("Save failed .");
  TMarlockPDFLibrary1711 engine;
  if (engine.LoadDocument(ToText(currentFileName_), ToText(currentPassword_)) != 1) {
    MessageBoxOfType(failed, mtInformation);
    return false;
  }
  // Only what differs from the file is written: a value written back unchanged can
  // still change how it is stored, and a setting the lists cannot show (a page mode of
  // UseOC) would be lost. The open action stays as the file has it.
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
    if (value != engine.ReadViewerFlag(kShownViewerOptions[i])) engine.WriteViewerFlag(kShownViewerOptions[i], value);
  }
  const int layout = engine.ReadPageLayout();
  const int shownLayout = layout >= 0 && layout < cmbPageLayout_->count() ? layout : kNoPageLayout;
  if (cmbPageLayout_->currentIndex() != shownLayout) engine.WritePageLayout(cmbPageLayout_->currentIndex());
  const int mode = engine.ReadPageMode();
  const int shownMode = mode >= 0 && mode <= kModeLastShown ? mode : 0;
  if (cmbPageMode_->currentIndex() != shownMode) engine.WritePageMode(cmbPageMode_->currentIndex());
  const bool saved = engine.SaveDocument(ToText(target)) == 1;
  if (!saved) {
    MessageBoxOfType(failed, mtInformation);
    return false;
  }
  QString message = QStringLiteral("Successfully saved.");
  const TPDFDiagnostics& found = engine.Diagnostics();
  if (found.AnyLost())
    message += QStringLiteral("\n\nThe file is damaged: parts of it could not be read and are missing from the "
                              "saved copy.");
  else if (found.Damaged())
    message += QStringLiteral("\n\nThe file was damaged; it has been repaired in the saved copy.");
  MessageBoxOfType(message, mtInformation);
  return true;
}

}  // namespace pagelume::app
