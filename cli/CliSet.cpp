// pagelume-cli set: the window's save road from the command line. Each file is loaded
// with the password, the information fields, viewer flags, page layout and page mode
// that were given (options, or an object of info --json) are written (everything else
// keeps the file's value), and the document is saved to -o OUT or over the file itself.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "cli/CliBatch.h"
#include "cli/CliCommands.h"
#include "cli/CliJson.h"
#include "cli/CliCommon.h"
#include "engine/facade/MarlockPDFLibraryFacadeNumbers.h"
#include "engine/facade/MarlockPDFLibraryKavrel.h"
#include "engine/facade/MarlockPDFLibraryPropertyText.h"
#include "engine/objects/MarlockPDFLibraryText.h"
#include "engine/objects/MarlockPDFLibraryVocabulary.h"

namespace pagelume::cli {

namespace {

// The text fields in the window's writing order; the dates are given apart, as dates.
constexpr size_t kTextFieldCount = 6;
constexpr auto kFields = [] {
  std::array<const TInfoFieldWords*, kTextFieldCount> fields{};
  size_t n = 0;
  for (const TInfoFieldWords* field : ShownInOrder(kInfoFieldWords))
    if (!field->Date && n < fields.size()) fields[n++] = field;
  return fields;
}();
static_assert([] {
  size_t n = 0;
  for (const TInfoFieldWords& field : kInfoFieldWords) n += field.Order != kNotShown && !field.Date ? 1 : 0;
  return n;
}() == kTextFieldCount);
constexpr const TInfoFieldWords& kCreated = *InfoFieldOfKey(kInfoCreationDate);
constexpr const TInfoFieldWords& kModified = *InfoFieldOfKey(kInfoModDate);

// The viewer flags in the window's writing order, with the flags that set them to 1 and 0.
constexpr auto kFlags = ShownInOrder(kViewerOptionWords);
constexpr size_t kFlagCount = kFlags.Count;

// What to write into one file.
struct Edits {
  std::array<std::optional<std::string>, kFields.size()> fields;
  std::array<std::optional<int32_t>, kFlagCount> flags;
  std::optional<int32_t> layout;
  std::optional<int32_t> mode;
  // The document's own information entries, in the order given: a value sets, none removes.
  std::vector<std::pair<std::string, std::optional<std::string>>> entries;
  std::optional<std::string> created, modified;  // PDF dates
  // From a JSON object: a value equal to the file's is not written, so that writing back
  // what info --json read leaves the file as it was (a name stays a name, an absent
  // entry stays absent).
  bool onlyChanged = false;
};

struct SetOptions {
  Edits edits;
  std::optional<std::string> output;
  std::optional<std::string> fromJson;
  std::optional<std::string> filesFrom;
  std::optional<std::string> jobs;
};

// The number of the layout or mode `value` names on the command line.
template <size_t N>
int32_t NumberIn(const TPageSettingWords (&rows)[N], const std::string& value, const std::string& option) {
  for (const TPageSettingWords& row : rows)
    if (value == row.CliName) return row.Number;
  std::string list;
  for (const TPageSettingWords& row : rows) list += std::string(list.empty() ? "" : ", ") + row.CliName;
  throw UsageError{option + " takes one of " + list + ", not '" + value + "'"};
}

// The option of a standard information key, for the message that points to it.
const char* OptionOfKey(const std::string& key) {
  const TInfoFieldWords* field = InfoFieldOfName(key);
  return field != nullptr && field->PdfKey != nullptr ? field->CliOption : nullptr;
}

void CheckEntryKey(const std::string& key, const std::string& option) {
  if (key.empty()) throw UsageError{option + " needs a KEY"};
  if (const char* own = OptionOfKey(key))
    throw UsageError{"the information key " + key + " has an option of its own: use " + own + " instead of " + option};
}

std::pair<std::string, std::optional<std::string>> EntryOfSet(const std::string& assignment) {
  const size_t eq = assignment.find('=');
  if (eq == std::string::npos)
    throw UsageError{"--set takes KEY=VALUE, not '" + DisplayText(assignment) + "'"};
  const std::string key = assignment.substr(0, eq), value = assignment.substr(eq + 1);
  CheckEntryKey(key, "--set");
  if (value.empty())
    throw UsageError{"--set " + DisplayText(key) + "= has no value; to take the key out use --remove " +
                     DisplayText(key)};
  return {key, value};
}

std::string DateOf(const std::string& given, const std::string& option) {
  const Text date = PdfDateOfText(Utf8ToText(given));
  if (date.empty())
    throw UsageError{option + " takes a date such as 2024-02-29, 2023-01-15T14:30:00+01:00 or D:20230115143000Z, "
                              "not '" + DisplayText(given) + "'"};
  return TextToUtf8(date);
}

// Takes out the options with values; the rest (passwords, flags, files) is read by
// ParseArguments.
std::vector<std::string> TakeValueOptions(const std::vector<std::string>& args, SetOptions& o) {
  std::vector<std::string> rest;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      rest.push_back(arg);
      continue;
    }
    if (arg == "--") optionsEnded = true;
    std::string name = arg, value;
    bool inlineValue = false;
    if (size_t eq = arg.find('='); arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inlineValue = true;
    }
    auto readValue = [&]() {
      if (!inlineValue) {
        if (i + 1 >= args.size()) throw UsageError{name + " needs a value"};
        value = args[++i];
      }
    };
    auto once = [&](bool given) {
      if (given) throw UsageError{"give " + name + " once"};
    };
    if (name == "--password" || name == "--password-file") {
      // Passed on with its value, which may itself begin with '-'.
      rest.push_back(arg);
      if (!inlineValue && i + 1 < args.size()) rest.push_back(args[++i]);
      continue;
    }
    bool taken = false;
    for (size_t f = 0; f < kFields.size(); ++f) {
      if (name != kFields[f]->CliOption) continue;
      once(o.edits.fields[f].has_value());
      readValue();
      o.edits.fields[f] = value;
      taken = true;
    }
    if (taken) continue;
    Edits& e = o.edits;
    if (name == "--layout") {
      once(e.layout.has_value());
      readValue();
      e.layout = NumberIn(kPageLayoutWords, value, name);
    } else if (name == "--mode") {
      once(e.mode.has_value());
      readValue();
      e.mode = NumberIn(kPageModeWords, value, name);
    } else if (name == "--set") {
      readValue();
      e.entries.emplace_back(EntryOfSet(value));
    } else if (name == "--remove") {
      readValue();
      CheckEntryKey(value, name);
      e.entries.emplace_back(value, std::nullopt);
    } else if (name == kCreated.CliOption || name == kModified.CliOption) {
      std::optional<std::string>& date = name == kCreated.CliOption ? e.created : e.modified;
      once(date.has_value());
      readValue();
      date = DateOf(value, name);
    } else if (name == "--from-json" || name == "--files-from") {
      std::optional<std::string>& file = name == "--from-json" ? o.fromJson : o.filesFrom;
      once(file.has_value());
      readValue();
      file = value;
    } else if (name == "-j" || name == "--jobs" || (name.size() > 2 && name.compare(0, 2, "-j") == 0)) {
      once(o.jobs.has_value());
      if (name.size() > 2 && name[1] == 'j')
        value = name.substr(2);
      else
        readValue();
      o.jobs = value;
    } else if (name == "-o" || name == "--output") {
      once(o.output.has_value());
      readValue();
      if (value.empty()) throw UsageError{name + " needs a file name"};
      o.output = value;
    } else {
      rest.push_back(arg);
    }
  }
  return rest;
}

