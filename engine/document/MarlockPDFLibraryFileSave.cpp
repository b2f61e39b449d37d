// Saving to a file: how the written document reaches the disk without losing the file,
// or what the file system keeps about it, on the way.
//
// The document is written to a temporary file and replaces the target only when
// complete, so that a failed save leaves the target as it was:
// - where the folder can be written, the temporary file is made there, given the
//   target's owner, group, extended attributes, mode and ACL, and renamed over it. It has
//   no name (O_TMPFILE) until then where the file system allows, so that a process
//   killed part way leaves nothing behind;
// - where only the file can be written, where the file has other names (hard links,
//   which a rename would leave with the old content), or where the replacement could not
//   have everything the file has (an owner that is not ours to give, attributes we may
//   not read), the finished temporary file is copied over the file in place, which keeps
//   all of it. Room for it is reserved first, so that a full disk stops the save while
//   the file is whole; the complete copy is named (kKeptPrefix) and kept until the file
//   holds it, so that a save cut short by a lost machine or SIGKILL leaves it to be
//   found.
// A named temporary file is removed by a handler of the signals that end a program,
// installed for the length of the save only; while the file is written over, those
// signals wait until it is done.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "engine/document/MarlockPDFLibraryDocument.h"
#include "engine/document/MarlockPDFLibrarySaveTestHooks.h"
#include "engine/objects/MarlockPDFLibraryText.h"

