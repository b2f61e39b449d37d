// Hostile files: one table of files built to break a reader (deep nesting, cycles,
// absurd counts and lengths, decompression bombs, truncation at every byte). Each row
// runs in a child process through every road that applies: the object parser, quick
// inspection (and the repaired inspection when the quick one refuses), object display,
// the full load and, when it loads, an edit, a save and a reload of the saved file.
// Other rows are scenarios: the command-line tool run over a crafted file or through a
// crafted fault (a full disk, a signal, a limit on memory), each judged by what it must
// give. A row fails when a road gives anything but a clear result, when the child dies of
// a signal, when it takes too long, or when its peak memory (its own or that of the tool
// it ran) passes a bound.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/document/MarlockPDFLibraryDocument.h"
#include "engine/document/MarlockPDFLibrarySaveTestHooks.h"
#include "engine/document/MarlockPDFLibraryXMP.h"
#include "engine/facade/MarlockPDFLibraryKavrel.h"
#include "engine/objects/MarlockPDFLibraryStructure.h"
#include "engine/objects/MarlockPDFLibraryText.h"
#include "tests/support/PdfFixture.h"

#if defined(__SANITIZE_ADDRESS__)
#define HOSTILE_SLOW_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOSTILE_SLOW_BUILD 1
#endif
#endif
#if !defined(HOSTILE_SLOW_BUILD) && !defined(__OPTIMIZE__)
#define HOSTILE_SLOW_BUILD 1
#endif

namespace pagelume {
namespace {

// Bounds on the CPU time a row's child uses (its own, from getrusage: what the machine
// does besides does not count), not benchmarks: the sanitizer and unoptimised builds are
// several times slower. A child is killed as hung only when its wall time passes
// kHangFactor times the bound.
#ifdef HOSTILE_SLOW_BUILD
constexpr double kRowSecondsMax = 60;
#else
constexpr double kRowSecondsMax = 10;
#endif
constexpr double kHangFactor = 4;
#ifdef HOSTILE_SLOW_BUILD
constexpr size_t kSlowBuildDivisor = 10;
// The sanitizer keeps freed memory aside for a while: a row that saves several large
// documents in one process peaks higher there.
constexpr long kSeveralSavesPeakMiB = 384;
#else
constexpr size_t kSlowBuildDivisor = 1;
constexpr long kSeveralSavesPeakMiB = 128;
#endif
constexpr long kPeakMiBDefault = 1536;
// The huge string: a file of 100 MB takes several seconds per road (each a few copies
// of it), too long for the slow builds, which get a smaller one.
#ifdef HOSTILE_SLOW_BUILD
constexpr size_t kBigStringBytes = size_t(16) << 20;
const char* const kBigStringRow = "16 MB string as the /Title";
#else
constexpr size_t kBigStringBytes = size_t(100) << 20;
const char* const kBigStringRow = "100 MB string as the /Title";
#endif
constexpr long kBigStringPeakMiB = long(kBigStringBytes >> 20) * 8 + 256;
// Huge dictionaries and arrays; the slow builds get a tenth.
#ifdef HOSTILE_SLOW_BUILD
constexpr int kManyKeys = 300000;
const char* const kManyKeysRow = "Info dictionary with 300,000 keys";
constexpr int kManyZeros = 1200000;
const char* const kManyZerosRow = "unreferenced array of 1.2 million zeros";
#else
constexpr int kManyKeys = 1000000;
const char* const kManyKeysRow = "Info dictionary with a million keys";
constexpr int kManyZeros = 12000000;
const char* const kManyZerosRow = "unreferenced array of 12 million zeros";
#endif
// Custom keys given to set --from-json, and an Info dictionary through the tool.
#ifdef HOSTILE_SLOW_BUILD
constexpr int kManyCustom = 100000;
const char* const kManyCustomRow = "set --from-json with 100,000 custom keys";
const char* const kManyKeysCliRow = "info, show and set on an Info dictionary of 300,000 keys";
#else
constexpr int kManyCustom = 1000000;
const char* const kManyCustomRow = "set --from-json with a million custom keys";
const char* const kManyKeysCliRow = "info, show and set on an Info dictionary of a million keys";
#endif
constexpr double kBigStringSecondsMax = 6 * kRowSecondsMax;
constexpr size_t kChildMessageMax = 4000;

constexpr int64_t kInt31Max = 2147483647;
const char* const kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
const char* const kPages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
const char* const kPage = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>";

std::string Num(int64_t v) { return std::to_string(v); }

Bytes BigEndian(uint64_t value, int width) {
  Bytes out(size_t(width), '\0');
  for (int i = width - 1; i >= 0; --i, value >>= 8) out[size_t(i)] = char(value & 0xFF);
  return out;
}

Bytes Deflate(ByteView data) {
  uLongf size = compressBound(uLong(data.size()));
  Bytes out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
           uLong(data.size()));
  out.resize(size);
  return out;
}

// A file put together object by object; the offsets are kept for the cross-reference
// data written at the end (object numbers of any size, which the fixture's {{xref}}
// would expand to a table row per number).
class Builder {
 public:
  explicit Builder(const std::string& version = "1.7") : out_("%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n") {}

  void Object(int64_t number, ByteView body) {
    offsets_[number] = int64_t(out_.size());
    out_ += Num(number) + " 0 obj\n";
    out_.append(body);
    out_ += "\nendobj\n";
  }
  // `dict` is the dictionary's inside, without /Length.
  void Stream(int64_t number, const std::string& dict, ByteView data) {
    Bytes body = "<< " + dict + " /Length " + Num(int64_t(data.size())) + " >>\nstream\n";
    body.append(data);
    body += "\nendstream";
    Object(number, body);
  }
  int64_t Offset(int64_t number) const { return offsets_.at(number); }
  int64_t Here() const { return int64_t(out_.size()); }
  const Bytes& Text() const { return out_; }
  void Append(ByteView text) { out_.append(text); }

  // A classic table over the objects written, one subsection per run of numbers.
  Bytes Classic(const std::string& trailer) {
    const int64_t at = Here();
    std::map<int64_t, int64_t> rows = offsets_;
    rows[0] = -1;
    out_ += "xref\n";
    for (auto it = rows.begin(); it != rows.end();) {
      auto end = it;
      int64_t count = 0;
      while (end != rows.end() && end->first == it->first + count) ++end, ++count;
      out_ += Num(it->first) + " " + Num(count) + "\n";
      for (; it != end; ++it)
        out_ += it->second < 0 ? "0000000000 65535 f \n" : PadNumber(it->second, 10) + " 00000 n \n";
    }
    out_ += "trailer\n<< " + trailer + " >>\nstartxref\n" + Num(at) + "\n%%EOF\n";
    return out_;
  }
  // Object `number` as a cross-reference stream holding `data`, then startxref.
  Bytes XRefStream(int64_t number, const std::string& dict, ByteView data) {
    const int64_t at = Here();
    Stream(number, "/Type /XRef " + dict, data);
    out_ += "startxref\n" + Num(at) + "\n%%EOF\n";
    return out_;
  }

