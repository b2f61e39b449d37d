/*
 * Shared command-line helpers for the tools. ParseArguments splits the argument list into
 * operands, flags and option values, and HasFlag, ValueOf and JobsOf read those back, throwing
 * UsageError on misuse. ReadFileList and PasswordOf read names or a password from a file, standard
 * input or the environment, with a byte limit per line. IsValidUtf8 and DisplayText make text
 * print literally on a terminal, while AppendUtf8 and JsonString write JSON strings. ExitCodeOf,
 * ErrorMessage and ReportDiagnostics turn engine error codes and findings into exit statuses and
 * messages.
 */
#include "cli/CliCommon.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <sys/stat.h>

#include "engine/facade/MarlockPDFLibraryKavrel.h"
#include "engine/objects/MarlockPDFLibraryText.h"

namespace pagelume::cli {

// For example, {"-j4", "a.pdf"} with valueOptions {"-j"} gives the value ("-j", "4") and the
// operand "a.pdf"; with no options given, every argument is an operand.
Arguments ParseArguments(const std::vector<std::string>& args, const std::vector<std::string>& allowedFlags,
                         const std::vector<std::string>& valueOptions) {
  Arguments a;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is shorter than two bytes, so it stays an operand.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      a.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg, value;
    bool inlineValue = false;
    // Only a long option is split at '='; "--jobs=4" gives the name "--jobs" and the value "4".
    if (size_t eq = arg.find('='); arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inlineValue = true;
    }
    if (name == "--password" || name == "--password-file") {
      if (!inlineValue) {
        if (i + 1 >= args.size()) throw UsageError{name + " needs a value"};
        value = args[++i];
      }
      // A repeated password option, or both options together, is refused whichever came first.
      if (a.password || a.passwordFile) throw UsageError{"give --password or --password-file once"};
      (name == "--password" ? a.password : a.passwordFile) = value;
      continue;
    }
    // A short value option can carry its value attached, as "-j4"; the name is always its first
    // two bytes.
    if (!inlineValue && arg.size() > 2 && arg[1] != '-' &&
        std::find(valueOptions.begin(), valueOptions.end(), arg.substr(0, 2)) != valueOptions.end()) {
      a.values.emplace_back(arg.substr(0, 2), arg.substr(2));
      continue;
    }
    // Repeats are kept here; ValueOf refuses them when the option is read.
    if (std::find(valueOptions.begin(), valueOptions.end(), name) != valueOptions.end()) {
      if (!inlineValue) {
        if (i + 1 >= args.size()) throw UsageError{name + " needs a value"};
        value = args[++i];
      }
      a.values.emplace_back(name, value);
      continue;
    }
    // A flag given with "=value" is not matched here, so "--verbose=1" is reported as an unknown
    // option.
    if (!inlineValue && std::find(allowedFlags.begin(), allowedFlags.end(), name) != allowedFlags.end()) {
      a.flags.push_back(name);
      continue;
    }
    throw UsageError{"unknown option '" + arg + "'"};
  }
  return a;
}

bool HasFlag(const Arguments& a, const std::string& flag) {
  return std::find(a.flags.begin(), a.flags.end(), flag) != a.flags.end();
}

// Returns an empty optional when the option is absent. It throws on a second occurrence even when
// both values are the same.
std::optional<std::string> ValueOf(const Arguments& a, const std::string& option) {
  std::optional<std::string> value;
  for (const auto& [name, v] : a.values) {
    if (name != option) continue;
    if (value) throw UsageError{"give " + option + " once"};
    value = v;
  }
  return value;
}

// At most three digits are accepted, so stoi cannot overflow. For example, "4" gives 4, while "0",
// "1000" and "x" are all refused.
int JobsOf(const std::optional<std::string>& value) {
  if (!value) return 1;
  const std::string& v = *value;
  const bool digits = !v.empty() && v.size() <= 3 && std::all_of(v.begin(), v.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
  const int n = digits ? std::stoi(v) : 0;
  if (n < 1 || n > kJobsMax)
    throw UsageError{"-j takes how many files to work on at a time, 1 to " + std::to_string(kJobsMax) + ", not '" +
                     DisplayText(v) + "'"};
  return n;
}

namespace {

// What a name read from a file (a list of files, a password file) is, when it cannot be
// read as a file of lines: a folder, or a device that may never end (/dev/zero). Empty
// for a regular file or a pipe.
std::string NotAFileOfLines(const std::string& path) {
  struct stat st {};
  // A name that stat cannot reach is let through here, so the open that follows reports the error.
  if (::stat(path.c_str(), &st) != 0) return {};
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) return {};
  return "a device or socket, not a file";
}

}  // namespace

