// Editing a loaded document's information dictionary (kept in step with the XMP packet),
// and the catalog's page layout, page mode, viewer preferences and open action.
#include <iterator>

#include "engine/document/MarlockPDFLibraryDocument.h"
#include "engine/document/MarlockPDFLibraryXMP.h"
#include "engine/objects/MarlockPDFLibraryText.h"

namespace pagelume {

namespace {

constexpr const auto& kPageLayouts = kPageLayoutNames;
constexpr const auto& kPageModes = kPageModeNames;

// Position of the name in the table, or -1.
template <size_t N>
int IndexOfName(const TPDFObject* value, const char* const (&table)[N]) {
  const auto* name = As<TPDFName>(value);
  if (name == nullptr) return -1;
  for (size_t i = 0; i < N; ++i)
    if (name->NameBytes == table[i]) return int(i);
  return -1;
}

// The XMP property that mirrors an information key; false for keys XMP does not carry.
bool SetXmpProperty(TMarlockPDFLibraryXMP& xmp, ByteView key, TextView text) {
  using Setter = void (TMarlockPDFLibraryXMP::*)(TextView);
  static constexpr std::pair<const char*, Setter> kSetters[] = {
      {"Title", &TMarlockPDFLibraryXMP::SetTitle},
      {"Author", &TMarlockPDFLibraryXMP::SetAuthor},
      {"Subject", &TMarlockPDFLibraryXMP::SetSubject},
      {"Keywords", &TMarlockPDFLibraryXMP::SetKeywords},
      {"Creator", &TMarlockPDFLibraryXMP::SetCreator},
      {"Producer", &TMarlockPDFLibraryXMP::SetProducer},
      {"CreationDate", &TMarlockPDFLibraryXMP::SetCreationDate},
      {"ModDate", &TMarlockPDFLibraryXMP::SetModDate},
      {"dc:subject", &TMarlockPDFLibraryXMP::SetDublinCoreSubject},
      {"xmpMM:subject", &TMarlockPDFLibraryXMP::SetMediaManagementSubject},
  };
  for (const auto& [name, setter] : kSetters) {
    if (key == name) {
      (xmp.*setter)(text);
      return true;
    }
  }
  return false;
}

bool IsXmpOnlyKey(ByteView key) { return key == "dc:subject" || key == "xmpMM:subject"; }

// The value the packet holds for an information key, in the form SetXmpProperty would
// store `text` in; false for keys XMP does not carry.
bool XmpValueFor(const TMarlockPDFLibraryXMP& xmp, ByteView key, TextView text, Text& held, Text& wanted) {
  using Getter = const Text& (TMarlockPDFLibraryXMP::*)() const;
  static constexpr std::pair<const char*, Getter> kGetters[] = {
      {"Title", &TMarlockPDFLibraryXMP::Title},
      {"Author", &TMarlockPDFLibraryXMP::Author},
      {"Subject", &TMarlockPDFLibraryXMP::Subject},
      {"Keywords", &TMarlockPDFLibraryXMP::Keywords},
      {"Creator", &TMarlockPDFLibraryXMP::Creator},
      {"Producer", &TMarlockPDFLibraryXMP::Producer},
      {"CreationDate", &TMarlockPDFLibraryXMP::CreationDate},
      {"ModDate", &TMarlockPDFLibraryXMP::ModDate},
      {"dc:subject", &TMarlockPDFLibraryXMP::DublinCoreSubject},
      {"xmpMM:subject", &TMarlockPDFLibraryXMP::MediaManagementSubject},
  };
  for (const auto& [name, getter] : kGetters) {
    if (key != name) continue;
    held = (xmp.*getter)();
    const bool date = key == "CreationDate" || key == "ModDate";
    wanted = date ? TMarlockPDFLibraryXMP::PdfDateToXmp(text) : Text(text);
    return true;
  }
  return false;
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
    for (const char* key :
         {"Title", "Author", "Subject", "Keywords", "Creator", "Producer", "CreationDate", "ModDate"})
      SetXmpProperty(*Metadata, key, info != nullptr ? InfoValueText(info->Get(key, true)) : Text());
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
  if (index >= 0 && index < int(std::size(kPageLayouts)))
    catalog->Put("PageLayout", Structure.NewName(kPageLayouts[index]));
}

int PageLayoutIn(const TPDFDictionary* catalog) {
  const int index = catalog != nullptr ? IndexOfName(catalog->Get("PageLayout", false), kPageLayouts) : -1;
  return index < 0 ? TPDFDocument::kNoLayout : index;
}

int PageModeIn(const TPDFDictionary* catalog) {
  const int index = catalog != nullptr ? IndexOfName(catalog->Get("PageMode", false), kPageModes) : -1;
  return index < 0 ? 0 : index;
}

bool PageModeNamedIn(const TPDFDictionary* catalog) {
  return catalog != nullptr && IndexOfName(catalog->Get("PageMode", false), kPageModes) >= 0;
}

TPDFObject* ViewerPreferenceIn(const TPDFDictionary* catalog, ByteView key) {
  auto* prefs = catalog != nullptr ? As<TPDFDictionary>(catalog->Get("ViewerPreferences", true)) : nullptr;
  return prefs ? prefs->Get(key, true) : nullptr;
}

int TPDFDocument::GetPageLayout() { return PageLayoutIn(GetCatalog()); }

void TPDFDocument::SetPageMode(int index) {
  if (index < 0 || index >= int(std::size(kPageModes))) index = 0;
  TPDFDictionary* catalog = GetCatalog();
  catalog->Remove("PageMode");
  catalog->Put("PageMode", Structure.NewName(kPageModes[index]));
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
