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

constexpr char kTwoPageVersion[] = "1.5";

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
  const TInfoFieldWords* field = InfoFieldOfKey(key);
  if (key != kInfoVersion && field == nullptr) {
    ErrorCode = kErrorInfoKey;
    return 0;
  }
  if (selected_ == nullptr) return 0;
  try {
    // A value the document already holds is not written again: that could still change
    // how it is stored, and would make a save of an unedited document write something.
    TPDFDocument& doc = *selected_;
    if (key == kInfoVersion) {
      if (IsVersionText(text) && doc.Version != TextToUtf8(text)) {
        doc.Version = TextToUtf8(text);
        ++doc.Edits;
      }
    } else if (field->PdfKey == nullptr) {
      // An XMP-only field is stored under its property, and not read back.
      if (doc.InfoFieldDiffers(field->XmpProperty, text)) {
        doc.SetInfoField(field->XmpProperty, text);
        ++doc.Edits;
      }
      return 1;
    } else {
      if (doc.InfoFieldDiffers(field->PdfKey, text)) {
        doc.SetInfoField(field->PdfKey, text);
        ++doc.Edits;
      }
      // Kept by the save instead of its own time, even when it is the stored one.
      if (key == kInfoModDate) doc.ModDateSet = true;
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
    if (key == kInfoVersion) return AsciiToText(selected_->Version);
    const TInfoFieldWords* field = InfoFieldOfKey(key);
    if (field == nullptr || field->PdfKey == nullptr) return {};
    Text text = selected_->GetInfoField(field->PdfKey);
    if (!field->Date) return text;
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
  const TInfoFieldWords* field = InfoFieldOfName(TextToUtf8(key));
  return field != nullptr && field->PdfKey != nullptr;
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
    if ((layout == kPageLayoutTwoPageLeft || layout == kPageLayoutTwoPageRight) &&
        selected_->Version < kTwoPageVersion)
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
  const TViewerOptionWords* row = ViewerOptionOf(option);
  if (selected_ == nullptr || row == nullptr) return 0;
  const TViewerOptionWords& o = *row;
  const bool valid = o.Kind == TViewerValueKind::Boolean ? value == 0 || value == 1
                     : o.Kind == TViewerValueKind::Name  ? value >= 0 && size_t(value) < o.Names.size()
                                                         : value >= 1;
  if (!valid) return 0;
  try {
    // Absent, a name or number option means the viewer's default, which is not always
    // the first value (PrintScaling's is AppDefault); only a false flag equals absence.
    const bool stored = selected_->GetViewerPreference(o.PdfKey) != nullptr;
    if (ViewerFlagIn(selected_->GetCatalog(), option) == value && (stored || o.Kind == TViewerValueKind::Boolean))
      return 1;
    TPDFStructure& s = selected_->Structure;
    TPDFObject* object = o.Kind == TViewerValueKind::Boolean ? s.NewBoolean(value == 1)
                         : o.Kind == TViewerValueKind::Name  ? static_cast<TPDFObject*>(s.NewName(o.Names[size_t(value)]))
                                                             : s.NewNumber(double(value));
    ++selected_->Edits;
    selected_->SetViewerPreference(o.PdfKey, object);
    return 1;
  } catch (...) {
    ErrorCode = kErrorFile;
    return 0;
  }
}

int32_t TKavrel::ViewerFlagIn(const TPDFDictionary* catalog, int32_t option) {
  const TViewerOptionWords* row = ViewerOptionOf(option);
  if (row == nullptr) return 0;
  const TViewerOptionWords& o = *row;
  TPDFObject* value = ViewerPreferenceIn(catalog, o.PdfKey);
  switch (o.Kind) {
    case TViewerValueKind::Boolean: {
      const auto* b = As<TPDFBoolean>(value);
      return b != nullptr && b->Truth ? 1 : 0;
    }
    case TViewerValueKind::Name: {
      const auto* name = As<TPDFName>(value);
      if (name == nullptr) return 0;
      for (size_t i = 0; i < o.Names.size(); ++i)
        if (name->NameBytes == o.Names[i]) return int32_t(i);
      return 0;
    }
    case TViewerValueKind::Integer: {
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
