#include "engine/objects/MarlockPDFLibraryFileImage.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <utility>

#include "engine/objects/MarlockPDFLibraryText.h"

namespace pagelume {

TFileImage::~TFileImage() { Clear(); }

void TFileImage::Clear() {
  if (map_ != nullptr) ::munmap(map_, mapSize_);
  if (held_ >= 0) ::close(held_);
  map_ = nullptr;
  mapSize_ = 0;
  held_ = -1;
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
  struct stat st {};
  if (folder.empty() || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < kFileHoldMin ||
      uint64_t(st.st_size) > SIZE_MAX)
    return false;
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