 private:
  Bytes out_;
  std::map<int64_t, int64_t> offsets_;
};

// Catalog (with `catalogExtra`), pages node and page, then `more` as objects 4, 5, ...
Bytes Basic(const std::string& catalogExtra, const std::vector<Bytes>& more = {},
            const std::string& trailerExtra = "") {
  Builder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>");
  b.Object(2, kPages);
  b.Object(3, kPage);
  for (size_t i = 0; i < more.size(); ++i) b.Object(int64_t(4 + i), more[i]);
  return b.Classic("/Size " + Num(int64_t(4 + more.size())) + " /Root 1 0 R " + trailerExtra);
}

Bytes StreamObject(const std::string& dict, ByteView data) {
  Bytes body = "<< " + dict + " /Length " + Num(int64_t(data.size())) + " >>\nstream\n";
  body.append(data);
  return body + "\nendstream";
}

// A zlib stream of `prefix` and then `mebibytes` MiB of `fill` bytes: one deflated MiB
// whose blocks are repeated (they decode alike anywhere, as the window holds only that
// byte); the checksum at the end is that of the first MiB.
Bytes FlateBomb(size_t mebibytes, char fill = '\0', ByteView prefix = {}) {
  const Bytes chunk(size_t(1) << 20, fill);
  Bytes buffer(size_t(2) << 20, '\0');
  z_stream z{};
  deflateInit(&z, Z_BEST_COMPRESSION);
  auto run = [&](ByteView in, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(buffer.data());
    z.avail_out = uInt(buffer.size());
    deflate(&z, flush);
    return buffer.substr(0, buffer.size() - z.avail_out);
  };
  Bytes out = run(prefix, Z_SYNC_FLUSH);
  const Bytes block = run(chunk, Z_SYNC_FLUSH);
  const Bytes tail = run({}, Z_FINISH);
  deflateEnd(&z);
  for (size_t i = 0; i < mebibytes; ++i) out += block;
  return out + tail;
}

// LZW codes (early change) that define one code after another without a clear code,
// then keep sending the last code of the full table, each time one byte longer.
Bytes LzwNeverCleared(size_t codesWhenFull) {
  Bytes out;
  uint64_t bits = 0;
  int held = 0;
  auto put = [&](uint32_t code, int width) {
    bits = bits << width | code;
    held += width;
    while (held >= 8) out += char((bits >> (held - 8)) & 0xFF), held -= 8;
  };
  int width = 9;
  uint32_t growAt = 510, next = 258;
  put(0, width);
  for (size_t full = 0; full < codesWhenFull;) {
    put(next, width);
    if (next == growAt && width < 12) growAt = (1u << ++width) - 2;
    if (next < 4095)
      ++next;
    else
      ++full;
  }
  if (held > 0) out += char((bits << (8 - held)) & 0xFF);
  return out;
}

// Classic files of three objects plus an information dictionary; one small file read
// from classic data, the other through a cross-reference stream and an object stream.
Bytes SmallClassic() {
  return Basic("", {"<< /Title (Small) /Author <FEFF00410062> /CreationDate (D:20240101000000Z) >>"},
               "/Info 4 0 R /ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>]");
}

// Objects 1 and 2 live in object stream 4, whose data `deflate` compresses (given the
// stream's text); 5 is the cross-reference stream.
Bytes SmallWithStreams(const std::function<Bytes(const Bytes&)>& deflate = [](const Bytes& text) {
  return Deflate(text);
}) {
  const Bytes o1 = kCatalog, o2 = kPages;
  const Bytes head = "1 0 2 " + Num(int64_t(o1.size()) + 1) + " ";
  Builder b;
  b.Object(3, kPage);
  b.Stream(4, "/Type /ObjStm /N 2 /First " + Num(int64_t(head.size())) + " /Filter /FlateDecode",
           deflate(head + o1 + " " + o2));
  Bytes rows = BigEndian(0, 1) + BigEndian(0, 4) + BigEndian(0, 2);
  rows += BigEndian(2, 1) + BigEndian(4, 4) + BigEndian(0, 2);
  rows += BigEndian(2, 1) + BigEndian(4, 4) + BigEndian(1, 2);
  rows += BigEndian(1, 1) + BigEndian(uint64_t(b.Offset(3)), 4) + BigEndian(0, 2);
  rows += BigEndian(1, 1) + BigEndian(uint64_t(b.Offset(4)), 4) + BigEndian(0, 2);
  rows += BigEndian(1, 1) + BigEndian(uint64_t(b.Here()), 4) + BigEndian(0, 2);
  return b.XRefStream(5, "/Size 6 /W [1 4 2] /Root 1 0 R", rows);
}

std::vector<Bytes> EveryPrefix(const Bytes& whole) {
  std::vector<Bytes> out;
  for (size_t n = 0; n < whole.size(); ++n) out.push_back(whole.substr(0, n));
  return out;
}

// ---- the roads ------------------------------------------------------------------------------

bool Clear(int32_t code) {
  return code == kErrorFile || code == kErrorPassword || code == kErrorStructure || code == kErrorEncryption;
}

// Runs every road over one file; appends each unclear result to `faults` and a short
// account of the results to `outcome`.
void RunRoads(const std::string& path, std::string& faults, std::string& outcome) {
  const Text file = Utf8ToText(path);
  auto fault = [&](const std::string& what) { faults += what + "; "; };
  TMarlockPDFLibrary1711 engine;

  const int32_t handle = engine.OpenInspection(file, u"");
  if (handle != 0 ? engine.ErrorCode != kErrorNone : !Clear(engine.ErrorCode))
    fault("OpenInspection gave " + Num(handle) + " with code " + Num(engine.ErrorCode));
  outcome += handle ? "insp ok" : "insp " + Num(engine.ErrorCode);
  if (handle == 0 && engine.ErrorCode == kErrorStructure) {
    const int32_t repaired = engine.OpenRepairedInspection(file, u"");
    if (repaired != 0 ? engine.ErrorCode != kErrorNone : !Clear(engine.ErrorCode))
      fault("OpenRepairedInspection gave " + Num(repaired) + " with code " + Num(engine.ErrorCode));
    outcome += repaired ? ", repaired ok" : ", repaired " + Num(engine.ErrorCode);
  }
  // The trailer and the catalog; a bomb shown decoded on request runs to the filters' cap.
  for (int32_t number : {0, 1}) {
    Bytes shown;
    const int32_t result = engine.ShowObject(file, u"", number, number == 1, shown);
    if (result == kShowFailed ? !Clear(engine.ErrorCode) : result < kShowFound || result > kShowTooLarge)
      fault("ShowObject " + Num(number) + " gave " + Num(result) + " with code " + Num(engine.ErrorCode));
  }

  if (!engine.LoadDocument(file, u"")) {
    if (!Clear(engine.ErrorCode)) fault("LoadDocument failed with code " + Num(engine.ErrorCode));
    outcome += ", load " + Num(engine.ErrorCode);
    return;
  }
  outcome += ", load ok";
  engine.SelectedPageWidth();
  engine.WriteInfoField(kInfoTitle, u"Hostile");
  engine.WritePageLayout(kPageLayoutOneColumn);
  test::TempFile saved;
  if (!engine.SaveDocument(Utf8ToText(saved.Path()))) {
    outcome += ", save 0";
    return;
  }
  outcome += ", saved";
  TMarlockPDFLibrary1711 again;
  if (!again.LoadDocument(Utf8ToText(saved.Path()), u""))
    fault("the saved file does not load (code " + Num(again.ErrorCode) + ")");
  else if (again.ReadInfoField(kInfoTitle) != u"Hostile")
    fault("the saved file lost the edited title");
  if (!again.OpenInspection(Utf8ToText(saved.Path()), u""))
    fault("the saved file does not open for inspection (code " + Num(again.ErrorCode) + ")");
}

// ---- the command-line tool -------------------------------------------------------------------

// What a run of pagelume-cli gave: how it ended, its standard error, and how many bytes
// it wrote to standard output (those are counted, not kept: they may be gigabytes) with
// the last few of them.
struct CliRun {
  int status = -1;  // exit status; -1 when it ended by a signal or could not be run
  int signal = 0;   // the signal that ended it
  std::string err;
  uint64_t outBytes = 0;
  std::string outTail;
};

constexpr size_t kOutTailBytes = 64;

struct CliLimits {
  uint64_t addressBytes = 0;            // RLIMIT_AS, when not 0
  uint64_t readMax = UINT64_MAX;        // standard output is closed after this much
  std::string input;                    // standard input
  std::vector<std::string> environment; // NAME=VALUE added
  bool asNobody = false;                // run as the user nobody (the caller is root)
  mode_t umask = 022;
  std::string folder;                   // the current folder, when given
};

constexpr uid_t kNobody = 65534;

// In a child about to run something for a scenario: become nobody.
void BecomeNobody() {
  if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(126);
}

// Runs pagelume-cli (PAGELUME_CLI, else this build's) with `args`, as a child of this
// process, so that its time and memory count for the row.
CliRun RunTool(const std::vector<std::string>& args, const CliLimits& limits = {}) {
  CliRun run;
  const char* fromEnv = std::getenv("PAGELUME_CLI");
  const std::string cli = fromEnv ? fromEnv : std::string(PAGELUME_BINARY_DIR) + "/pagelume-cli";
  int out[2], err[2], in[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0 || ::pipe(in) != 0) return run;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    ::signal(SIGPIPE, SIG_DFL);
    if (limits.addressBytes != 0) {
      const rlimit limit{rlim_t(limits.addressBytes), rlim_t(limits.addressBytes)};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    ::unsetenv("PAGELUME_PASSWORD");
    for (const std::string& e : limits.environment) ::putenv(const_cast<char*>(e.c_str()));
    ::umask(limits.umask);
    if (!limits.folder.empty() && ::chdir(limits.folder.c_str()) != 0) ::_exit(126);
    if (limits.asNobody) BecomeNobody();
    std::vector<char*> argv{const_cast<char*>(cli.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(cli.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (!limits.input.empty() && ::write(in[1], limits.input.data(), limits.input.size()) < 0) run.err = "no input; ";
  ::close(in[1]);
  std::vector<char> buffer(size_t(1) << 16);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  while (open > 0 && ::poll(fds, 2, -1) > 0) {
    for (pollfd& p : fds) {
      if (p.fd < 0 || p.revents == 0) continue;
      const ssize_t n = ::read(p.fd, buffer.data(), buffer.size());
      if (n <= 0) {
        ::close(p.fd);
        p.fd = -1;
        --open;
      } else if (p.fd == out[0]) {
        run.outBytes += uint64_t(n);
        run.outTail.append(buffer.data(), size_t(n));
        if (run.outTail.size() > kOutTailBytes) run.outTail.erase(0, run.outTail.size() - kOutTailBytes);
        if (run.outBytes >= limits.readMax) {
          ::close(p.fd);
          p.fd = -1;
          --open;
        }
      } else {
        run.err.append(buffer.data(), size_t(n));
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

// A scenario's checks: each that fails adds a line to the faults.
class Checks {
 public:
  void That(bool holds, const std::string& what) {
    if (!holds) faults_ += what + "; ";
  }
  void Run(const CliRun& run, int status, const std::string& errHas, const std::string& what) {
    That(run.status == status, what + ": exit " + Num(run.status) + (run.signal ? " (signal " + Num(run.signal) + ")" : "") +
                                   ", not " + Num(status) + " [" + run.err.substr(0, 300) + "]");
    That(run.err.find(errHas) != std::string::npos, what + ": no '" + errHas + "' in [" + run.err.substr(0, 300) + "]");
  }
  const std::string& Faults() const { return faults_; }

 private:
  std::string faults_;
};

// A file of `size` bytes in the temp folder, with its middle a hole (no disk is used for
// it): `head`, zeros, `tail`.
class SparseFile {
 public:
  SparseFile(ByteView head, uint64_t holeBytes, ByteView tail) {
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
      path_ = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : std::string("/tmp")) + "/hostile-" +
              Num(::getpid()) + "-" + Num(attempt) + ".pdf";
      fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    }
    bool ok = fd >= 0 && ::write(fd, head.data(), head.size()) == ssize_t(head.size()) &&
              ::lseek(fd, off_t(holeBytes), SEEK_CUR) >= 0 && ::write(fd, tail.data(), tail.size()) == ssize_t(tail.size());
    if (fd >= 0) ::close(fd);
    if (!ok) path_.clear();
  }
  ~SparseFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  SparseFile(const SparseFile&) = delete;
  SparseFile& operator=(const SparseFile&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A PDF whose object 4 is an unfiltered stream of `dataBytes` zeros, most of it a hole.
std::unique_ptr<SparseFile> LargeStreamFile(uint64_t dataBytes) {
  Builder b;
  b.Object(1, kCatalog);
  b.Object(2, kPages);
  b.Object(3, kPage);
  const int64_t at = b.Here();
  const Bytes head = b.Text() + "4 0 obj\n<< /Length " + Num(int64_t(dataBytes)) + " >>\nstream\n";
  const int64_t tableAt = int64_t(head.size() + dataBytes) + int64_t(std::strlen("\nendstream\nendobj\n"));
  Bytes tail = "\nendstream\nendobj\nxref\n0 5\n0000000000 65535 f \n";
  for (int n = 1; n <= 3; ++n) tail += PadNumber(b.Offset(n), 10) + " 00000 n \n";
  tail += PadNumber(at, 10) + " 00000 n \ntrailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + Num(tableAt) +
          "\n%%EOF\n";
  return std::make_unique<SparseFile>(head, dataBytes, tail);
}

// A file whose object 4 is a stream that decodes to `mebibytes` MiB of zeros in two Flate
// layers: about 10 KB for 4 GiB.
Bytes DoubleFlateBomb(size_t mebibytes) {
  return Basic("", {StreamObject("/Filter [/FlateDecode /FlateDecode]", Deflate(FlateBomb(mebibytes)))});
}

constexpr uint64_t kGiB = uint64_t(1) << 30;

// Runs `body` in a child of this process and gives its wait status; its time and memory
// count for the row.
int InChild(const std::function<void()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

std::string FileText(const std::string& path) { return test::ReadFileIfAny(path); }

// A folder of its own for a scenario, removed with all it holds; on a small tmpfs of its
// own (a disk that fills) when `mebibytes` is given.
class ScenarioFolder {
 public:
  explicit ScenarioFolder(int mebibytes = 0) {
    char name[] = "/tmp/hostile-folder-XXXXXX";
    if (::mkdtemp(name) == nullptr) return;
    path_ = name;
    ::chmod(name, 0755);
    if (mebibytes > 0)
      mounted_ = test::RunCommand("mount -t tmpfs -o size=" + Num(mebibytes) + "m,mode=0755 tmpfs " +
                                  test::ShellQuote(path_)).exitCode == 0;
  }
  ~ScenarioFolder() {
    if (mounted_) test::RunCommand("umount " + test::ShellQuote(path_));
    if (!path_.empty()) test::RunCommand("rm -rf " + test::ShellQuote(path_));
  }
  ScenarioFolder(const ScenarioFolder&) = delete;
  ScenarioFolder& operator=(const ScenarioFolder&) = delete;
  bool Ready(bool wantMount) const { return !path_.empty() && (!wantMount || mounted_); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // A folder in it owned by root that nobody may read but not write, and a temporary
  // folder anyone may write; `owned` files in the first belong to nobody.
  void ReadOnlyLayout() const {
    ::mkdir((*this / "ro").c_str(), 0755);
    ::mkdir((*this / "tmp").c_str(), 0777);
    ::chmod((*this / "tmp").c_str(), 01777);
  }
  void GiveToNobody(const std::string& file) const {
    if (::chown(file.c_str(), kNobody, kNobody) != 0) ::chmod(file.c_str(), 0666);
  }
  // The names in the folder `sub` that begin with `prefix`.
  std::vector<std::string> Named(const std::string& sub, const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& n : test::FileNamesIn(*this / sub))
      if (n.rfind(prefix, 0) == 0) found.push_back(n);
    return found;
  }

 private:
  std::string path_;
  bool mounted_ = false;
};

// A document of about `mebibytes` MiB (a stream of bytes that do not compress), with a
// /Title, for saves that take more than one piece of a copy.
Bytes LargeDocument(size_t mebibytes) {
  Bytes noise(mebibytes << 20, '\0');
  uint32_t seed = 7;
  for (char& c : noise) {
    seed = seed * 1103515245u + 12345u;
    c = char(seed >> 24);
  }
  return Basic("", {"<< /Title (Old) >>", StreamObject("", noise)}, "/Info 4 0 R");
}

// The fixed date saves are given, so that two saves of the same edits are alike.
const char16_t* const kFixedDate = u"D:20240101000000Z";

// In a child: `file` loaded and given the title New, saved first to `reference`, then over
// itself with `duringCopy` run after the first piece of the copy over it.
void EditAndSave(const std::string& file, const std::string& reference, const std::function<void()>& duringCopy) {
  TMarlockPDFLibrary1711 engine;
  if (engine.LoadDocument(Utf8ToText(file), u"") == 0) ::_exit(10);
  engine.WriteInfoField(kInfoTitle, u"New");
  engine.WriteInfoField(kInfoModDate, kFixedDate);
  if (engine.SaveDocument(Utf8ToText(reference)) == 0) ::_exit(11);
  bool once = false;
  SaveTestHooks().AfterCopy = [&] {
    if (!once) duringCopy();
    once = true;
  };
  ::_exit(engine.SaveDocument(Utf8ToText(file)) == 0 ? 12 : 0);
}

// ---- the table ------------------------------------------------------------------------------

enum class TExpect { Anything, Readable };

struct HostileRow {
  const char* name;
  std::function<std::vector<Bytes>()> files;
  std::function<Bytes()> objectText;  // also given to the object parser alone, when set
  TExpect expect = TExpect::Anything;  // Readable: inspection (or repaired) and load succeed
  long peakMiB = kPeakMiBDefault;
  double secondsMax = kRowSecondsMax;
  // Instead of files through the roads: runs and returns its faults (none: empty).
  std::function<std::string()> scenario = nullptr;
  bool needsAddressLimit = false;  // the scenario limits address space, which sanitizers reserve
  bool needsRoot = false;          // the scenario mounts a small disk, or acts as another user
};

// gtest prints a parameter by its name, not its bytes.
void PrintTo(const HostileRow& row, std::ostream* os) { *os << row.name; }

std::function<std::vector<Bytes>()> One(std::function<Bytes()> make) {
  return [make] { return std::vector<Bytes>{make()}; };
}

std::vector<HostileRow> Rows() {
  std::vector<HostileRow> rows;
  auto add = [&](const char* name, std::function<Bytes()> make, TExpect expect = TExpect::Anything,
                 std::function<Bytes()> objectText = nullptr) {
    rows.push_back({name, One(std::move(make)), std::move(objectText), expect});
  };

  // Too deep for the parser: only the value past its depth is null, and the catalog
  // holding it is read (once the whole catalog was null and the file refused).
  add("10^6 nested arrays", [] { return Basic("/Deep " + Bytes(1000000, '[')); }, TExpect::Readable,
      [] { return Bytes(1000000, '['); });

  add("/Prev cycle through three sections", [] {
    return test::FillTemplate(
        "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>\nendobj\n"
        "{{mark:a}}xref\n0 4\n0000000000 65535 f \n{{offset10:1}} 00000 n \n{{offset10:2}} 00000 n \n"
        "{{offset10:3}} 00000 n \ntrailer\n<< /Size 4 /Root 1 0 R /Prev {{pos:c}} >>\n"
        "{{mark:b}}xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 4 /Root 1 0 R /Prev {{pos:a}} >>\n"
        "{{mark:c}}xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 4 /Root 1 0 R /Prev {{pos:b}} >>\n"
        "startxref\n{{pos:c}}\n%%EOF\n");
  }, TExpect::Readable);

  add("xref stream /W [8 8 8] with /Index [0 2^31]", [] {
    Builder b;
    b.Object(1, kCatalog);
    b.Object(2, kPages);
    b.Object(3, kPage);
    Bytes entryRows = BigEndian(0, 8) + BigEndian(0, 8) + BigEndian(65535, 8);
    for (int n = 1; n <= 3; ++n) entryRows += BigEndian(1, 8) + BigEndian(uint64_t(b.Offset(n)), 8) + BigEndian(0, 8);
    entryRows += BigEndian(1, 8) + BigEndian(uint64_t(b.Here()), 8) + BigEndian(0, 8);
    return b.XRefStream(4, "/Size 2147483648 /W [8 8 8] /Index [0 2147483648] /Root 1 0 R", entryRows);
  }, TExpect::Readable);

  add("classic subsection claiming 2^31-1 entries", [] {
    Bytes pdf = Basic("");
    const size_t table = pdf.rfind("xref\n0 4\n");
    pdf.replace(table, 9, "xref\n0 2147483647\n");
    return pdf;
  });

  add("/Length 2^62", [] {
    return Basic("/Metadata 4 0 R",
                 {"<< /Type /Metadata /Subtype /XML /Length 4611686018427387904 >>\nstream\n<x/>\nendstream"});
  }, TExpect::Readable);

  add("/Length far past the end of the file", [] {
    return Basic("/Metadata 4 0 R",
                 {"<< /Type /Metadata /Subtype /XML /Length 1000000000 >>\nstream\n<x/>\nendstream"});
  }, TExpect::Readable);

  add("Flate bomb as XMP metadata", [] {
    return Basic("/Metadata 4 0 R",
                 {StreamObject("/Type /Metadata /Subtype /XML /Filter /FlateDecode", FlateBomb(2048))});
  }, TExpect::Readable);

  add("Flate bomb as the information /Title", [] {
    return Basic("", {"<< /Title 5 0 R >>", StreamObject("/Filter /FlateDecode", FlateBomb(2048))},
                 "/Info 4 0 R");
  }, TExpect::Readable);

  add("Flate bomb as the cross-reference stream", [] {
    // 2 GiB of zeros where a million entries need 4 MB.
    Builder b;
    b.Object(1, kCatalog);
    b.Object(2, kPages);
    b.Object(3, kPage);
    return b.XRefStream(4, "/Size 1000000 /W [1 2 1] /Root 1 0 R /Filter /FlateDecode", FlateBomb(2048));
  });

  add("LZW stream that never clears its table", [] {
    return Basic("/Metadata 4 0 R",
                 {StreamObject("/Type /Metadata /Subtype /XML /Filter /LZWDecode", LzwNeverCleared(60000))});
  }, TExpect::Readable);

  // Data of 64 KiB and more goes straight to the file, and once went ahead of the text
  // still buffered before it.
  add("stream of 100 KB written past the output buffer", [] {
    return Basic("/Metadata 4 0 R", {StreamObject("/Type /Metadata /Subtype /XML", Bytes(100000, ' '))});
  }, TExpect::Readable);

  add("/Kids cycle", [] {
    Builder b;
    b.Object(1, kCatalog);
    b.Object(2, "<< /Type /Pages /Kids [4 0 R 3 0 R 2 0 R] /Count 3 >>");
    b.Object(3, kPage);
    b.Object(4, "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R 4 0 R] /Count 2 >>");
    return b.Classic("/Size 5 /Root 1 0 R");
  });

  add("/Parent cycle", [] {
    Builder b;
    b.Object(1, kCatalog);
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 4 0 R >>");
    b.Object(4, "<< /Type /Pages /Parent 5 0 R /Kids [3 0 R] /Count 1 >>");
    b.Object(5, "<< /Type /Pages /Parent 3 0 R /Kids [4 0 R] /Count 1 >>");
    return b.Classic("/Size 6 /Root 1 0 R");
  }, TExpect::Readable);

  add("object stream that names itself", [] {
    // Object 1 and object stream 4 itself are said to be inside object stream 4.
    Builder b;
    const Bytes head = "1 0 4 " + Num(int64_t(std::strlen(kCatalog)) + 1) + " ";
    b.Object(2, kPages);
    b.Object(3, kPage);
    b.Stream(4, "/Type /ObjStm /N 2 /First " + Num(int64_t(head.size())) + " /Extends 4 0 R",
             head + kCatalog + " << /Type /ObjStm /N 1 /First 0 /Length 0 >>");
    Bytes entryRows = BigEndian(0, 1) + BigEndian(0, 4) + BigEndian(0, 2);
    entryRows += BigEndian(2, 1) + BigEndian(4, 4) + BigEndian(0, 2);
    entryRows += BigEndian(1, 1) + BigEndian(uint64_t(b.Offset(2)), 4) + BigEndian(0, 2);
    entryRows += BigEndian(1, 1) + BigEndian(uint64_t(b.Offset(3)), 4) + BigEndian(0, 2);
    entryRows += BigEndian(2, 1) + BigEndian(4, 4) + BigEndian(1, 2);
    entryRows += BigEndian(1, 1) + BigEndian(uint64_t(b.Here()), 4) + BigEndian(0, 2);
    return b.XRefStream(5, "/Size 6 /W [1 4 2] /Root 1 0 R", entryRows);
  });

  add("Flate bomb as an object stream", [] {
    // The catalog and the pages root, then 2 GiB of spaces.
    return SmallWithStreams([](const Bytes& text) { return FlateBomb(2048, ' ', text); });
  }, TExpect::Readable);

  add("object stream with /N 2^31-1 and /First past its data", [] {
    Builder b;
    b.Object(2, kPages);
    b.Object(3, kPage);
    b.Stream(4, "/Type /ObjStm /N 2147483647 /First 99999999", "1 0 " + Bytes(kCatalog));
    Bytes entryRows = BigEndian(0, 1) + BigEndian(0, 4) + BigEndian(0, 2);
    entryRows += BigEndian(2, 1) + BigEndian(4, 4) + BigEndian(0, 2);
    entryRows += BigEndian(1, 1) + BigEndian(uint64_t(b.Offset(2)), 4) + BigEndian(0, 2);
    entryRows += BigEndian(1, 1) + BigEndian(uint64_t(b.Offset(3)), 4) + BigEndian(0, 2);
    entryRows += BigEndian(1, 1) + BigEndian(uint64_t(b.Offset(4)), 4) + BigEndian(0, 2);
    entryRows += BigEndian(1, 1) + BigEndian(uint64_t(b.Here()), 4) + BigEndian(0, 2);
    return b.XRefStream(5, "/Size 6 /W [1 4 2] /Root 1 0 R", entryRows);
  });

  add("/Count 2^31-1", [] {
    Builder b;
    b.Object(1, kCatalog);
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 2147483647 >>");
    b.Object(3, kPage);
    return b.Classic("/Size 4 /Root 1 0 R");
  }, TExpect::Readable);

  add("object number 2^31-1", [] {
    Builder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R /Big 2147483647 0 R >>");
    b.Object(2, kPages);
    b.Object(3, kPage);
    b.Object(kInt31Max, "(the last number there is)");
    return b.Classic("/Size 2147483648 /Root 1 0 R");
  }, TExpect::Readable);

  add("page tree sharing its kids 40 levels deep", [] {
    // 2^40 pages by walking, 2 objects per level.
    Builder b;
    b.Object(1, kCatalog);
    b.Object(2, "<< /Type /Pages /Kids [10 0 R] /Count 1099511627776 >>");
    for (int n = 10; n < 50; ++n)
      b.Object(n, "<< /Type /Pages /Kids [" + Num(n + 1) + " 0 R " + Num(n + 1) + " 0 R] /Count 2 >>");
    b.Object(50, "<< /Type /Page /Parent 49 0 R /MediaBox [0 0 612 792] >>");
    return b.Classic("/Size 51 /Root 1 0 R");
  }, TExpect::Readable);

  add("page tree 10^5 levels deep", [] {
    Builder b;
    b.Object(1, kCatalog);
    constexpr int kLevels = 100000;
    b.Object(2, "<< /Type /Pages /Kids [10 0 R] /Count 1 >>");
    for (int n = 10; n < 10 + kLevels; ++n)
      b.Object(n, "<< /Type /Pages /Kids [" + Num(n + 1) + " 0 R] /Parent " + Num(n == 10 ? 2 : n - 1) +
                      " 0 R /Count 1 >>");
    b.Object(10 + kLevels, "<< /Type /Page /Parent " + Num(9 + kLevels) + " 0 R /MediaBox [0 0 612 792] >>");
    return b.Classic("/Size " + Num(11 + kLevels) + " /Root 1 0 R");
  }, TExpect::Readable);

  add(kBigStringRow, [] {
    Bytes title = "<< /Title (";
    title.append(kBigStringBytes, 'A');
    return Basic("", {title + ") >>"}, "/Info 4 0 R");
  }, TExpect::Readable, [] { return "(" + Bytes(kBigStringBytes, 'A') + ")"; });
  rows.back().peakMiB = kBigStringPeakMiB;
  rows.back().secondsMax = kBigStringSecondsMax;

  add("only a header", [] { return Bytes("%PDF-1.7"); });

  add("trailer /Root a reference cycle", [] {
    Builder b;
    b.Object(1, "5 0 R");
    b.Object(2, kPages);
    b.Object(3, kPage);
    b.Object(4, "<< /Type /Catalog /Pages 4 0 R >>");
    b.Object(5, "1 0 R");
    return b.Classic("/Size 6 /Root 1 0 R");
  });

  add("trailer with 10^5 nested dictionaries before /Root", [] {
    Bytes deep;
    for (int i = 0; i < 100000; ++i) deep += "<< /A ";
    for (int i = 0; i < 100000; ++i) deep += ">> ";
    return Basic("", {}, "/Deep " + deep);
  }, TExpect::Readable, [] {
    Bytes deep;
    for (int i = 0; i < 100000; ++i) deep += "<< /A ";
    return deep;
  });

  for (const char* revision : {"/V 1 /R 2", "/V 5 /R 6 /OE <00> /UE <00> /Perms <00>"}) {
    const std::string encrypt = revision;
    rows.push_back({encrypt.find("/R 2") != std::string::npos ? "/Encrypt R2 with 1 MB /O and /U"
                                                              : "/Encrypt R6 with 1 MB /O and /U",
                    One([encrypt] {
                      const Bytes big(size_t(1) << 20, 'A');
                      return Basic("", {"<< /Filter /Standard " + encrypt + " /P -4 /O (" + big + ") /U (" +
                                        big + ") >>"},
                                   "/Encrypt 4 0 R /ID [<00112233445566778899AABBCCDDEEFF> <00>]");
                    }),
                    nullptr});
  }

  add("XMP packet with a billion laughs", [] {
    Bytes entities = "<!DOCTYPE x:xmpmeta [\n<!ENTITY a0 \"laugh\">\n";
    for (int i = 1; i <= 9; ++i) {
      entities += "<!ENTITY a" + Num(i) + " \"";
      for (int k = 0; k < 10; ++k) entities += "&a" + Num(i - 1) + ";";
      entities += "\">\n";
    }
    entities += "]>\n";
    const Bytes packet = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n" + entities +
                         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                         "rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title><rdf:Alt>"
                         "<rdf:li xml:lang=\"x-default\">&a9;</rdf:li></rdf:Alt></dc:title></rdf:Description>"
                         "</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
    return Basic("/Metadata 4 0 R", {StreamObject("/Type /Metadata /Subtype /XML", packet)});
  }, TExpect::Readable);

  // libxml2's check for repeated attributes takes time in the square of their number.
  add("XMP element with 200,000 attributes", [] {
    Bytes attributes;
    for (int i = 0; i < 200000; ++i) attributes += " a" + Num(i) + "=\"v\"";
    const Bytes packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description" +
                         attributes + "/></rdf:RDF></x:xmpmeta>";
    return Basic("/Metadata 4 0 R", {StreamObject("/Type /Metadata /Subtype /XML", packet)});
  }, TExpect::Readable);

  // The inspection reads the shown entries only; the load and the save build them all,
  // each road at a cost in proportion to the keys.
  add(kManyKeysRow, [] {
    Bytes info = "<< /Title (Many)";
    for (int i = 0; i < kManyKeys; ++i) info += " /K" + Num(i) + " " + Num(i % 10);
    return Basic("", {info + " >>"}, "/Info 4 0 R");
  }, TExpect::Readable);
  rows.back().secondsMax = 3 * kRowSecondsMax;

  // The save copies an object nobody read without building it.
  add(kManyZerosRow, [] {
    Bytes zeros = "[";
    for (int i = 0; i < kManyZeros; ++i) zeros += " 0";
    return Basic("", {zeros + " ]"});
  }, TExpect::Readable);

  // ---- scenarios: the command-line tool over crafted files and faults ----
  auto scenario = [&](const char* name, std::function<std::string()> run, long peakMiB, double secondsMax,
                      bool addressLimit = false, bool root = false) {
    HostileRow row{name, nullptr, nullptr};
    row.scenario = std::move(run);
    row.peakMiB = peakMiB;
    row.secondsMax = secondsMax;
    row.needsAddressLimit = addressLimit;
    row.needsRoot = root;
    rows.push_back(std::move(row));
  };

  // show writes what it reads as it reads it: any size passes through little memory, and
  // the data stop before their end only with an error.
  scenario("show --decode: 10 KB that decode to 4 GiB stop at the cap, with an error", [] {
    test::TempFile file(DoubleFlateBomb(4 << 10));
    Checks c;
    const CliRun run = RunTool({"show", "--decode", file.Path(), "4"});
    c.Run(run, 3, "decoded data larger than 1 GiB", "default cap");
    c.That(run.outBytes == kGiB, "wrote " + Num(int64_t(run.outBytes)) + " bytes, not the 1 GiB of the cap");
    const CliRun less = RunTool({"show", "--decode", "--max-size", "1M", file.Path(), "4"});
    c.Run(less, 3, "decoded data larger than 1 MiB", "--max-size 1M");
    c.That(less.outBytes == (uint64_t(1) << 20), "--max-size 1M wrote " + Num(int64_t(less.outBytes)) + " bytes");
    return c.Faults();
  }, 64, kRowSecondsMax);

  scenario("show --decode --max-size 2G: 1.25 GiB decoded whole", [] {
    test::TempFile file(DoubleFlateBomb(1280));
    Checks c;
    const CliRun run = RunTool({"show", "--decode", "--max-size", "2G", file.Path(), "4"});
    c.Run(run, 0, "", "raised cap");
    c.That(run.outBytes == (uint64_t(1280) << 20), "wrote " + Num(int64_t(run.outBytes)) + " bytes, not 1.25 GiB");
    return c.Faults();
  }, 64, kRowSecondsMax);

  scenario("show --decode | head -c1: ends at once", [] {
    test::TempFile file(DoubleFlateBomb(4 << 10));
    Checks c;
    CliLimits limits;
    limits.readMax = 1;
    const CliRun run = RunTool({"show", "--decode", file.Path(), "4"}, limits);
    c.That(run.signal == SIGPIPE || run.status == 3, "ended with " + Num(run.status) + " / signal " + Num(run.signal));
    return c.Faults();
  }, 64, kRowSecondsMax / 5);

  scenario("show --decode in 1 GiB of address space: a bomb stops at the cap, 700 MiB stored pass", [] {
    test::TempFile bomb(DoubleFlateBomb(4 << 10));
    Checks c;
    CliLimits limits;
    limits.addressBytes = kGiB;
    const CliRun run = RunTool({"show", "--decode", bomb.Path(), "4"}, limits);
    c.Run(run, 3, "decoded data larger than 1 GiB", "bomb");
    c.That(run.outBytes == kGiB, "the bomb wrote " + Num(int64_t(run.outBytes)) + " bytes");
    const uint64_t stored = uint64_t(700) << 20;
    const auto large = LargeStreamFile(stored);
    const CliRun whole = RunTool({"show", "--decode", large->Path(), "4"}, limits);
    c.Run(whole, 0, "", "700 MiB stored");
    c.That(whole.outBytes == stored, "700 MiB stored wrote " + Num(int64_t(whole.outBytes)) + " bytes");
    // Too little room even to map the file: the message blames memory, not the file.
    limits.addressBytes = kGiB / 2;
    const CliRun cramped = RunTool({"show", "--decode", large->Path(), "4"}, limits);
    c.Run(cramped, 3, "not enough memory", "512 MiB of address space");
    return c.Faults();
  }, 64, kRowSecondsMax, true);

  scenario("show: a stream larger than the quick path reads is shown whole", [] {
    const uint64_t stored = uint64_t(300) << 20;
    const auto large = LargeStreamFile(stored);
    Checks c;
    const CliRun run = RunTool({"show", large->Path(), "4"});
    c.Run(run, 0, "", "300 MiB stored");
    c.That(run.outBytes > stored && run.outTail.ends_with("\nendstream\nendobj\n"),
           "wrote " + Num(int64_t(run.outBytes)) + " bytes ending in [" + run.outTail + "]");
    return c.Faults();
  }, 400, kRowSecondsMax);

  // Saving over a file whose folder may not be written: the new document is made in the
  // temporary folder and copied over the file, which must never be left half written
  // while it can be helped, and never without the complete new document beside it.
  scenario("copy-over save on a full disk: refused before the file is touched", [] {
    ScenarioFolder disk(3);
    if (!disk.Ready(true)) return std::string("the small disk could not be made; ");
    disk.ReadOnlyLayout();
    const std::string file = disk / "ro/a.pdf";
    test::WriteWholeFile(file, LargeDocument(1));
    disk.GiveToNobody(file);
    const Bytes before = FileText(file);
    // The new document (a title of 300 KB, twice: in /Info and in XMP) fits the disk
    // once, as the temporary file, but the file cannot then grow to hold it.
    test::TempFile json("{\"title\": \"" + Bytes(300000, 'T') + "\"}", ".json");
    ::chmod(json.Path().c_str(), 0644);
    CliLimits limits;
    limits.asNobody = true;
    limits.environment = {"TMPDIR=" + disk / "tmp"};
    Checks c;
    const CliRun run = RunTool({"set", "--from-json", json.Path(), file}, limits);
    c.Run(run, 6, "no room on its disk", "full disk");
    c.That(run.err.find("is unchanged") != std::string::npos, "the message does not say the file is unchanged");
    c.That(FileText(file) == before, "the file changed");
    c.That(disk.Named("tmp", "").empty(), "something was left in the temporary folder");
    return c.Faults();
  }, 128, kRowSecondsMax, false, true);

  scenario("copy-over save cut short by SIGKILL: the complete new document is kept as documented", [] {
    ScenarioFolder folder;
    if (!folder.Ready(false)) return std::string("no folder; ");
    folder.ReadOnlyLayout();
    const std::string file = folder / "ro/a.pdf", reference = folder / "tmp/reference.pdf";
    test::WriteWholeFile(file, LargeDocument(3));
    folder.GiveToNobody(file);
    Checks c;
    const int status = InChild([&] {
      BecomeNobody();
      ::setenv("TMPDIR", (folder / "tmp").c_str(), 1);
      EditAndSave(file, reference, [] { ::raise(SIGKILL); });
    });
    c.That(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "the save was not killed: " + Num(status));
    const std::vector<std::string> kept = folder.Named("tmp", "pagelume-save-");
    c.That(kept.size() == 1, Num(int64_t(kept.size())) + " kept copies");
    // "pagelume-save-", 12 hexadecimal digits, "-" and the file's name.
    if (kept.size() == 1) {
      const std::string& k = kept[0];
      c.That(k.size() == 14 + 12 + 1 + 5 && k.substr(27) == "a.pdf" && k[26] == '-' &&
                 k.find_first_not_of("0123456789ABCDEF", 14) == 26,
             "the kept copy is named " + k);
      c.That(FileText(folder / ("tmp/" + k)) == FileText(reference), "the kept copy is not the whole new document");
    }
    return c.Faults();
  }, 128, kRowSecondsMax, false, true);

  scenario("copy-over save and other signals: the copy finishes, then the signal acts", [] {
    Checks c;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGRTMIN + 2}) {
      ScenarioFolder folder;
      if (!folder.Ready(false)) return std::string("no folder; ");
      folder.ReadOnlyLayout();
      const std::string file = folder / "ro/a.pdf", reference = folder / "tmp/reference.pdf";
      test::WriteWholeFile(file, LargeDocument(3));
      folder.GiveToNobody(file);
      const int status = InChild([&] {
        BecomeNobody();
        ::setenv("TMPDIR", (folder / "tmp").c_str(), 1);
        EditAndSave(file, reference, [signal] { ::kill(::getpid(), signal); });
      });
      const std::string what = "signal " + Num(signal);
      c.That(WIFSIGNALED(status) && WTERMSIG(status) == signal, what + ": the child ended with " + Num(status));
      c.That(FileText(file) == FileText(reference), what + ": the file is not the new document");
      c.That(folder.Named("tmp", "pagelume-save-").empty(), what + ": a copy was left in the temporary folder");
    }
    return c.Faults();
  }, kSeveralSavesPeakMiB, kRowSecondsMax, false, true);

  // What a save writes never widens who may read it.
  scenario("-o: a copy keeps the source's permissions; -o - writes to standard output", [] {
    ScenarioFolder folder;
    if (!folder.Ready(false)) return std::string("no folder; ");
    const std::string source = folder / "secret.pdf";
    test::WriteWholeFile(source, SmallClassic());
    Checks c;
    CliLimits limits;
    limits.folder = folder / "";
    struct Case {
      mode_t mode, umask, expected;
    };
    for (const Case k : {Case{0600, 022, 0600}, Case{0640, 027, 0640}, Case{0644, 077, 0600}, Case{0755, 022, 0755}}) {
      ::chmod(source.c_str(), k.mode);
      limits.umask = k.umask;
      const std::string copy = folder / ("copy-" + Num(k.mode) + ".pdf");
      for (const char* edit : {"New", "Small"}) {  // edited, and a copy of the file as it is
        ::unlink(copy.c_str());
        const CliRun run = RunTool({"set", "--title", edit, "-o", copy, source}, limits);
        struct stat st {};
        auto octal = [](unsigned m) {
          char text[8];
          std::snprintf(text, sizeof text, "%04o", m);
          return std::string(text);
        };
        const bool made = ::stat(copy.c_str(), &st) == 0;
        c.That(run.status == 0 && made && (st.st_mode & 07777) == k.expected,
               "source " + octal(k.mode) + " umask " + octal(k.umask) + " title " + edit + ": copy mode " +
                   octal(st.st_mode & 07777) + " [" + run.err + "]");
      }
    }
    const CliRun out = RunTool({"set", "--title", "New", "-o", "-", source}, limits);
    c.Run(out, 0, "", "-o -");
    c.That(out.outTail.ends_with("%%EOF\n"), "-o - wrote no PDF to standard output");
    c.That(!std::filesystem::exists(folder / "-"), "-o - made a file named '-'");
    return c.Faults();
  }, 64, kRowSecondsMax);

  scenario("root saving over a read-only file: refused unless --force", [] {
    ScenarioFolder folder;
    if (!folder.Ready(false)) return std::string("no folder; ");
    const std::string file = folder / "a.pdf";
    test::WriteWholeFile(file, SmallClassic());
    ::chmod(file.c_str(), 0444);
    const Bytes before = FileText(file);
    Checks c;
    const CliRun refused = RunTool({"set", "--title", "New", file});
    c.Run(refused, 6, "read-only (mode 0444)", "without --force");
    c.That(refused.err.find("--force") != std::string::npos, "the message does not name --force");
    c.That(FileText(file) == before, "the read-only file changed");
    const CliRun forced = RunTool({"set", "--title", "New", "--force", file});
    c.Run(forced, 0, "", "with --force");
    c.That(FileText(file) != before, "--force did not save");
    return c.Faults();
  }, 64, kRowSecondsMax, false, true);

  // A file with several names is one file: a save over one shows under all.
  scenario("hard links: a save shows under every name; -j takes the file once", [] {
    ScenarioFolder folder;
    if (!folder.Ready(false)) return std::string("no folder; ");
    const std::string a = folder / "a.pdf", b = folder / "b.pdf";
    test::WriteWholeFile(a, SmallClassic());
    Checks c;
    c.That(::link(a.c_str(), b.c_str()) == 0, "no hard link");
    const CliRun run = RunTool({"set", "--title", "New", a});
    c.Run(run, 0, "", "save over a");
    struct stat sa {}, sb {};
    c.That(::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_ino == sb.st_ino && sa.st_nlink == 2,
           "the names no longer share the file");
    c.That(FileText(b) == FileText(a) && FileText(b).find("(New)") != Bytes::npos, "b does not show the new title");
    const Bytes saved = FileText(a);
    const CliRun both = RunTool({"set", "-j", "2", "--title", "Twice", a, b});
    c.Run(both, 2, "are the same file", "-j with both names");
    c.That(FileText(a) == saved, "the refused batch changed the file");
    return c.Faults();
  }, 64, kRowSecondsMax);

  // A value nested too deep is lost alone: the catalog, the information dictionary and
  // the page that hold one keep everything else (once each was lost whole).
  add("600 levels of nesting in the catalog, Info and a page", [] {
    const Bytes deep = Bytes(600, '[') + Bytes(600, ']');
    Builder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R /Deep " + deep + " >>");
    b.Object(2, kPages);
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Deep " + deep + " >>");
    b.Object(4, "<< /Title (Kept) /Deep " + deep + " /Author (Also kept) >>");
    return b.Classic("/Size 5 /Root 1 0 R /Info 4 0 R");
  }, TExpect::Readable);

  scenario("600 levels of nesting: info reads the file, set keeps Info and the page", [] {
    const Bytes deep = Bytes(600, '[') + Bytes(600, ']');
    Builder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R /Deep " + deep + " >>");
    b.Object(2, kPages);
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Deep " + deep + " >>");
    b.Object(4, "<< /Title (Kept) /Deep " + deep + " /Author (Also kept) >>");
    test::TempFile file(b.Classic("/Size 5 /Root 1 0 R /Info 4 0 R"));
    test::TempFile saved;
    Checks c;
    const CliRun info = RunTool({"info", "--json", file.Path()});
    c.Run(info, 0, "", "info");
    const CliRun set = RunTool({"set", "--subject", "New", "-o", saved.Path(), file.Path()});
    c.Run(set, 7, "missing from the saved copy", "set");
    TMarlockPDFLibrary1711 engine;
    c.That(engine.LoadDocument(Utf8ToText(saved.Path()), u"") != 0, "the saved file does not load");
    c.That(engine.ReadInfoField(kInfoTitle) == u"Kept" && engine.ReadInfoField(kInfoAuthor) == u"Also kept" &&
               engine.ReadInfoField(kInfoSubject) == u"New",
           "the saved Info lost its entries");
    c.That(engine.SelectedPageWidth() == 612, "the page was not written whole");
    return c.Faults();
  }, 128, kRowSecondsMax);

  // Linear in the keys: each is found through the dictionary's index, not by a search.
  scenario(kManyCustomRow, [] {
    Bytes json = "{\"custom\": {";
    for (int i = 0; i < kManyCustom; ++i) json += (i ? ", \"K" : "\"K") + Num(i) + "\": \"v" + Num(i) + "\"";
    test::TempFile edits(json + "}}", ".json");
    test::TempFile file(SmallClassic()), saved;
    Checks c;
    const CliRun run = RunTool({"set", "--from-json", edits.Path(), "-o", saved.Path(), file.Path()});
    c.Run(run, 0, "", "set --from-json");
    c.That(FileText(saved.Path()).find("/K" + Num(kManyCustom - 1) + " (v") != Bytes::npos, "the last key is missing");
    return c.Faults();
  }, 512, kRowSecondsMax);

  scenario(kManyKeysCliRow, [] {
    Bytes infoDict = "<< /Title (Many)";
    for (int i = 0; i < kManyKeys; ++i) infoDict += " /K" + Num(i) + " " + Num(i % 10);
    test::TempFile file(Basic("", {infoDict + " >>"}, "/Info 4 0 R")), saved;
    Checks c;
    c.Run(RunTool({"info", file.Path()}), 0, "", "info");
    const CliRun shown = RunTool({"show", file.Path(), "4"});
    c.Run(shown, 0, "", "show");
    c.That(shown.outTail.find("/K" + Num(kManyKeys - 1) + " " + Num((kManyKeys - 1) % 10) + "\n>>") != std::string::npos,
           "show ended in [" + shown.outTail + "]");
    c.Run(RunTool({"set", "--title", "New", "-o", saved.Path(), file.Path()}), 0, "", "set");
    return c.Faults();
  }, 1024, 2 * kRowSecondsMax);

  // The worst packet within the caps is read, edited and written; one past them is not
  // read, and an edit replaces it, saying so, instead of leaving it to contradict Info.
  scenario("XMP: the worst packet within the caps, and 300 x 4,000 attributes past them", [] {
    auto withPacket = [](const Bytes& elements) {
      const Bytes packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/"
                           "22-rdf-syntax-ns#\"><rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                           "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Old</rdf:li></rdf:Alt></dc:title>" +
                           elements + "</rdf:Description></rdf:RDF></x:xmpmeta>";
      return Basic("/Metadata 5 0 R", {"<< /Title (Old) >>", StreamObject("/Type /Metadata /Subtype /XML", packet)},
                   "/Info 4 0 R");
    };
    auto attributes = [](size_t elements, size_t each, size_t valueBytes) {
      Bytes one = "<e";
      for (size_t i = 0; i < each; ++i) one += " a" + Num(int64_t(i)) + "=\"" + Bytes(valueBytes, 'v') + "\"";
      one += "/>";
      Bytes all;
      all.reserve(one.size() * elements);
      for (size_t i = 0; i < elements; ++i) all += one;
      return all;
    };
    Checks c;
    {
      // As many nodes as the caps allow, each attribute's value long enough to fill the bytes.
      const size_t each = TMarlockPDFLibraryXMP::kAttributesPerElementMax;
      // The slow builds take a tenth of the nodes and bytes (all of them take minutes there).
      const size_t elements = (TMarlockPDFLibraryXMP::kNodesMax / (each + 1) - 1) / kSlowBuildDivisor;
      const size_t value = TMarlockPDFLibraryXMP::kPacketBytesMax / kSlowBuildDivisor / (elements * each) - 12;
      test::TempFile file(withPacket(attributes(elements, each, value))), saved;
      const CliRun run = RunTool({"set", "--verbose", "--title", "New", "-o", saved.Path(), file.Path()});
      c.Run(run, 0, "", "within the caps");
      c.That(run.err.find("XMP") == std::string::npos, "within the caps: " + run.err.substr(0, 300));
      c.That(FileText(saved.Path()).find(">New</rdf:li>") != Bytes::npos, "within the caps: the packet was not edited");
    }
    {
      // Past the caps by every measure, and once 25 s of libxml2's time.
      test::TempFile file(withPacket(attributes(300, 4000, 1))), saved;
      const CliRun run = RunTool({"set", "--title", "New", "-o", saved.Path(), file.Path()});
      c.Run(run, 0, "was replaced by a new one made from the Info fields", "past the caps");
      const Bytes text = FileText(saved.Path());
      c.That(text.find(">New</rdf:li>") != Bytes::npos && text.find(">Old</rdf:li>") == Bytes::npos,
             "past the caps: the saved packet does not hold the new title alone");
    }
    return c.Faults();
  }, 256, kRowSecondsMax / 4);

  // A password or a list of files is read a line at a time and never more than a line
  // can be: a device that never ends, a folder or a huge line is refused at once.
  scenario("--password-file and --files-from: /dev/zero, a folder, a line of 1 GB", [] {
    test::TempFile file(SmallClassic());
    const auto huge = std::make_unique<SparseFile>(ByteView("secret"), kGiB, ByteView("\n"));
    ScenarioFolder folder;
    Checks c;
    const struct {
      const char* option;
      std::string value;
      const char* says;
    } cases[] = {
        {"--password-file", "/dev/zero", "is a device or socket, not a file"},
        {"--password-file", folder / "", "is a folder"},
        {"--password-file", huge->Path(), "is longer than 4096 bytes"},
        {"--files-from", "/dev/zero", "is a device or socket, not a file"},
        {"--files-from", folder / "", "is a folder"},
        {"--files-from", huge->Path(), "line 1 of the file list"},
    };
    for (const auto& k : cases) {
      const CliRun run = RunTool({"info", k.option, k.value, file.Path()});
      c.Run(run, 2, k.says, std::string(k.option) + " " + k.value);
    }
    return c.Faults();
  }, 64, kRowSecondsMax / 5);

  // show writes strings for a terminal: an escape sequence in a title cannot retitle the
  // window or clear the screen.
  scenario("show: control characters in a literal string are escaped", [] {
    test::TempFile file(Basic("", {"<< /Title (\x1b]0;pwned\x07\x1b[2J\x9b" "31m) >>"}, "/Info 4 0 R"));
    Checks c;
    for (const char* number : {"4", "trailer"}) {
      const CliRun run = RunTool({"show", file.Path(), number});
      c.Run(run, 0, "", std::string("show ") + number);
      if (std::string(number) == "4")
        c.That(run.outTail.find("(\\033]0;pwned\\007\\033[2J\\23331m)") != std::string::npos,
               "the title shows as [" + run.outTail + "]");
      c.That(run.outTail.find_first_of("\x1b\x07\x9b") == std::string::npos, "a control character reached the output");
    }
    return c.Faults();
  }, 64, kRowSecondsMax / 5);

  scenario("/CFM /AESV9: told as an unknown crypt filter method", [] {
    test::TempFile file(Basic("", {"<< /Filter /Standard /V 4 /R 4 /Length 128 /P -4 /O <" + Bytes(64, '0') +
                                       "> /U <" + Bytes(64, '0') + "> /CF << /StdCF << /CFM /AESV9 /Length 16 >> >> "
                                       "/StmF /StdCF /StrF /StdCF >>"},
                              "/Encrypt 4 0 R /ID [<00112233445566778899AABBCCDDEEFF> <00>]"));
    Checks c;
    const CliRun run = RunTool({"info", file.Path()});
    c.Run(run, 8, "unknown crypt filter method /AESV9", "info");
    c.That(run.err.find("revision") == std::string::npos, "the message names a revision: " + run.err);
    return c.Faults();
  }, 64, kRowSecondsMax / 5);

  rows.push_back({"every prefix of a small classic file", [] { return EveryPrefix(SmallClassic()); }, nullptr});
  rows.push_back({"every prefix of a small file with object streams",
                  [] { return EveryPrefix(SmallWithStreams()); }, nullptr});
  return rows;
}

// A row's name as a test or file name: letters and digits, the rest as underscores.
std::string RowFileName(const char* rowName) {
  std::string name;
  for (const char* p = rowName; *p; ++p) {
    if (std::isalnum(static_cast<unsigned char>(*p)) != 0)
      name += *p;
    else if (!name.empty() && name.back() != '_')
      name += '_';
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

// ---- running a row in a child ---------------------------------------------------------------

// In the child: builds the row's files and runs the roads; returns the exit status and
// leaves an account (and any faults) in `message`.
int RunRowInChild(const HostileRow& row, std::string& message) {
  if (row.scenario) {
    message = row.scenario();
    if (message.empty()) return 0;
    message = "FAULTS " + message;
    return 1;
  }
  if (row.objectText) {
    TPDFStructure structure;
    TPDFObject* obj = structure.Parse(row.objectText());
    try {
      obj->ToText();
    } catch (const EPDFError&) {
      // a structure too deep to write is refused by the writer, which is fine
    }
  }
  std::vector<Bytes> files = row.files();
  // For replaying a row by hand: PAGELUME_HOSTILE_KEEP names a folder for the row's file.
  if (const char* keep = std::getenv("PAGELUME_HOSTILE_KEEP"); keep && files.size() == 1)
    std::ofstream(std::string(keep) + "/" + RowFileName(row.name) + ".pdf", std::ios::binary) << files[0];
  int failures = 0;
  std::map<std::string, int> outcomes;
  for (size_t i = 0; i < files.size(); ++i) {
    std::string faults, outcome;
    {
      test::TempFile file(files[i]);
      Bytes().swap(files[i]);
      RunRoads(file.Path(), faults, outcome);
    }
    const bool readable = outcome.find("insp ok") != std::string::npos ||
                          outcome.find("repaired ok") != std::string::npos;
    if (row.expect == TExpect::Readable && (!readable || outcome.find("load ok") == std::string::npos))
      faults += "expected a readable file; ";
    ++outcomes[outcome];
    if (!faults.empty() && failures++ < 3)
      message += (files.size() > 1 ? "file " + Num(int64_t(i)) + ": " : "") + faults + "[" + outcome + "] ";
  }
  std::string summary;
  for (const auto& [outcome, count] : outcomes)
    summary += (files.size() > 1 ? Num(count) + "x " : "") + outcome + " | ";
  message = (failures ? "FAULTS " + message + " -- " : "") + summary.substr(0, summary.size() - 3);
  return failures ? 1 : 0;
}

struct RowResult {
  bool finished = false;
  int status = 0;
  double seconds = 0;     // wall time
  double cpuSeconds = 0;  // the child's user and system time
  long peakMiB = 0;
  std::string message;
};

double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// A child still running at kHangFactor times its bound (wall time) is killed as hung.
RowResult RunRow(const HostileRow& row) {
  RowResult result;
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return result;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A group of its own, so that a hung row is killed with the tools it runs.
    ::setpgid(0, 0);
    ::close(pipeFds[0]);
    std::string message;
    int code = 2;
    try {
      code = RunRowInChild(row, message);
    } catch (const std::exception& e) {
      message = std::string("exception: ") + e.what();
    }
    if (message.size() > kChildMessageMax) message.resize(kChildMessageMax);
    if (::write(pipeFds[1], message.data(), message.size()) < 0) code = 3;
    ::_exit(code);
  }
  ::close(pipeFds[1]);
  struct rusage usage {};
  int status = 0;
  for (;;) {
    const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (done == pid) {
      result.finished = true;
      break;
    }
    if (done < 0) break;
    if (result.seconds > kHangFactor * row.secondsMax) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.status = status;
  result.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  result.peakMiB = usage.ru_maxrss / 1024;  // KiB on Linux
  char buffer[kChildMessageMax];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) result.message.append(buffer, size_t(n));
  ::close(pipeFds[0]);
  return result;
}

class HostileFile : public testing::TestWithParam<HostileRow> {};

TEST_P(HostileFile, EndsQuicklyWithAClearResultAndBoundedMemory) {
  const HostileRow& row = GetParam();
#ifdef HOSTILE_SLOW_BUILD
  // The sanitizers reserve terabytes of address space for their own bookkeeping.
  if (row.needsAddressLimit) GTEST_SKIP() << "a limit on address space does not fit the sanitizers";
#endif
  if (row.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "needs root: it mounts a small disk or acts as another user";
  const RowResult r = RunRow(row);
  std::printf("[hostile] %-52s %7.2f s CPU %6ld MiB  %s\n", row.name, r.cpuSeconds, r.peakMiB, r.message.c_str());
  std::fflush(stdout);
  ASSERT_TRUE(r.finished) << row.name << ": hung (still running after " << r.seconds << " s), killed";
  ASSERT_FALSE(WIFSIGNALED(r.status)) << row.name << ": died of signal " << WTERMSIG(r.status) << " ("
                                      << strsignal(WTERMSIG(r.status)) << ")";
  EXPECT_EQ(WEXITSTATUS(r.status), 0) << row.name << ": " << r.message;
  EXPECT_LE(r.cpuSeconds, row.secondsMax) << row.name << " used " << r.cpuSeconds << " s of CPU time";
  EXPECT_LE(r.peakMiB, row.peakMiB) << row.name << " peaked at " << r.peakMiB << " MiB";
}

std::string RowTestName(const testing::TestParamInfo<HostileRow>& info) { return RowFileName(info.param.name); }

INSTANTIATE_TEST_SUITE_P(Rows, HostileFile, testing::ValuesIn(Rows()), RowTestName);

}  // namespace
}  // namespace pagelume
