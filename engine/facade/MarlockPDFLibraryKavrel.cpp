// The engine instance: handles, error codes and the inspection operations. The
// document operations are in MarlockPDFLibraryKavrelDocument.cpp.
#include "engine/facade/MarlockPDFLibraryKavrel.h"

#include <algorithm>
#include <exception>
#include <new>

#include "engine/document/MarlockPDFLibraryDocument.h"
#include "engine/document/MarlockPDFLibraryXMP.h"
#include "engine/facade/MarlockPDFLibraryFacadeNumbers.h"
#include "engine/inspect/MarlockPDFLibrarySmartAccess.h"
#include "engine/inspect/MarlockPDFLibrarySmartInfo.h"
#include "engine/inspect/MarlockPDFLibrarySmartSignatures.h"
#include "engine/objects/MarlockPDFLibraryFileStream.h"
#include "engine/objects/MarlockPDFLibraryPageWalk.h"
#include "engine/objects/MarlockPDFLibraryText.h"

namespace pagelume {

namespace {

// The file opened for quick inspection: stream, reader and collector, logged in with the
// password. Status is kErrorNone when all went well.
struct TOpenedInspection {
  std::unique_ptr<TKavrelWideFileStream> Stream;
  std::unique_ptr<TSmartPDFReader> Reader;
  std::unique_ptr<TSmartPDFInfo> Info;