std::vector<std::string> FlagNames() {
  std::vector<std::string> names = {"--verbose", "--incremental", "--full-rewrite", "--force"};
  for (const TViewerOptionWords* f : kFlags) {
    names.push_back(f->CliOn);
    names.push_back(f->CliOff);
  }
  return names;
}

void ReadFlags(const Arguments& a, SetOptions& o) {
  for (size_t i = 0; i < kFlagCount; ++i) {
    const bool on = HasFlag(a, kFlags[i].CliOn), off = HasFlag(a, kFlags[i].CliOff);
    if (on && off) throw UsageError{std::string("give either ") + kFlags[i].CliOn + " or " + kFlags[i].CliOff};
    if (on || off) o.edits.flags[i] = on ? 1 : 0;
  }
}

bool Readable(const std::string& file) {
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(file, ignored)) return false;
  std::ifstream in(file, std::ios::binary);
  return in.is_open();
}

void Apply(TMarlockPDFLibrary1711& engine, const Edits& e) {
  const bool only = e.onlyChanged;
  for (size_t i = 0; i < kFields.size(); ++i) {
    if (!e.fields[i]) continue;
    const Text value = Utf8ToText(*e.fields[i]);
    if (!only || engine.ReadInfoField(kFields[i]->Key) != value) engine.WriteInfoField(kFields[i]->Key, value);
  }
  for (size_t i = 0; i < kFlagCount; ++i)
    if (e.flags[i] && (!only || engine.ReadViewerFlag(kFlags[i].Option) != *e.flags[i]))
      engine.WriteViewerFlag(kFlags[i].Option, *e.flags[i]);
  if (e.layout && (!only || engine.ReadPageLayout() != *e.layout)) engine.WritePageLayout(*e.layout);
  if (e.mode && (!only || !engine.PageModeGiven() || engine.ReadPageMode() != *e.mode)) engine.WritePageMode(*e.mode);
  if (!e.entries.empty()) {
    std::vector<std::pair<Text, std::optional<Text>>> entries;
    entries.reserve(e.entries.size());
    for (const auto& [key, value] : e.entries)
      entries.emplace_back(Utf8ToText(key), value ? std::optional<Text>(Utf8ToText(*value)) : std::nullopt);
    engine.EditInfoEntries(entries, only);
  }
  if (e.created) engine.WriteInfoField(kCreated.Key, Utf8ToText(*e.created));
  // Kept by the save instead of its own time.
  if (e.modified) engine.WriteInfoField(kModified.Key, Utf8ToText(*e.modified));
}