// "-" reads standard input. The names come back in list order, with empty lines skipped and a CR
// before LF removed.
std::vector<std::string> ReadFileList(const std::string& list) {
  const std::string shown = DisplayText(list);
  std::ifstream file;
  std::istream* in = &std::cin;
  if (list != "-") {
    if (const std::string what = NotAFileOfLines(list); !what.empty())
      throw UsageError{"the file list '" + shown + "' is " + what + "; --files-from takes a file of names, one a line"};
    file.open(list, std::ios::binary);
    if (!file) {
      std::error_code ec;
      // The exists check picks the message: a missing file, or one that cannot be read.
      const bool exists = std::filesystem::exists(list, ec);
      throw UsageError{"cannot read the file list '" + shown + "'" +
                       (exists ? ": check that you may read it" : ": there is no such file")};
    }
    in = &file;
  }
  // A line at a time, none longer than a path may be: a list that is no list (a binary
  // file, a stream without line breaks) is refused at its first long line, not read whole.
  std::vector<std::string> files;
  std::string line;
  // The list is read byte by byte through the buffer, so the length check runs before a byte is
  // added.
  std::streambuf& buffer = *in->rdbuf();
  size_t number = 1;
  for (;;) {
    const int c = buffer.sbumpc();
    if (c != '\n' && c != std::char_traits<char>::eof()) {
      // A line may hold exactly kListLineMax bytes; the byte after that throws.
      if (line.size() >= kListLineMax)
        throw UsageError{"line " + std::to_string(number) + " of the file list '" + shown + "' is longer than " +
                         std::to_string(kListLineMax) + " bytes, more than a file name can be; --files-from takes "
                         "a file of names, one a line"};
      line += char(c);
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) files.push_back(std::move(line));
    line.clear();
    ++number;
    // A last line without a line break is still kept, because the line is pushed before the end is
    // checked.
    if (c == std::char_traits<char>::eof()) break;
  }
  if (in->bad()) throw UsageError{"reading the file list '" + shown + "' failed"};
  return files;
}

