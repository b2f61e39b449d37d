// The words for a document's information fields, viewer options, page layouts and page
// modes, one row each: the facade's number, the PDF key, the XMP property, the key of
// info --json, the option of set, the window's label and the place in the display.
// The inspection reader and the document both need the keys, so the table sits below
// them; everything here is constexpr, so no reader can see it half-built.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace pagelume {

// ---- Numbers ------------------------------------------------------------------------

// Information keys of WriteInfoField and ReadInfoField.
inline constexpr int32_t kInfoVersion = 0;  // the header's version; no row below
inline constexpr int32_t kInfoAuthor = 1;
inline constexpr int32_t kInfoTitle = 2;
inline constexpr int32_t kInfoSubject = 3;
inline constexpr int32_t kInfoKeywords = 4;
inline constexpr int32_t kInfoCreator = 5;
inline constexpr int32_t kInfoProducer = 6;
inline constexpr int32_t kInfoCreationDate = 7;
inline constexpr int32_t kInfoModDate = 8;
inline constexpr int32_t kInfoDcSubject = 9;   // the XMP packet only
inline constexpr int32_t kInfoMmSubject = 10;  // the XMP packet only

// Where an inspection list (GetInspectionItem) holds each information field.
inline constexpr int kItemAuthor = 2;
inline constexpr int kItemTitle = 3;
inline constexpr int kItemSubject = 4;
inline constexpr int kItemKeywords = 5;
inline constexpr int kItemCreator = 6;
inline constexpr int kItemProducer = 7;
inline constexpr int kItemCreationDate = 10;
inline constexpr int kItemModDate = 11;
inline constexpr int kNoItem = -1;

// Viewer options of ReadViewerFlag and WriteViewerFlag.
inline constexpr int32_t kViewerHideToolbar = 1;
inline constexpr int32_t kViewerHideMenubar = 2;
inline constexpr int32_t kViewerHideWindowUI = 3;
inline constexpr int32_t kViewerFitWindow = 4;
inline constexpr int32_t kViewerCenterWindow = 5;
inline constexpr int32_t kViewerDisplayDocTitle = 6;
inline constexpr int32_t kViewerNonFullScreenPageMode = 7;
inline constexpr int32_t kViewerDirection = 8;
inline constexpr int32_t kViewerViewArea = 9;
inline constexpr int32_t kViewerViewClip = 10;
inline constexpr int32_t kViewerPrintArea = 11;
inline constexpr int32_t kViewerPrintClip = 12;
inline constexpr int32_t kViewerPrintScaling = 13;
inline constexpr int32_t kViewerDuplex = 14;
inline constexpr int32_t kViewerPickTrayByPDFSize = 15;
inline constexpr int32_t kViewerNumCopies = 16;
inline constexpr int32_t kLastViewerOption = 16;

// Page layouts of ReadPageLayout and WritePageLayout.
inline constexpr int32_t kPageLayoutSinglePage = 0;
inline constexpr int32_t kPageLayoutOneColumn = 1;
inline constexpr int32_t kPageLayoutTwoColumnLeft = 2;
inline constexpr int32_t kPageLayoutTwoColumnRight = 3;
inline constexpr int32_t kPageLayoutTwoPageLeft = 4;
inline constexpr int32_t kPageLayoutTwoPageRight = 5;
inline constexpr int32_t kNoPageLayout = 6;  // no /PageLayout
inline constexpr int32_t kPageLayoutCount = 7;

// Page modes of ReadPageMode and WritePageMode.
inline constexpr int32_t kPageModeUseNone = 0;
inline constexpr int32_t kPageModeUseOutlines = 1;
inline constexpr int32_t kPageModeUseThumbs = 2;
inline constexpr int32_t kPageModeFullScreen = 3;
inline constexpr int32_t kPageModeUseOC = 4;
inline constexpr int32_t kPageModeUseAttachments = 5;
inline constexpr int32_t kPageModeCount = 6;

// Place in the display of a row the display does not show.
inline constexpr int kNotShown = -1;

// ---- Information fields ------------------------------------------------------------

struct TInfoFieldWords {
  int32_t Key;              // WriteInfoField, ReadInfoField
  int Item;                 // its inspection item; kNoItem
  const char* PdfKey;       // in the information dictionary; null for the XMP-only ones
  const char* XmpProperty;  // the XMP property that mirrors it
  const char* JsonKey;      // info --json; null: not shown
  const char* CliOption;    // set; null: none
  const char* Label;        // the window and info's plain text; null: not shown
  int Order;                // place in the display (the window's edits, plain text, JSON)
  bool Date;                // a PDF date, completed when read back
};