// Loads, edits and saves one file; returns the exit status and reports a failure, and
// what had to be repaired or could not be kept. Engine objects are its own, so calls may
// run on several threads at once.
// How a file is written: by appending where it is signed (its signatures stay valid),
// else anew; or as the user asked.
enum class SaveChoice { Auto, Incremental, FullRewrite };

// -o - : the saved document goes to standard output.
constexpr char kStandardOutput[] = "-";

// How a file is saved: its output and what the user allowed.
struct SaveOptions {
  SaveChoice choice = SaveChoice::Auto;
  bool force = false;  // --force: write over a read-only file
};

FileOutcome SetOne(const std::string& file, const std::string& output, const Edits& e, const Text& password,
                   bool passwordGiven, bool verbose, const SaveOptions& how) {
  FileOutcome r;
  const SaveChoice choice = how.choice;
  const bool toStdout = output == kStandardOutput;
  const std::string shown = DisplayText(file), shownOutput = toStdout ? "standard output" : DisplayText(output);
  if (!IsValidUtf8(file)) {
    r.err = shown + ": the name is not valid UTF-8, which Pagelume needs for file names; rename the file\n";
    r.status = kExitUnreadable;
    return r;
  }
  try {
    TMarlockPDFLibrary1711 engine;
    // Loaded, saved and let go at once: a large file is mapped, not read into memory.
    engine.MapLargeFiles = true;
    if (engine.LoadDocument(Utf8ToText(file), password) == 0) {
      int32_t error = engine.ErrorCode == kErrorNone ? kErrorFile : engine.ErrorCode;
      // The loader does not tell a file it cannot read from one that is no PDF.
      if (error == kErrorFile && Readable(file)) error = kErrorStructure;
      r.err = ErrorMessage(shown, error, passwordGiven, TextToUtf8(engine.ErrorText)) + '\n';
      r.status = ExitCodeOf(error);
      return r;
    }
    // Only what was given is written: everything else, the open action included, stays
    // as the file has it.
    Apply(engine, e);
    std::error_code ec;
    const bool overItself = !toStdout && (output == file || std::filesystem::equivalent(file, output, ec));
    if (!engine.DocumentEdited()) {
      // Nothing to write: the file is not touched, and a copy is the file as it is.
      r.err += shown + ": nothing to change" + (overItself ? "; the file is left as it is\n" : "\n");
      if (overItself) return r;
    } else if (!engine.DocumentModifyAllowed()) {
      r.err += shown + ": its owner does not allow changing it, and it was opened without the owner password; "
                       "give the owner password with --password (or --password-file, or PAGELUME_PASSWORD) to "
                       "save the changes; nothing was written\n";
      r.status = kExitPassword;
      return r;
    }
    // Listing them reads only the signature dictionaries, not the bytes they sign.
    const std::vector<TSignatureView> listed = engine.DocumentSignatures(false);
    const size_t signatures = listed.size();
    const bool append = choice == SaveChoice::Incremental || (choice == SaveChoice::Auto && signatures > 0);
    if (choice == SaveChoice::FullRewrite && signatures > 0)
      r.err += shown + ": warning: the file is signed; written anew, its " +
               (signatures == 1 ? std::string("signature") : std::to_string(signatures) + " signatures") +
               " will no longer verify\n";
    const TSaveMode mode = append ? TSaveMode::Append : TSaveMode::FullRewrite;
    int writeError = 0;
    const int32_t saved =
        toStdout ? engine.SaveDocumentTo([&](ByteView piece) {
          if (std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size()) return true;
          writeError = errno;
          return false;
        }, mode)
                 : engine.SaveDocument(Utf8ToText(output), mode, false, how.force);
    if (toStdout && saved != 0 && std::fflush(stdout) != 0) writeError = errno;
    if (toStdout && writeError != 0) {
      r.err += shown + ": the saved document could not all be written to standard output (" +
               std::strerror(writeError) + ")\n";
      r.status = kExitSave;
      return r;
    }
    if (saved == 0) {
      const std::string reason = TextToUtf8(engine.ErrorText);
      r.err += shownOutput + ": cannot save " + (output == file ? "this file" : "'" + shown + "' here") +
               (reason.empty() ? std::string() : ": " + reason);
      if (engine.ErrorCode == kErrorReadOnly)
        r.err += "; give --force to write over it all the same\n";
      else if (engine.DocumentFileChanged() || toStdout)
        r.err += "\n";  // the reason says what to do
      else if (append && signatures > 0)
        r.err += "; the file is signed, so its edits are appended to keep the signatures valid; --full-rewrite "
                 "writes it anew, and its signatures then break\n";
      else if (append)
        r.err += "; without --incremental the whole document is written anew\n";
      else
        r.err += "; check that the folder exists, that you may write there and that there is room\n";
      r.status = kExitSave;
      return r;
    }
    // The signatures verify, but a certification's permissions are a promise about later
    // revisions that an edit of the document's information does not keep.
    const auto certified = std::find_if(listed.begin(), listed.end(),
                                        [](const TSignatureView& s) { return s.Certification > 0; });
    if (append && certified != listed.end())
      r.err += shown + ": warning: the file is certified, allowing " +
               TextToUtf8(CertificationText(certified->Certification)) +
               "; viewers that check certifications (Adobe Acrobat among them) may report these edits as changes "
               "it does not allow, though its signatures still verify\n";
    if (engine.DocumentMetadataReplaced())
      r.err += shown + ": warning: its XMP metadata packet was too large or complex to edit; it was replaced by a "
                       "new one made from the Info fields, and what else it held is gone\n";
    const TPDFDiagnostics& found = engine.Diagnostics();
    ReportDiagnostics(file, found, verbose, r.err);
    if (found.AnyLost()) {
      r.err += shown + ": saved to " + shownOutput +
               ", but the file is damaged and parts of it could not be read; they are missing from the saved "
               "copy (--verbose lists them)\n";
      r.status = kExitSavedWithLosses;
    } else if (found.Damaged()) {
      r.err += shown + ": warning: the file is damaged; it was repaired in the saved copy" +
               (verbose ? "" : " (--verbose tells what was repaired)") + '\n';
    }
  } catch (const std::exception& ex) {
    r.err += shown + ": editing this file failed: " + ex.what() + '\n';
    r.status = std::max(r.status, kExitUnreadable);
  } catch (...) {
    r.err += shown + ": editing this file failed\n";
    r.status = std::max(r.status, kExitUnreadable);
  }
  return r;
}

