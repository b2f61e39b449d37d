// The inspection list of a file the quick path cannot read: the same 44 items, taken
// from the fully loaded document, which cuts junk in front of the header and
// reconstructs a broken object table. The security answers come from the inspection
// path's handler, built from the loaded document's /Encrypt and /ID.
#include <memory>
#include <vector>

#include "engine/document/MarlockPDFLibraryDocument.h"
#include "engine/document/MarlockPDFLibraryPageTree.h"
#include "engine/facade/MarlockPDFLibraryFacadeNumbers.h"
#include "engine/facade/MarlockPDFLibraryKavrel.h"
#include "engine/objects/MarlockPDFLibraryFileStream.h"
#include "engine/objects/MarlockPDFLibraryText.h"
#include "engine/security/MarlockPDFLibrarySmartCrypt.h"

namespace pagelume {

namespace {

// Starts with kInspectionItemCount empty entries and fills them by item index. Any item not set
// below stays empty.
std::vector<Bytes> RepairedItems(TextView fileName, TextView password, TPDFDocument& doc) {
  std::vector<Bytes> items(kInspectionItemCount);
  // Read without creating what is missing: the document is only looked at.
  auto* info = As<TPDFDictionary>(doc.Trailer->Get("Info", true));
  auto* catalog = As<TPDFDictionary>(doc.Trailer->Get("Root", true));
  // As stored: dates are not completed.
  auto text = [&](ByteView key) { return TextToUtf8(InfoValueText(info ? info->Get(key, true) : nullptr)); };
  items[kItemFileName] = TextToUtf8(FullPath(fileName));
  items[kItemFileSize] = IntToText(doc.FileSize);
  // Each field is written at its own item index, so the table's order does not matter.
  for (const TInfoFieldWords& field : kInfoDictionaryFields) items[size_t(field.Item)] = text(field.PdfKey);
  items[kItemVersion] = doc.Version;
  // A document without a page tree reports 0 pages.
  items[kItemPageCount] = IntToText(doc.PageTree ? doc.PageTree->PageCount() : 0);

  TSmartPDFEncryption params;
  const int state = ReadEncryptDictionary(doc.Trailer, TSecurityPath::Inspection, params);
  // The Encrypt entry is read without resolving so that its reference, and with it the object
  // number, is seen.
  if (auto* ref = As<TPDFIndRef>(doc.Trailer->Get("Encrypt", false))) params.EncryptObjectNumber = ref->RefNumber;
  TSmartPDFCrypt crypt(params, state, FileIdentifier(doc.Trailer));
  // The empty password is tried first, then the given one, so a file with only an owner password
  // still authenticates as a user.
  crypt.Authenticate(u"");
  crypt.Authenticate(password);
  FillSecurityItems(
      items, [&](int q) { return IntToText(crypt.SecurityQuery(q)); },
      [&] { return crypt.CheckOwnerPassword(password); });

  // Each level is checked for null. A missing Perms, UR3 or AcroForm gives "No" or 0 rather than
  // failing.
  auto* perms = catalog ? As<TPDFDictionary>(catalog->Get("Perms", true)) : nullptr;
  auto* ur3 = perms ? As<TPDFDictionary>(perms->Get("UR3", true)) : nullptr;
  items[kItemUsageRights] = ur3 ? "Yes" : "No";
  if (ur3) {
    if (auto* name = As<TPDFString>(ur3->Get("Name", true)))
      items[kItemUsageRightsName] = TextToUtf8(DecodeTextString(name->GetBytes()));
  }
  auto* form = catalog ? As<TPDFDictionary>(catalog->Get("AcroForm", true)) : nullptr;
  auto* fields = form ? As<TPDFArray>(form->Get("Fields", true)) : nullptr;
  // Counts only the entries of the Fields array itself, not their kids.
  items[kItemFormFields] = IntToText(fields ? fields->Count() : 0);
  return items;
}

}  // namespace

// Returns the new list's handle, or 0 with ErrorCode set.
int32_t TKavrel::OpenRepairedInspection(TextView fileName, TextView password) {
  ErrorCode = kErrorNone;
  try {
    int result = kFileUnopened;
    std::unique_ptr<TPDFDocument> doc = LoadFile(fileName, password, result);
    if (!doc) {
      // Otherwise neither way in makes a PDF of it.
      ErrorCode = LoadErrorCode(result);
      return 0;
    }
    std::vector<Bytes> items = RepairedItems(fileName, password, *doc);
    const int32_t handle = AddInspectionList(items);
    if (handle == 0) ErrorCode = kErrorFile;
    return handle;
  } catch (...) {
    ErrorCode = kErrorFile;
    return 0;
  }
}

// The quick path runs first, and only a kErrorStructure result falls back to the full load.
// repaired is true only when that fallback succeeds.
int32_t TKavrel::InspectProperties(TextView fileName, TextView password, std::vector<Text>& items,
                                   TInspectedView* view, bool& repaired, Text& errorText) {
  repaired = false;
  errorText.clear();
  const int32_t quick = InspectFile(fileName, password, items, view);
  if (quick != kErrorStructure) return quick;
  const int32_t error = InspectLoaded(fileName, password, items, view, errorText);
  repaired = error == kErrorNone;
  // The file opened for the quick road: failing here, it is no PDF either way.
  return error == kErrorFile ? kErrorStructure : error;
}

// A separate engine instance holds the loaded document, so this instance's documents and selection
// are untouched. The document is freed when the engine goes out of scope. A file the loader
// rejects returns kErrorFile; InspectProperties turns that into kErrorStructure.
int32_t TKavrel::InspectLoaded(TextView fileName, TextView password, std::vector<Text>& items, TInspectedView* view,
                               Text& errorText) {
  items.clear();
  errorText.clear();
  try {
    TMarlockPDFLibrary1711 engine;
    int result = kFileUnopened;
    std::unique_ptr<TPDFDocument> loaded = engine.LoadFile(fileName, password, result);
    if (!loaded) {
      const int32_t error = engine.LoadErrorCode(result);
      errorText = engine.ErrorText;
      return error == kErrorStructure ? kErrorFile : error;
    }
    loaded->FileName = Text(fileName);
    // The reference is taken before the move into the engine's list.
    TPDFDocument& doc = *loaded;
    engine.documents_.push_back(std::move(loaded));
    // The document is selected so that the engine's Selected and Read methods answer for it.
    engine.selected_ = &doc;
    for (const Bytes& item : RepairedItems(fileName, password, doc)) items.push_back(Utf8ToText(item));
    if (view != nullptr) {
      TInspectedView& v = *view;
      // Only SignaturesOnly survives the reset; every other field starts from its default.
      const bool signaturesOnly = v.SignaturesOnly;
      v = TInspectedView{};
      v.SignaturesOnly = signaturesOnly;
      if (!signaturesOnly) {
        v.Width = engine.SelectedPageWidth();
        v.Height = engine.SelectedPageHeight();
        v.Layout = engine.ReadPageLayout();
        v.Mode = engine.ReadPageMode();
        v.ModeGiven = engine.PageModeGiven();
        // Options are numbered from 1, so slot 0 of Viewer is never written here.
        for (int32_t option = 1; option <= kLastViewerOption; ++option)
          v.Viewer[option] = engine.ReadViewerFlag(option);
        v.OtherInfo = engine.ReadOtherInfoEntries(v.OtherInfoCut);
      }
      v.Signatures = engine.DocumentSignatures();
      v.Diagnostics = doc.Diagnostics;
    }
    return kErrorNone;
  } catch (const std::bad_alloc&) {
    items.clear();
    return kErrorMemory;
  } catch (...) {
    items.clear();
    return kErrorFile;
  }
}

int32_t TKavrel::OpenInspectionOrRepaired(TextView fileName, TextView password) {
  ErrorCode = kErrorNone;
  std::vector<Text> items;
  bool repaired = false;
  // InspectProperties writes ErrorText directly, so an encryption reason reaches the caller.
  ErrorCode = InspectProperties(fileName, password, items, nullptr, repaired, ErrorText);
  if (ErrorCode != kErrorNone) return 0;
  std::vector<Bytes> list;
  for (const Text& item : items) list.push_back(TextToUtf8(item));
  const int32_t handle = AddInspectionList(list);
  if (handle == 0) ErrorCode = kErrorFile;
  return handle;
}

}  // namespace pagelume
