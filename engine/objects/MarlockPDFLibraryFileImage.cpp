#include "engine/objects/MarlockPDFLibraryFileImage.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/objects/MarlockPDFLibraryText.h"

namespace pagelume {

namespace {

// ---- The guard of mapped files ------------------------------------------------------
// A mapped file that another program cuts short raises SIGBUS on the next read of a page
// past its new end. The handler puts zero pages over the whole mapping, notes that the
// file was cut, and lets the read go on: the document reads garbage, which it survives,
// and the save refuses to write it (Unchanged).

constexpr int kGuardSlots = 256;

struct TGuardSlot {
  std::atomic<uintptr_t> start{0};
  std::atomic<size_t> length{0};
  std::atomic<bool> cut{false};
};
static_assert(std::atomic<uintptr_t>::is_always_lock_free && std::atomic<size_t>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "the signal handler reads the slots");

TGuardSlot gSlots[kGuardSlots];
std::mutex gGuardLock;
struct sigaction gPreviousBus {};
bool gGuardInstalled = false;

// Only async-signal-safe calls in here.
void OnBus(int signal, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (TGuardSlot& slot : gSlots) {
    const uintptr_t start = slot.start.load(std::memory_order_acquire);
    const size_t length = slot.length.load(std::memory_order_acquire);
    if (start == 0 || at < start || at - start >= length) continue;
    void* zeros = ::mmap(reinterpret_cast<void*>(start), length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
                         -1, 0);
    if (zeros == MAP_FAILED) break;
    slot.cut.store(true, std::memory_order_release);
    return;
  }
  // Not a mapped file of ours: what would have happened without this handler.
  if ((gPreviousBus.sa_flags & SA_SIGINFO) != 0 && gPreviousBus.sa_sigaction != nullptr) {
    gPreviousBus.sa_sigaction(signal, info, context);
  } else if (gPreviousBus.sa_handler != SIG_DFL && gPreviousBus.sa_handler != SIG_IGN) {
    gPreviousBus.sa_handler(signal);
  } else {
    // The faulting read runs again and ends the program as it would have.
    ::signal(SIGBUS, SIG_DFL);
  }
}

// A free slot for the mapping, the handler installed; -1 when all are taken.
int TakeSlot(void* start, size_t length) {
  std::lock_guard<std::mutex> lock(gGuardLock);
  if (!gGuardInstalled) {
    struct sigaction action {};
    action.sa_sigaction = OnBus;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGBUS, &action, &gPreviousBus) != 0) return -1;
    gGuardInstalled = true;
  }
  for (int i = 0; i < kGuardSlots; ++i) {
    if (gSlots[i].start.load(std::memory_order_relaxed) != 0) continue;
    gSlots[i].cut.store(false, std::memory_order_relaxed);
    gSlots[i].length.store(length, std::memory_order_release);
    gSlots[i].start.store(reinterpret_cast<uintptr_t>(start), std::memory_order_release);
    return i;
  }
  return -1;
}

void FreeSlot(int i) {
  std::lock_guard<std::mutex> lock(gGuardLock);
  gSlots[i].start.store(0, std::memory_order_release);
  gSlots[i].length.store(0, std::memory_order_release);
}

// The size of the regular file open as `fd` when it is large enough to be held other
// than in memory; -1 otherwise.
int64_t LargeFileSize(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < kFileHoldMin || uint64_t(st.st_size) > SIZE_MAX)
    return -1;
  return int64_t(st.st_size);
}

}  // namespace

TFileImage::~TFileImage() { Clear(); }

void TFileImage::Clear() {
  // Out of the guard before the pages go: another mapping may take the addresses.
  if (slot_ >= 0) FreeSlot(slot_);
  if (map_ != nullptr) ::munmap(map_, mapSize_);
  if (held_ >= 0) ::close(held_);
  if (mapped_ >= 0) ::close(mapped_);
  map_ = nullptr;
  mapSize_ = 0;
  held_ = -1;
  mapped_ = -1;
  slot_ = -1;
  identity_ = {};
  owned_.clear();
  owned_.shrink_to_fit();
  view_ = {};
}

void TFileImage::Adopt(Bytes bytes) {
  Clear();
  owned_ = std::move(bytes);
  view_ = owned_;
}

bool TFileImage::Hold(int fd, const Bytes& folder) {
  Clear();
  if (folder.empty() || LargeFileSize(fd) < 0) return false;
  // Without a name: nobody else can open it, and it is gone with the last descriptor.
  const int held = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (held < 0) return false;
  struct stat cloned {};
  // The clone is the file as it is at this moment, whatever its size was before.
  if (CloneInto(fd, held) != 0 || ::fstat(held, &cloned) != 0 || cloned.st_size <= 0 ||
      uint64_t(cloned.st_size) > SIZE_MAX) {
    ::close(held);
    return false;
  }
  const size_t size = size_t(cloned.st_size);
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, held, 0);
  if (map == MAP_FAILED) {
    ::close(held);
    return false;
  }
  map_ = map;
  mapSize_ = size;
  held_ = held;
  view_ = ByteView(static_cast<const char*>(map), size);
  return true;
}

namespace {

void IdentityFromStat(const struct stat& st, TFileIdentity& identity) {
  identity.device = uint64_t(st.st_dev);
  identity.inode = uint64_t(st.st_ino);
  identity.size = int64_t(st.st_size);
  identity.modifiedSec = int64_t(st.st_mtim.tv_sec);
  identity.modifiedNsec = int64_t(st.st_mtim.tv_nsec);
  identity.changedSec = int64_t(st.st_ctim.tv_sec);
  identity.changedNsec = int64_t(st.st_ctim.tv_nsec);
  identity.mode = uint32_t(st.st_mode & 07777);
}

// Pieces read at once: few enough calls, little enough memory.
constexpr int64_t kReadPieceMax = int64_t(1) << 20;

// Some file systems keep time in whole seconds or coarser (FAT: two), so a change this
// close to the read may leave the times as they were.
constexpr int64_t kClockSlackSec = 3;

}  // namespace

