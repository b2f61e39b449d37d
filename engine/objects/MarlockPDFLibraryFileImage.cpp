#include "engine/objects/MarlockPDFLibraryFileImage.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <utility>

#include "engine/objects/MarlockPDFLibraryText.h"

namespace pagelume {

namespace {

// One copy_file_range call moves at most this much, as one write does.
constexpr size_t kKernelCopyChunk = size_t(1) << 30;

}  // namespace

TFileImage::~TFileImage() { Clear(); }

void TFileImage::Clear() {
  if (map_ != nullptr) ::munmap(map_, mapSize_);
  if (clone_ >= 0) ::close(clone_);
  map_ = nullptr;
  mapSize_ = 0;
  clone_ = -1;
  owned_.clear();
  owned_.shrink_to_fit();
  view_ = {};
}

void TFileImage::Adopt(Bytes bytes) {
  Clear();
  owned_ = std::move(bytes);
  view_ = owned_;
}

bool TFileImage::Clone(int fd, const Bytes& folder) {
  Clear();
  struct stat st {};
  if (folder.empty() || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < kFileCloneMin) return false;
  // Without a name: nobody else can open it, and it is gone with the last descriptor.
  const int clone = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (clone < 0) return false;
  struct stat cloned {};
  if (::ioctl(clone, FICLONE, fd) != 0 || ::fstat(clone, &cloned) != 0 || cloned.st_size <= 0 ||
      uint64_t(cloned.st_size) > SIZE_MAX) {
    ::close(clone);
    return false;
  }
  const size_t size = size_t(cloned.st_size);
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, clone, 0);
  if (map == MAP_FAILED) {
    ::close(clone);
    return false;
  }
  map_ = map;
  mapSize_ = size;
  clone_ = clone;
  view_ = ByteView(static_cast<const char*>(map), size);
  return true;
}

Bytes CloneFolderOf(TextView name) {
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

int CopyFileStart(int from, int to, int64_t size) {
  struct stat st {};
  if (::fstat(from, &st) != 0) return errno;
  if (st.st_size == size && ::ioctl(to, FICLONE, from) == 0) {
    if (::lseek(to, size, SEEK_SET) != size) return errno;
    return 0;
  }
  loff_t in = 0;
  while (in < size) {
    const size_t want = size_t(std::min<int64_t>(size - in, int64_t(kKernelCopyChunk)));
    const ssize_t n = ::copy_file_range(from, &in, to, nullptr, want, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Not possible between these files (another file system, an old kernel), or the
      // copy failed part way: the caller writes the bytes itself.
      const int err = n < 0 ? errno : EIO;
      if (::ftruncate(to, 0) != 0 || ::lseek(to, 0, SEEK_SET) != 0) return errno;
      return err;
    }
  }
  return 0;
}

}  // namespace pagelume