namespace pagelume {

TSaveTestHooks& SaveTestHooks() {
  static TSaveTestHooks hooks;
  return hooks;
}

namespace {

// Temporary names tried before a save gives up.
constexpr int kTempNameAttemptsMax = 100;
// Linux caps one write at a little under 2 GiB.
constexpr size_t kWriteChunkMax = size_t(1) << 30;
// A save starts the disk writing each time this much more has been written, so that the
// closing fsync waits for the last stretch only, not for the whole file.
constexpr int64_t kWritebackStep = int64_t(8) << 20;
// Links followed in one name before giving up, as the kernel does.
constexpr int kLinksMax = 40;
constexpr const char* kAclName = "system.posix_acl_access";
// Temporary names: short whatever the target's name, so that they always fit the
// 255-byte limit of a name. Hidden beside the target; plain in the temporary folder,
// where one may be kept for the user.
constexpr const char* kLocalPrefix = ".pagelume-";
constexpr const char* kLocalSuffix = ".tmp";
// A complete new document waiting to be copied over the file (and kept when the copy
// could not be finished) is named so that the user finds it beside the file, or in the
// temporary folder: "pagelume-save-", 12 hexadecimal digits, "-" and the file's name.
constexpr const char* kKeptPrefix = "pagelume-save-";
// What of the file's name goes into the kept copy's: a name has at most 255 bytes.
constexpr size_t kKeptNameBytesMax = 200;

Bytes OsReason(int err) {
  char buffer[256];
  return Bytes(::strerror_r(err, buffer, sizeof buffer));
}

Bytes Quoted(const Bytes& path) { return "'" + path + "'"; }

Bytes OctalMode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
  return text;
}

Bytes Join(const Bytes& folder, const Bytes& name) { return folder == "/" ? "/" + name : folder + "/" + name; }

// The end of the kept copy's name: "-" and the file's name, cut where a UTF-8 character
// starts if it is too long.
Bytes KeptSuffix(const Bytes& name) {
  size_t end = std::min(name.size(), kKeptNameBytesMax);
  while (end > 0 && end < name.size() && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return "-" + name.substr(0, end);
}

bool NativePath(TextView name, Bytes& path) {
  path = TextToUtf8(name);
  return !path.empty() && path.find('\0') == Bytes::npos;
}

// 0, or the reason the bytes could not all be written.
int WriteAll(int fd, ByteView bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const size_t chunk = std::min(bytes.size() - done, kWriteChunkMax);
    const ssize_t n = ::write(fd, bytes.data() + done, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += size_t(n);
  }
  return 0;
}

Bytes RandomHex() {
  uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != ssize_t(sizeof bits)) {
    static std::atomic<uint64_t> counter{0};
    bits = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^ (uint64_t(::getpid()) << 24) ^
           counter.fetch_add(0x9E3779B97F4A7C15);
  }
  return ToHex(bits & 0xFFFFFFFFFFFF, 12);
}

class TFd {
 public:
  explicit TFd(int fd = -1) : fd_(fd) {}
  ~TFd() { Close(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return fd_; }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  // 0, or the reason the last writes did not reach the file.
  int Close() {
    const int fd = fd_;
    fd_ = -1;
    return fd >= 0 && ::close(fd) != 0 ? errno : 0;
  }

 private:
  int fd_;
};

// ---- Signals --------------------------------------------------------------------
// A named temporary file is removed when a signal ends the program part way through a
// save; the signal is then raised again for the disposition before ours. While the
// user's file is written over, every such signal waits until that is done: stopped part
// way, the file would be left half written. The signals are those whose default is to
// end the program and that come from outside it; faults (SIGSEGV, SIGBUS, ...) cannot
// wait, and SIGKILL cannot be caught.

// The signals ending a program by default that another program (or the terminal, or a
// limit) sends.
constexpr int kEndingSignals[] = {SIGTERM, SIGINT,  SIGHUP,  SIGQUIT,   SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,
                                  SIGXCPU, SIGXFSZ, SIGPROF, SIGVTALRM, SIGPOLL, SIGPWR,  SIGSTKFLT};
// Those and the real-time signals: as many as fit the pending mask.
constexpr size_t kSignalSlotsMax = 64;

// Saves at the same time that get a named file removed (more are saved without it).
constexpr size_t kSlotCount = 16;
// Room for a name the handler removes: the kept copy's name holds part of the file's.
constexpr size_t kSlotNameMax = 256;

enum : int { kSlotFree, kSlotTaken, kSlotArmed };

struct TSlot {
  std::atomic<int> state{kSlotFree};
  std::atomic<int> removed{0};
  int folder = -1;
  char name[kSlotNameMax] = {};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

TSlot gSlots[kSlotCount];
std::atomic<int> gDeferring{0};
std::atomic<uint64_t> gPending{0};
// Filled once, before any handler is installed.
int gSignals[kSignalSlotsMax];
size_t gSignalCount = 0;
struct sigaction gPrevious[kSignalSlotsMax];
bool gInstalled[kSignalSlotsMax] = {};
std::mutex gGuardMutex;
int gGuardUsers = 0;

void ListSignals() {
  if (gSignalCount > 0) return;
  for (int s : kEndingSignals) gSignals[gSignalCount++] = s;
  for (int s = SIGRTMIN; s <= SIGRTMAX && gSignalCount < kSignalSlotsMax; ++s) gSignals[gSignalCount++] = s;
}

void AddSignals(sigset_t& set) {
  for (size_t i = 0; i < gSignalCount; ++i) sigaddset(&set, gSignals[i]);
}

size_t SignalIndex(int signal) {
  size_t i = 0;
  while (i < gSignalCount && gSignals[i] != signal) ++i;
  return i;
}

// Only async-signal-safe calls in here.
void OnSignal(int signal) {
  const int savedErrno = errno;
  const size_t index = SignalIndex(signal);
  if (gDeferring.load() > 0 && index < gSignalCount) {
    gPending.fetch_or(uint64_t(1) << index);
    errno = savedErrno;
    return;
  }
  for (TSlot& slot : gSlots) {
    int armed = kSlotArmed;
    if (slot.state.compare_exchange_strong(armed, kSlotTaken)) {
      ::unlinkat(slot.folder, slot.name, 0);
      slot.removed.store(1);
    }
  }
  // Blocked while this handler runs: delivered to the old disposition once it returns.
  if (index < gSignalCount) ::sigaction(signal, &gPrevious[index], nullptr);
  ::raise(signal);
  errno = savedErrno;
}

bool IsOurs(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == OnSignal;
}

// Installs the handler for the length of a save (of every save under way at once).
class TSignalGuard {
 public:
  TSignalGuard() {
    std::lock_guard<std::mutex> lock(gGuardMutex);
    if (gGuardUsers++ > 0) return;
    ListSignals();
    for (size_t i = 0; i < gSignalCount; ++i) {
      gInstalled[i] = false;
      struct sigaction current {};
      if (::sigaction(gSignals[i], nullptr, &current) != 0) continue;
      // An ignored signal ends nothing, so there is nothing to clean up after it.
      if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) continue;
      struct sigaction ours {};
      ours.sa_handler = OnSignal;
      sigemptyset(&ours.sa_mask);
      AddSignals(ours.sa_mask);
      ours.sa_flags = SA_RESTART;
      gInstalled[i] = ::sigaction(gSignals[i], &ours, &gPrevious[i]) == 0;
    }
  }
  ~TSignalGuard() {
    std::lock_guard<std::mutex> lock(gGuardMutex);
    if (--gGuardUsers > 0) return;
    for (size_t i = 0; i < gSignalCount; ++i) {
      if (!gInstalled[i]) continue;
      gInstalled[i] = false;
      // The handler puts the old one back itself when it runs.
      struct sigaction current {};
      if (::sigaction(gSignals[i], nullptr, &current) == 0 && IsOurs(current))
        ::sigaction(gSignals[i], &gPrevious[i], nullptr);
    }
  }
  TSignalGuard(const TSignalGuard&) = delete;
  TSignalGuard& operator=(const TSignalGuard&) = delete;
};

// Holds the signals back from this thread for a few calls: a name made and its slot
// armed, or a rename and its slot disarmed, happen together.
class TBlockSignals {
 public:
  TBlockSignals() {
    sigset_t set;
    sigemptyset(&set);
    AddSignals(set);
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~TBlockSignals() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  TBlockSignals(const TBlockSignals&) = delete;
  TBlockSignals& operator=(const TBlockSignals&) = delete;

 private:
  sigset_t old_;
};

// Signals that come while the user's file is written over wait until End.
class TDeferSignals {
 public:
  TDeferSignals() { gDeferring.fetch_add(1); }
  ~TDeferSignals() { End(); }
  TDeferSignals(const TDeferSignals&) = delete;
  TDeferSignals& operator=(const TDeferSignals&) = delete;
  void End() {
    if (ended_) return;
    ended_ = true;
    if (gDeferring.fetch_sub(1) != 1) return;
    const uint64_t pending = gPending.exchange(0);
    for (size_t i = 0; i < gSignalCount; ++i)
      if ((pending & (uint64_t(1) << i)) != 0) ::raise(gSignals[i]);
  }

