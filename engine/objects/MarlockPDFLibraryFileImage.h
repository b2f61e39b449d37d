// The bytes of a loaded file, held for as long as a document borrows from them.
//
// A large file on a file system that can share blocks between files (btrfs, XFS, ...) is
// held as a clone: a second file without a name beside it, sharing the original's blocks,
// and mapped read-only. It costs neither memory nor disk space, and no other program can
// change or cut it while it is mapped, as it could the original (a file rewritten in
// place by the program that made it, as TeX does, would otherwise end this program on the
// next read of a vanished page, or mix old bytes and new). Saving by appending starts the
// new file from the clone the same way, so that such a save writes only the update,
// whatever the size of the file.
//
// Elsewhere the bytes are read into memory: a copy made by the kernel instead would spare
// the memory but cost several times the time of a read (measured on ext4), and would
// reach the disk when held for long. A caller that holds the file only briefly (the
// command-line tool) may map the file itself instead (Map): another program can then cut
// it short or change it meanwhile, which Unchanged tells before anything is saved; the
// pages of a file cut short read as zeros instead of ending the program.
//
// Small files are always read into memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/objects/MarlockPDFLibraryTypes.h"

namespace pagelume {

// Below this size a read costs less than making and mapping a clone.
inline constexpr int64_t kFileHoldMin = int64_t(1) << 20;

// What the file system says of a file: which file it is and when it last changed. Any
// write changes the change time, which no program can set back.
struct TFileIdentity {
  uint64_t device = 0, inode = 0;
  int64_t size = 0, modifiedSec = 0, modifiedNsec = 0, changedSec = 0, changedNsec = 0;
  uint32_t mode = 0;  // the permission bits
  bool operator==(const TFileIdentity&) const = default;
  // False when the descriptor or name cannot be asked (errno says why).
  static bool Of(int fd, TFileIdentity& identity);
  static bool OfName(const Bytes& path, TFileIdentity& identity);
};

// The file a document was loaded from, as it was when reading started.
struct TFileSource {
  bool Known = false;
  Bytes Path;  // absolute, links followed
  TFileIdentity Identity;
  int64_t ReadAtSec = 0;  // the clock when reading started
  // Saved over by the document since: the file is what was written, not the bytes held.
  bool Rewritten = false;
};

// How the file a document was loaded from stands now.
enum class TSourceState {
  NotFromFile,  // the document was not loaded from a file
  Unchanged,
  Changed,  // written to, or replaced by another file, since it was read
  Missing,  // no longer there under its name: moved, renamed or deleted
};

class TFileImage {
 public:
  TFileImage() = default;
  ~TFileImage();
  TFileImage(const TFileImage&) = delete;
  TFileImage& operator=(const TFileImage&) = delete;

  // Holds the regular file open as `fd` by a clone made in `folder` (on the file's file
  // system) and mapped; false, with nothing held, when the file is smaller than
  // kFileHoldMin or cannot be cloned or mapped there.
  bool Hold(int fd, const Bytes& folder);
  // Maps the regular file open as `fd` (from a descriptor of its own); false, with
  // nothing held, when the file is smaller than kFileHoldMin or cannot be mapped.
  bool Map(int fd);
  // Holds bytes read into memory.
  void Adopt(Bytes bytes);
  // False when the mapped file was cut short or changed since Map (its bytes are no
  // longer those the document was read from); true for a clone and for bytes in memory.
  bool Unchanged() const;
  void Clear();

  ByteView View() const { return view_; }
  // The clone holding View(), or -1 when the bytes are in memory.
  int HeldFd() const { return held_; }
  // The mapped file's descriptor, or -1.
  int MappedFd() const { return mapped_; }
  // The `size` bytes of View() from `from` on, in pieces, as ReadFilePieces hands them:
  // read from the clone or the mapped file where there is one, else from memory.
  int ReadPieces(int64_t from, int64_t size, const std::function<bool(int64_t, ByteView)>& take) const;

 private:
  Bytes owned_;
  void* map_ = nullptr;
  size_t mapSize_ = 0;
  int held_ = -1;
  // Map: the file's own descriptor, what it was when mapped, the guard's slot.
  int mapped_ = -1;
  TFileIdentity identity_;
  int slot_ = -1;
  ByteView view_;
};

// Reads `size` bytes of the file open as `fd` from offset `from` on, in pieces through a
// buffer of its own (not a mapping, whose pages would count as this program's memory),
// handing each to `take` with its offset; 0, ECANCELED when `take` stopped, or the
// reason reading did (EIO for a file that ends sooner).
int ReadFilePieces(int fd, int64_t from, int64_t size, const std::function<bool(int64_t, ByteView)>& take);

// Notes the file open as `fd`, named `name`, as a document's source before it is read;
// Known stays false when it cannot be asked.
TFileSource NoteSource(int fd, TextView name);
// The source after the document was saved over it: the file that is there now.
void NoteSourceRewritten(TFileSource& source);
// Whether the source's file still holds what was read into `bytes`. Where the file
// system's times cannot vouch for it (a change within a few seconds of the read, finer
// than some file systems keep time; times changed but not the size), the bytes on disk
// are compared; once they were found equal, later answers need the times alone.
TSourceState SourceStateOf(TFileSource& source, ByteView bytes);

// The folder of the file `name` names after every link is followed, where a clone of it
// can be made; empty when it cannot be found.
Bytes HoldingFolderOf(TextView name);

// Makes the empty file `to` a clone of the file `from`, sharing its blocks, with `to`'s
// offset at its end; 0, or the reason it could not be (another file system, one that
// cannot clone: the bytes must then be written in another way).
int CloneInto(int from, int to);

}  // namespace pagelume