  ~TOpenedInspection() {
    // The collector refers to the reader, the reader to the stream.
    Info.reset();
    Reader.reset();
  }
};

// Exceptions pass through to the caller, which turns them into 401.
int32_t OpenForInspection(TextView fileName, TextView password, TOpenedInspection& opened) {
  if (!FileExists(fileName)) return kErrorFile;
  opened.Stream = std::make_unique<TKavrelWideFileStream>(fileName, kFileOpenRead | kFileShareDenyWrite);
  opened.Reader = std::make_unique<TSmartPDFReader>(*opened.Stream);
  opened.Reader->CheckEntries();
  // A file the document loader would repair is read through that repair (the caller
  // takes the repaired road on kErrorStructure), so that both roads agree.
  if (opened.Reader->Status != kReaderReady || opened.Reader->NeedsRepair) return kErrorStructure;
  opened.Info = std::make_unique<TSmartPDFInfo>(*opened.Reader, false, u"");
  if (opened.Reader->NeedsRepair) return kErrorStructure;
  // Encryption no password opens here: the document loader (after its repair, when the
  // dictionary is missing) tells what it is.
  Bytes what;
  const TEncryptSupport support = ClassifyEncryption(opened.Reader->MainTrailer, what);
  if (support == TEncryptSupport::Unsupported || support == TEncryptSupport::Damaged) return kErrorStructure;
  const int state = opened.Info->EncryptionState();
  if (!(state == kNotEncrypted || (state == kEncrypted && (opened.Info->CheckPassword(password) ||
                                                           opened.Info->Crypt().NeedsNoPassword()))))
    return kErrorPassword;
  opened.Info->SetPassword(password);
  opened.Info->Collect();
  if (opened.Reader->NeedsRepair || opened.Info->Catalog() == nullptr) return kErrorStructure;
  return kErrorNone;
}

// The 44 items of an inspection list, as UTF-8.
std::vector<Bytes> InspectionItems(TextView fileName, TSmartPDFReader& reader, TSmartPDFInfo& info) {
  std::vector<Bytes> items(kInspectionItemCount);
  auto text = [&](ByteView key) { return TextToUtf8(info.GetInfoText(key)); };
  items[kItemFileName] = TextToUtf8(FullPath(fileName));
  items[kItemFileSize] = IntToText(reader.FileSize());
  for (const TInfoFieldWords& field : kInfoDictionaryFields) items[size_t(field.Item)] = text(field.PdfKey);
  items[kItemVersion] = info.Version();
  items[kItemPageCount] = IntToText(info.PageCount());
  FillSecurityItems(items, [&](int q) { return info.SecurityItem(q); }, [&] { return info.OpenedWithOwner(); });
  const bool rights = info.HasUsageRights();
  items[kItemUsageRights] = rights ? "Yes" : "No";
  if (rights) items[kItemUsageRightsName] = TextToUtf8(info.UsageRightsName());
  items[kItemFormFields] = IntToText(info.FormFieldCount());
  return items;
}

// Object `number` parsed into `structure` (apart from the reader's cache) and decrypted,
// as the document loader holds it; null when there is none.
TPDFObject* DecryptedObject(TSmartPDFReader& reader, TSmartPDFInfo& info, int32_t number, TPDFStructure& structure) {
  TPDFObject* obj = number > 0 ? reader.GetObject(number, structure) : nullptr;
  if (obj == nullptr) return nullptr;
  const TSmartPDFEntry* entry = reader.Entry(number);
  const int32_t generation = entry && entry->Kind == 'n' ? entry->Second : 0;
  TSmartPDFCrypt& crypt = info.Crypt();
  // Objects of object streams were decrypted with their stream; the /Encrypt dictionary
  // itself is never encrypted.
  if (crypt.State == kEncrypted && !reader.IsCompressed(number) && number != crypt.Params.EncryptObjectNumber)
    crypt.DecryptObject(crypt.ObjectKey(number, generation), obj);
  return obj;
}

// What the document loader reads at its load besides what the display needs: page 1's
// content streams and the XMP packet. Read here too, so that both roads find, and tell,
// the same about a file.
void ReadAsTheLoaderDoes(TSmartPDFReader& reader, TSmartPDFInfo& info, TPDFDictionary* page) {
  if (page != nullptr) {
    TPDFObject* contents = page->Get("Contents", true);
    if (auto* items = As<TPDFArray>(contents)) {
      for (int i = 0; i < items->Count(); ++i)
        if (auto* ref = As<TPDFIndRef>(items->Item(i))) ref->Resolve();
    }
  }
  TPDFDictionary* catalog = info.Catalog();
  auto* metadata = catalog != nullptr ? As<TPDFIndRef>(catalog->Get("Metadata", false)) : nullptr;
  if (metadata == nullptr) return;
  TPDFStructure structure;
  const Bytes packet =
      MetadataPacketOf(As<TPDFStream>(DecryptedObject(reader, info, metadata->RefNumber, structure)));
  TMarlockPDFLibraryXMP xmp;
  LoadMetadataPacket(packet, xmp, reader.Diagnostics);
}

// The first page's size and the catalog's settings, read through the inspection reader
// with the document's rules.
void ReadView(TSmartPDFReader& reader, TSmartPDFInfo& info, TInspectedView& view) {
  TPDFDictionary* catalog = info.Catalog();
  view.Layout = PageLayoutIn(catalog);
  view.Mode = PageModeIn(catalog);
  view.ModeGiven = PageModeNamedIn(catalog);
  for (int32_t option = 1; option <= kLastViewerOption; ++option)
    view.Viewer[option] = TKavrel::ViewerFlagIn(catalog, option);
  auto* root = catalog != nullptr ? As<TPDFDictionary>(catalog->Get("Pages", true)) : nullptr;
  TPDFDictionary* parent = nullptr;
  TPDFDictionary* page = FindPageInTree(root, 1, info.PageCount(), parent);
  if (page != nullptr) PageBoxSize(page, root, view.Width, view.Height);
  for (auto& [key, value] : info.OtherInfoTexts(kOtherInfoEntriesMax, view.OtherInfoCut))
    view.OtherInfo.emplace_back(Utf8ToText(key), std::move(value));
  ReadAsTheLoaderDoes(reader, info, page);
  view.Diagnostics = reader.Diagnostics;
}

std::vector<TSignatureView> ReadSignatures(TOpenedInspection& opened) {
  TSmartPDFSignatures signatures(*opened.Reader, *opened.Info, *opened.Stream);
  return SignatureViews(signatures.Find());
}

}  // namespace

TKavrel::TKavrel() { CreateInitialDocument(); }

TKavrel::~TKavrel() {
  registry_.clear();
  selected_ = nullptr;
  documents_.clear();
  inspectionLists_.clear();
}

// ---- handles -----------------------------------------------------------------------------

int32_t TKavrel::Register(void* object, THandleKind kind) {
  if (!object) return 0;
  for (size_t i = 0; i < registry_.size(); ++i)
    if (registry_[i].Object == object) return kHandleBase + int32_t(i);
  if (registry_.size() > size_t(kHandleIndexMask)) return 0;
  registry_.push_back({object, kind});
  return kHandleBase + int32_t(registry_.size() - 1);
}

void* TKavrel::Resolve(int32_t handle, THandleKind kind) const {
  if ((handle & kHandleBase) != kHandleBase) return nullptr;
  const size_t index = size_t(handle & kHandleIndexMask);
  if (index >= registry_.size() || registry_[index].Kind != kind) return nullptr;
  return registry_[index].Object;
}

void TKavrel::Unregister(void* object) {
  // The registry never shrinks: the slot is emptied, so the old handle resolves to nothing.
  for (THandleSlot& slot : registry_)
    if (slot.Object == object) slot = THandleSlot{};
}

// ---- quick inspection ----------------------------------------------------------------------

int32_t TKavrel::OpenInspection(TextView fileName, TextView password) {
  ErrorCode = kErrorNone;
  try {
    TOpenedInspection opened;
    ErrorCode = OpenForInspection(fileName, password, opened);
    if (ErrorCode != kErrorNone) return 0;
    std::vector<Bytes> items = InspectionItems(fileName, *opened.Reader, *opened.Info);
    if (opened.Reader->NeedsRepair) {
      ErrorCode = kErrorStructure;
      return 0;
    }
    const int32_t handle = AddInspectionList(items);
    if (handle == 0) ErrorCode = kErrorFile;
    return handle;
  } catch (...) {
    ErrorCode = kErrorFile;
    return 0;
  }
}

int32_t TKavrel::InspectFile(TextView fileName, TextView password, std::vector<Text>& items,
                             TInspectedView* view) {
  items.clear();
  try {
    TOpenedInspection opened;
    const int32_t error = OpenForInspection(fileName, password, opened);
    if (error != kErrorNone) return error;
    const std::vector<Bytes> found = InspectionItems(fileName, *opened.Reader, *opened.Info);
    if (view != nullptr && !view->SignaturesOnly && !opened.Reader->NeedsRepair)
      ReadView(*opened.Reader, *opened.Info, *view);
    if (view != nullptr && !opened.Reader->NeedsRepair) view->Signatures = ReadSignatures(opened);
    if (opened.Reader->NeedsRepair) return kErrorStructure;
    for (const Bytes& item : found) items.push_back(Utf8ToText(item));
    return kErrorNone;
  } catch (...) {
    items.clear();
    return kErrorFile;
  }
}

int32_t TKavrel::InspectSignatures(TextView fileName, TextView password, std::vector<TSignatureView>& signatures) {
  std::vector<Text> items;
  TInspectedView view;
  view.SignaturesOnly = true;
  bool repaired = false;
  Text errorText;
  const int32_t error = InspectProperties(fileName, password, items, &view, repaired, errorText);
  signatures = error == kErrorNone ? std::move(view.Signatures) : std::vector<TSignatureView>{};
  return error;
}

int32_t TKavrel::AddInspectionList(const std::vector<Bytes>& items) {
  auto list = std::make_unique<TKavrelStringList>();
  for (const Bytes& item : items) list->Add(item);
  const int32_t handle = Register(list.get(), THandleKind::InspectionList);
  if (handle != 0) inspectionLists_.push_back(std::move(list));
  return handle;
}

int32_t TKavrel::CloseInspection(int32_t handle) {
  auto* list = static_cast<TKavrelStringList*>(Resolve(handle, THandleKind::InspectionList));
  if (!list) return 0;
  Unregister(list);
  auto it = std::find_if(inspectionLists_.begin(), inspectionLists_.end(),
                         [&](const std::unique_ptr<TKavrelStringList>& p) { return p.get() == list; });
  if (it != inspectionLists_.end()) inspectionLists_.erase(it);
  return 1;
}

Text TKavrel::GetInspectionItem(int32_t handle, int32_t index) {
  auto* list = static_cast<TKavrelStringList*>(Resolve(handle, THandleKind::InspectionList));
  if (!list || index < 0 || index >= list->Count()) return {};
  try {
    return Utf8ToText(list->Strings(index));
  } catch (...) {
    return {};
  }
}

int32_t TKavrel::ShowObjectTo(TextView fileName, TextView password, int32_t number, bool decode, uint64_t maxDecoded,
                              const std::function<bool(ByteView)>& out, uint64_t& cap) {
  ErrorCode = kErrorNone;
  cap = 0;
  try {
    bool quick = !decode;
    if (quick) {
      TOpenedInspection opened;
      ErrorCode = OpenForInspection(fileName, password, opened);
      if (ErrorCode != kErrorNone && ErrorCode != kErrorStructure) return kShowFailed;
      TSmartPDFReader* reader = ErrorCode == kErrorNone ? opened.Reader.get() : nullptr;
      if (reader != nullptr && number == 0) {
        out(ShownText("trailer\n" + reader->MainTrailer->ToText() + "\n"));
        return kShowFound;
      }
      // Parsed apart from the reader's cache, since decryption changes it in place.
      TPDFStructure structure;
      TPDFObject* obj = reader != nullptr ? DecryptedObject(*reader, *opened.Info, number, structure) : nullptr;
      // Its entry showed the table damaged (entries are read when asked for), or its text
      // is longer than the quick path reads: the file is read as the document loader reads
      // it (as it would have been had the damage been seen at the opening).
      if (reader != nullptr && !reader->DamagedSections() && !reader->TextCut) {
        if (!obj) return kShowNoObject;
        const TSmartPDFEntry* entry = reader->Entry(number);
        const int32_t generation = entry && entry->Kind == 'n' ? entry->Second : 0;
        out(ObjectText(number, generation, *obj));
        return kShowFound;
      }
    }
    // A stream decoded, and what the quick path cannot read: mapped, not read into
    // memory, as a stream may be as large as the file.
    int result = kFileUnopened;
    std::unique_ptr<TPDFDocument> doc = LoadFile(fileName, password, result, true);
    if (!doc) {
      ErrorCode = LoadErrorCode(result);
      return kShowFailed;
    }
    ErrorCode = kErrorNone;
    return ShowFromDocument(*doc, number, decode, maxDecoded, out, cap);
  } catch (const std::bad_alloc&) {
    ErrorCode = kErrorMemory;
    return kShowFailed;
  } catch (...) {
    ErrorCode = kErrorFile;
    return kShowFailed;
  }
}

}  // namespace pagelume
