// pagelume-cli show: the trailer or numbered objects of a file in PDF syntax, or a
// stream's decoded data.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <iostream>
#include <string>
#include <vector>

#include "cli/CliCommands.h"
#include "cli/CliCommon.h"
#include "engine/facade/MarlockPDFLibraryKavrel.h"
#include "engine/objects/MarlockPDFLibraryText.h"

namespace pagelume::cli {

namespace {

// "trailer" is 0; a number is a positive decimal that fits an object number.
int32_t SelectorNumber(const std::string& s) {
  if (s == "trailer") return 0;
  if (s.empty() || s.size() > 10 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    throw UsageError{"'" + s + "' is neither 'trailer' nor an object number"};
  int64_t n = std::stoll(s);
  if (n < 1 || n > INT32_MAX) throw UsageError{"object number " + s + " is out of range"};
  return int32_t(n);
}

// --max-size: bytes, or with K, M, G or T (KiB, MiB, GiB, TiB).
uint64_t SizeOf(const std::string& given) {
  size_t digits = 0;
  while (digits < given.size() && given[digits] >= '0' && given[digits] <= '9') ++digits;
  const std::string unit = given.substr(digits);
  int shift = -1;
  for (const auto& [name, bits] : {std::pair{"", 0}, {"K", 10}, {"M", 20}, {"G", 30}, {"T", 40}})
    if (unit == name || (*name != '\0' && (unit == std::string(name) + "iB" || unit == std::string(name) + "B"))) shift = bits;
  uint64_t n = 0;
  const bool fits = digits > 0 && digits <= 19 && shift >= 0 && (n = std::stoull(given.substr(0, digits))) > 0 &&
                    n <= (UINT64_MAX >> shift);
  if (!fits)
    throw UsageError{"--max-size takes a size such as 4G, 512M or 1000000 (bytes), not '" + DisplayText(given) + "'"};
  return n << shift;
}

// "1 GiB", "512 MiB", or the bytes where no unit gives a whole number.
std::string SizeText(uint64_t bytes) {
  for (const auto& [name, bits] : {std::pair{"TiB", 40}, {"GiB", 30}, {"MiB", 20}, {"KiB", 10}})
    if (bytes >= (uint64_t(1) << bits) && bytes % (uint64_t(1) << bits) == 0)
      return std::to_string(bytes >> bits) + " " + name;
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// The size as --max-size takes it, in the largest unit that gives a whole number.
std::string SizeArgument(uint64_t bytes) {
  for (const auto& [name, bits] : {std::pair{"T", 40}, {"G", 30}, {"M", 20}, {"K", 10}})
    if (bytes >= (uint64_t(1) << bits) && bytes % (uint64_t(1) << bits) == 0)
      return std::to_string(bytes >> bits) + name;
  return std::to_string(bytes);
}

}  // namespace

int RunShow(const std::vector<std::string>& args) {
  Arguments a = ParseArguments(args, {"--decode"}, {"--max-size"});
  if (a.operands.size() < 2) throw UsageError{"show needs a FILE and at least one of 'trailer' or NUMBER"};
  const std::string file = a.operands[0];
  std::vector<int32_t> numbers;
  for (size_t i = 1; i < a.operands.size(); ++i) numbers.push_back(SelectorNumber(a.operands[i]));
  bool passwordGiven = false;
  const Text password = PasswordOf(a, passwordGiven);
  const bool decode = HasFlag(a, "--decode");
  const std::optional<std::string> maxSize = ValueOf(a, "--max-size");
  if (maxSize && !decode) throw UsageError{"--max-size limits the data --decode writes; give it with --decode"};
  const uint64_t maxDecoded = maxSize ? SizeOf(*maxSize) : 0;

  int status = kExitOk;
  for (size_t i = 0; i < numbers.size(); ++i) {
    TMarlockPDFLibrary1711 engine;
    uint64_t cap = 0;
    // Written as it is read: an object or its data may be larger than memory.
    std::cout.flush();
    const int32_t result =
        engine.ShowObjectTo(Utf8ToText(file), password, numbers[i], decode, maxDecoded, [](ByteView piece) {
          return std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size();
        }, cap);
    std::fflush(stdout);
    if (result == kShowFound) continue;
    std::cout.flush();
    if (result == kShowNoObject) {
      std::cerr << DisplayText(file) << ": no object " << a.operands[i + 1] << '\n';
      status = std::max(status, kExitNoObject);
    } else if (result == kShowTooLarge) {
      std::cerr << DisplayText(file) << ": object " << a.operands[i + 1] << ": decoded data larger than "
                << SizeText(cap) << ", the limit for it; what was written stops there. Give --max-size to raise "
                   "the limit (--max-size "
                << SizeArgument(cap > UINT64_MAX / 4 ? cap : cap * 4) << ", say)\n";
      status = std::max(status, kExitUnreadable);
    } else if (result == kShowStopped) {
      std::cerr << DisplayText(file) << ": object " << a.operands[i + 1]
                << ": standard output cannot be written (" << std::strerror(errno) << ")\n";
      return std::max(status, kExitUnreadable);
    } else if (result == kShowUndecodable) {
      std::cerr << DisplayText(file) << ": object " << a.operands[i + 1]
                << ": its stream data cannot be decoded; show it without --decode\n";
      status = std::max(status, kExitNoObject);
    } else {
      // The file itself cannot be read: every other object would fail the same way.
      std::cerr << ErrorMessage(DisplayText(file), engine.ErrorCode, passwordGiven, TextToUtf8(engine.ErrorText))
                << '\n';
      return std::max(status, ExitCodeOf(engine.ErrorCode == kErrorNone ? kErrorFile : engine.ErrorCode));
    }
  }
  std::cout.flush();
  return status;
}

}  // namespace pagelume::cli
