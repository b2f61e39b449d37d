// The signatures of a loaded document: its object table gives the fields, its file the
// signed bytes.
#include <memory>
#include <vector>

#include "engine/document/MarlockPDFLibraryDocument.h"
#include "engine/facade/MarlockPDFLibraryKavrel.h"
#include "engine/inspect/MarlockPDFLibrarySmartSignatures.h"
#include "engine/objects/MarlockPDFLibraryFileStream.h"

namespace pagelume {

std::vector<TSignatureView> TKavrel::DocumentSignatures(bool check) {
  try {
    TPDFDocument* doc = selected_;
    if (doc == nullptr || doc->FileName.empty() || doc->Trailer == nullptr) return {};
    std::unique_ptr<TKavrelWideFileStream> file = OpenFileStream(doc->FileName, kFileOpenRead | kFileShareDenyWrite);
    if (!file) return {};
    // Bodies come decrypted, a signature's /Contents as stored.
    TSmartPDFSignatures scan(
        [doc](int32_t number, int32_t) -> TPDFObject* {
          TPDFIndObj* record = doc->FindObject(number);
          return record != nullptr ? record->GetBody() : nullptr;
        },
        *file);
    scan.CheckBytes = check;
    auto* catalog = As<TPDFDictionary>(doc->Trailer->Get("Root", true));
    return catalog != nullptr ? SignatureViews(scan.Find(catalog)) : std::vector<TSignatureView>();
  } catch (...) {
    return {};
  }
}

}  // namespace pagelume
