// The instance's document operations: the blank document every instance starts
// with, the full load, the unit and the selected page's size.
#include <exception>
#include <memory>

#include "engine/document/MarlockPDFLibraryDocument.h"
#include "engine/document/MarlockPDFLibraryPageTree.h"
#include "engine/facade/MarlockPDFLibraryKavrel.h"
#include "engine/objects/MarlockPDFLibraryFileStream.h"
#include "engine/objects/MarlockPDFLibraryText.h"
#include "engine/objects/MarlockPDFLibraryVocabulary.h"

namespace pagelume {

// Producer and Creator of the documents the engine makes.
constexpr char16_t kEngineProductText[] = u"Pagelume " PAGELUME_VERSION;

// Builds the blank document and stamps Producer and Creator with the engine text, and both dates
// with one timestamp so creation and modification agree. The instance's list takes ownership of
// the document. It is then registered as a Document handle and becomes the selected document.
void TKavrel::CreateInitialDocument() {
  auto doc = std::make_unique<TPDFDocument>();
  doc->CreateBlank();
  // Through the information editing, so that the XMP packet carries them too.
  const Text now = PdfDateNow();
  doc->SetInfoField(InfoFieldOfKey(kInfoProducer)->PdfKey, kEngineProductText);
  doc->SetInfoField(InfoFieldOfKey(kInfoCreator)->PdfKey, kEngineProductText);
  doc->SetInfoField(InfoFieldOfKey(kInfoCreationDate)->PdfKey, now);
  doc->SetInfoField(InfoFieldOfKey(kInfoModDate)->PdfKey, now);
  // The raw pointer is taken before the move, because after the move doc is empty.
  TPDFDocument* blank = doc.get();
  documents_.push_back(std::move(doc));
  Register(blank, THandleKind::Document);
  selected_ = blank;
}

// Returns null and sets result to kFileUnopened when the file is missing or cannot be opened.
// Otherwise result is the loader's own code, and any code other than kLoaded also returns null.
// Mapping is on when either the instance flag or the map argument asks for it. The problem text is
// cleared first so that a reason from an earlier load is not shown again.
std::unique_ptr<TPDFDocument> TKavrel::LoadFile(TextView fileName, TextView password, int& result, bool map) {
  encryptionProblem.clear();
  result = kFileUnopened;
  if (!FileExists(fileName)) return nullptr;
  std::unique_ptr<TKavrelWideFileStream> stream = OpenFileStream(fileName, kFileOpenRead | kFileShareDenyWrite);
  if (!stream) return nullptr;
  auto doc = std::make_unique<TPDFDocument>();
  doc->MapFile = MapLargeFiles || map;
  result = doc->LoadFromStream(*stream, password, fileName);
  // The loader's reason is kept only for unsupported encryption, for LoadErrorCode to report.
  if (result == TPDFDocument::kUnsupportedEncryption) encryptionProblem = doc->EncryptionProblem;
  if (result != TPDFDocument::kLoaded) return nullptr;
  return doc;
}

// ErrorText is cleared so that only the encryption case carries text. Any result not listed,
// including an unknown one, maps to kErrorStructure.
int32_t TKavrel::LoadErrorCode(int result) {
  ErrorText.clear();
  switch (result) {
    case kFileUnopened: return kErrorFile;
    case TPDFDocument::kWrongPassword: return kErrorPassword;
    case TPDFDocument::kOutOfMemory: return kErrorMemory;
    case TPDFDocument::kUnsupportedEncryption:
      ErrorText = Utf8ToText(encryptionProblem);
      return kErrorEncryption;
    default: return kErrorStructure;
  }
}

int32_t TKavrel::LoadDocument(TextView fileName, TextView password) {
  ErrorCode = kErrorNone;
  try {
    int result = kFileUnopened;
    std::unique_ptr<TPDFDocument> doc = LoadFile(fileName, password, result);
    if (!doc) {
      ErrorCode = LoadErrorCode(result);
      // The loader does not tell a file it cannot read from one that is no PDF.
      if (ErrorCode == kErrorStructure) ErrorCode = kErrorFile;
      return 0;
    }
    // The name is set only once the load has succeeded, so a failed load leaves nothing behind.
    doc->FileName = Text(fileName);
    TPDFDocument* loaded = doc.get();
    documents_.push_back(std::move(doc));
    Register(loaded, THandleKind::Document);
    selected_ = loaded;
    return 1;
  } catch (const std::bad_alloc&) {
    ErrorCode = kErrorMemory;
    return 0;
  } catch (const std::exception&) {
    ErrorCode = kErrorFile;
    return 0;
  }
}

// Always returns 1, even with no document selected. 1 selects millimetres and 2 inches; 0, 5 or
// any other value falls back to points.
int32_t TKavrel::SetUnitScale(int32_t units) {
  if (selected_ == nullptr) return 1;
  switch (units) {
    case 1: selected_->UnitScale = kMillimetresPerPoint; break;
    case 2: selected_->UnitScale = kInchesPerPoint; break;
    default: selected_->UnitScale = kPointsPerPoint; break;
  }
  return 1;
}

// The page tree's width in points is multiplied by the selected document's unit scale. The result
// is 0 when no document is selected, there is no page tree, or an exception is thrown.
double TKavrel::SelectedPageWidth() {
  try {
    if (selected_ == nullptr || !selected_->PageTree) return 0;
    return selected_->PageTree->PageWidth() * selected_->UnitScale;
  } catch (const std::exception&) {
    return 0;
  }
}

// Same as the width: the height in points times the unit scale, or 0 when there is no document, no
// page tree or an exception.
double TKavrel::SelectedPageHeight() {
  try {
    if (selected_ == nullptr || !selected_->PageTree) return 0;
    return selected_->PageTree->PageHeight() * selected_->UnitScale;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace pagelume