 private:
  bool ended_ = false;
};

TSlot* TakeSlot() {
  for (TSlot& slot : gSlots) {
    int expected = kSlotFree;
    if (slot.state.compare_exchange_strong(expected, kSlotTaken)) {
      slot.removed.store(0);
      return &slot;
    }
  }
  return nullptr;
}

bool ProcFdUsable() { return ::access("/proc/self/fd", X_OK) == 0; }

// ---- The temporary file ----------------------------------------------------------

// A new file in a folder, removed again unless Release is called: without a name until
// GiveName where the file system allows, else under a short name of its own that the
// signal handler removes.
class TTempFile {
 public:
  TTempFile() = default;
  ~TTempFile() { Discard(); }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;

  // 0, or the reason no file could be made. `folder` must outlive this object.
  int Create(int folder, const Bytes& folderPath, const Bytes& prefix, const Bytes& suffix, mode_t perms) {
    folder_ = folder;
    folderPath_ = folderPath;
    prefix_ = prefix;
    suffix_ = suffix;
    // A file without a name can be named later only through /proc (or with a capability).
    if (!SaveTestHooks().NamedTempFiles && ProcFdUsable()) {
      const int fd = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, perms);
      if (fd >= 0) {
        fd_ = fd;
        return 0;
      }
      // File systems without them say EOPNOTSUPP; kernels before them, EISDIR or EINVAL.
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    }
    for (int attempt = 0; attempt < kTempNameAttemptsMax; ++attempt) {
      Bytes name = prefix_ + RandomHex() + suffix_;
      TBlockSignals block;
      const int fd =
          ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, perms);
      if (fd >= 0) {
        fd_ = fd;
        name_ = std::move(name);
        Arm();
        return 0;
      }
      if (errno != EEXIST && errno != EINTR) return errno;
    }
    return EEXIST;
  }

  int Fd() const { return fd_; }
  int Folder() const { return folder_; }
  const Bytes& FolderPath() const { return folderPath_; }
  const Bytes& Name() const { return name_; }
  Bytes Path() const { return Join(folderPath_, name_); }
  bool RemovedBySignal() const { return slot_ != nullptr && slot_->removed.load() != 0; }

  // Links a file without a name into its folder; 0, or the reason it could not be.
  int GiveName() {
    if (!name_.empty()) return 0;
    const Bytes proc = "/proc/self/fd/" + IntToText(fd_);
    for (int attempt = 0; attempt < kTempNameAttemptsMax; ++attempt) {
      Bytes name = prefix_ + RandomHex() + suffix_;
      TBlockSignals block;
      int result = ::linkat(AT_FDCWD, proc.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW);
      const int first = result == 0 ? 0 : errno;
      if (result != 0 && first != EEXIST) result = ::linkat(fd_, "", folder_, name.c_str(), AT_EMPTY_PATH);
      if (result == 0) {
        name_ = std::move(name);
        Arm();
        return 0;
      }
      if (errno != EEXIST) return first != 0 ? first : errno;
    }
    return EEXIST;
  }

  // Names the file (or renames it) by `prefix`, a random part and `suffix`: the name of a
  // copy that may be kept for the user. 0, or the reason it could not be named.
  int NameForKeeping(const Bytes& prefix, const Bytes& suffix) {
    prefix_ = prefix;
    suffix_ = suffix;
    if (name_.empty()) return GiveName();
    for (int attempt = 0; attempt < kTempNameAttemptsMax; ++attempt) {
      Bytes name = prefix_ + RandomHex() + suffix_;
      TBlockSignals block;
      const bool armed = slot_ != nullptr && Disarm();
      if (::renameat2(folder_, name_.c_str(), folder_, name.c_str(), RENAME_NOREPLACE) == 0) {
        name_ = std::move(name);
        if (armed) Arm();
        return 0;
      }
      const int err = errno;
      if (armed) Arm();
      // A file system that cannot refuse to replace: the name it has is kept.
      if (err == EINVAL || err == ENOSYS) return 0;
      if (err != EEXIST) return err;
    }
    return EEXIST;
  }