// By key, from 1.
inline constexpr TInfoFieldWords kInfoFieldWords[] = {
    {kInfoAuthor, kItemAuthor, "Author", "dc:creator", "author", "--author", "Author", 2, false},
    {kInfoTitle, kItemTitle, "Title", "dc:title", "title", "--title", "Title", 0, false},
    {kInfoSubject, kItemSubject, "Subject", "dc:description", "subject", "--subject", "Subject", 1, false},
    {kInfoKeywords, kItemKeywords, "Keywords", "pdf:Keywords", "keywords", "--keywords", "Keywords", 3, false},
    {kInfoCreator, kItemCreator, "Creator", "xmp:CreatorTool", "creator", "--creator", "Creator", 4, false},
    {kInfoProducer, kItemProducer, "Producer", "pdf:Producer", "producer", "--producer", "Producer", 5, false},
    {kInfoCreationDate, kItemCreationDate, "CreationDate", "xmp:CreateDate", "created", "--created", "CreateDate",
     6, true},
    {kInfoModDate, kItemModDate, "ModDate", "xmp:ModifyDate", "modified", "--modified", "ModifyDate", 7, true},
    {kInfoDcSubject, kNoItem, nullptr, "dc:subject", nullptr, nullptr, nullptr, kNotShown, false},
    {kInfoMmSubject, kNoItem, nullptr, "xmpMM:subject", nullptr, nullptr, nullptr, kNotShown, false},
};
// The eight that the information dictionary holds: the first rows.
inline constexpr size_t kInfoDictionaryFieldCount = 8;
inline constexpr std::span<const TInfoFieldWords> kInfoDictionaryFields{kInfoFieldWords, kInfoDictionaryFieldCount};

// ---- Viewer options ----------------------------------------------------------------

enum class TViewerValueKind { Boolean, Name, Integer };

struct TViewerOptionWords {
  int32_t Option;          // ReadViewerFlag, WriteViewerFlag
  const char* PdfKey;      // in /ViewerPreferences
  TViewerValueKind Kind;
  std::span<const char* const> Names;  // a name option's values 0, 1, ...
  const char* JsonKey;     // under info --json's "viewer"; null: not shown
  const char* CliOn;       // set's options that make it 1 and 0
  const char* CliOff;
  const char* Label;       // the window's check box
  int Order;               // place in the display; kNotShown
};

// ---- Page layouts and modes --------------------------------------------------------

struct TPageSettingWords {
  int32_t Number;       // ReadPageLayout / ReadPageMode and their Write
  const char* PdfName;  // the catalog's name; null: no entry
  const char* CliName;  // set --layout / --mode
  const char* Label;    // the window's list
  int Order;            // place in the window's list
};

inline constexpr TPageSettingWords kPageLayoutWords[] = {
    {kPageLayoutSinglePage, "SinglePage", "single", "Single page", 0},
    {kPageLayoutOneColumn, "OneColumn", "onecolumn", "One column", 1},
    {kPageLayoutTwoColumnLeft, "TwoColumnLeft", "twocolumnleft", "Two columns, odd on left", 2},
    {kPageLayoutTwoColumnRight, "TwoColumnRight", "twocolumnright", "Two columns, odd on right", 3},
    {kPageLayoutTwoPageLeft, "TwoPageLeft", "twopageleft", "Two pages, odd on left", 4},
    {kPageLayoutTwoPageRight, "TwoPageRight", "twopageright", "Two pages, odd on right", 5},
    {kNoPageLayout, nullptr, "none", "No preference", 6},
};

inline constexpr TPageSettingWords kPageModeWords[] = {
    {kPageModeUseNone, "UseNone", "none", "Normal", 0},
    {kPageModeUseOutlines, "UseOutlines", "outlines", "Outlines", 1},
    {kPageModeUseThumbs, "UseThumbs", "thumbs", "Thumbnails", 2},
    {kPageModeFullScreen, "FullScreen", "fullscreen", "Full screen", 3},
    {kPageModeUseOC, "UseOC", "layers", "Layers", 4},
    {kPageModeUseAttachments, "UseAttachments", "attachments", "Attachments", 5},
};

// The values of the name options.
inline constexpr const char* kNonFullScreenModeNames[] = {
    kPageModeWords[kPageModeUseNone].PdfName, kPageModeWords[kPageModeUseOutlines].PdfName,
    kPageModeWords[kPageModeUseThumbs].PdfName, kPageModeWords[kPageModeUseOC].PdfName};