// Strict check: stray continuation bytes, lead bytes from 0xF8 up, truncated sequences, overlong
// forms, surrogates and values above U+10FFFF are all refused. For example, C0 80 decodes to 0,
// which is below the lowest value of 0x80, so it fails.
bool IsValidUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    size_t length = 0;
    uint32_t cp = 0, lowest = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      length = 2, cp = b & 0x1F, lowest = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      length = 3, cp = b & 0x0F, lowest = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      length = 4, cp = b & 0x07, lowest = 0x10000;
    } else {
      return false;
    }
    if (i + length > bytes.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(bytes[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // lowest is the smallest code point that needs this many bytes; anything below it is an
    // overlong form.
    if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

std::string DisplayText(std::string_view utf8, bool flatten) {
  std::string out;
  out.reserve(utf8.size());
  char buffer[8];
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (flatten && (b == '\n' || b == '\r')) {
      out += ' ';
      ++i;
    } else if (b < 0x20 || b == 0x7F) {
      std::snprintf(buffer, sizeof buffer, "\\x%02x", b);
      out += buffer;
      ++i;
    } else if (b < 0x80) {
      out += char(b);
      ++i;
    } else {
      // The length comes from the lead byte; 1 marks a byte that cannot start a sequence.
      const size_t length = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
      const std::string_view sequence = utf8.substr(i, length);
      // Only the lead byte is escaped and i advances by one, so the bytes after it are looked at
      // again on their own.
      if (length == 1 || sequence.size() < length || !IsValidUtf8(sequence)) {
        std::snprintf(buffer, sizeof buffer, "\\x%02x", b);
        out += buffer;
        ++i;
      } else if (b == 0xC2 && static_cast<unsigned char>(utf8[i + 1]) < 0xA0) {
        // C1 controls (U+0080 to U+009F): terminals act on some of them too.
        std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned char>(utf8[i + 1]));
        out += buffer;
        i += 2;
      } else {
        out += sequence;
        i += length;
      }
    }
  }
  return out;
}

// The source is taken in this order: --password, then --password-file, then the environment
// variable. given is false only when none is present, and an empty variable that is set still
// counts as given.
Text PasswordOf(const Arguments& a, bool& given) {
  given = true;
  if (a.password) return Utf8ToText(*a.password);
  if (a.passwordFile) {
    const std::string shown = DisplayText(*a.passwordFile);
    if (const std::string what = NotAFileOfLines(*a.passwordFile); !what.empty())
      throw UsageError{"the password file '" + shown + "' is " + what +
                       "; --password-file takes a file whose first line is the password"};
    std::ifstream in(*a.passwordFile, std::ios::binary);
    if (!in) throw UsageError{"cannot read the password file '" + shown + "'; check its name and that you may read it"};
    // The first line only, and never more of the file than a password can take.
    std::string line;
    std::streambuf& buffer = *in.rdbuf();
    // The loop stops at the first LF or at the end of the file; the rest of the file is never
    // read.
    for (int c = buffer.sbumpc(); c != '\n' && c != std::char_traits<char>::eof(); c = buffer.sbumpc()) {
      if (line.size() >= kPasswordFileLineMax)
        throw UsageError{"the first line of the password file '" + shown + "' is longer than " +
                         std::to_string(kPasswordFileLineMax) + " bytes; it should hold the password alone"};
      line += char(c);
    }
    if (in.bad()) throw UsageError{"reading the password file '" + shown + "' failed"};
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return Utf8ToText(line);
  }
  if (const char* env = std::getenv(kPasswordVariable)) return Utf8ToText(env);
  given = false;
  return {};
}

// Any other code, including kErrorMemory, becomes kExitUnreadable.
int ExitCodeOf(int32_t errorCode) {
  switch (errorCode) {
    case kErrorNone: return kExitOk;
    case kErrorPassword: return kExitPassword;
    case kErrorEncryption: return kExitEncryption;
    case kErrorStructure: return kExitStructure;
    default: return kExitUnreadable;
  }
}

// detail appears only in the encryption message, and passwordGiven chooses between the "wrong
// password" and "encrypted" wordings.
std::string ErrorMessage(const std::string& file, int32_t errorCode, bool passwordGiven, const std::string& detail) {
  switch (errorCode) {
    case kErrorEncryption:
      return file + ": this file is encrypted in a way Pagelume cannot open" +
             (detail.empty() ? std::string() : " (" + detail + ")") +
             ", whatever the password; open it in the program that made it";
    case kErrorPassword:
      return file + (passwordGiven ? ": the password does not open this file; give its user or owner password "
                                     "with --password"
                                   : ": this file is encrypted; give its user or owner password with --password");
    case kErrorStructure:
      return file + ": this is not a PDF file, or its cross-reference data is damaged; check the file or repair "
                    "it first";
    case kErrorMemory:
      return file + ": there is not enough memory to read this file; close other programs or use a machine with "
                    "more memory";
    default: {
      // The error_code overloads do not throw; a failed check counts as "not existing" and gives
      // the no-such-file message.
      std::error_code ec;
      const std::filesystem::path path(file);
      if (!std::filesystem::exists(path, ec)) return file + ": there is no such file; check the name";
      if (std::filesystem::is_directory(path, ec)) return file + ": this is a folder, not a PDF file";
      return file + ": cannot read this file as a PDF; check that you may read it and that it is complete";
    }
  }
}

// Writes nothing unless verbose is set. Each kept finding becomes one line, followed by a count of
// the findings that were dropped.
void ReportDiagnostics(const std::string& file, const TPDFDiagnostics& found, bool verbose, std::string& err) {
  if (!verbose) return;
  for (const TPDFDiagnostic& d : found.Items())
    err += DisplayText(file) + ": " +
           DiagnosticSeverityName(d.Severity) + ": " + DisplayText(d.Text()) + " [" + DiagnosticCodeName(d.Code) +
           "]\n";
  if (found.Dropped() > 0)
    err += DisplayText(file) + ": ... and " + std::to_string(found.Dropped()) + " more findings\n";
}

// Takes the code point as given, with no check for surrogates or values above U+10FFFF. For
// example, U+00E9 becomes C3 A9.
void AppendUtf8(uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

std::string JsonString(TextView text) {
  std::string out = "\"";
  char buffer[8];
  auto escape = [&](unsigned unit) {
    std::snprintf(buffer, sizeof buffer, "\\u%04x", unit);
    out += buffer;
  };
  auto utf8 = [&](uint32_t cp) { AppendUtf8(cp, out); };
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    switch (c) {
      case u'"': out += "\\\""; continue;
      case u'\\': out += "\\\\"; continue;
      case u'\n': out += "\\n"; continue;
      case u'\r': out += "\\r"; continue;
      case u'\t': out += "\\t"; continue;
      case u'\b': out += "\\b"; continue;
      case u'\f': out += "\\f"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      escape(c);
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, which is 0x1F600, encoded in
      // four bytes.
      utf8(0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      escape(c);  // a lone surrogate has no UTF-8 form
    } else {
      utf8(c);
    }
  }
  return out + "\"";
}

std::string JsonString(const std::string& utf8) { return JsonString(Utf8ToText(utf8)); }

}  // namespace pagelume::cli
