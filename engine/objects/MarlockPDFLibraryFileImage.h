// The bytes of a loaded file, held for as long as a document borrows from them.
//
// A large file on a file system that can share blocks between files (btrfs, XFS, NFS
// 4.2, ...) is held as a clone: a second file without a name beside it, sharing the
// original's blocks, and mapped read-only. It costs neither memory nor disk space, and no
// other program can change or cut it while it is mapped, as it could the original (a
// file rewritten by the program that made it while it is open here would otherwise end
// this program on the next read of a vanished page). Saving by appending copies the
// clone into the new file the same way, so that such a save writes only the update,
// whatever the size of the file.
//
// Elsewhere, and for small files, the bytes are read into memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/objects/MarlockPDFLibraryTypes.h"

namespace pagelume {

// Below this size a read costs less than making and mapping a clone.
inline constexpr int64_t kFileCloneMin = int64_t(1) << 20;

class TFileImage {
 public:
  TFileImage() = default;
  ~TFileImage();
  TFileImage(const TFileImage&) = delete;
  TFileImage& operator=(const TFileImage&) = delete;

  // Holds the regular file open as `fd` by a clone made in `folder` (which must be on
  // the file's file system) and mapped; false, with nothing held, when the file is
  // smaller than kFileCloneMin or cannot be cloned or mapped there.
  bool Clone(int fd, const Bytes& folder);
  // Holds bytes read into memory.
  void Adopt(Bytes bytes);
  void Clear();

  ByteView View() const { return view_; }
  // The clone holding View(), or -1 when the bytes are in memory.
  int CloneFd() const { return clone_; }

 private:
  Bytes owned_;
  void* map_ = nullptr;
  size_t mapSize_ = 0;
  int clone_ = -1;
  ByteView view_;
};

// The folder of the file `name` names after every link is followed, where a clone of it
// can be made; empty when it cannot be found.
Bytes CloneFolderOf(TextView name);

// Puts the first `size` bytes of the file `from` at the start of the empty file `to`,
// sharing blocks where the file system can and copying inside the kernel where it
// cannot; leaves `to`'s offset at `size`. 0, or the reason neither could be done
// (the bytes must then be written in another way; `to` is left empty).
int CopyFileStart(int from, int to, int64_t size);

}  // namespace pagelume