inline constexpr const char* kDirectionNames[] = {"L2R", "R2L"};
inline constexpr const char* kBoxNames[] = {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"};
inline constexpr const char* kPrintScalingNames[] = {"None", "AppDefault"};
inline constexpr const char* kDuplexNames[] = {"Simplex", "DuplexFlipShortEdge", "DuplexFlipLongEdge"};

// By option, from 1.
inline constexpr TViewerOptionWords kViewerOptionWords[] = {
    {kViewerHideToolbar, "HideToolbar", TViewerValueKind::Boolean, {}, "hide_toolbar", "--hide-toolbar",
     "--show-toolbar", "Hide Toolbar", 0},
    {kViewerHideMenubar, "HideMenubar", TViewerValueKind::Boolean, {}, "hide_menubar", "--hide-menubar",
     "--show-menubar", "Hide Menubar", 1},
    {kViewerHideWindowUI, "HideWindowUI", TViewerValueKind::Boolean, {}, "hide_window_ui", "--hide-window-ui",
     "--show-window-ui", "Hide window user interface", 2},
    {kViewerFitWindow, "FitWindow", TViewerValueKind::Boolean, {}, "fit_window", "--fit-window", "--no-fit-window",
     "Resize window to first page size", 4},
    {kViewerCenterWindow, "CenterWindow", TViewerValueKind::Boolean, {}, "center_window", "--center-window",
     "--no-center-window", "Center window", 5},
    {kViewerDisplayDocTitle, "DisplayDocTitle", TViewerValueKind::Boolean, {}, "display_doc_title",
     "--display-title", "--no-display-title", "Display document title", 3},
    {kViewerNonFullScreenPageMode, "NonFullScreenPageMode", TViewerValueKind::Name, kNonFullScreenModeNames, nullptr,
     nullptr, nullptr, nullptr, kNotShown},
    {kViewerDirection, "Direction", TViewerValueKind::Name, kDirectionNames, nullptr, nullptr, nullptr, nullptr,
     kNotShown},
    {kViewerViewArea, "ViewArea", TViewerValueKind::Name, kBoxNames, nullptr, nullptr, nullptr, nullptr, kNotShown},
    {kViewerViewClip, "ViewClip", TViewerValueKind::Name, kBoxNames, nullptr, nullptr, nullptr, nullptr, kNotShown},
    {kViewerPrintArea, "PrintArea", TViewerValueKind::Name, kBoxNames, nullptr, nullptr, nullptr, nullptr, kNotShown},
    {kViewerPrintClip, "PrintClip", TViewerValueKind::Name, kBoxNames, nullptr, nullptr, nullptr, nullptr, kNotShown},
    {kViewerPrintScaling, "PrintScaling", TViewerValueKind::Name, kPrintScalingNames, nullptr, nullptr, nullptr,
     nullptr, kNotShown},
    {kViewerDuplex, "Duplex", TViewerValueKind::Name, kDuplexNames, nullptr, nullptr, nullptr, nullptr, kNotShown},
    {kViewerPickTrayByPDFSize, "PickTrayByPDFSize", TViewerValueKind::Boolean, {}, nullptr, nullptr, nullptr,
     nullptr, kNotShown},
    {kViewerNumCopies, "NumCopies", TViewerValueKind::Integer, {}, nullptr, nullptr, nullptr, nullptr, kNotShown},
};

// The members of info --json that hold the page layout and mode (numbers and catalog
// names) and the object of the viewer options' JSON keys.
inline constexpr char kPageLayoutJsonKey[] = "page_layout";
inline constexpr char kPageLayoutNameJsonKey[] = "page_layout_name";
inline constexpr char kPageModeJsonKey[] = "page_mode";
inline constexpr char kPageModeNameJsonKey[] = "page_mode_name";
inline constexpr char kViewerJsonKey[] = "viewer";

// ---- Look-ups ------------------------------------------------------------------------

// The row of a facade number; null outside the table.
constexpr const TInfoFieldWords* InfoFieldOfKey(int32_t key) {
  return key >= 1 && size_t(key) <= std::size(kInfoFieldWords) ? &kInfoFieldWords[key - 1] : nullptr;
}
constexpr const TViewerOptionWords* ViewerOptionOf(int32_t option) {
  return option >= 1 && option <= kLastViewerOption ? &kViewerOptionWords[option - 1] : nullptr;
}
// The row of a key SetInfoField takes: an information key, or the XMP property of an
// XMP-only field; null for a key of the document's own.
constexpr const TInfoFieldWords* InfoFieldOfName(std::string_view name) {
  for (const TInfoFieldWords& row : kInfoFieldWords)
    if (name == (row.PdfKey != nullptr ? row.PdfKey : row.XmpProperty)) return &row;
  return nullptr;
}
// The rows the display shows, in its order: `shown[i]` is the row of place i.
template <class Row, size_t N>
constexpr auto ShownInOrder(const Row (&rows)[N]) {
  size_t count = 0;
  for (const Row& row : rows) count += row.Order != kNotShown ? 1 : 0;
  struct TShown {
    const Row* Rows[N] = {};
    size_t Count = 0;
    constexpr const Row* const* begin() const { return Rows; }
    constexpr const Row* const* end() const { return Rows + Count; }
    constexpr const Row& operator[](size_t i) const { return *Rows[i]; }
  } shown;
  shown.Count = count;
  for (const Row& row : rows)
    if (row.Order != kNotShown && size_t(row.Order) < count) shown.Rows[row.Order] = &row;
  return shown;
}

// ---- Checks --------------------------------------------------------------------------

namespace vocabulary_checks {

// Each row sits at its number (the look-ups index by it), and the places in the
// display are 0, 1, ... without a gap or a place taken twice.
template <class Row, size_t N, class Number>
constexpr bool NumberedInOrder(const Row (&rows)[N], Number number, int32_t first) {
  for (size_t i = 0; i < N; ++i)
    if (number(rows[i]) != first + int32_t(i)) return false;
  return true;
}
// Counted without pointers: the sanitizers' checks make pointer comparisons no constant
// expressions.
template <class Row, size_t N>
constexpr bool PlacesComplete(const Row (&rows)[N]) {
  size_t shown = 0;
  for (const Row& row : rows) shown += row.Order != kNotShown ? 1 : 0;
  for (size_t place = 0; place < shown; ++place) {
    size_t holders = 0;
    for (const Row& row : rows) holders += row.Order == int(place) ? 1 : 0;
    if (holders != 1) return false;
  }
  return true;
}

static_assert(NumberedInOrder(kInfoFieldWords, [](const TInfoFieldWords& r) { return r.Key; }, 1));
static_assert(NumberedInOrder(kViewerOptionWords, [](const TViewerOptionWords& r) { return r.Option; }, 1));
static_assert(NumberedInOrder(kPageLayoutWords, [](const TPageSettingWords& r) { return r.Number; }, 0));
static_assert(NumberedInOrder(kPageModeWords, [](const TPageSettingWords& r) { return r.Number; }, 0));
static_assert(std::size(kInfoFieldWords) == size_t(kInfoMmSubject));
static_assert(std::size(kViewerOptionWords) == size_t(kLastViewerOption));
static_assert(std::size(kPageLayoutWords) == size_t(kPageLayoutCount));
static_assert(std::size(kPageModeWords) == size_t(kPageModeCount));
static_assert(PlacesComplete(kInfoFieldWords) && PlacesComplete(kViewerOptionWords) &&
              PlacesComplete(kPageLayoutWords) && PlacesComplete(kPageModeWords));
// The information dictionary's fields come first and have items; the rest are XMP's.
static_assert([] {
  for (size_t i = 0; i < std::size(kInfoFieldWords); ++i)
    if ((kInfoFieldWords[i].PdfKey != nullptr) != (i < kInfoDictionaryFieldCount) ||
        (kInfoFieldWords[i].Item != kNoItem) != (i < kInfoDictionaryFieldCount))
      return false;
  return true;
}());
// Only "no preference" writes no /PageLayout; every mode has its name.
static_assert([] {
  for (const TPageSettingWords& row : kPageLayoutWords)
    if ((row.PdfName == nullptr) != (row.Number == kNoPageLayout)) return false;
  for (const TPageSettingWords& row : kPageModeWords)
    if (row.PdfName == nullptr) return false;
  return true;
}());
// The dates are the two date fields, and the window shows six boolean options.
static_assert(InfoFieldOfKey(kInfoCreationDate)->Date && InfoFieldOfKey(kInfoModDate)->Date);
static_assert(ShownInOrder(kInfoFieldWords).Count == 8 && ShownInOrder(kViewerOptionWords).Count == 6);
static_assert([] {
  for (const TViewerOptionWords* row : ShownInOrder(kViewerOptionWords))
    if (row->Kind != TViewerValueKind::Boolean || row->JsonKey == nullptr || row->CliOn == nullptr ||
        row->CliOff == nullptr || row->Label == nullptr)
      return false;
  return true;
}());

}  // namespace vocabulary_checks

}  // namespace pagelume
