// SaveDocument: the modification date, then the selected document written to a file, whole
// or as an update appended to it.
#include <new>

#include "engine/document/MarlockPDFLibraryDocument.h"
#include "engine/facade/MarlockPDFLibraryKavrel.h"
#include "engine/objects/MarlockPDFLibraryText.h"

namespace pagelume {

int32_t TKavrel::SaveDocument(TextView fileName, TSaveMode mode) {
  ErrorCode = kErrorNone;
  ErrorText.clear();
  try {
    TPDFDocument* doc = selected_;
    if (doc == nullptr) return 0;
    // A date the caller stored itself is kept.
    if (!doc->ModDateSet) doc->SetInfoField("ModDate", PdfDateNow());
    const bool saved = mode == TSaveMode::Append ? doc->SaveIncrementalToFile(fileName) : doc->SaveToFile(fileName);
    if (saved) return 1;
    ErrorCode = kErrorSave;
    ErrorText = Utf8ToText(doc->SaveError);
    return 0;
  } catch (const std::bad_alloc&) {
    ErrorCode = kErrorMemory;
    ErrorText = u"there is not enough memory to write the document";
    return 0;
  } catch (...) {
    ErrorCode = kErrorSave;
    return 0;
  }
}

const TPDFDiagnostics& TKavrel::Diagnostics() const {
  static const TPDFDiagnostics kNone;
  return selected_ != nullptr ? selected_->Diagnostics : kNone;
}

bool TKavrel::DocumentFileChanged() const { return selected_ != nullptr && !selected_->File.Unchanged(); }

}  // namespace pagelume