// ---- set --from-json --------------------------------------------------------------------

// Keys info --json writes that say what a file is rather than what to set: read back
// without a warning, and left alone.
constexpr const char* kReadOnlyKeys[] = {
    "file",        "size",           "version",    "pages",           kCreated.JsonKey, kModified.JsonKey,
    "created_iso", "modified_iso",   "security",   "encrypted",       "encryption_code", "encryption",
    "permissions", "form_fields",    "repaired",   "page_width",      "page_height", kPageLayoutJsonKey,
    kPageModeJsonKey, "warnings",    "items",      "error",           "signatures"};

// A larger --from-json text is refused: its tree would take several times its size in
// memory, and a list of that size is better split (each part its own run).
constexpr size_t kJsonTextMax = size_t(512) << 20;

// Where a JSON problem is, for messages: "list.json" or "list.json, entry 3".
struct JsonPlace {
  std::string source;
  std::string Say(const std::string& what) const {
    return source + ": " + what + "; nothing was written";
  }
};

// The edits one object of info --json asks for. Throws UsageError for a value of the
// wrong kind; unknown keys are reported in `warnings`.
Edits EditsOfJson(const JsonValue& object, const JsonPlace& place, std::string& warnings) {
  using Kind = JsonValue::Kind;
  Edits e;
  e.onlyChanged = true;
  auto expect = [&](const std::string& key, const JsonValue& v, Kind kind, const char* words) {
    if (v.kind != kind)
      throw UsageError{place.Say("\"" + key + "\" must be " + words + ", not " + v.KindWords())};
  };
  for (const auto& [key, value] : object.members) {
    const auto field =
        std::find_if(kFields.begin(), kFields.end(), [&](const TInfoFieldWords* f) { return key == f->JsonKey; });
    if (field != kFields.end()) {
      if (value.kind == Kind::Null) continue;
      expect(key, value, Kind::String, "a text");
      e.fields[size_t(field - kFields.begin())] = value.string;
    } else if (key == kPageLayoutNameJsonKey || key == kPageModeNameJsonKey) {
      const bool layout = key == kPageLayoutNameJsonKey;
      if (value.kind == Kind::Null) {
        // null is how info --json says there is none.
        if (layout) e.layout = kNoPageLayout;
        continue;
      }
      expect(key, value, Kind::String, "a name");
      auto nameOf = [&](int32_t i) { return layout ? PageLayoutName(i) : PageModeName(i); };
      int32_t index = 0;
      while (nameOf(index) != nullptr && value.string != nameOf(index)) ++index;
      if (nameOf(index) == nullptr) {
        std::string list;
        for (int32_t i = 0; nameOf(i) != nullptr; ++i) list += std::string(i ? ", " : "") + nameOf(i);
        throw UsageError{
            place.Say("\"" + key + "\" takes one of " + list + ", not '" + DisplayText(value.string) + "'")};
      }
      (layout ? e.layout : e.mode) = index;
    } else if (key == kViewerJsonKey) {
      if (value.kind == Kind::Null) continue;
      expect(key, value, Kind::Object, "an object");
      for (const auto& [flag, on] : value.members) {
        const auto at =
            std::find_if(kFlags.begin(), kFlags.end(), [&](const TViewerOptionWords* f) { return flag == f->JsonKey; });
        if (at == kFlags.end()) {
          warnings += place.source + ": unknown key \"" + kViewerJsonKey + "\": \"" + DisplayText(flag) +
                      "\" ignored\n";
          continue;
        }
        if (on.kind == Kind::Null) continue;
        expect(kViewerJsonKey + std::string("\": \"") + flag, on, Kind::Bool, "true or false");
        e.flags[size_t(at - kFlags.begin())] = on.boolean ? 1 : 0;
      }
    } else if (key == "custom") {
      if (value.kind == Kind::Null) continue;
      expect(key, value, Kind::Object, "an object");
      for (const auto& [entry, text] : value.members) {
        if (entry.empty() || OptionOfKey(entry) != nullptr) {
          warnings += place.source + ": \"custom\": \"" + DisplayText(entry) +
                      "\" is no key of the document's own; ignored (its value goes under its own key)\n";
          continue;
        }
        if (text.kind == Kind::Null) {
          e.entries.emplace_back(entry, std::nullopt);
          continue;
        }
        expect("custom\": \"" + entry, text, Kind::String, "a text");
        // An empty value is one: info --json shows an entry of no text so.
        e.entries.emplace_back(entry, text.string);
      }
    } else if (std::find(std::begin(kReadOnlyKeys), std::end(kReadOnlyKeys), key) == std::end(kReadOnlyKeys)) {
      warnings += place.source + ": unknown key \"" + DisplayText(key) + "\" ignored\n";
    }
  }
  return e;
}

