// The facade's editing operations on the selected document: information fields with
// their read-back, page layout and mode, viewer preferences and the open script.
#include <iterator>
#include <optional>
#include <unordered_set>
#include <vector>

#include "engine/document/MarlockPDFLibraryDocument.h"
#include "engine/facade/MarlockPDFLibraryFacadeNumbers.h"
#include "engine/facade/MarlockPDFLibraryKavrel.h"
#include "engine/objects/MarlockPDFLibraryText.h"

namespace pagelume {

namespace {

// Information keys 1 to 8 of WriteInfoField and ReadInfoField.
constexpr const char* kInfoKeys[] = {"", "Author", "Title", "Subject", "Keywords", "Creator",
                                     "Producer", "CreationDate", "ModDate"};
static_assert(kInfoKeys[kInfoTitle][0] == 'T' && kInfoKeys[kInfoModDate][0] == 'M');
constexpr int32_t kKeyVersion = kInfoVersion;
constexpr int32_t kKeyCreationDate = kInfoCreationDate;
constexpr int32_t kKeyModDate = kInfoModDate;
constexpr int32_t kKeyDcSubject = kInfoDcSubject;
constexpr int32_t kKeyMmSubject = kInfoMmSubject;

constexpr const char16_t* kVersions[] = {u"1.0", u"1.1", u"1.2", u"1.3", u"1.4",
                                         u"1.5", u"1.6", u"1.7", u"2.0"};

// A full PDF date, D:YYYYMMDDHHmmSS+HH'mm', has this many characters.
constexpr size_t kFullDateLength = 23;
// What a shorter date is completed with: month and day 01, time 00, zone -00'00'.
constexpr char16_t kDateCompletion[] = u"0101000000-00'00'";
constexpr size_t kDatePrefixLength = 6;  // "D:YYYY": the completion starts after it
// D:YYYYMMDDHHmmSSZ is full too: the positional completion would make it
// "...Z00'00'", so every date the engine stores on a machine at UTC would read broken.
constexpr size_t kUtcDateLength = 17;

constexpr int32_t kTwoPageLeft = 4;
constexpr int32_t kTwoPageRight = 5;
constexpr char kTwoPageVersion[] = "1.5";

enum class TFlagKind { Boolean, Name, Integer };
struct TViewerOption {
  const char* Key;
  TFlagKind Kind;
  std::initializer_list<const char*> Names;  // the values 0, 1, ... of a name option
};
const char* const kBoxes[] = {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"};
const TViewerOption kViewerOptions[] = {
    {"", TFlagKind::Boolean, {}},
    {"HideToolbar", TFlagKind::Boolean, {}},
    {"HideMenubar", TFlagKind::Boolean, {}},
    {"HideWindowUI", TFlagKind::Boolean, {}},
    {"FitWindow", TFlagKind::Boolean, {}},
    {"CenterWindow", TFlagKind::Boolean, {}},
    {"DisplayDocTitle", TFlagKind::Boolean, {}},
    {"NonFullScreenPageMode", TFlagKind::Name, {"UseNone", "UseOutlines", "UseThumbs", "UseOC"}},
    {"Direction", TFlagKind::Name, {"L2R", "R2L"}},
    {"ViewArea", TFlagKind::Name, {kBoxes[0], kBoxes[1], kBoxes[2], kBoxes[3], kBoxes[4]}},
    {"ViewClip", TFlagKind::Name, {kBoxes[0], kBoxes[1], kBoxes[2], kBoxes[3], kBoxes[4]}},
    {"PrintArea", TFlagKind::Name, {kBoxes[0], kBoxes[1], kBoxes[2], kBoxes[3], kBoxes[4]}},
    {"PrintClip", TFlagKind::Name, {kBoxes[0], kBoxes[1], kBoxes[2], kBoxes[3], kBoxes[4]}},
    {"PrintScaling", TFlagKind::Name, {"None", "AppDefault"}},
    {"Duplex", TFlagKind::Name, {"Simplex", "DuplexFlipShortEdge", "DuplexFlipLongEdge"}},
    {"PickTrayByPDFSize", TFlagKind::Boolean, {}},
    {"NumCopies", TFlagKind::Integer, {}},
};
static_assert(int32_t(std::size(kViewerOptions)) - 1 == kLastViewerOption);

// An entry's value as ReadOtherInfoEntries shows it: text strings (and streams) decoded,
// a name by its characters, anything else in PDF syntax.
Text ShownValue(TPDFDictionary& info, const TPDFPair& pair) {
  TPDFObject* value = pair.Value;
  if (As<TPDFIndRef>(value) != nullptr) value = info.Get(pair.Key->NameBytes, true);
  const bool text = As<TPDFString>(value) != nullptr || As<TPDFStream>(value) != nullptr;
  return text ? InfoValueText(value) : Utf8ToText(PlainValueText(value));
}

bool IsVersionText(TextView text) {
  for (const char16_t* v : kVersions)
    if (text == v) return true;
  return false;
}

}  // namespace

int32_t TKavrel::WriteInfoField(int32_t key, TextView text) {
  ErrorCode = kErrorNone;
  if (key < kKeyVersion || key > kKeyMmSubject) {
    ErrorCode = kErrorInfoKey;
    return 0;
  }
  if (selected_ == nullptr) return 0;
  try {
    // A value the document already holds is not written again: that could still change
    // how it is stored, and would make a save of an unedited document write something.
    TPDFDocument& doc = *selected_;
    if (key == kKeyVersion) {
      if (IsVersionText(text) && doc.Version != TextToUtf8(text)) {
        doc.Version = TextToUtf8(text);
        ++doc.Edits;
      }
    } else if (key == kKeyDcSubject || key == kKeyMmSubject) {
      const char* property = key == kKeyDcSubject ? "dc:subject" : "xmpMM:subject";
      if (doc.InfoFieldDiffers(property, text)) {
        doc.SetInfoField(property, text);
        ++doc.Edits;
      }
      return 1;
    } else {
      if (doc.InfoFieldDiffers(kInfoKeys[key], text)) {
        doc.SetInfoField(kInfoKeys[key], text);
        ++doc.Edits;
      }
      // Kept by the save instead of its own time, even when it is the stored one.
      if (key == kKeyModDate) doc.ModDateSet = true;
    }
    return ReadInfoField(key) == text ? 1 : 0;
  } catch (...) {
    ErrorCode = kErrorFile;
    return 0;
  }
}

Text TKavrel::ReadInfoField(int32_t key) {
  ErrorCode = kErrorNone;
  if (selected_ == nullptr) return {};
  try {
    if (key == kKeyVersion) return AsciiToText(selected_->Version);
    if (key < 1 || key > kKeyModDate) return {};
    Text text = selected_->GetInfoField(kInfoKeys[key]);
    if (key != kKeyCreationDate && key != kKeyModDate) return text;
    if (text.substr(0, 2) != u"D:") text.insert(0, u"D:");
    if (text.size() == kUtcDateLength && text.back() == u'Z') return text;
    if (text.size() >= kDatePrefixLength && text.size() < kFullDateLength)
      text += TextView(kDateCompletion).substr(text.size() - kDatePrefixLength);
    if (text.size() != kFullDateLength) {
      ErrorCode = kErrorDate;
      return {};
    }
    return text;
  } catch (...) {
    ErrorCode = kErrorFile;
    return {};
  }
}

bool TKavrel::IsInfoFieldKey(TextView key) {
  const Bytes name = TextToUtf8(key);
  for (int32_t k = 1; k <= kKeyModDate; ++k)
    if (name == kInfoKeys[k]) return true;
  return false;
}

std::vector<std::pair<Text, Text>> TKavrel::ReadOtherInfoEntries(bool& cut) {
  ErrorCode = kErrorNone;
  cut = false;
  std::vector<std::pair<Text, Text>> out;
  if (selected_ == nullptr) return out;
  try {
    auto* info = As<TPDFDictionary>(selected_->Trailer->Get("Info", true));
    if (info == nullptr) return out;
    for (const TPDFPair& pair : info->Pairs) {
      const Text key = Utf8ToText(pair.Key->NameBytes);
      if (IsInfoFieldKey(key)) continue;
      if (out.size() == kOtherInfoEntriesMax) {
        cut = true;
        break;
      }
      out.emplace_back(key, ShownValue(*info, pair));
    }
  } catch (...) {
    ErrorCode = kErrorFile;
  }
  return out;
}

int32_t TKavrel::EditInfoEntries(const std::vector<std::pair<Text, std::optional<Text>>>& entries, bool keepShown) {
  ErrorCode = kErrorNone;
  std::vector<Bytes> names;
  names.reserve(entries.size());
  for (const auto& [key, text] : entries) {
    if (key.empty() || IsInfoFieldKey(key)) {
      ErrorCode = kErrorInfoKey;
      return 0;
    }
    names.push_back(TextToUtf8(key));
  }
  if (selected_ == nullptr) return 0;
  try {
    TPDFDocument& doc = *selected_;
    // Removals wait, to be made in one pass over the dictionary; a key set again after
    // its removal has them made first, so that the order given holds.
    std::unordered_set<ByteView> doomed;
    auto removeDoomed = [&] {
      if (doomed.empty()) return;
      if (auto* info = As<TPDFDictionary>(doc.Trailer->Get("Info", true)))
        info->RemoveWhere([&](ByteView k) { return doomed.count(k) != 0; });
      doomed.clear();
    };
    for (size_t i = 0; i < entries.size(); ++i) {
      const ByteView name = names[i];
      const std::optional<Text>& text = entries[i].second;
      auto* info = As<TPDFDictionary>(doc.Trailer->Get("Info", true));
      const int at = info != nullptr ? info->IndexOfKey(name) : -1;
      if (!text) {
        if (at >= 0 && doomed.insert(name).second) ++doc.Edits;
        continue;
      }
      if (doomed.count(name) != 0) {
        removeDoomed();
      } else if (keepShown && at >= 0 && ShownValue(*info, info->Pairs[size_t(at)]) == *text) {
        continue;
      }
      if (!doc.InfoFieldDiffers(name, *text)) continue;
      doc.SetInfoField(name, *text);
      ++doc.Edits;
    }
    removeDoomed();
    return 1;
  } catch (...) {
    ErrorCode = kErrorFile;
    return 0;
  }
}

int32_t TKavrel::WriteInfoEntry(TextView key, TextView text) { return EditInfoEntry(key, &text); }

int32_t TKavrel::RemoveInfoEntry(TextView key) { return EditInfoEntry(key, nullptr); }

int32_t TKavrel::EditInfoEntry(TextView key, const TextView* text) {
  ErrorCode = kErrorNone;
  if (key.empty() || IsInfoFieldKey(key)) {
    ErrorCode = kErrorInfoKey;
    return 0;
  }
  if (selected_ == nullptr) return 0;
  try {
    TPDFDocument& doc = *selected_;
    const Bytes name = TextToUtf8(key);
    if (text != nullptr) {
      if (!doc.InfoFieldDiffers(name, *text)) return 1;
      doc.SetInfoField(name, *text);
    } else {
      const auto* info = As<TPDFDictionary>(doc.Trailer->Get("Info", true));
      if (info == nullptr || info->Get(name, false) == nullptr) return 1;
      doc.RemoveInfoField(name);
    }
    ++doc.Edits;
    return 1;
  } catch (...) {
    ErrorCode = kErrorFile;
    return 0;
  }
}

int32_t TKavrel::WritePageLayout(int32_t layout) {
  ErrorCode = kErrorNone;
  if (selected_ == nullptr) return 0;
  if (layout < 0 || layout >= kPageLayoutCount) layout = 0;
  try {
    // An unknown name reads as no layout and stays unless another layout is chosen.
    if (selected_->GetPageLayout() == layout) return 1;
    ++selected_->Edits;
    selected_->SetPageLayout(layout);
    if ((layout == kTwoPageLeft || layout == kTwoPageRight) && selected_->Version < kTwoPageVersion)
      selected_->Version = kTwoPageVersion;
    return 1;
  } catch (...) {
    ErrorCode = kErrorFile;
    return 0;
  }
}

int32_t TKavrel::ReadPageLayout() {
  ErrorCode = kErrorNone;
  if (selected_ == nullptr) return kNoPageLayout;
  try {
    return selected_->GetPageLayout();
  } catch (...) {
    ErrorCode = kErrorFile;
    return kNoPageLayout;
  }
}

int32_t TKavrel::WritePageMode(int32_t mode) {
  ErrorCode = kErrorNone;
  if (selected_ == nullptr) return 0;
  if (mode < 0 || mode >= kPageModeCount) mode = 0;
  try {
    // Written where the catalog names no mode: the caller asked for the name.
    if (PageModeNamedIn(selected_->GetCatalog()) && selected_->GetPageMode() == mode) return 1;
    ++selected_->Edits;
    selected_->SetPageMode(mode);
    return 1;
  } catch (...) {
    ErrorCode = kErrorFile;
    return 0;
  }
}

int32_t TKavrel::ReadPageMode() {
  ErrorCode = kErrorNone;
  if (selected_ == nullptr) return 0;
  try {
    return selected_->GetPageMode();
  } catch (...) {
    ErrorCode = kErrorFile;
    return 0;
  }
}

bool TKavrel::PageModeGiven() {
  ErrorCode = kErrorNone;
  try {
    return selected_ != nullptr && PageModeNamedIn(selected_->GetCatalog());
  } catch (...) {
    ErrorCode = kErrorFile;
    return false;
  }
}

int32_t TKavrel::WriteViewerFlag(int32_t option, int32_t value) {
  ErrorCode = kErrorNone;
  if (selected_ == nullptr || option < 1 || option > kLastViewerOption) return 0;
  const TViewerOption& o = kViewerOptions[option];
  const bool valid = o.Kind == TFlagKind::Boolean ? value == 0 || value == 1
                     : o.Kind == TFlagKind::Name  ? value >= 0 && size_t(value) < o.Names.size()
                                                  : value >= 1;
  if (!valid) return 0;
  try {
    // Absent, a name or number option means the viewer's default, which is not always
    // the first value (PrintScaling's is AppDefault); only a false flag equals absence.
    const bool stored = selected_->GetViewerPreference(o.Key) != nullptr;
    if (ViewerFlagIn(selected_->GetCatalog(), option) == value && (stored || o.Kind == TFlagKind::Boolean)) return 1;
    TPDFStructure& s = selected_->Structure;
    TPDFObject* object = o.Kind == TFlagKind::Boolean ? s.NewBoolean(value == 1)
                         : o.Kind == TFlagKind::Name  ? static_cast<TPDFObject*>(s.NewName(o.Names.begin()[value]))
                                                      : s.NewNumber(double(value));
    ++selected_->Edits;
    selected_->SetViewerPreference(o.Key, object);
    return 1;
  } catch (...) {
    ErrorCode = kErrorFile;
    return 0;
  }
}

int32_t TKavrel::ViewerFlagIn(const TPDFDictionary* catalog, int32_t option) {
  if (option < 1 || option > kLastViewerOption) return 0;
  const TViewerOption& o = kViewerOptions[option];
  TPDFObject* value = ViewerPreferenceIn(catalog, o.Key);
  switch (o.Kind) {
    case TFlagKind::Boolean: {
      const auto* b = As<TPDFBoolean>(value);
      return b != nullptr && b->Truth ? 1 : 0;
    }
    case TFlagKind::Name: {
      const auto* name = As<TPDFName>(value);
      if (name == nullptr) return 0;
      for (size_t i = 0; i < o.Names.size(); ++i)
        if (name->NameBytes == o.Names.begin()[i]) return int32_t(i);
      return 0;
    }
    case TFlagKind::Integer: {
      const auto* n = As<TPDFNumeric>(value);
      return n != nullptr ? n->AsInteger() : 0;
    }
  }
  return 0;
}

int32_t TKavrel::ReadViewerFlag(int32_t option) {
  ErrorCode = kErrorNone;
  if (selected_ == nullptr || option < 1 || option > kLastViewerOption) return 0;
  try {
    return ViewerFlagIn(selected_->GetCatalog(), option);
  } catch (...) {
    ErrorCode = kErrorFile;
    return 0;
  }
}

int32_t TKavrel::WriteOpenScript(TextView script) {
  ErrorCode = kErrorNone;
  if (selected_ == nullptr) return 0;
  try {
    selected_->SetOpenScript(script);
    ++selected_->Edits;
    return 1;
  } catch (...) {
    ErrorCode = kErrorFile;
    return 0;
  }
}

}  // namespace pagelume
