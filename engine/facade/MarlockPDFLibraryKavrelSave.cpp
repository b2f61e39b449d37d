// SaveDocument: the modification date, then the selected document written to a file, whole
// or as an update appended to it.
#include <new>

#include "engine/document/MarlockPDFLibraryDocument.h"
#include "engine/facade/MarlockPDFLibraryKavrel.h"
#include "engine/objects/MarlockPDFLibraryText.h"

namespace pagelume {

namespace {

// `fileName` names the file `source` was read from (under any of its names).
bool IsSourceFile(TextView fileName, const TFileSource& source) {
  TFileIdentity target;
  return source.Known && TFileIdentity::OfName(TextToUtf8(fileName), target) &&
         target.device == source.Identity.device && target.inode == source.Identity.inode;
}

}  // namespace

int32_t TKavrel::SaveDocument(TextView fileName, TSaveMode mode, bool overwriteChanged) {
  ErrorCode = kErrorNone;
  ErrorText.clear();
  try {
    TPDFDocument* doc = selected_;
    if (doc == nullptr) return 0;
    bool saved = false;
    if (doc->Edits == 0 && !doc->FileBytes().empty()) {
      // Nothing edited: the file stays as it is, and a copy is the file itself, unless
      // reading it had to repair it.
      if (IsSourceFile(fileName, doc->Source)) return 1;
      saved = doc->Diagnostics.Damaged() ? doc->SaveToFile(fileName) : doc->CopyLoadedFileTo(fileName);
    } else {
      if (!doc->ModifyAllowed()) {
        ErrorCode = kErrorPermission;
        ErrorText = u"its owner does not allow changing it; open it with the owner password to save the changes";
        return 0;
      }
      // A date the caller stored itself is kept.
      if (!doc->ModDateSet) doc->SetInfoField("ModDate", PdfDateNow());
      doc->OverwriteChangedSource = overwriteChanged;
      saved = mode == TSaveMode::Append ? doc->SaveIncrementalToFile(fileName) : doc->SaveToFile(fileName);
      doc->OverwriteChangedSource = false;
    }
    if (saved) return 1;
    ErrorCode = doc->SaveRefusedChangedSource ? kErrorChanged : kErrorSave;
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

bool TKavrel::DocumentEdited() const { return selected_ != nullptr && selected_->Edits > 0; }

TSourceState TKavrel::DocumentFileState() const {
  return selected_ != nullptr ? selected_->SourceState() : TSourceState::NotFromFile;
}

bool TKavrel::DocumentModifyAllowed() const { return selected_ == nullptr || selected_->ModifyAllowed(); }

int32_t TKavrel::LogInOwner(TextView password) {
  ErrorCode = kErrorNone;
  if (selected_ != nullptr && selected_->LogInOwner(password)) return 1;
  ErrorCode = kErrorPassword;
  return 0;
}

const TPDFDiagnostics& TKavrel::Diagnostics() const {
  static const TPDFDiagnostics kNone;
  return selected_ != nullptr ? selected_->Diagnostics : kNone;
}

bool TKavrel::DocumentFileChanged() const { return DocumentFileState() == TSourceState::Changed; }

}  // namespace pagelume