  // The name is no longer this object's to remove (it replaced the target, or is kept).
  void Release() {
    if (slot_ != nullptr) Disarm();
    name_.clear();
  }

  void Discard() {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
    if (!name_.empty()) {
      // Unless the signal handler has removed it already.
      if (slot_ == nullptr || Disarm()) ::unlinkat(folder_, name_.c_str(), 0);
      name_.clear();
    }
    if (slot_ != nullptr) {
      slot_->state.store(kSlotFree);
      slot_ = nullptr;
    }
  }

 private:
  void Arm() {
    if (slot_ == nullptr) slot_ = TakeSlot();
    if (slot_ == nullptr || name_.size() >= kSlotNameMax) return;
    std::memcpy(slot_->name, name_.c_str(), name_.size() + 1);
    slot_->folder = folder_;
    slot_->removed.store(0);
    slot_->state.store(kSlotArmed);
  }
  // True when the slot was armed, i.e. the handler has not removed the file.
  bool Disarm() {
    int armed = kSlotArmed;
    return slot_->state.compare_exchange_strong(armed, kSlotTaken);
  }

  int folder_ = -1;
  Bytes folderPath_, prefix_, suffix_, name_;
  int fd_ = -1;
  TSlot* slot_ = nullptr;
};

// ---- The target -------------------------------------------------------------------

struct TTarget {
  Bytes folder;  // absolute, without links; "/" for the root
  Bytes name;    // the file's name in it
};

// The path without its last part; "" for the root.
Bytes ParentOf(const Bytes& path) {
  const size_t slash = path.rfind('/');
  return slash == Bytes::npos ? Bytes() : path.substr(0, slash);
}

bool IsShared(const struct stat& folder) {
  return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
}

// The kernel's rules for protected links and files, whatever the system's settings: in a
// sticky folder anyone may write to, only what belongs to us or to the folder's owner
// is followed or written into. Another user could have put it there to have a save
// write (or be read) where they choose.
bool Trusted(const struct stat& folder, const struct stat& entry) {
  return !IsShared(folder) || entry.st_uid == ::geteuid() || entry.st_uid == folder.st_uid;
}

Bytes ReadLink(const Bytes& path, int& err) {
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
  if (n < 0) {
    err = errno;
    return {};
  }
  if (size_t(n) >= buffer.size()) {
    err = ENAMETOOLONG;
    return {};
  }
  err = 0;
  return Bytes(buffer.data(), size_t(n));
}

void PushParts(const Bytes& path, std::vector<Bytes>& pending) {
  size_t end = path.size();
  while (end > 0) {
    const size_t slash = path.rfind('/', end - 1);
    const size_t start = slash == Bytes::npos ? 0 : slash + 1;
    if (end > start) pending.push_back(path.substr(start, end - start));
    if (slash == Bytes::npos) break;
    end = slash;
  }
}

bool OnlyDots(const std::vector<Bytes>& pending) {
  return std::all_of(pending.begin(), pending.end(), [](const Bytes& p) { return p.empty() || p == "."; });
}

// Follows the links of `given` part by part as the kernel would, applying the rule for
// links in shared folders to each, to the folder and name of the file to save.
bool ResolveTarget(const Bytes& given, TTarget& target, Bytes& error) {
  const Bytes shown = Quoted(given);
  if (given.back() == '/') {
    error = shown + " names a folder, not a file";
    return false;
  }
  Bytes path = given;
  if (path[0] != '/') {
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr) {
      error = shown + " cannot be found: the current folder cannot be read (" + OsReason(errno) + ")";
      return false;
    }
    path = Bytes(cwd) + "/" + path;
    std::free(cwd);
  }
  std::vector<Bytes> pending;  // the parts still to walk, the next one last
  PushParts(path, pending);
  Bytes done;  // walked so far, without links; "" is the root
  int links = 0;
  while (!pending.empty()) {
    const Bytes part = std::move(pending.back());
    pending.pop_back();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      done = ParentOf(done);
      continue;
    }
    const Bytes here = done + "/" + part;
    struct stat st {};
    if (::lstat(here.c_str(), &st) != 0) {
      const int err = errno;
      if (err == ENOENT && OnlyDots(pending)) {
        target.folder = done.empty() ? Bytes("/") : done;
        target.name = part;
        return true;
      }
      error = err == ENOENT ? shown + " cannot be made: there is no folder " + Quoted(here) + " (" + OsReason(err) + ")"
                            : shown + " cannot be reached: " + Quoted(here) + " (" + OsReason(err) + ")";
      return false;
    }
    if (S_ISLNK(st.st_mode)) {
      if (++links > kLinksMax) {
        error = shown + " cannot be reached (" + OsReason(ELOOP) + ")";
        return false;
      }
      const Bytes folderPath = done.empty() ? Bytes("/") : done;
      struct stat folder {};
      if (::lstat(folderPath.c_str(), &folder) != 0 || !Trusted(folder, st)) {
        error = Quoted(here) + " is a symbolic link that another user owns in the shared folder " +
                Quoted(folderPath) +
                " (anyone may write there); it is not followed, as its owner could point it at any file. Save to "
                "the file it names instead";
        return false;
      }
      int err = 0;
      const Bytes to = ReadLink(here, err);
      if (err != 0 || to.empty()) {
        error = shown + " cannot be reached: the link " + Quoted(here) + " cannot be read (" +
                OsReason(err != 0 ? err : ENOENT) + ")";
        return false;
      }
      if (to[0] == '/') done.clear();
      PushParts(to, pending);
      continue;
    }
    if (!S_ISDIR(st.st_mode) && !OnlyDots(pending)) {
      error = shown + " cannot be reached: " + Quoted(here) + " is not a folder";
      return false;
    }
    done = here;
  }
  if (done.empty()) {
    error = shown + " names a folder, not a file";
    return false;
  }
  target.folder = ParentOf(done);
  if (target.folder.empty()) target.folder = "/";
  target.name = done.substr(done.rfind('/') + 1);
  return true;
}

