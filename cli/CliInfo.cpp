// pagelume-cli info: the document properties of each file, as the main window shows them,
// or as JSON.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliBatch.h"
#include "cli/CliCommands.h"
#include "cli/CliCommon.h"
#include "engine/facade/MarlockPDFLibraryFacadeNumbers.h"
#include "engine/facade/MarlockPDFLibraryKavrel.h"
#include "engine/facade/MarlockPDFLibraryPropertyText.h"
#include "engine/objects/MarlockPDFLibraryText.h"
#include "engine/objects/MarlockPDFLibraryVocabulary.h"

namespace pagelume::cli {

namespace {

// What JSON adds to the inspection items.
struct DocumentView {
  double width = 0, height = 0;
  int32_t layout = kNoPageLayout, mode = 0;
  // Set only when the engine reports that the catalog names a page mode; JSON then writes the
  // mode's name, while the number in `mode` is written either way.
  bool modeGiven = false;  // the catalog names a page mode
  // Indexed by viewer option number from 0 to kLastViewerOption; JsonText reports an option as
  // true only when its entry is exactly 1.
  int32_t viewer[kLastViewerOption + 1] = {};  // by option number
  std::vector<std::pair<std::string, std::string>> custom;  // the document's own information entries
  // Copied from the engine's OtherInfoCut; when set, InspectOne adds an InfoEntriesCut note so
  // that JSON readers know "custom" is not complete.
  bool customCut = false;
  std::vector<TSignatureView> signatures;
};
// The information fields in the display's order.
constexpr auto kShownFields = ShownInOrder(kInfoFieldWords);

// One file's results. `items` holds the engine's answers in item-number order, and the kItem
// constants index it through operator[].
struct Inspected {
  std::string file;
  std::vector<Text> items;
  bool repaired = false;  // the items come from the repaired document
  TPDFDiagnostics warnings;  // what reading the file repaired or could not keep
  std::optional<DocumentView> document;
  const Text& operator[](int i) const { return items[size_t(i)]; }
};

// Reads an item's UTF-8 text as a number through ToInt64. The size, page count, form-field count
// and encryption kind are read this way for both outputs.
int64_t IntegerItem(const Inspected& f, int item) { return ToInt64(TextToUtf8(f[item]), 0); }

// "Approval: signed by Jane Doe on 2024/02/29 10:30:00, intact", or why it is not.
std::string SignatureLine(const TSignatureView& s) {
  // The field name always leads, so every line says which signature it describes.
  std::string line = TextToUtf8(s.Field) + ": ";
  // A broken signature returns early with only the reason for the failed check; signer, time and
  // certification are not shown for it.
  if (!s.Intact) return line + "broken (" + TextToUtf8(SignatureCheckText(s.Check)) + ")";
  line += "signed by " + (s.Signer.empty() ? std::string("an unnamed signer") : TextToUtf8(s.Signer));
  if (!s.Time.empty()) line += " on " + TextToUtf8(DateDisplayText(s.Time));
  // CoversWholeFile false means the signed bytes end before the file does, so later revisions were
  // appended after signing.
  line += s.CoversWholeFile ? ", intact" : ", intact for the revision it signed; the file was changed since";
  // Only a positive certification level is reported; zero or less marks an ordinary signature.
  if (s.Certification > 0)
    line += "; it certifies the document, allowing " + TextToUtf8(CertificationText(s.Certification));
  return line;
}

// Builds label/value pairs in display order: file name, text fields, version, date fields, size,
// pages, encryption, signatures, security and permissions. Labels are then padded so that all
// values line up.
std::string PlainText(const Inspected& f) {
  std::vector<std::pair<std::string, std::string>> lines = {{"File Name", f.file}};
  for (const TInfoFieldWords* field : kShownFields)
    if (!field->Date) lines.emplace_back(field->Label, TextToUtf8(f[field->Item]));
  lines.emplace_back("PDF Version", TextToUtf8(f[kItemVersion]));
  for (const TInfoFieldWords* field : kShownFields)
    if (field->Date) lines.emplace_back(field->Label, TextToUtf8(DateDisplayText(f[field->Item])));
  lines.insert(lines.end(), {
      {"File Size", TextToUtf8(FileSizeText(IntegerItem(f, kItemFileSize)))},
      {"Pages", TextToUtf8(PagesText(f[kItemPageCount]))},
      {"Encryption", TextToUtf8(EncryptionText(f[kItemEncrypted], f[kItemEncryptionKind]))},
  });
  // Lets `signatures` bind to an empty list when there is no document view, so the loop and the
  // note below need no separate check.
  const std::vector<TSignatureView> none;
  const std::vector<TSignatureView>& signatures = f.document ? f.document->signatures : none;
  for (const TSignatureView& s : signatures) lines.emplace_back("Signature", SignatureLine(s));
  lines.emplace_back("Security", TextToUtf8(f[kItemSecurity]));
  for (const TPermissionItem& p : kPermissionItems)
    lines.emplace_back(p.Label, TextToUtf8(PermissionWords(p.Item, f[p.Item])));
  // The widest label sets the column. If "PDF Version" (11 characters) is the widest, "Pages" (5)
  // gets 11 - 5 + 1 = 7 spaces after its colon.
  size_t width = 0;
  for (const auto& [label, value] : lines) width = std::max(width, label.size());
  std::string out;
  for (const auto& [label, value] : lines) {
    // Line breaks inside a value would break the one-line-per-property layout, and a
    // stored escape sequence must not reach the terminal.
    out += label + ':' + std::string(width - label.size() + 1, ' ') + DisplayText(value, true) + '\n';
  }
  // The values still describe the file, but they come from the repaired structure, so the reader
  // is warned.
  if (f.repaired) out += "Note: the file's structure is damaged; these values were read from the repaired document.\n";
  // Added only when at least one signature line was printed.
  if (!signatures.empty())
    out += "Note: a signature is intact when the signed bytes are unchanged and it matches the certificate it "
           "carries; the certificate itself (trust, revocation) is not checked.\n";
  return out;
}

// Converts the engine's view into the UTF-8 form the JSON writer uses; information keys and values
// keep the engine's order.
DocumentView ViewOf(const TInspectedView& view) {
  DocumentView d;
  d.width = view.Width;
  d.height = view.Height;
  d.layout = view.Layout;
  d.mode = view.Mode;
  d.modeGiven = view.ModeGiven;
  std::copy(std::begin(view.Viewer), std::end(view.Viewer), d.viewer);
  for (const auto& [key, value] : view.OtherInfo) d.custom.emplace_back(TextToUtf8(key), TextToUtf8(value));
  d.customCut = view.OtherInfoCut;
  d.signatures = view.Signatures;
  return d;
}

// What reading repaired, for the JSON "warnings" and (verbose) standard error.
void NoteDiagnostics(Inspected& f, const TPDFDiagnostics& found, bool verbose, std::string& err) {
  // Each finding is copied into the file's own list, so JSON can show it even when verbose output
  // is off.
  for (const TPDFDiagnostic& d : found.Items()) f.warnings.Add(d);
  // The engine keeps a limited number of findings. One Note records how many were left out: with
  // Dropped() at 3 the message reads "3 more findings were not kept".
  if (found.Dropped() > 0)
    f.warnings.Add(TDiagnosticCode::FindingsDropped, TDiagnosticSeverity::Note, 0, -1,
                   std::to_string(found.Dropped()) + " more findings were not kept");
  // ReportDiagnostics writes to `err` only when `verbose` is set.
  ReportDiagnostics(f.file, found, verbose, err);
}

// {"code": ..., "severity": ..., "object": ..., "offset": ..., "message": ...}
std::string WarningJson(const TPDFDiagnostic& d) {
  // An object number of 0 or less and a negative offset become null. The dropped-findings note
  // above passes 0 and -1, so both of its fields are null.
  return std::string("{\"code\": ") + JsonString(std::string(DiagnosticCodeName(d.Code))) +
         ", \"severity\": " + JsonString(std::string(DiagnosticSeverityName(d.Severity))) +
         ", \"object\": " + (d.ObjectNumber > 0 ? std::to_string(d.ObjectNumber) : "null") +
         ", \"offset\": " + (d.Offset >= 0 ? std::to_string(d.Offset) : "null") +
         ", \"message\": " + JsonString(d.Message) + "}";
}

// A JSON object written member by member: indented, or on one line for JSON Lines.
class ObjectWriter {
 public:
  // Writes '{' at once, so End must be called exactly once after the last Member. `out` is held by
  // reference and must outlive the writer. Members are indented two spaces deeper than `indent`.
  ObjectWriter(std::string& out, bool pretty, const std::string& indent)
      : out_(out), pretty_(pretty), inner_(indent + "  "), indent_(indent) {
    out_ += '{';
  }
  void Member(const char* key, const std::string& json) {
    // The first member gets no comma. Pretty output puts every member on its own line, and compact
    // output separates members with ", ", as in {"a": 1, "b": 2}.
    out_ += first_ ? "" : ",";
    out_ += pretty_ ? "\n" + inner_ : first_ ? "" : " ";
    out_ += '"';
    out_ += key;
    out_ += "\": ";
    out_ += json;
    first_ = false;
  }
  // In pretty output the closing brace returns to the outer indent on a line of its own.
  void End() { out_ += pretty_ ? "\n" + indent_ + "}" : "}"; }