// Options given on the command line go over what the JSON says.
void Overlay(Edits& e, const Edits& options) {
  for (size_t i = 0; i < e.fields.size(); ++i)
    if (options.fields[i]) e.fields[i] = options.fields[i];
  for (size_t i = 0; i < e.flags.size(); ++i)
    if (options.flags[i]) e.flags[i] = options.flags[i];
  if (options.layout) e.layout = options.layout;
  if (options.mode) e.mode = options.mode;
  e.entries.insert(e.entries.end(), options.entries.begin(), options.entries.end());
  if (options.created) e.created = options.created;
  if (options.modified) e.modified = options.modified;
}

// A file's work: its name and what to write.
struct SetJob {
  std::string file;
  Edits edits;
};

// Reads the JSON file; for an object, `files` get its edits; for a list, each object
// names its file. Everything is checked before anything is written.
std::vector<SetJob> JobsOfJson(const std::string& path, const std::vector<std::string>& files, const Edits& options,
                               bool outputGiven) {
  using Kind = JsonValue::Kind;
  const std::string shown = DisplayText(path);
  std::string text;
  {
    std::ifstream in;
    std::istream* stream = &std::cin;
    if (path != "-") {
      std::error_code ec;
      if (std::filesystem::is_directory(path, ec))
        throw UsageError{"'" + shown + "' is a folder; --from-json takes a file written by info --json"};
      in.open(path, std::ios::binary);
      if (!in) throw UsageError{"cannot read '" + shown + "' for --from-json; check its name and that you may read it"};
      stream = &in;
    }
    char chunk[1 << 16];
    while (stream->read(chunk, sizeof chunk) || stream->gcount() > 0) {
      text.append(chunk, size_t(stream->gcount()));
      if (text.size() > kJsonTextMax)
        throw UsageError{shown + " is larger than " + std::to_string(kJsonTextMax >> 20) +
                         " MiB; split it into smaller lists; nothing was written"};
    }
    if (stream->bad()) throw UsageError{"reading '" + shown + "' for --from-json failed; nothing was written"};
  }
  JsonValue root;
  std::string error;
  if (!ReadJson(text, root, error))
    throw UsageError{shown + " is not JSON (" + error + "); give what info --json writes; nothing was written"};
  std::string warnings;
  std::vector<SetJob> jobs;
  if (root.kind == Kind::Object) {
    if (files.empty()) throw UsageError{"set --from-json with one object needs a FILE to apply it to"};
    Edits e = EditsOfJson(root, JsonPlace{shown}, warnings);
    Overlay(e, options);
    for (const std::string& f : files) jobs.push_back({f, e});
  } else if (root.kind == Kind::Array) {
    if (!files.empty())
      throw UsageError{shown + " is a list whose objects name their files; give no FILE with it"};
    if (outputGiven) throw UsageError{"-o takes a single FILE; a list in --from-json names several"};
    for (size_t i = 0; i < root.items.size(); ++i) {
      const JsonValue& item = root.items[i];
      const JsonPlace place{shown + ", entry " + std::to_string(i + 1)};
      if (item.kind != Kind::Object)
        throw UsageError{place.Say("an entry must be an object, not " + std::string(item.KindWords()))};
      const JsonValue* file = item.Find("file");
      if (file == nullptr || file->kind != Kind::String || file->string.empty())
        throw UsageError{place.Say("an entry of a list needs \"file\": the file to apply it to")};
      // A failed file of info --json is no set of properties.
      if (item.Find("error") != nullptr) continue;
      Edits e = EditsOfJson(item, place, warnings);
      Overlay(e, options);
      jobs.push_back({file->string, std::move(e)});
    }
  } else {
    throw UsageError{shown + " holds " + root.KindWords() + "; give an object or a list of objects as info --json "
                     "writes them; nothing was written"};
  }
  std::cerr << warnings;
  return jobs;
}

}  // namespace