// ---- What the file system keeps about a file ----------------------------------------

// The names of the extended attributes of the file at `path`; false when they cannot
// be listed (none is listed where the file system has none).
bool ListAttributes(const Bytes& path, std::vector<Bytes>& names) {
  names.clear();
  Bytes list;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
    if (size < 0) return errno == EOPNOTSUPP;
    list.resize(size_t(size));
    const ssize_t n = ::llistxattr(path.c_str(), list.data(), list.size());
    if (n < 0 && errno == ERANGE) continue;  // grew in between
    if (n < 0) return false;
    list.resize(size_t(n));
    for (size_t at = 0; at < list.size();) {
      const size_t end = list.find('\0', at);
      const size_t stop = end == Bytes::npos ? list.size() : end;
      if (stop > at) names.push_back(list.substr(at, stop - at));
      at = stop + 1;
    }
    return true;
  }
  return false;
}

// 0, ENODATA when the attribute went away, or the reason it cannot be read.
int ReadAttribute(const Bytes& path, const Bytes& name, Bytes& value) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
    if (size < 0) return errno;
    value.resize(size_t(size));
    const ssize_t n = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
    if (n < 0 && errno == ERANGE) continue;
    if (n < 0) return errno;
    value.resize(size_t(n));
    return 0;
  }
  return ERANGE;
}

// Gives the new file `fd` the owner, group, extended attributes, mode and ACL of the
// file at `path` (`st`); false where any of it cannot be had: an owner that is not ours
// to give, attributes we may not read or set.
bool KeepMetadata(const Bytes& path, const struct stat& st, int fd) {
  struct stat mine {};
  if (::fstat(fd, &mine) != 0) return false;
  // First: a change of owner clears the set-id bits and file capabilities.
  if ((mine.st_uid != st.st_uid || mine.st_gid != st.st_gid) && ::fchown(fd, st.st_uid, st.st_gid) != 0)
    return false;
  std::vector<Bytes> names;
  if (!ListAttributes(path, names)) return false;
  Bytes acl;
  bool hasAcl = false;
  for (const Bytes& name : names) {
    Bytes value;
    const int err = ReadAttribute(path, name, value);
    if (err == ENODATA) continue;
    if (err != 0) return false;
    if (name == kAclName) {
      acl = std::move(value);
      hasAcl = true;
      continue;
    }
    if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) return false;
  }
  // An ACL the folder gives new files by default is not the file's.
  if (!hasAcl && ::fremovexattr(fd, kAclName) != 0 && errno != ENODATA && errno != EOPNOTSUPP) return false;
  // The mode before the ACL: the ACL sets the group bits to its mask, while a mode set
  // after it would set the mask to the group bits (and give the group what the mask allows).
  if (::fchmod(fd, st.st_mode & 07777) != 0) return false;
  if (hasAcl && ::fsetxattr(fd, kAclName, acl.data(), acl.size(), 0) != 0) return false;
  return true;
}

