// Editing a loaded document's information dictionary (kept in step with the XMP packet),
// and the catalog's page layout, page mode, viewer preferences and open action.
#include <iterator>

#include "engine/document/MarlockPDFLibraryDocument.h"
#include "engine/document/MarlockPDFLibraryXMP.h"
#include "engine/objects/MarlockPDFLibraryText.h"

namespace pagelume {

namespace {

// Position of the name among the rows' catalog names, or -1.
template <size_t N>
int IndexOfName(const TPDFObject* value, const TPageSettingWords (&rows)[N]) {
  const auto* name = As<TPDFName>(value);
  if (name == nullptr) return -1;
  for (size_t i = 0; i < N; ++i)
    if (rows[i].PdfName != nullptr && name->NameBytes == rows[i].PdfName) return int(i);
  return -1;
}

// The XMP setters and getters by information key.
using XmpSetter = void (TMarlockPDFLibraryXMP::*)(TextView);
using XmpGetter = const Text& (TMarlockPDFLibraryXMP::*)() const;
struct TXmpAccess {
  int32_t Key;
  XmpSetter Set;
  XmpGetter Get;
};
constexpr TXmpAccess kXmpAccess[] = {
    {kInfoAuthor, &TMarlockPDFLibraryXMP::SetAuthor, &TMarlockPDFLibraryXMP::Author},
    {kInfoTitle, &TMarlockPDFLibraryXMP::SetTitle, &TMarlockPDFLibraryXMP::Title},
    {kInfoSubject, &TMarlockPDFLibraryXMP::SetSubject, &TMarlockPDFLibraryXMP::Subject},
    {kInfoKeywords, &TMarlockPDFLibraryXMP::SetKeywords, &TMarlockPDFLibraryXMP::Keywords},
    {kInfoCreator, &TMarlockPDFLibraryXMP::SetCreator, &TMarlockPDFLibraryXMP::Creator},
    {kInfoProducer, &TMarlockPDFLibraryXMP::SetProducer, &TMarlockPDFLibraryXMP::Producer},
    {kInfoCreationDate, &TMarlockPDFLibraryXMP::SetCreationDate, &TMarlockPDFLibraryXMP::CreationDate},
    {kInfoModDate, &TMarlockPDFLibraryXMP::SetModDate, &TMarlockPDFLibraryXMP::ModDate},
    {kInfoDcSubject, &TMarlockPDFLibraryXMP::SetDublinCoreSubject, &TMarlockPDFLibraryXMP::DublinCoreSubject},
    {kInfoMmSubject, &TMarlockPDFLibraryXMP::SetMediaManagementSubject,
     &TMarlockPDFLibraryXMP::MediaManagementSubject},
};
// Looked up by position: one accessor for each row of the vocabulary, in its order.
static_assert(std::size(kXmpAccess) == std::size(kInfoFieldWords));
static_assert([] {
  for (size_t i = 0; i < std::size(kXmpAccess); ++i)
    if (kXmpAccess[i].Key != kInfoFieldWords[i].Key) return false;
  return true;
}());

// The accessors of the XMP property that mirrors an information key; null for keys XMP
// does not carry (the document's own).
const TXmpAccess* XmpAccessOf(ByteView key) {
  const TInfoFieldWords* row = InfoFieldOfName(key);
  return row != nullptr ? &kXmpAccess[row - kInfoFieldWords] : nullptr;
}

bool SetXmpProperty(TMarlockPDFLibraryXMP& xmp, ByteView key, TextView text) {
  const TXmpAccess* access = XmpAccessOf(key);
  if (access == nullptr) return false;
  (xmp.*access->Set)(text);
  return true;
}

bool IsXmpOnlyKey(ByteView key) {
  const TInfoFieldWords* row = InfoFieldOfName(key);
  return row != nullptr && row->PdfKey == nullptr;
}

// The value the packet holds for an information key, in the form SetXmpProperty would
// store `text` in; false for keys XMP does not carry.
bool XmpValueFor(const TMarlockPDFLibraryXMP& xmp, ByteView key, TextView text, Text& held, Text& wanted) {
  const TXmpAccess* access = XmpAccessOf(key);
  if (access == nullptr) return false;
  held = (xmp.*access->Get)();
  wanted = InfoFieldOfName(key)->Date ? TMarlockPDFLibraryXMP::PdfDateToXmp(text) : Text(text);
  return true;
}

}  // namespace

// ---- Information dictionary -------------------------------------------------------------

void TPDFDocument::SetInfoField(ByteView key, TextView text) {
  if (!IsXmpOnlyKey(key)) {
    const Bytes encoded = EncodeTextString(text, false);
    TPDFDictionary* info = GetInfo();
    TPDFObject* value = info->Get(key, false);
    if (auto* string = As<TPDFString>(value)) {
      // In place: a hexadecimal string stays hexadecimal.
      string->SetBytes(encoded);
    } else {
      // A value given by reference gets a string of its own: the object it names may be
      // shared (/CreationDate and /ModDate one string, say), and stays as it is.
      const auto* indirect = As<TPDFString>(info->Get(key, true));
      info->Put(key, Structure.NewString(encoded, indirect != nullptr ? indirect->Notation : 0));
    }
  }
  // A key of the document's own has no XMP property: the packet stays as it is.
  if (SetXmpProperty(*Metadata, key, text)) RefreshMetadata();
}

bool TPDFDocument::InfoFieldDiffers(ByteView key, TextView text) {
  if (!IsXmpOnlyKey(key)) {
    auto* info = As<TPDFDictionary>(Trailer->Get("Info", true));
    TPDFObject* value = info != nullptr ? info->Get(key, true) : nullptr;
    // A text string of n bytes decodes to between about n/2 and n characters: a huge
    // stored value is told from a short new one without decoding it.
    if (const auto* string = As<TPDFString>(value)) {
      const size_t n = string->GetBytes().size();
      if (text.size() > n || text.size() + 2 < n / 2) return true;
    }
    // An empty text where there is no entry is no change either.
    if (value == nullptr ? !text.empty() : InfoValueText(value) != text) return true;
  }
  // A packet of our own making follows the information dictionary; a stored one is
  // brought in step by the write where it says otherwise.
  if (Metadata->LoadFailed() || (!Metadata->FromPacket() && !IsXmpOnlyKey(key))) return false;
  Text held, wanted;
  return XmpValueFor(*Metadata, key, text, held, wanted) && held != wanted;
}

Text InfoValueText(TPDFObject* value) {
  if (auto* string = As<TPDFString>(value)) return DecodeTextString(string->GetBytes());
  if (auto* stream = As<TPDFStream>(value)) {
    try {
      return stream->DecodedText();
    } catch (const EPDFError&) {
      return {};
    }
  }
  return {};
}

Text TPDFDocument::GetInfoField(ByteView key) { return InfoValueText(GetInfo()->Get(key, true)); }

void TPDFDocument::RemoveInfoField(ByteView key) {
  if (auto* info = As<TPDFDictionary>(Trailer->Get("Info", true))) info->Remove(key);
}

// ---- Metadata stream ----------------------------------------------------------------------

void TPDFDocument::RefreshMetadata() {
  // A stored packet that did not parse is not replaced by the default packet: that
  // would lose every property the file had. The file keeps it as it was.
  if (Metadata->LoadFailed()) return;
  // A packet of our own making mirrors every value Info holds, not only those edited
  // (a reader checking one against the other would find them apart otherwise).
  if (!Metadata->FromPacket()) {
    auto* info = As<TPDFDictionary>(Trailer->Get("Info", true));
    for (const TInfoFieldWords& field : kInfoDictionaryFields)
      SetXmpProperty(*Metadata, field.PdfKey,
                     info != nullptr ? InfoValueText(info->Get(field.PdfKey, true)) : Text());
  }
  // A stored packet over the reader's caps is replaced by ours, made from Info: kept, it
  // would go on saying what Info no longer says.
  if (StoreMetadata(Metadata->SerializePacket()) && Metadata->OverCaps()) MetadataReplaced = true;
}

bool TPDFDocument::StoreMetadata(ByteView packet) {
  if (packet.empty()) return false;
  // Encrypted documents get the packet too: the writer encrypts it with the other
  // changed objects (or leaves it plain when /EncryptMetadata is false). An unusable
  // /Encrypt leaves the document as it is.
  if (EncryptionState() == kEncryptUnusable) return false;
  TPDFDictionary* catalog = GetCatalog();
  auto* stream = As<TPDFStream>(catalog->Get("Metadata", true));
  if (stream != nullptr && !stream->Raw().empty() && ReadMetadataText().empty()) {
    // The stream holds a packet that could not be read (no /Type /Metadata, filters
    // that fail): the tree in memory does not come from it, so it stays.
    return false;
  }
  if (stream == nullptr) {
    stream = Structure.NewStream(ByteView(), false);
    catalog->Put("Metadata", MakeIndirect(stream));
  }
  stream->StreamDict->Put("Type", Structure.NewName("Metadata"));
  stream->StreamDict->Put("Subtype", Structure.NewName("XML"));
  stream->StreamDict->Remove("SubType");
  stream->StreamDict->Remove("DecodeParms");
  stream->SetContent(packet, false);
  return true;
}

// ---- Catalog ------------------------------------------------------------------------------

void TPDFDocument::SetPageLayout(int index) {
  TPDFDictionary* catalog = GetCatalog();
  catalog->Remove("PageLayout");
  if (index >= 0 && index < kPageLayoutCount && kPageLayoutWords[index].PdfName != nullptr)
    catalog->Put("PageLayout", Structure.NewName(kPageLayoutWords[index].PdfName));
}

int PageLayoutIn(const TPDFDictionary* catalog) {
  const int index = catalog != nullptr ? IndexOfName(catalog->Get("PageLayout", false), kPageLayoutWords) : -1;
  return index < 0 ? kNoPageLayout : index;
}

int PageModeIn(const TPDFDictionary* catalog) {
  const int index = catalog != nullptr ? IndexOfName(catalog->Get("PageMode", false), kPageModeWords) : -1;
  return index < 0 ? 0 : index;
}

bool PageModeNamedIn(const TPDFDictionary* catalog) {
  return catalog != nullptr && IndexOfName(catalog->Get("PageMode", false), kPageModeWords) >= 0;
}

TPDFObject* ViewerPreferenceIn(const TPDFDictionary* catalog, ByteView key) {
  auto* prefs = catalog != nullptr ? As<TPDFDictionary>(catalog->Get("ViewerPreferences", true)) : nullptr;
  return prefs ? prefs->Get(key, true) : nullptr;
}

int TPDFDocument::GetPageLayout() { return PageLayoutIn(GetCatalog()); }

void TPDFDocument::SetPageMode(int index) {
  if (index < 0 || index >= kPageModeCount) index = 0;
  TPDFDictionary* catalog = GetCatalog();
  catalog->Remove("PageMode");
  catalog->Put("PageMode", Structure.NewName(kPageModeWords[index].PdfName));
}

int TPDFDocument::GetPageMode() { return PageModeIn(GetCatalog()); }

void TPDFDocument::SetViewerPreference(ByteView key, TPDFObject* value) {
  if (value == nullptr) return;
  TPDFDictionary* catalog = GetCatalog();
  auto* prefs = As<TPDFDictionary>(catalog->Get("ViewerPreferences", false));
  if (prefs != nullptr) {
    prefs->Remove(key);
  } else {
    // A referenced dictionary is replaced by a copy, not edited: other catalogs may share
    // it. Its other entries (a reading direction, print settings) are kept.
    auto* shared = As<TPDFDictionary>(catalog->Get("ViewerPreferences", true));
    prefs = shared != nullptr ? As<TPDFDictionary>(Structure.Parse(shared->ToText())) : nullptr;
    if (prefs == nullptr) prefs = Structure.NewDictionary();
    prefs->Remove(key);
    catalog->Put("ViewerPreferences", prefs);
  }
  prefs->Put(key, value);
}

TPDFObject* TPDFDocument::GetViewerPreference(ByteView key) { return ViewerPreferenceIn(GetCatalog(), key); }

void TPDFDocument::SetOpenScript(TextView script) {
  TPDFDictionary* catalog = GetCatalog();
  catalog->Remove("OpenAction");
  TPDFDictionary* action = Structure.NewDictionary();
  action->Put("Type", Structure.NewName("Action"));
  action->Put("S", Structure.NewName("JavaScript"));
  action->Put("JS", Structure.NewStringText(script, 0));
  catalog->Put("OpenAction", action);
}

}  // namespace pagelume
