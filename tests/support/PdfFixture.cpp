/*
 * Test helpers that build PDF bytes, manage temporary files and run shell commands. FillTemplate
 * expands {{...}} placeholders into offsets, cross-reference tables, trailer sizes and hex fields.
 * It measures these from the object headers and marks of the previous pass and repeats until a
 * pass reproduces its input exactly. BuildPdf wraps numbered objects in a complete template, and
 * the damaged-fixture functions fill templates read from the source tree. The other functions
 * write and read files, run commands through popen, check block sharing with FIEMAP, and build
 * cross-reference stream rows and object streams by hand.
 */
#include "tests/support/PdfFixture.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>

namespace pagelume::test {

namespace {

// Offsets depend on the width of the numbers written before them, so the layout is
// repeated until it no longer changes; a handful of rounds always suffices.
constexpr int kLayoutRoundsMax = 32;

// A piece of a split template: either literal bytes or a placeholder whose args[0] is its name.
struct Segment {
  bool literal = true;
  std::string text;               // literal bytes
  std::vector<std::string> args;  // placeholder: name then arguments
};

// An "N G obj" line found in a pass's output, at the position where that line starts.
struct Header {
  int64_t number;
  int64_t generation;
  int64_t position;  // absolute, in the output
};

// What one pass measured. The next pass reads it to resolve references.
struct Layout {
  std::vector<Header> headers;
  std::map<std::string, int64_t> marks;  // absolute positions
};

// Splits on {{ and }}, then splits the inside on colons. For example, "a{{offset:3}}b" gives
// literal "a", placeholder ["offset","3"] and literal "b". An empty {{}} throws because getline
// yields no parts.
std::vector<Segment> SplitTemplate(const std::string& text) {
  std::vector<Segment> segments;
  size_t at = 0;
  while (at < text.size()) {
    size_t open = text.find("{{", at);
    if (open == std::string::npos) {
      segments.push_back({true, text.substr(at), {}});
      break;
    }
    if (open > at) segments.push_back({true, text.substr(at, open - at), {}});
    size_t close = text.find("}}", open + 2);
    if (close == std::string::npos)
      throw std::invalid_argument("fixture template: '{{' without '}}' at " + std::to_string(open));
    Segment ph;
    ph.literal = false;
    std::string inner = text.substr(open + 2, close - open - 2);
    std::stringstream parts(inner);
    std::string part;
    while (std::getline(parts, part, ':')) ph.args.push_back(part);
    if (ph.args.empty()) throw std::invalid_argument("fixture template: empty placeholder");
    segments.push_back(std::move(ph));
    at = close + 2;
  }
  return segments;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "N G obj" at the start of a line.
std::vector<Header> ScanHeaders(const std::string& out) {
  std::vector<Header> headers;
  for (size_t i = 0; i < out.size(); ++i) {
    // Headers count only at the start of the output or right after CR or LF.
    if (i > 0 && out[i - 1] != '\n' && out[i - 1] != '\r') continue;
    size_t p = i;
    auto digits = [&](int64_t& value) {
      size_t start = p;
      value = 0;
      while (p < out.size() && IsDigit(out[p]) && p - start < 12) value = value * 10 + (out[p++] - '0');
      return p > start;
    };
    auto spaces = [&] {
      size_t start = p;
      while (p < out.size() && out[p] == ' ') ++p;
      return p > start;
    };
    int64_t number = 0, generation = 0;
    if (!digits(number) || !spaces() || !digits(generation) || !spaces()) continue;
    if (out.compare(p, 3, "obj") != 0) continue;
    headers.push_back({number, generation, int64_t(i)});
  }
  return headers;
}

// Negative values clamp to 0, and wider values are not cut. For example, Padded(42, 10) gives
// "0000000042".
std::string Padded(int64_t value, int width) {
  std::string digits = std::to_string(value < 0 ? 0 : value);
  if (digits.size() < size_t(width)) digits.insert(0, size_t(width) - digits.size(), '0');
  return digits;
}

// Accepts only plain decimal digits, so signs, spaces and hex are rejected with the placeholder
// named in the message.
int64_t ParseNumberArg(const std::string& s, const std::string& what) {
  if (s.empty()) throw std::invalid_argument("fixture template: missing number in {{" + what + "}}");
  for (char c : s)
    if (!IsDigit(c)) throw std::invalid_argument("fixture template: bad number '" + s + "' in {{" + what + "}}");
  return std::stoll(s);
}

}  // namespace

// Pass 0 resolves every reference to 0 because nothing has been measured yet. Each later pass uses
// the previous pass's positions. For example, "{{offset:1}}" written before object 1 gives "0"
// first, then the real position. If that changes the width of the number, another pass follows,
// and output equal to the previous pass is returned.
Bytes FillTemplate(const std::string& text, const PdfFixtureOptions& options) {
  const std::vector<Segment> segments = SplitTemplate(text);
  Layout previous;
  std::string previousOut;
  bool havePrevious = false;

  for (int round = 0; round < kLayoutRoundsMax; ++round) {
    std::string out;
    Layout current;
    int64_t base = 0;
    std::vector<int64_t> xrefs;

    // Marks come from the previous pass, so a mark may be used before it is defined. An unknown
    // mark is an error only after pass 0.
    auto markAt = [&](const std::string& name, const std::string& what) -> int64_t {
      auto it = previous.marks.find(name);
      if (it == previous.marks.end()) {
        if (!havePrevious) return 0;
        throw std::invalid_argument("fixture template: unknown mark '" + name + "' in {{" + what + "}}");
      }
      return it->second;
    };
    // Prefers the last header for that number before the current position, so a redefined object
    // resolves to the copy already written. Otherwise it falls back to the first header anywhere,
    // which allows forward references.
    auto objectAt = [&](int64_t number, const std::string& what) -> int64_t {
      const int64_t here = int64_t(out.size());
      const Header* found = nullptr;
      for (const Header& h : previous.headers)
        if (h.number == number && h.position < here) found = &h;
      if (!found)
        for (const Header& h : previous.headers)
          if (h.number == number) {
            found = &h;
            break;
          }
      if (!found) {
        if (!havePrevious) return 0;
        throw std::invalid_argument("fixture template: no object " + std::to_string(number) + " for {{" +
                                    what + "}}");
      }
      return found->position;
    };

    for (const Segment& seg : segments) {
      if (seg.literal) {
        out += seg.text;
        continue;
      }
      const std::string& name = seg.args[0];
      std::string whole = name;
      for (size_t i = 1; i < seg.args.size(); ++i) whole += ":" + seg.args[i];
      auto needArgs = [&](size_t n) {
        if (seg.args.size() != n + 1)
          throw std::invalid_argument("fixture template: wrong arguments in {{" + whole + "}}");
      };
      const int64_t here = int64_t(out.size());
      // The table runs from 0 to the highest object number defined before it, using the latest
      // definition of each number. Object 0 and any gaps become free entries, with generation
      // 65535 only for entry 0. For example, objects 1, 2 and 3 before the table give "0 4" and
      // four rows.
      if (name == "xref") {
        needArgs(0);
        std::map<int64_t, const Header*> latest;
        for (const Header& h : previous.headers)
          if (h.position < here) latest[h.number] = &h;
        int64_t size = latest.empty() ? 1 : latest.rbegin()->first + 1;
        xrefs.push_back(here);
        out += "xref\n0 " + std::to_string(size) + "\n";
        for (int64_t n = 0; n < size; ++n) {
          auto it = latest.find(n);
          if (it != latest.end() && n > 0)
            out += Padded(it->second->position - base, 10) + " " + Padded(it->second->generation, 5) + " n" +
                   options.entryEnd;
          else
            out += std::string("0000000000 ") + (n == 0 ? "65535" : "00000") + " f" + options.entryEnd;
        }
      } else if (name == "startxref") {
        needArgs(0);
        if (xrefs.empty()) throw std::invalid_argument("fixture template: {{startxref}} before any {{xref}}");
        // Uses the position of the latest table written in this same pass, so it needs no second
        // pass of its own.
        out += std::to_string(xrefs.back() - base);
      } else if (name == "size") {
        needArgs(0);
        // The highest object number defined before this point, plus one, or 1 when there are none.
        int64_t highest = 0;
        for (const Header& h : previous.headers)
          if (h.position < here && h.number > highest) highest = h.number;
        out += std::to_string(highest + 1);
      } else if (name == "offset" || name == "offset10") {
        needArgs(1);
        int64_t value = objectAt(ParseNumberArg(seg.args[1], whole), whole) - base;
        out += name == "offset" ? std::to_string(value) : Padded(value, 10);
      } else if (name == "hexoffset" || name == "hexpos") {
        needArgs(2);
        const int64_t value = (name == "hexoffset" ? objectAt(ParseNumberArg(seg.args[1], whole), whole)
                                                   : markAt(seg.args[1], whole)) -
                              base;
        const int64_t width = ParseNumberArg(seg.args[2], whole);
        if (width < 1 || width > 8) throw std::invalid_argument("fixture template: bad width in {{" + whole + "}}");
        static const char kHex[] = "0123456789ABCDEF";
        for (int64_t k = width - 1; k >= 0; --k) {
          const uint64_t byte = (uint64_t(value < 0 ? 0 : value) >> (8 * k)) & 0xFF;
          out += kHex[byte >> 4];
          out += kHex[byte & 15];
        }
      } else if (name == "mark") {
        needArgs(1);
        // Recorded for this pass only, and references read it on the next pass.
        current.marks[seg.args[1]] = here;
      } else if (name == "pos" || name == "pos10") {
        needArgs(1);
        int64_t value = markAt(seg.args[1], whole) - base;
        out += name == "pos" ? std::to_string(value) : Padded(value, 10);
      } else if (name == "dist") {
        needArgs(2);
        // A plain difference of absolute positions, so base does not change it.
        out += std::to_string(markAt(seg.args[2], whole) - markAt(seg.args[1], whole));
      } else if (name == "base") {
        needArgs(0);
        // Offsets computed after this point are relative to here. Marks and header positions stay
        // absolute.
        base = here;
      } else {
        throw std::invalid_argument("fixture template: unknown placeholder {{" + whole + "}}");
      }
    }
    current.headers = ScanHeaders(out);
    // The whole output must repeat exactly, not just the offsets, before it is returned.
    if (havePrevious && out == previousOut) return out;
    previous = std::move(current);
    previousOut = std::move(out);
    havePrevious = true;
  }
  throw std::invalid_argument("fixture template: offsets do not settle");
}

// Objects are numbered from 1 with generation 0. The {{base}} after the junk measures offsets from
// %PDF when offsetsFromHeader is set. The trailer's /Size and startxref come from placeholders.
Bytes BuildPdf(const std::vector<std::string>& objects, const std::string& trailerExtra,
               const PdfFixtureOptions& options) {
  std::string t = options.junkBeforeHeader;
  if (options.offsetsFromHeader) t += "{{base}}";
  t += "%PDF-" + options.version + "\n%\xE2\xE3\xCF\xD3\n";
  for (size_t i = 0; i < objects.size(); ++i)
    t += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  t += "{{xref}}trailer\n<< /Size {{size}}";
  if (!trailerExtra.empty()) t += " " + trailerExtra;
  t += " >>\nstartxref\n{{startxref}}\n%%EOF\n";
  return FillTemplate(t, options);
}

// ---- Files and commands -------------------------------------------------------------

namespace {

// Combines the process id, a random salt drawn once per process and a counter, so names differ
// within and across processes. Callers that create files still rely on O_EXCL to catch a clash.
std::string UniqueTempName(const std::string& suffix) {
  static std::atomic<unsigned> counter{0};
  static const unsigned long long salt = std::random_device{}();
  std::filesystem::path dir = std::filesystem::temp_directory_path();
  std::string name = "pagelume-" + std::to_string(::getpid()) + "-" + std::to_string(salt % 1000000) + "-" +
                     std::to_string(counter++) + suffix;
  return (dir / name).string();
}

}  // namespace

// O_EXCL refuses a name that already exists, so the loop tries up to 100 fresh names. The inner
// loop keeps writing after partial writes.
std::string WriteTempFile(ByteView bytes, const std::string& suffix) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = UniqueTempName(suffix);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) continue;
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) {
        ::close(fd);
        throw std::runtime_error("cannot write temp file " + path);
      }
      done += size_t(n);
    }
    ::close(fd);
    return path;
  }
  throw std::runtime_error("cannot create a temp file");
}

