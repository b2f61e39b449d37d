// Shared pieces of the command-line tool: exit codes, option reading, passwords, the
// messages for engine error codes, and JSON text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <string>
#include <vector>

#include "engine/objects/MarlockPDFLibraryDiagnostics.h"
#include "engine/objects/MarlockPDFLibraryTypes.h"

namespace pagelume::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitNoObject = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitUnreadable = 3;
inline constexpr int kExitPassword = 4;
inline constexpr int kExitStructure = 5;
inline constexpr int kExitSave = 6;
// Saved, but parts of a damaged file could not be read and are missing from the copy.
inline constexpr int kExitSavedWithLosses = 7;
inline constexpr int kExitEncryption = 8;  // encrypted in a way no password opens here

inline constexpr char kProgram[] = "pagelume-cli";
inline constexpr char kPasswordVariable[] = "PAGELUME_PASSWORD";

// Thrown for a usage error; main prints the message and a hint and exits with 2.
struct UsageError {
  std::string message;
};

// The options and operands of one command.
struct Arguments {
  std::optional<std::string> password;      // --password
  std::optional<std::string> passwordFile;  // --password-file
  std::vector<std::string> flags;           // other "--name" options the command allows
  std::vector<std::pair<std::string, std::string>> values;  // options with a value
  std::vector<std::string> operands;
};

// Reads the arguments after the command name; `allowedFlags` are the value-less options
// of the command, `valueOptions` those that take a value ("-j 4" may be "-j4").
// Throws UsageError.
Arguments ParseArguments(const std::vector<std::string>& args, const std::vector<std::string>& allowedFlags,
                         const std::vector<std::string>& valueOptions = {});
bool HasFlag(const Arguments& a, const std::string& flag);
// The value of an option given at most once. Throws UsageError when given twice.
std::optional<std::string> ValueOf(const Arguments& a, const std::string& option);

// How many files a batch works on at a time: -j N.
inline constexpr int kJobsMax = 256;
int JobsOf(const std::optional<std::string>& value);
// The files of --files-from: one a line, "-" standard input; empty lines are skipped.
// Throws UsageError when the list cannot be read, is a folder or a device, or has a
// line longer than kListLineMax.
inline constexpr size_t kListLineMax = 4096;  // PATH_MAX
std::vector<std::string> ReadFileList(const std::string& list);

// Valid UTF-8: no stray or overlong bytes, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);
// Text for a terminal: control characters as \x1b (C1 controls as \u009b), bytes that
// are no UTF-8 as \xff; with `flatten`, line breaks become spaces instead.
std::string DisplayText(std::string_view utf8, bool flatten = false);

// --password, else the first line of --password-file, else $PAGELUME_PASSWORD, else
// empty. `given` tells whether a password was given at all. Throws UsageError for a
// password file that cannot be read, is a folder or a device, or whose first line is
// longer than kPasswordFileLineMax.
inline constexpr size_t kPasswordFileLineMax = 4096;
Text PasswordOf(const Arguments& a, bool& given);

// Exit code of an engine error code.
int ExitCodeOf(int32_t errorCode);
// One line for stderr: the file and what to do.
// `detail`: the facade's ErrorText, where it has one.
std::string ErrorMessage(const std::string& file, int32_t errorCode, bool passwordGiven,
                         const std::string& detail = "");

// With `verbose`, one line on stderr per finding of the load or save of `file`.
void ReportDiagnostics(const std::string& file, const TPDFDiagnostics& found, bool verbose, std::string& err);

// The UTF-8 bytes of a code point.
void AppendUtf8(uint32_t cp, std::string& out);
// A JSON string literal of UTF-16 text or UTF-8 bytes, quotes included.
std::string JsonString(TextView text);
std::string JsonString(const std::string& utf8);

}  // namespace pagelume::cli
