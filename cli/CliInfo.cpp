// pagelume-cli info: the document properties of each file, as the main window shows them,
// or as JSON.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliCommands.h"
#include "cli/CliCommon.h"
#include "engine/facade/MarlockPDFLibraryFacadeNumbers.h"
#include "engine/facade/MarlockPDFLibraryKavrel.h"
#include "engine/facade/MarlockPDFLibraryPropertyText.h"
#include "engine/objects/MarlockPDFLibraryText.h"

namespace pagelume::cli {

namespace {

struct Permission {
  const char* label;
  const char* jsonKey;
  int item;
};
constexpr Permission kPermissions[] = {
    {"Print", "print", kItemPrint},
    {"Modify", "modify", kItemModify},
    {"Copy", "copy", kItemCopy},
    {"Annotate", "annotate", kItemAnnotate},
    {"Fill Forms", "fill_forms", kItemFillForms},
    {"Accessibility", "accessibility", kItemAccessibility},
    {"Assemble", "assemble", kItemAssemble},
};

// What JSON adds to the inspection items.
struct DocumentView {
  double width = 0, height = 0;
  int32_t layout = kNoPageLayout, mode = 0;
  bool viewer[6] = {};  // in the order of kViewerKeys
};
// Viewer options under their JSON keys.
constexpr std::pair<int32_t, const char*> kViewerKeys[] = {
    {kViewerHideToolbar, "hide_toolbar"},   {kViewerHideMenubar, "hide_menubar"},
    {kViewerHideWindowUI, "hide_window_ui"}, {kViewerFitWindow, "fit_window"},
    {kViewerCenterWindow, "center_window"}, {kViewerDisplayDocTitle, "display_doc_title"}};

struct Inspected {
  std::string file;
  std::vector<Text> items;
  bool repaired = false;  // the items come from the repaired document
  std::vector<std::string> warnings;  // what reading the file repaired or could not keep
  std::optional<DocumentView> document;
  const Text& operator[](int i) const { return items[size_t(i)]; }
};

bool PermissionAllowed(const Inspected& f, int item) {
  if (item == kItemPrint) return f[item] == kAnswerPrintAllowed || f[item] == kAnswerPrintLowResolution;
  return f[item] == kAnswerAllowed;
}

std::string PermissionWords(const Inspected& f, int item) {
  if (item == kItemPrint && f[item] == kAnswerPrintLowResolution) return "allowed (low resolution)";
  return PermissionAllowed(f, item) ? "allowed" : "not allowed";
}

int64_t IntegerItem(const Inspected& f, int item) { return ToInt64(TextToUtf8(f[item]), 0); }

void PrintPlain(const Inspected& f) {
  std::vector<std::pair<std::string, std::string>> lines = {
      {"File Name", f.file},
      {"Title", TextToUtf8(f[kItemTitle])},
      {"Subject", TextToUtf8(f[kItemSubject])},
      {"Author", TextToUtf8(f[kItemAuthor])},
      {"Keywords", TextToUtf8(f[kItemKeywords])},
      {"Creator", TextToUtf8(f[kItemCreator])},
      {"Producer", TextToUtf8(f[kItemProducer])},
      {"PDF Version", TextToUtf8(f[kItemVersion])},
      {"CreateDate", TextToUtf8(DateDisplayText(f[kItemCreationDate]))},
      {"ModifyDate", TextToUtf8(DateDisplayText(f[kItemModDate]))},
      {"File Size", TextToUtf8(FileSizeText(IntegerItem(f, kItemFileSize)))},
      {"Pages", TextToUtf8(PagesText(f[kItemPageCount]))},
      {"Encryption", TextToUtf8(EncryptionText(f[kItemEncrypted], f[kItemEncryptionKind]))},
      {"Security", TextToUtf8(f[kItemSecurity])},
  };
  for (const Permission& p : kPermissions) lines.emplace_back(p.label, PermissionWords(f, p.item));
  size_t width = 0;
  for (const auto& [label, value] : lines) width = std::max(width, label.size());
  for (const auto& [label, value] : lines) {
    // Line breaks inside a value would break the one-line-per-property layout.
    std::string flat = value;
    std::replace_if(flat.begin(), flat.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    std::cout << label << ':' << std::string(width - label.size() + 1, ' ') << flat << '\n';
  }
  if (f.repaired)
    std::cout << "Note: the file's structure is damaged; these values were read from the repaired document.\n";
}

DocumentView ViewOf(const TInspectedView& view) {
  DocumentView d;
  d.width = view.Width;
  d.height = view.Height;
  d.layout = view.Layout;
  d.mode = view.Mode;
  for (size_t i = 0; i < std::size(kViewerKeys); ++i) d.viewer[i] = view.Viewer[kViewerKeys[i].first] == 1;
  return d;
}

// What reading repaired, for the JSON "warnings" and (verbose) standard error.
void NoteDiagnostics(Inspected& f, const std::string& file, const TPDFDiagnostics& found, bool verbose) {
  for (const TPDFDiagnostic& d : found.Items()) f.warnings.push_back(d.Text());
  if (found.Dropped() > 0) f.warnings.push_back("... and " + std::to_string(found.Dropped()) + " more findings");
  ReportDiagnostics(file, found, verbose);
}

void PrintJson(const Inspected& f, const std::string& indent) {
  const std::string in = indent + "  ";
  auto str = [&](const char* key, const std::string& value) {
    std::cout << in << '"' << key << "\": " << value << ",\n";
  };
  std::cout << indent << "{\n";
  str("file", JsonString(f.file));
  str("size", std::to_string(IntegerItem(f, kItemFileSize)));
  str("title", JsonString(f[kItemTitle]));
  str("subject", JsonString(f[kItemSubject]));
  str("author", JsonString(f[kItemAuthor]));
  str("keywords", JsonString(f[kItemKeywords]));
  str("creator", JsonString(f[kItemCreator]));
  str("producer", JsonString(f[kItemProducer]));
  str("version", JsonString(f[kItemVersion]));
  str("pages", std::to_string(IntegerItem(f, kItemPageCount)));
  str("created", JsonString(f[kItemCreationDate]));
  str("modified", JsonString(f[kItemModDate]));
  str("security", JsonString(f[kItemSecurity]));
  str("encrypted", f[kItemEncrypted] == kAnswerEncrypted ? "true" : "false");
  str("encryption_code", std::to_string(IntegerItem(f, kItemEncryptionKind)));
  str("encryption", JsonString(EncryptionText(f[kItemEncrypted], f[kItemEncryptionKind])));
  std::cout << in << "\"permissions\": {";
  for (size_t i = 0; i < std::size(kPermissions); ++i)
    std::cout << (i ? ", " : "") << '"' << kPermissions[i].jsonKey
              << "\": " << (PermissionAllowed(f, kPermissions[i].item) ? "true" : "false");
  std::cout << "},\n";
  str("form_fields", std::to_string(IntegerItem(f, kItemFormFields)));
  str("repaired", f.repaired ? "true" : "false");
  const DocumentView* d = f.document ? &*f.document : nullptr;
  str("page_width", d ? FormatNumber(d->width, 4) : "null");
  str("page_height", d ? FormatNumber(d->height, 4) : "null");
  str("page_layout", d ? std::to_string(d->layout) : "null");
  str("page_mode", d ? std::to_string(d->mode) : "null");
  std::cout << in << "\"viewer\": ";
  if (d) {
    std::cout << "{";
    for (size_t i = 0; i < std::size(kViewerKeys); ++i)
      std::cout << (i ? ", " : "") << '"' << kViewerKeys[i].second << "\": " << (d->viewer[i] ? "true" : "false");
    std::cout << "},\n";
  } else {
    std::cout << "null,\n";
  }
  std::cout << in << "\"warnings\": [";
  for (size_t i = 0; i < f.warnings.size(); ++i) std::cout << (i ? ", " : "") << JsonString(f.warnings[i]);
  std::cout << "],\n";
  std::cout << in << "\"items\": [";
  for (size_t i = 0; i < f.items.size(); ++i) std::cout << (i ? ", " : "") << JsonString(f.items[i]);
  std::cout << "]\n" << indent << "}";
}

}  // namespace

int RunInfo(const std::vector<std::string>& args) {
  Arguments a = ParseArguments(args, {"--json", "--verbose"});
  if (a.operands.empty()) throw UsageError{"info needs at least one FILE"};
  bool passwordGiven = false;
  const Text password = PasswordOf(a, passwordGiven);
  const bool json = HasFlag(a, "--json");
  const bool verbose = HasFlag(a, "--verbose");
  const bool several = a.operands.size() > 1;

  int status = kExitOk;
  bool firstShown = true;
  if (json && several) std::cout << "[";
  for (const std::string& file : a.operands) {
    Inspected f;
    f.file = file;
    // Plain output needs no engine instance; an instance starts with a blank document of
    // its own, which costs more than inspecting most files. The quick path also answers
    // what JSON adds, so that a large file is not loaded whole.
    TInspectedView view;
    int32_t error = TKavrel::InspectFile(Utf8ToText(file), password, f.items, json || verbose ? &view : nullptr);
    std::string detail;
    if (error == kErrorNone && (json || verbose)) {
      f.document = ViewOf(view);
      NoteDiagnostics(f, file, view.Diagnostics, verbose);
    } else if (error == kErrorStructure) {
      // The quick path cannot read it: the full load may still repair it.
      TMarlockPDFLibrary1711 engine;
      const int32_t handle = engine.OpenRepairedInspection(Utf8ToText(file), password);
      if (handle != 0) {
        error = kErrorNone;
        f.repaired = true;
        for (int i = 0; i < kInspectionItemCount; ++i) f.items.push_back(engine.GetInspectionItem(handle, i));
        engine.CloseInspection(handle);
        if ((json || verbose) && engine.LoadDocument(Utf8ToText(file), password) == 1) {
          DocumentView d;
          d.width = engine.SelectedPageWidth();
          d.height = engine.SelectedPageHeight();
          d.layout = engine.ReadPageLayout();
          d.mode = engine.ReadPageMode();
          for (size_t i = 0; i < std::size(kViewerKeys); ++i)
            d.viewer[i] = engine.ReadViewerFlag(kViewerKeys[i].first) == 1;
          f.document = d;
          NoteDiagnostics(f, file, engine.Diagnostics(), verbose);
        }
      } else if (engine.ErrorCode != kErrorFile) {
        error = engine.ErrorCode;
        detail = TextToUtf8(engine.ErrorText);
      }
    }
    if (error != kErrorNone) {
      std::cout.flush();
      std::cerr << ErrorMessage(file, error, passwordGiven, detail) << '\n';
      status = std::max(status, ExitCodeOf(error));
      continue;
    }
    if (json) {
      if (several) std::cout << (firstShown ? "\n" : ",\n");
      PrintJson(f, several ? "  " : "");
      if (!several) std::cout << '\n';
    } else {
      if (!firstShown) std::cout << '\n';
      PrintPlain(f);
    }
    firstShown = false;
  }
  if (json && several) std::cout << (firstShown ? "]\n" : "\n]\n");
  std::cout.flush();
  return status;
}

}  // namespace pagelume::cli
