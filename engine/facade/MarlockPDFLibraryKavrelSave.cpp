// SaveDocument: the modification date, then the selected document written to a file, whole
// or as an update appended to it.
#include <functional>
#include <new>

#include "engine/document/MarlockPDFLibraryDocument.h"
#include "engine/facade/MarlockPDFLibraryKavrel.h"
#include "engine/objects/MarlockPDFLibraryText.h"
#include "engine/objects/MarlockPDFLibraryVocabulary.h"

namespace pagelume {

namespace {

// `fileName` names the file `source` was read from (under any of its names).
bool IsSourceFile(TextView fileName, const TFileSource& source) {
  TFileIdentity target;
  return source.Known && TFileIdentity::OfName(TextToUtf8(fileName), target) &&
         target.device == source.Identity.device && target.inode == source.Identity.inode;
}

}  // namespace

bool TKavrel::PrepareEditedSave(TPDFDocument& doc) {
  if (!doc.ModifyAllowed()) {
    ErrorCode = kErrorPermission;
    ErrorText = u"its owner does not allow changing it; open it with the owner password to save the changes";
    return false;
  }
  // A date the caller stored itself is kept.
  if (!doc.ModDateSet) doc.SetInfoField(InfoFieldOfKey(kInfoModDate)->PdfKey, PdfDateNow());
  return true;
}

int32_t TKavrel::SaveDocument(TextView fileName, TSaveMode mode, bool overwriteChanged, bool overwriteReadOnly) {
  ErrorCode = kErrorNone;
  ErrorText.clear();
  try {
    TPDFDocument* doc = selected_;
    if (doc == nullptr) return 0;
    bool saved = false;
    doc->OverwriteReadOnly = overwriteReadOnly;
    if (doc->Edits == 0 && !doc->FileBytes().empty()) {
      // Nothing edited: the file stays as it is, and a copy is the file itself, unless
      // reading it had to repair it.
      if (IsSourceFile(fileName, doc->Source)) return 1;
      saved = doc->Diagnostics.Damaged() ? doc->SaveToFile(fileName) : doc->CopyLoadedFileTo(fileName);
    } else {
      if (!PrepareEditedSave(*doc)) return 0;
      doc->OverwriteChangedSource = overwriteChanged;
      saved = mode == TSaveMode::Append ? doc->SaveIncrementalToFile(fileName) : doc->SaveToFile(fileName);
      doc->OverwriteChangedSource = false;
    }
    doc->OverwriteReadOnly = false;
    if (saved) return 1;
    ErrorCode = doc->SaveRefusedChangedSource ? kErrorChanged : doc->SaveRefusedReadOnly ? kErrorReadOnly : kErrorSave;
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

int32_t TKavrel::SaveDocumentTo(const std::function<bool(ByteView)>& out, TSaveMode mode) {
  ErrorCode = kErrorNone;
  ErrorText.clear();
  try {
    TPDFDocument* doc = selected_;
    if (doc == nullptr) return 0;
    bool written = false;
    doc->SaveError.clear();
    if (doc->Edits == 0 && !doc->FileBytes().empty() && !doc->Diagnostics.Damaged()) {
      // Nothing edited: the file as it is, byte for byte.
      const ByteView bytes = doc->FileBytes();
      written = doc->File.ReadPieces(0, int64_t(bytes.size()), [&](int64_t, ByteView piece) { return out(piece); }) == 0;
    } else {
      if (doc->Edits > 0 && !PrepareEditedSave(*doc)) return 0;
      written = mode == TSaveMode::Append ? doc->WriteIncremental(out) : doc->WriteDocument(out);
    }
    // A mapped file changed under the document: what was written may mix old and new.
    if (written && doc->File.Unchanged()) return 1;
    ErrorCode = kErrorSave;
    ErrorText = Utf8ToText(!doc->File.Unchanged() ? doc->ChangedMeanwhile() : doc->SaveError);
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

bool TKavrel::DocumentMetadataReplaced() const { return selected_ != nullptr && selected_->MetadataReplaced; }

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