void SyncFolder(int folder) {
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Where the new document waits when the target's folder takes no new file: the user's
// temporary folder ($TMPDIR, else /tmp), which anyone may write, is meant for such files
// and is where a copy kept after a failure is looked for.
Bytes StagingFolder() {
  const char* dir = ::secure_getenv("TMPDIR");
  Bytes path = dir != nullptr && dir[0] == '/' ? Bytes(dir) : Bytes("/tmp");
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Copies the `size` bytes of `from` over `to` from its start and cuts it there, each
// step on disk before the next; 0, or the reason it stopped.
int CopyOver(int from, int to, int64_t size) {
  int written = 0;
  const int read = ReadFilePieces(from, 0, size, [&](int64_t at, ByteView piece) {
    size_t put = 0;
    while (put < piece.size()) {
      const ssize_t w = ::pwrite(to, piece.data() + put, piece.size() - put, at + int64_t(put));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        written = w < 0 ? errno : EIO;
        return false;
      }
      put += size_t(w);
    }
    if (SaveTestHooks().AfterCopy) SaveTestHooks().AfterCopy();
    return true;
  });
  if (written != 0) return written;
  if (read != 0) return read;
  // The new bytes reach the disk before the old tail goes.
  if (::fsync(to) != 0) return errno;
  if (::ftruncate(to, size) != 0) return errno;
  if (::fsync(to) != 0) return errno;
  return 0;
}

// Written over in place: the same file, so that every name it has and everything the
// file system keeps about it stay. Everything that can fail without touching the file is
// done first; then the complete copy, named and on disk, is kept until the file holds it.
// False with the reason in `why`.
bool WriteOver(int folder, const char* name, const struct stat& st, TTempFile& temp, int64_t savedSize,
               const Bytes& shown, const Bytes& unchanged, const Bytes& interrupted, Bytes& why) {
  auto fail = [&](Bytes reason) {
    why = std::move(reason);
    return false;
  };
  TFd out(::openat(folder, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (out.Get() < 0) return fail(shown + " cannot be opened for writing (" + OsReason(errno) + ")" + unchanged);
  struct stat now {};
  if (::fstat(out.Get(), &now) != 0 || !S_ISREG(now.st_mode) || now.st_dev != st.st_dev || now.st_ino != st.st_ino)
    return fail(shown + " was replaced by another file during the save; that file is left as it is");
  // A write beyond the largest file this program may make would end it part way.
  struct rlimit fileLimit {};
  if (::getrlimit(RLIMIT_FSIZE, &fileLimit) == 0 && fileLimit.rlim_cur != RLIM_INFINITY &&
      uint64_t(savedSize) > uint64_t(fileLimit.rlim_cur))
    return fail(shown + " cannot be saved: the new document has " + IntToText(savedSize) +
                " bytes, more than this program may write to a file (" + IntToText(int64_t(fileLimit.rlim_cur)) +
                ", ulimit -f)" + unchanged);
  // The room the new document needs, taken before the first byte is written: a full
  // disk stops the save here, with the file whole. Beyond its end, so that its size and
  // bytes stay as they are until the copy. A file system that cannot reserve (or that
  // writes every change to new blocks) is written over all the same.
  if (::fallocate(out.Get(), FALLOC_FL_KEEP_SIZE, 0, savedSize) != 0 && errno != EOPNOTSUPP && errno != ENOSYS &&
      errno != EINTR) {
    const int err = errno;
    return fail(shown + " cannot be saved: " +
                (err == ENOSPC || err == EDQUOT ? "there is no room on its disk for the new document (" +
                                                      IntToText(savedSize) + " bytes)"
                                                : "room for the new document cannot be reserved (" + OsReason(err) + ")") +
                unchanged);
  }
  // The complete copy is named, and the name on disk, before the file is touched, so
  // that it can be found if writing over the file fails or is cut short.
  int err = temp.NameForKeeping(kKeptPrefix, KeptSuffix(name));
  if (err == 0) SyncFolder(temp.Folder());
  if (err != 0)
    return fail(shown + " cannot be saved: the new document cannot be kept in " + Quoted(temp.FolderPath()) +
                " while the file is written over (" + OsReason(err) + ")" + unchanged);
  // From here a signal waits for the end: stopped part way, the file would be half written.
  TDeferSignals defer;
  if (temp.RemovedBySignal()) return fail(interrupted);
  err = CopyOver(temp.Fd(), out.Get(), savedSize);
  if (err == 0) err = out.Close();
  if (err != 0) {
    const Bytes kept = temp.Path();
    temp.Release();
    return fail(shown + " could not be written over completely (" + OsReason(err) +
                ") and may be damaged; the complete new document is kept in " + Quoted(kept) +
                ": copy it over the file once the cause is fixed");
  }
  temp.Discard();
  defer.End();
  return true;
}

}  // namespace

Bytes TPDFDocument::ChangedMeanwhile() const {
  return (FileName.empty() ? Bytes("the file") : Quoted(TextToUtf8(FileName))) +
         " was changed by another program after it was opened, so the document read from it is no longer whole. "
         "Load it again and repeat the edits";
}

TSourceState TPDFDocument::SourceState() {
  // A mapped file changed under the document is changed whatever its name says.
  if (!File.Unchanged()) return TSourceState::Changed;
  return SourceStateOf(Source, FileBytes());
}

bool TPDFDocument::CopyLoadedFileTo(TextView fileName) {
  // The loaded bytes go first (a clone shares their blocks); nothing follows them.
  return SaveThrough(fileName, [](const std::function<bool(ByteView)>&) { return true; }, &File);
}

bool TPDFDocument::SaveToFile(TextView fileName) {
  return SaveThrough(fileName, [this](const std::function<bool(ByteView)>& sink) { return WriteDocument(sink); });
}

bool TPDFDocument::SaveThrough(TextView fileName, const TFileWriter& write, const TFileImage* start) {
  const int64_t oldSize = FileSize;
  SaveError.clear();
  SaveRefusedChangedSource = false;
  SaveRefusedReadOnly = false;
  auto fail = [&](Bytes reason) {
    SaveError = std::move(reason);
    FileSize = oldSize;
    return false;
  };
  try {
    Bytes given;
    if (!NativePath(fileName, given)) return fail("the file name is not valid");
    TTarget target;
    Bytes why;
    // Saving to a symbolic link replaces the file it names, not the link.
    if (!ResolveTarget(given, target, why)) return fail(why);
    const Bytes shown = Quoted(given);
    const Bytes folderShown = Quoted(target.folder);
    const char* name = target.name.c_str();

    TFd folder(::open(target.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0)
      return fail(shown + " cannot be saved: its folder " + folderShown + " cannot be opened (" + OsReason(errno) +
                  ")");
    struct stat st {};
    const bool exists = ::fstatat(folder.Get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) return fail(shown + " cannot be reached (" + OsReason(errno) + ")");
    if (exists) {
      if (S_ISDIR(st.st_mode)) return fail(shown + " is a folder, not a file");
      if (!S_ISREG(st.st_mode)) return fail(shown + " is not a regular file");
      struct stat dir {};
      if (::fstat(folder.Get(), &dir) == 0 && !Trusted(dir, st))
        return fail(shown + " belongs to another user in the shared folder " + folderShown +
                    " (anyone may write there); it is not saved over, as its owner could read what is saved. "
                    "Save under another name");
      if (::faccessat(folder.Get(), name, W_OK, AT_EACCESS) != 0)
        return fail(shown + " cannot be written (" + OsReason(errno) + "); it is unchanged");
      // No one may write it by its mode: only a user the mode does not bind (root) gets
      // here, and is told rather than let through.
      if ((st.st_mode & 0222) == 0 && !OverwriteReadOnly) {
        SaveRefusedReadOnly = true;
        return fail(shown + " is read-only (mode " + OctalMode(st.st_mode) + "); it is unchanged");
      }
    }
    // Saving over the file the document came from: if another program changed it since,
    // the save would undo those changes without anyone knowing.
    const bool overSource = Source.Known && ((exists && uint64_t(st.st_dev) == Source.Identity.device &&
                                              uint64_t(st.st_ino) == Source.Identity.inode) ||
                                             Join(target.folder, target.name) == Source.Path);
    if (overSource && !OverwriteChangedSource && SourceState() == TSourceState::Changed) {
      SaveRefusedChangedSource = true;
      // Another file put in its place (as editors save) is told apart from a change in place.
      const bool replaced = exists && (uint64_t(st.st_dev) != Source.Identity.device ||
                                       uint64_t(st.st_ino) != Source.Identity.inode);
      return fail(shown + (replaced ? " was replaced by another file" : " was changed by another program") +
                  " after it was opened; saving now would undo those changes, so nothing was written. Open it "
                  "again and repeat the edits");
    }
    const Bytes unchanged = exists ? "; " + shown + " is unchanged" : Bytes();
    const Bytes interrupted = "the save to " + shown + " was interrupted by a signal" + unchanged;

    TSignalGuard guard;
    TFd staging;
    TTempFile temp;
    // An existing target's permissions are given once the file is complete. A new file
    // gets those of the file the document came from (a copy shown to nobody the source
    // is not shown to), else the usual 0666; less the umask, or the folder's default ACL.
    const mode_t newMode = Source.Known ? mode_t(Source.Identity.mode & 0777) : 0666;
    int err = temp.Create(folder.Get(), target.folder, kLocalPrefix, kLocalSuffix, exists ? 0600 : newMode);
    const bool local = err == 0;
    if (!local) {
      const Bytes folderWhy = OsReason(err);
      if (!exists)
        return fail(shown + " cannot be made: no new file can be made in its folder " + folderShown + " (" +
                    folderWhy + ")");
      if (err != EACCES && err != EPERM)
        return fail(shown + " cannot be saved: no new file can be made in its folder " + folderShown + " (" +
                    folderWhy + ")" + unchanged);
      // Only the file may be written: the new document waits in the temporary folder and
      // is then copied over it.
      const Bytes stagingPath = StagingFolder();
      staging.Reset(::open(stagingPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      err = staging.Get() < 0 ? errno
                              : temp.Create(staging.Get(), stagingPath, kKeptPrefix, KeptSuffix(target.name), 0600);
      if (err != 0)
        return fail(shown + " cannot be saved: neither its folder " + folderShown + " (" + folderWhy +
                    ") nor the temporary folder " + Quoted(stagingPath) + " (" + OsReason(err) +
                    ") takes a new file" + unchanged);
    }

    const int fd = temp.Fd();
    int64_t written = 0, flushed = 0;
    Bytes writeError;
    const std::function<bool(ByteView)> sink = [&](ByteView bytes) {
      if (temp.RemovedBySignal()) {
        writeError = interrupted;
        return false;
      }
      if (const int e = WriteAll(fd, bytes); e != 0) {
        writeError = "the new document cannot be written in " + Quoted(temp.FolderPath()) + " (" + OsReason(e) +
                     ")" + unchanged;
        return false;
      }
      written += int64_t(bytes.size());
      if (written - flushed >= kWritebackStep) {
        // Only a hint (the fsync below is what makes the file safe): failure is harmless.
        ::sync_file_range(fd, flushed, written - flushed, SYNC_FILE_RANGE_WRITE);
        flushed = written;
      }
      if (SaveTestHooks().AfterWrite) SaveTestHooks().AfterWrite();
      return true;
    };
    if (start != nullptr) {
      const ByteView bytes = start->View();
      const int64_t size = int64_t(bytes.size());
      if (start->HeldFd() >= 0 && CloneInto(start->HeldFd(), fd) == 0) {
        written = flushed = size;
      } else if (start->MappedFd() >= 0) {
        // Read from the file, not through the mapping, whose pages would count as this
        // program's memory; a change meanwhile is caught below.
        const int read = start->ReadPieces(0, size, [&](int64_t, ByteView piece) { return sink(piece); });
        if (read != 0 && !File.Unchanged()) return fail(shown + " cannot be saved: " + ChangedMeanwhile() + unchanged);
        if (read == ECANCELED) return fail(writeError);
        if (read != 0)
          return fail(shown + " cannot be saved: the opened file cannot be read again (" + OsReason(read) + ")" +
                      unchanged);
      } else {
        for (size_t at = 0; at < bytes.size(); at += kFileBytesPiece)
          if (!sink(bytes.substr(at, kFileBytesPiece))) return fail(writeError);
      }
    }
    const bool wrote = write(sink);
    // A mapped file changed under the document: what was written may mix old and new. (A
    // file cut short fails the write itself, with an error about the mapping's address:
    // the change is the cause to name.)
    if (!File.Unchanged()) return fail(shown + " cannot be saved: " + ChangedMeanwhile() + unchanged);
    if (!wrote) return fail(writeError.empty() ? SaveError : writeError);
    const int64_t savedSize = FileSize;
    FileSize = oldSize;
    if (temp.RemovedBySignal()) return fail(interrupted);

    // Written over in place where the file has other names (which would keep the old
    // content after a rename), or where a replacement could not have everything the file
    // has.
    bool inPlace = !local || (exists && st.st_nlink > 1);
    if (!inPlace && exists && !KeepMetadata(Join(target.folder, target.name), st, fd)) inPlace = true;
    if (::fsync(fd) != 0)
      return fail("the new document cannot be written in " + Quoted(temp.FolderPath()) + " (" + OsReason(errno) + ")" +
                  unchanged);

    if (!inPlace) {
      err = temp.GiveName();
      if (err != 0)
        return fail(shown + " cannot be saved: the new document cannot be given a name in " + folderShown + " (" +
                    OsReason(err) + ")" + unchanged);
      bool renamed = false;
      {
        TBlockSignals block;
        if (temp.RemovedBySignal()) return fail(interrupted);
        renamed = ::renameat(folder.Get(), temp.Name().c_str(), folder.Get(), name) == 0;
        err = renamed ? 0 : errno;
        if (renamed) temp.Release();
      }
      if (renamed) {
        // The rename itself reaches the disk with the folder.
        SyncFolder(folder.Get());
        FileSize = savedSize;
        if (overSource) NoteSourceRewritten(Source);
        return true;
      }
      // A sticky folder lets only a file's owner replace it; it can still be written over.
      if (!exists || (err != EPERM && err != EACCES))
        return fail(shown + " cannot be replaced by the new document (" + OsReason(err) + ")" + unchanged);
    }
    if (!WriteOver(folder.Get(), name, st, temp, savedSize, shown, unchanged, interrupted, why)) return fail(why);
    FileSize = savedSize;
    if (overSource) NoteSourceRewritten(Source);
    return true;
  } catch (const std::bad_alloc&) {
    return fail("there is not enough memory to write the document");
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace pagelume