int RunSet(const std::vector<std::string>& args) {
  SetOptions o;
  const Arguments a = ParseArguments(TakeValueOptions(args, o), FlagNames());
  ReadFlags(a, o);
  std::vector<std::string> files = a.operands;
  if (o.filesFrom) {
    std::vector<std::string> listed = ReadFileList(*o.filesFrom);
    files.insert(files.end(), listed.begin(), listed.end());
  }
  if (o.filesFrom && o.fromJson && *o.filesFrom == "-" && *o.fromJson == "-")
    throw UsageError{"--files-from and --from-json cannot both read standard input"};
  const int jobCount = JobsOf(o.jobs);
  std::vector<SetJob> jobs;
  if (o.fromJson) {
    jobs = JobsOfJson(*o.fromJson, files, o.edits, o.output.has_value());
  } else {
    if (files.empty() && !o.filesFrom) throw UsageError{"set needs a FILE, or --files-from LIST"};
    for (const std::string& f : files) jobs.push_back({f, o.edits});
  }
  if (o.output && jobs.size() > 1)
    throw UsageError{"-o takes a single FILE; without -o each file is saved over itself"};
  // The same file twice would be saved twice, on two threads at once with -j: the last
  // save would silently drop the other's edits. The same file is the same device and
  // inode, under whatever names (hard links among them); a name that is not there yet
  // goes by its path.
  std::unordered_map<std::string, const std::string*> seen;  // the file -> the name it was given by first
  for (const SetJob& job : jobs) {
    struct stat st {};
    std::error_code ec;
    std::string key = ::stat(job.file.c_str(), &st) == 0
                          ? std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)
                          : std::filesystem::weakly_canonical(job.file, ec).string();
    if (ec) key = job.file;
    const auto [it, added] = seen.emplace(key, &job.file);
    if (added) continue;
    std::error_code ignored;
    if (std::filesystem::weakly_canonical(*it->second, ignored) == std::filesystem::weakly_canonical(job.file, ignored))
      throw UsageError{"'" + DisplayText(job.file) + "' is named twice; give each file once, nothing was written"};
    throw UsageError{"'" + DisplayText(job.file) + "' and '" + DisplayText(*it->second) +
                     "' are the same file under two names (hard links); give each file once, "
                     "nothing was written"};
  }
  bool passwordGiven = false;
  const Text password = PasswordOf(a, passwordGiven);

  int status = kExitOk;
  const bool verbose = HasFlag(a, "--verbose");
  if (HasFlag(a, "--incremental") && HasFlag(a, "--full-rewrite"))
    throw UsageError{"give either --incremental or --full-rewrite"};
  SaveOptions how;
  how.choice = HasFlag(a, "--incremental")    ? SaveChoice::Incremental
               : HasFlag(a, "--full-rewrite") ? SaveChoice::FullRewrite
                                              : SaveChoice::Auto;
  how.force = HasFlag(a, "--force");
  // A PDF file is no text for a terminal.
  if (o.output == kStandardOutput && ::isatty(STDOUT_FILENO) == 1)
    throw UsageError{"-o - writes the saved document to standard output, which is a terminal here; redirect it to a "
                     "file or a pipe"};
  RunInOrder(
      jobs.size(), jobCount,
      [&](size_t i) {
        return SetOne(jobs[i].file, o.output.value_or(jobs[i].file), jobs[i].edits, password, passwordGiven, verbose,
                      how);
      },
      [&](size_t, FileOutcome& r) {
        status = std::max(status, r.status);
        std::cerr << r.err;
      });
  return status;
}

}  // namespace pagelume::cli