bool TFileIdentity::Of(int fd, TFileIdentity& identity) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  IdentityFromStat(st, identity);
  return true;
}

bool TFileIdentity::OfName(const Bytes& path, TFileIdentity& identity) {
  struct stat st {};
  if (path.find('\0') != Bytes::npos || ::stat(path.c_str(), &st) != 0) return false;
  IdentityFromStat(st, identity);
  return true;
}

TFileSource NoteSource(int fd, TextView name) {
  TFileSource source;
  const Bytes path = TextToUtf8(name);
  if (path.empty() || path.find('\0') != Bytes::npos || !TFileIdentity::Of(fd, source.Identity)) return source;
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return source;
  source.Path = real.get();
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  source.ReadAtSec = int64_t(now.tv_sec);
  source.Known = true;
  return source;
}

void NoteSourceRewritten(TFileSource& source) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  source.ReadAtSec = int64_t(now.tv_sec);
  source.Rewritten = true;
  source.Known = TFileIdentity::OfName(source.Path, source.Identity);
}

TSourceState SourceStateOf(TFileSource& source, ByteView bytes) {
  if (!source.Known) return TSourceState::NotFromFile;
  TFileIdentity now;
  if (!TFileIdentity::OfName(source.Path, now)) return TSourceState::Missing;
  const bool same = now == source.Identity;
  if (same && (source.Rewritten || now.changedSec + kClockSlackSec < source.ReadAtSec)) return TSourceState::Unchanged;
  // Saved over since: the bytes held are not the file's, so only the times can tell.
  if (source.Rewritten || now.size != int64_t(bytes.size())) return TSourceState::Changed;
  // The times cannot vouch for the bytes (too close to the read for the file system's
  // clock), or changed without a change of the bytes (touched, its mode changed, copied
  // over with the same content): what is on disk decides.
  const int fd = ::open(source.Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return TSourceState::Missing;
  const int read = ReadFilePieces(fd, 0, int64_t(bytes.size()), [&](int64_t at, ByteView piece) {
    return bytes.compare(size_t(at), piece.size(), piece) == 0;
  });
  ::close(fd);
  const bool equal = read == 0;
  if (!equal) return TSourceState::Changed;
  // The file as it is now is what was read: any later write shows in its times.
  source.Identity = now;
  struct timespec clock {};
  ::clock_gettime(CLOCK_REALTIME, &clock);
  source.ReadAtSec = int64_t(clock.tv_sec);
  return TSourceState::Unchanged;
}

int ReadFilePieces(int fd, int64_t from, int64_t size, const std::function<bool(int64_t, ByteView)>& take) {
  std::vector<char> buffer(size_t(std::min<int64_t>(std::max<int64_t>(size, 1), kReadPieceMax)));
  int64_t done = 0;
  while (done < size) {
    const size_t want = size_t(std::min<int64_t>(size - done, int64_t(buffer.size())));
    const ssize_t n = ::pread(fd, buffer.data(), want, off_t(from + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    if (!take(from + done, ByteView(buffer.data(), size_t(n)))) return ECANCELED;
    done += n;
  }
  return 0;
}

int TFileImage::ReadPieces(int64_t from, int64_t size, const std::function<bool(int64_t, ByteView)>& take) const {
  const int fd = held_ >= 0 ? held_ : mapped_;
  if (fd >= 0) return ReadFilePieces(fd, from, size, take);
  for (int64_t done = 0; done < size; done += kReadPieceMax) {
    const int64_t n = std::min(size - done, kReadPieceMax);
    if (!take(from + done, view_.substr(size_t(from + done), size_t(n)))) return ECANCELED;
  }
  return 0;
}

bool TFileImage::Map(int fd) {
  Clear();
  const int64_t large = LargeFileSize(fd);
  if (large < 0) return false;
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return false;
  TFileIdentity identity;
  const size_t size = size_t(large);
  void* map = TFileIdentity::Of(own, identity) && identity.size == int64_t(size)
                  ? ::mmap(nullptr, size, PROT_READ, MAP_SHARED, own, 0)
                  : MAP_FAILED;
  const int slot = map != MAP_FAILED ? TakeSlot(map, size) : -1;
  if (slot < 0) {
    if (map != MAP_FAILED) ::munmap(map, size);
    ::close(own);
    return false;
  }
  map_ = map;
  mapSize_ = size;
  mapped_ = own;
  identity_ = identity;
  slot_ = slot;
  view_ = ByteView(static_cast<const char*>(map), size);
  return true;
}

bool TFileImage::Unchanged() const {
  if (mapped_ < 0) return true;
  TFileIdentity now;
  return !gSlots[slot_].cut.load(std::memory_order_acquire) && TFileIdentity::Of(mapped_, now) && now == identity_;
}

Bytes HoldingFolderOf(TextView name) {
  const Bytes path = TextToUtf8(name);
  if (path.empty() || path.find('\0') != Bytes::npos) return {};
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return {};
  Bytes folder(real.get());
  const size_t slash = folder.rfind('/');
  if (slash == Bytes::npos) return {};
  folder.resize(slash == 0 ? 1 : slash);
  return folder;
}

int CloneInto(int from, int to) {
  if (::ioctl(to, FICLONE, from) != 0) return errno;
  const off_t end = ::lseek(to, 0, SEEK_END);
  return end < 0 ? errno : 0;
}

}  // namespace pagelume
