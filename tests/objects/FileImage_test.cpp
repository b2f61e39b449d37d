// Holding a loaded file's bytes: a clone that a rewrite of the file by another program
// cannot reach, and a new file started from it by sharing blocks, or not at all (the
// caller then writes the bytes). Clones need a folder on a file system that makes them
// (./test.sh makes one where the machine allows).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/objects/MarlockPDFLibraryFileImage.h"
#include "engine/objects/MarlockPDFLibraryText.h"
#include "tests/support/PdfFixture.h"

namespace pagelume {
namespace {

using test::ReadWholeFile;
using test::WriteWholeFile;

// Bytes no two pieces of which repeat, so that a piece from the wrong place shows.
Bytes Pattern(size_t size) {
  Bytes bytes(size, '\0');
  uint32_t x = 2463534242u;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = char(x);
  }
  return bytes;
}

struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens `path` for reading and hands the descriptor to `use` (which holds or maps it),
// closing it after: the image must keep what it needs itself.
template <class Use>
bool WithFile(const std::string& path, Use use) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.fd < 0) {
    ADD_FAILURE() << "cannot open " << path;
    return false;
  }
  return use(fd.fd);
}

// A name in `folder` of this process only.
std::string NameIn(const std::string& folder, const std::string& stem) {
  return folder + "/" + stem + "-" + std::to_string(::getpid()) + ".pdf";
}

std::string Folder(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

TEST(FileImage, SmallFilesAndFoldersThatTakeNoCloneAreNotHeld) {
  const test::TempFile small(Pattern(1000));
  const test::TempFile large(Pattern(size_t(kFileHoldMin)));
  struct Case {
    const char* name;
    const std::string& path;
    std::string folder;
  } cases[] = {
      {"a small file", small.Path(), Folder(small.Path())},
      {"no folder", large.Path(), ""},
      {"a folder that is not there", large.Path(), "/nonexistent/folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fd fd(::open(c.path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(fd.fd, 0);
    TFileImage image;
    EXPECT_FALSE(image.Hold(fd.fd, c.folder));
    EXPECT_EQ(image.HeldFd(), -1);
    EXPECT_TRUE(image.View().empty());
  }
  EXPECT_EQ(HoldingFolderOf(Utf8ToText(small.Path())), Folder(std::filesystem::canonical(small.Path()).string()));
  EXPECT_EQ(HoldingFolderOf(u"/nonexistent/file.pdf"), "");
}

// The program that made the file writes it anew, shorter, while it is open here (as
// TeX and most editors do): the bytes held stay those loaded, readable to the last one.
TEST(FileImage, ACloneKeepsTheLoadedBytesWhenTheFileIsRewritten) {
  const std::string folder = test::CloneFolder();
  if (folder.empty()) GTEST_SKIP() << "no folder that can clone files (PAGELUME_TEST_CLONE_DIR)";
  const Bytes bytes = Pattern(3 * size_t(kFileHoldMin) + 123);
  const std::string path = NameIn(folder, "image-rewritten");
  WriteWholeFile(path, bytes);
  TFileImage image;
  ASSERT_TRUE(WithFile(path, [&](int fd) { return image.Hold(fd, HoldingFolderOf(Utf8ToText(path))); }));
  EXPECT_GE(image.HeldFd(), 0);
  WriteWholeFile(path, "%PDF-1.7\nshorter\n");
  EXPECT_TRUE(image.View() == bytes);
  std::filesystem::remove(path);
  EXPECT_TRUE(image.View() == bytes);
}

// Beside the clone a new file starts by sharing its blocks; on another file system it
// cannot, and nothing is put in (the caller writes the bytes).
TEST(FileImage, ANewFileStartsFromTheCloneOnItsFileSystemOnly) {
  const std::string folder = test::CloneFolder();
  if (folder.empty()) GTEST_SKIP() << "no folder that can clone files (PAGELUME_TEST_CLONE_DIR)";
  const Bytes bytes = Pattern(2 * size_t(kFileHoldMin) + 7);
  const std::string path = NameIn(folder, "image-source");
  WriteWholeFile(path, bytes);
  TFileImage image;
  ASSERT_TRUE(WithFile(path, [&](int fd) { return image.Hold(fd, folder); }));
  std::filesystem::remove(path);
  const test::TempFile elsewhere;
  struct Case {
    const char* name;
    std::string target;
    bool sameFileSystem;
  } cases[] = {
      {"beside it", NameIn(folder, "image-target"), true},
      {"in the temporary folder", elsewhere.Path(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fd out(::open(c.target.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_GE(out.fd, 0);
    const int err = CloneInto(image.HeldFd(), out.fd);
    // The temporary folder may lie on a file system that clones too.
    if (c.sameFileSystem) {
      ASSERT_EQ(err, 0);
    }
    if (err == 0) {
      // What follows is written after the cloned bytes.
      EXPECT_EQ(::lseek(out.fd, 0, SEEK_CUR), off_t(bytes.size()));
      ASSERT_EQ(::write(out.fd, "tail", 4), 4);
      EXPECT_TRUE(ReadWholeFile(c.target) == bytes + "tail");
      EXPECT_TRUE(test::SharesBlocks(c.target));
    } else {
      EXPECT_EQ(::lseek(out.fd, 0, SEEK_CUR), 0);
      EXPECT_TRUE(ReadWholeFile(c.target).empty());
    }
    std::filesystem::remove(c.target);
  }
}

// A mapped file (held briefly, where no clone can be made) tells whether another program
// changed it meanwhile; one cut short reads as zeros past the cut instead of ending the
// program with SIGBUS.
TEST(FileImage, AMappedFileTellsWhetherItWasChanged) {
  const Bytes bytes = Pattern(2 * size_t(kFileHoldMin) + 5);
  const struct {
    const char* name;
    std::function<void(const std::string&)> change;
    bool unchanged;
  } cases[] = {
      {"left alone", [](const std::string&) {}, true},
      // Only the time stamps tell: written again until the clock has moved past the map's.
      {"written over in place, same size",
       [&](const std::string& path) {
         struct stat before {}, after {};
         ASSERT_EQ(::stat(path.c_str(), &before), 0);
         Fd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
         for (int i = 0; i < 100; ++i) {
           ASSERT_EQ(::pwrite(fd.fd, "changed", 7, 100), 7);
           ASSERT_EQ(::fstat(fd.fd, &after), 0);
           if (after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec) break;
           ::usleep(5000);
         }
       },
       false},
      {"cut short", [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 10), 0); }, false},
      {"rewritten shorter", [](const std::string& path) { WriteWholeFile(path, "%PDF-1.7\nshorter\n"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TempFile file(bytes);
    TFileImage image;
    ASSERT_TRUE(WithFile(file.Path(), [&](int fd) { return image.Map(fd); }));
    EXPECT_EQ(image.MappedFd() >= 0, true);
    EXPECT_TRUE(image.View() == bytes);
    EXPECT_TRUE(image.Unchanged());
    c.change(file.Path());
    // Every byte is read: past a cut they are zeros, not a crash.
    size_t nonZero = 0;
    for (const char b : image.View()) nonZero += b != 0;
    EXPECT_GT(nonZero, 0u);
    EXPECT_EQ(image.Unchanged(), c.unchanged);
  }
  const test::TempFile small(Pattern(1000));
  Fd fd(::open(small.Path().c_str(), O_RDONLY | O_CLOEXEC));
  TFileImage image;
  EXPECT_FALSE(image.Map(fd.fd));
  EXPECT_TRUE(image.Unchanged());
}

}  // namespace
}  // namespace pagelume