 private:
  std::string& out_;
  bool pretty_;
  std::string inner_, indent_;
  bool first_ = true;
};

// An empty text or a null name becomes JSON null rather than an empty string.
std::string JsonOrNull(const Text& text) { return text.empty() ? "null" : JsonString(text); }
std::string JsonOrNull(const char* name) { return name ? JsonString(std::string(name)) : "null"; }

// Writes the members in a fixed order. Members taken from the document view fall back to null when
// there is no view, so the set of keys stays the same.
void JsonText(const Inspected& f, bool pretty, const std::string& indent, std::string& out) {
  ObjectWriter o(out, pretty, indent);
  o.Member("file", JsonString(f.file));
  o.Member("size", std::to_string(IntegerItem(f, kItemFileSize)));
  for (const TInfoFieldWords* field : kShownFields)
    if (!field->Date) o.Member(field->JsonKey, JsonString(f[field->Item]));
  o.Member("version", JsonString(f[kItemVersion]));
  o.Member("pages", std::to_string(IntegerItem(f, kItemPageCount)));
  for (const TInfoFieldWords* field : kShownFields)
    if (field->Date) o.Member(field->JsonKey, JsonString(f[field->Item]));
  o.Member("created_iso", JsonOrNull(DateIsoText(f[kItemCreationDate])));
  o.Member("modified_iso", JsonOrNull(DateIsoText(f[kItemModDate])));
  o.Member("security", JsonString(f[kItemSecurity]));
  // True only when the item equals kAnswerEncrypted exactly; any other answer counts as not
  // encrypted.
  o.Member("encrypted", f[kItemEncrypted] == kAnswerEncrypted ? "true" : "false");
  o.Member("encryption_code", std::to_string(IntegerItem(f, kItemEncryptionKind)));
  o.Member("encryption", JsonString(EncryptionText(f[kItemEncrypted], f[kItemEncryptionKind])));
  // The string holds just "{" until the first entry is added, so a size above 1 means a comma is
  // needed.
  std::string permissions = "{";
  for (const TPermissionItem& p : kPermissionItems)
    permissions += std::string(permissions.size() > 1 ? ", " : "") + '"' + p.JsonKey +
                   "\": " + (PermissionAllowed(p.Item, f[p.Item]) ? "true" : "false");
  o.Member("permissions", permissions + "}");
  o.Member("form_fields", std::to_string(IntegerItem(f, kItemFormFields)));
  o.Member("repaired", f.repaired ? "true" : "false");
  const DocumentView* d = f.document ? &*f.document : nullptr;
  o.Member("page_width", d ? FormatNumber(d->width, 4) : "null");
  o.Member("page_height", d ? FormatNumber(d->height, 4) : "null");
  o.Member(kPageLayoutJsonKey, d ? std::to_string(d->layout) : "null");
  o.Member(kPageModeJsonKey, d ? std::to_string(d->mode) : "null");
  o.Member(kPageLayoutNameJsonKey, JsonOrNull(d ? PageLayoutName(d->layout) : nullptr));
  // The mode name is written only when the catalog gave a mode; otherwise it is null even though
  // the number is still written.
  o.Member(kPageModeNameJsonKey, JsonOrNull(d && d->modeGiven ? PageModeName(d->mode) : nullptr));
  std::string viewer = "null";
  if (d) {
    // By option number, not in the display's order: the order info --json has always had.
    viewer = "{";
    for (const TViewerOptionWords& option : kViewerOptionWords) {
      // Options without a JSON key are left out of the object.
      if (option.JsonKey == nullptr) continue;
      viewer += std::string(viewer.size() > 1 ? ", " : "") + '"' + option.JsonKey +
                "\": " + (d->viewer[option.Option] == 1 ? "true" : "false");
    }
    viewer += "}";
  }
  o.Member(kViewerJsonKey, viewer);
  std::string custom = "{";
  if (d) {
    // Entries keep the document's order, and each key and value is escaped through JsonString.
    for (size_t i = 0; i < d->custom.size(); ++i)
      custom += (i ? ", " : "") + JsonString(d->custom[i].first) + ": " + JsonString(d->custom[i].second);
  }
  o.Member("custom", d ? custom + "}" : "null");
  std::string signatures = "[";
  if (d) {
    for (size_t i = 0; i < d->signatures.size(); ++i) {
      // Each signature becomes one compact object; missing signer, time, ISO time or subfilter
      // texts become null.
      const TSignatureView& g = d->signatures[i];
      signatures += std::string(i ? ", " : "") + "{\"field\": " + JsonString(g.Field) +
                    ", \"signer\": " + JsonOrNull(g.Signer) + ", \"time\": " + JsonOrNull(g.Time) +
                    ", \"time_iso\": " + JsonOrNull(g.TimeIso) + ", \"subfilter\": " + JsonOrNull(g.SubFilter) +
                    ", \"covers_whole_file\": " + (g.CoversWholeFile ? "true" : "false") +
                    ", \"intact\": " + (g.Intact ? "true" : "false") +
                    ", \"check\": " + JsonString(SignatureCheckText(g.Check)) +
                    ", \"certification\": " + (g.Certification > 0 ? std::to_string(g.Certification) : "null") + "}";
    }
  }
  o.Member("signatures", d ? signatures + "]" : "null");
  std::string warnings = "[";
  const std::vector<TPDFDiagnostic>& found = f.warnings.Items();
  for (size_t i = 0; i < found.size(); ++i) warnings += (i ? ", " : "") + WarningJson(found[i]);
  o.Member("warnings", warnings + "]");
  // The raw engine items are all written in item-number order, after the named members that
  // interpret them.
  std::string items = "[";
  for (size_t i = 0; i < f.items.size(); ++i) items += (i ? ", " : "") + JsonString(f.items[i]);
  o.Member("items", items + "]");
  o.End();
}

// The object that stands for a file that failed: its name, and the message and exit
// status the command line gives for it.
void JsonErrorText(const std::string& file, const std::string& message, int status, bool pretty,
                   const std::string& indent, std::string& out) {
  // Uses the same indent as a success object, so a failed file takes its place in the array or the
  // JSON Lines stream.
  ObjectWriter o(out, pretty, indent);
  o.Member("file", JsonString(file));
  o.Member("error", "{\"message\": " + JsonString(message) + ", \"exit_status\": " + std::to_string(status) + "}");
  o.End();
}

enum class Format { Plain, Json, JsonLines };

struct InfoOptions {
  Text password;
  bool passwordGiven = false;
  Format format = Format::Plain;
  bool verbose = false;
  // True for more than one file, or whenever --files-from is used, even if the list names just one
  // file.
  bool array = false;  // JSON: the objects go into one array
};

// One file's info, as its output and messages. Each call has engine objects of its own,
// so calls may run on several threads at once.
FileOutcome InspectOne(const std::string& file, const InfoOptions& o) {
  FileOutcome r;
  const bool json = o.format != Format::Plain;
  // Objects are indented one level only when pretty JSON is wrapped in an array.
  const std::string indent = o.format == Format::Json && o.array ? "  " : "";
  // The message always goes to stderr after the file's shown name. In JSON modes an error object
  // also goes to `out`, so the output keeps one entry per file. The lambda returns a copy of the
  // outcome.
  auto fail = [&](const std::string& message, int status) {
    r.err += DisplayText(file) + ": " + message + '\n';
    r.status = status;
    if (json) JsonErrorText(file, message, status, o.format == Format::Json, indent, r.out);
    return r;
  };
  // The name is converted with Utf8ToText before inspection, so invalid bytes are refused up
  // front.
  if (!IsValidUtf8(file))
    return fail("the name is not valid UTF-8, which Pagelume needs for file names; rename the file", kExitUnreadable);
  try {
    Inspected f;
    f.file = file;
    // Plain output needs no engine instance; an instance starts with a blank document of
    // its own, which costs more than inspecting most files. The quick path also answers
    // what JSON adds, so that a large file is not loaded whole.
    TInspectedView view;
    // Plain output lists the signatures only, not what JSON adds.
    view.SignaturesOnly = !json && !o.verbose;
    Text errorText;
    // Fills the items, the document view, the repaired flag and an error text in one call.
    const int32_t error =
        TKavrel::InspectProperties(Utf8ToText(file), o.password, f.items, &view, f.repaired, errorText);
    const std::string detail = TextToUtf8(errorText);
    if (error == kErrorNone) {
      f.document = ViewOf(view);
      // Findings are collected only when they will be shown; plain non-verbose output ignores
      // them.
      if (json || o.verbose) NoteDiagnostics(f, view.Diagnostics, o.verbose, r.err);
    }
    if (error != kErrorNone) {
      const std::string shown = DisplayText(file);
      std::string message = ErrorMessage(shown, error, o.passwordGiven, detail);
      // ErrorMessage starts with "name: ", and fail adds that prefix back. For a shown name
      // "a.pdf", 5 + 2 = 7 characters are removed.
      message.erase(0, shown.size() + 2);  // "file: " goes with the message where it is shown
      return fail(message, ExitCodeOf(error));
    }
    // Added after the reading findings, so this note comes last in "warnings".
    if (f.document && f.document->customCut)
      f.warnings.Add(TDiagnosticCode::InfoEntriesCut, TDiagnosticSeverity::Note, 0, -1,
                     "the information dictionary has more than " + std::to_string(kOtherInfoEntriesMax) +
                         " entries of its own; the first are shown under \"custom\"");
    if (json)
      JsonText(f, o.format == Format::Json, indent, r.out);
    else
      r.out = PlainText(f);
    return r;
  } catch (const std::exception& e) {
    return fail(std::string("reading this file failed: ") + e.what(), kExitUnreadable);
  } catch (...) {
    return fail("reading this file failed", kExitUnreadable);
  }
}

}  // namespace

// Operands come first and list entries are appended after them, so output follows that combined
// order.
int RunInfo(const std::vector<std::string>& args) {
  Arguments a = ParseArguments(args, {"--json", "--jsonl", "--verbose"}, {"--files-from", "-j", "--jobs"});
  InfoOptions o;
  std::vector<std::string> files = a.operands;
  const std::optional<std::string> list = ValueOf(a, "--files-from");
  if (list) {
    std::vector<std::string> listed = ReadFileList(*list);
    files.insert(files.end(), listed.begin(), listed.end());
  }
  // An empty list given with --files-from is accepted. With --json it prints just "[]".
  if (files.empty() && !list) throw UsageError{"info needs at least one FILE, or --files-from LIST"};
  if (HasFlag(a, "--json") && HasFlag(a, "--jsonl")) throw UsageError{"give either --json or --jsonl"};
  // -j and --jobs name one setting. Giving both is a usage error, and ValueOf already refuses
  // either one given twice.
  std::optional<std::string> jobs = ValueOf(a, "-j");
  if (std::optional<std::string> long_ = ValueOf(a, "--jobs")) {
    if (jobs) throw UsageError{"give -j once"};
    jobs = long_;
  }
  const int jobCount = JobsOf(jobs);
  // Also sets passwordGiven, which ErrorMessage uses to word password failures.
  o.password = PasswordOf(a, o.passwordGiven);
  o.format = HasFlag(a, "--jsonl") ? Format::JsonLines : HasFlag(a, "--json") ? Format::Json : Format::Plain;
  o.verbose = HasFlag(a, "--verbose");
  o.array = files.size() != 1 || list.has_value();

  int status = kExitOk;
  bool firstShown = true;
  if (o.format == Format::Json && o.array) std::cout << '[';
  // The second callback handles each finished outcome and prints it.
  RunInOrder(
      files.size(), jobCount, [&](size_t i) { return InspectOne(files[i], o); },
      [&](size_t, FileOutcome& r) {
        // The largest code wins: if one file ends with 4 and another with 3, the command exits
        // with 4.
        status = std::max(status, r.status);
        if (!r.out.empty()) {
          switch (o.format) {
            case Format::Json:
              // Inside an array the first object follows "[\n" and later ones ",\n". A single
              // file's JSON ends with its own newline instead.
              std::cout << (o.array ? (firstShown ? "\n" : ",\n") : "") << r.out << (o.array ? "" : "\n");
              break;
            case Format::JsonLines:
              std::cout << r.out << '\n';
              break;
            case Format::Plain:
              // Plain reports for different files are separated by one blank line.
              std::cout << (firstShown ? "" : "\n") << r.out;
              break;
          }
          // Only printed output counts. A plain-mode failure prints nothing to stdout, so it does
          // not cause the next blank line.
          firstShown = false;
        }
        // Each file's lines as soon as it is done, before its messages.
        std::cout.flush();
        std::cerr << r.err;
      });
  // Closes the array: "]" right after "[" when nothing was printed, otherwise on a new line.
  if (o.format == Format::Json && o.array) std::cout << (firstShown ? "]\n" : "\n]\n");
  std::cout.flush();
  return status;
}

}  // namespace pagelume::cli