Bytes ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// Unlike ReadWholeFile, a file that is missing or cannot be read gives empty bytes instead of an
// exception.
Bytes ReadFileIfAny(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, ByteView bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Names are sorted so that results come out in the same order on every run.
std::vector<std::string> FileNamesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Empty when PAGELUME_TEST_CLONE_DIR is not set.
std::string CloneFolder() {
  const char* dir = std::getenv("PAGELUME_TEST_CLONE_DIR");
  return dir != nullptr ? std::string(dir) : std::string();
}

// Syncs the file, then asks for its first extent only, into a buffer sized for exactly one. It is
// true only when that extent is flagged shared, and false when the open or ioctl fails or no
// extent is mapped.
bool SharesBlocks(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  alignas(struct fiemap) char buffer[sizeof(struct fiemap) + sizeof(struct fiemap_extent)] = {};
  auto* map = reinterpret_cast<struct fiemap*>(buffer);
  map->fm_length = FIEMAP_MAX_OFFSET;
  map->fm_flags = FIEMAP_FLAG_SYNC;
  map->fm_extent_count = 1;
  const bool ok = ::ioctl(fd, FS_IOC_FIEMAP, map) == 0 && map->fm_mapped_extents >= 1;
  ::close(fd);
  return ok && (map->fm_extents[0].fe_flags & FIEMAP_EXTENT_SHARED) != 0;
}

TempFile::TempFile(ByteView bytes, const std::string& suffix) : path_(WriteTempFile(bytes, suffix)) {}

// Only picks a name without creating a file. The destructor removes whatever is at the path and
// ignores errors.
TempFile::TempFile() : path_(UniqueTempName(".pdf")) {}

TempFile::~TempFile() {
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

// The subshell sends stderr into the same pipe as stdout. If popen fails or the command does not
// exit normally, exitCode keeps CommandResult's default.
CommandResult RunCommand(const std::string& commandLine) {
  CommandResult result;
  std::string line = "(" + commandLine + ") 2>&1";
  FILE* pipe = ::popen(line.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  int status = ::pclose(pipe);
  if (status != -1 && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

// The binary is taken from PAGELUME_CLI or from the build directory. PAGELUME_PASSWORD is cleared
// so that only env can set it. env and args go in unquoted, and stderr goes to a temporary file
// that is read after the command ends. status is -1 when the command did not exit normally.
CliResult RunCli(const std::string& args, const std::string& env) {
  const char* fromEnv = std::getenv("PAGELUME_CLI");
  const std::string cli = fromEnv ? fromEnv : std::string(PAGELUME_BINARY_DIR) + "/pagelume-cli";
  TempFile errors;
  const std::string command = "env -u PAGELUME_PASSWORD " + env + " " + ShellQuote(cli) + " " + args + " 2>" +
                              ShellQuote(errors.Path());
  CliResult r;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
  const int rc = ::pclose(pipe);
  r.status = rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  if (std::filesystem::exists(errors.Path())) r.err = ReadWholeFile(errors.Path());
  return r;
}

// Wraps the word in single quotes and turns each quote into '\'' . For example, it's becomes
// 'it'\''s'.
std::string ShellQuote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

bool HaveTool(const std::string& tool) {
  return RunCommand("command -v " + ShellQuote(tool) + " >/dev/null").exitCode == 0;
}

// Writes each value as width big-endian bytes. For example, {{1,1},{0x1234,2}} gives the bytes 01
// 12 34, and a width of 0 adds nothing.
std::string XRefRow(std::initializer_list<std::pair<uint64_t, int>> fields) {
  std::string out;
  for (auto [value, width] : fields)
    for (int i = width - 1; i >= 0; --i) out += char((value >> (8 * i)) & 0xFF);
  return out;
}

// /Length is the size of data as given, uncompressed. dictEntries must hold the rest of the
// dictionary, such as /W and /Size.
std::string XRefStreamObject(int number, const std::string& dictEntries, const std::string& data) {
  return std::to_string(number) + " 0 obj\n<< /Type /XRef " + dictEntries + " /Length " +
         std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\n";
}

namespace {

const char kDamagedSuffix[] = ".pdf.in";

std::filesystem::path DamagedFolder() { return std::filesystem::path(PAGELUME_SOURCE_DIR) / "tests" / "damaged"; }

}  // namespace

// Damaged fixtures are templates in the source tree, filled with default options.
Bytes DamagedFixture(const std::string& name) {
  return FillTemplate(ReadWholeFile((DamagedFolder() / (name + kDamagedSuffix)).string()));
}

// Lists fixture names with the suffix removed, sorted. A file named just the suffix is skipped.
std::vector<std::string> DamagedFixtureNames() {
  std::vector<std::string> names;
  const std::string suffix = kDamagedSuffix;
  for (const auto& entry : std::filesystem::directory_iterator(DamagedFolder())) {
    const std::string file = entry.path().filename().string();
    if (file.size() > suffix.size() && file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0)
      names.push_back(file.substr(0, file.size() - suffix.size()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Each header pair is the member's number and its offset from the start of the body, that is, from
// /First. The separator follows every member, including the last. For example, member 5 "<<>>"
// with "\n" gives head "5 0 ", body "<<>>\n" and /First 4.
std::string ObjectStreamObject(int number, const std::vector<std::pair<int, std::string>>& members,
                               const std::string& separator) {
  std::string head, body;
  for (const auto& [member, text] : members) {
    head += std::to_string(member) + " " + std::to_string(body.size()) + " ";
    body += text + separator;
  }
  const std::string data = head + body;
  return std::to_string(number) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(members.size()) + " /First " +
         std::to_string(head.size()) + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream\nendobj\n";
}

}  // namespace pagelume::test
