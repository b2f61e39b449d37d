// Saving to a file as the file system sees it: the targets a save may and may not reach
// (long names, links, other users' links and files in shared folders), the file's
// extended attributes, ACL, owner and mode kept on both roads (replaced, written over in
// place), and nothing left behind when a signal ends a save part way.
//
// The folders are made under the build tree: /tmp may be a tmpfs without extended
// attributes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/document/MarlockPDFLibraryDocument.h"
#include "engine/document/MarlockPDFLibrarySaveTestHooks.h"
#include "engine/objects/MarlockPDFLibraryText.h"
#include "tests/support/PdfFixture.h"

namespace pagelume {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;
using test::FileNamesIn;
using test::ReadFileIfAny;
using test::WriteWholeFile;

// A document whose one stream has `streamBytes` bytes (a large one takes several pieces
// to write).
Bytes Pdf(const std::string& title, size_t streamBytes = 16) {
  return test::BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>",
                         "<< /Title (" + title + ") >>",
                         "<< /Length " + std::to_string(streamBytes) + " >>\nstream\n" +
                             std::string(streamBytes, 'x') + "\nendstream"},
                        "/Root 1 0 R /Info 4 0 R");
}

Bytes Written(TPDFDocument& doc) {
  Bytes out;
  EXPECT_TRUE(doc.WriteDocument([&out](ByteView b) {
    out.append(b);
    return true;
  }));
  return out;
}

struct stat Lstat(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

bool IsRoot() { return ::geteuid() == 0; }

uid_t NobodyId() {
  const passwd* pw = ::getpwnam("nobody");
  return pw != nullptr ? pw->pw_uid : 65534;
}

// A folder of its own under the build tree, removed with what it holds.
class Scratch {
 public:
  Scratch() {
    const fs::path base = fs::path(PAGELUME_BINARY_DIR) / "test-saves";
    fs::create_directories(base);
    std::string name = (base / "save-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
    path_ = name;
  }
  ~Scratch() {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    fs::remove_all(path_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }
  std::string Folder(const std::string& name, mode_t mode = 0755) const {
    const std::string dir = path_ + "/" + name;
    fs::create_directories(dir);
    ::chmod(dir.c_str(), mode);
    return dir;
  }

 private:
  std::string path_;
};

// Closes a folder to new files while the files in it stay writable: the immutable flag
// for root (whom permissions do not stop), no write permission for anyone else. A save
// there must write over the file in place.
class ClosedFolder {
 public:
  explicit ClosedFolder(const std::string& dir) : dir_(dir) {
    if (!IsRoot()) {
      ok_ = ::chmod(dir.c_str(), 0555) == 0;
      return;
    }
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      ok_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
      immutable_ = ok_;
    }
    if (fd >= 0) ::close(fd);
  }
  ~ClosedFolder() {
    if (!immutable_) {
      ::chmod(dir_.c_str(), 0755);
      return;
    }
    const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0) ::close(fd);
  }
  ClosedFolder(const ClosedFolder&) = delete;
  ClosedFolder& operator=(const ClosedFolder&) = delete;
  bool Ok() const { return ok_; }

 private:
  std::string dir_;
  bool ok_ = false;
  bool immutable_ = false;
};

// Waits for a child, killing it when it has not ended after a long while (a save that
// hangs fails the test instead of hanging it).
int WaitFor(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 12000; ++i) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  ADD_FAILURE() << "the child did not end";
  return status;
}

// ---- Targets ------------------------------------------------------------------------

// Where a save may go: long names, new and existing files, paths with links and dots;
// and where it may not, with a message naming the file and the reason.
TEST(SaveFile, Targets) {
  const std::string longName = [] {
    std::string n;
    for (int i = 0; i < 80; ++i) n += "\xE6\x97\xA5";  // 日, 3 bytes each
    return n + ".pdf";
  }();
  ASSERT_EQ(longName.size(), 244u);
  struct Case {
    const char* name;
    std::string existing;  // a file there before the save ("" none)
    std::string target;    // the path saved to, relative to the folder
    std::string written;   // the file that must hold the document ("" the save fails)
    std::string error;     // the message, with {dir} for the folder
  };
  const Case cases[] = {
      {"existing file", "doc.pdf", "doc.pdf", "doc.pdf", ""},
      {"new file", "", "new.pdf", "new.pdf", ""},
      // The temporary name used to be built from the target's and overflowed 255 bytes.
      {"existing file of a 244-byte name", longName, longName, longName, ""},
      {"new file of a 244-byte name", "", longName, longName, ""},
      {"dots in the path", "doc.pdf", "sub/../doc.pdf", "doc.pdf", ""},
      {"link to a folder in the path", "doc.pdf", "sublink/../doc.pdf", "doc.pdf", ""},
      {"missing folder", "", "missing/new.pdf", "",
       "'{dir}/missing/new.pdf' cannot be made: there is no folder '{dir}/missing' (No such file or directory)"},
      {"a folder", "", "sub", "", "'{dir}/sub' is a folder, not a file"},
      {"a name ending in a slash", "", "new.pdf/", "", "'{dir}/new.pdf/' names a folder, not a file"},
      {"a file as a folder", "doc.pdf", "doc.pdf/x.pdf", "",
       "'{dir}/doc.pdf/x.pdf' cannot be reached: '{dir}/doc.pdf' is not a folder"},
      {"a name longer than 255 bytes", "", std::string(256, 'n'), "",
       "'{dir}/" + std::string(256, 'n') + "' cannot be reached: '{dir}/" + std::string(256, 'n') +
           "' (File name too long)"},
  };
  const Bytes old = Pdf("Old");
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(Pdf("New"), u""), 0);
  const Bytes expected = Written(doc);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch dir;
    dir.Folder("sub");
    fs::create_directory_symlink("sub", dir / "sublink");
    if (!c.existing.empty()) WriteWholeFile(dir / c.existing, old);
    Names before = FileNamesIn(dir.Path());
    const bool saved = doc.SaveToFile(Utf8ToText(dir / c.target));
    EXPECT_EQ(saved, !c.written.empty()) << doc.SaveError;
    if (saved) {
      EXPECT_EQ(ReadFileIfAny(dir / c.written), expected);
      EXPECT_EQ(doc.SaveError, "");
      if (c.existing.empty()) before.push_back(c.written);
      std::sort(before.begin(), before.end());
    } else {
      std::string error = c.error;
      for (size_t at; (at = error.find("{dir}")) != std::string::npos;) error.replace(at, 5, dir.Path());
      EXPECT_EQ(doc.SaveError, error);
      if (!c.existing.empty()) {
        EXPECT_EQ(ReadFileIfAny(dir / c.existing), old);
      }
    }
    // Nothing else is left in the folder.
    EXPECT_EQ(FileNamesIn(dir.Path()), before);
    EXPECT_EQ(FileNamesIn(dir / "sub"), Names{});
  }
}

// A link is followed only where the kernel's rule for protected links would follow it
// (whatever the system's setting): not a link in a sticky folder anyone may write to
// that belongs to neither the saver nor the folder's owner. Nor is a file of another
// user there saved over. Run as root, a save to -o /tmp/x.pdf used to write through
// another user's link. Saving to a link otherwise replaces the file it names.
TEST(SaveFile, LinksAndFilesOfOthersInSharedFolders) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to make links and files that belong to another user";
  const uid_t nobody = NobodyId();
  enum Kind { kLink, kDanglingLink, kLinkChain, kFolderLink, kFile };
  struct Case {
    const char* name;
    mode_t folderMode;
    bool folderOfNobody;  // the shared folder belongs to nobody, else to root
    bool entryOfNobody;   // the link (or file) there belongs to nobody, else to root
    Kind kind;
    bool refused;
  };
  const Case cases[] = {
      {"shared folder, another user's link", 01777, false, true, kLink, true},
      {"shared folder, another user's link to no file yet", 01777, false, true, kDanglingLink, true},
      {"link to another user's link in a shared folder", 01777, false, true, kLinkChain, true},
      {"shared folder, another user's link to a folder", 01777, false, true, kFolderLink, true},
      {"shared folder, another user's file", 01777, false, true, kFile, true},
      {"shared folder, the saver's own link", 01777, false, false, kLink, false},
      {"shared folder, a link of the folder's owner", 01777, true, true, kLink, false},
      {"shared folder, a file of the folder's owner", 01777, true, true, kFile, false},
      {"writable by anyone but not sticky", 0777, false, true, kLink, false},
      {"sticky but not writable by anyone", 01770, false, true, kLink, false},
  };
  const Bytes old = Pdf("Old");
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(Pdf("New"), u""), 0);
  const Bytes expected = Written(doc);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch dir;
    const std::string home = dir.Folder("home");
    const std::string shared = dir.Folder("shared", c.folderMode);
    if (c.folderOfNobody) {
      ASSERT_EQ(::chown(shared.c_str(), nobody, nobody), 0);
    }
    const std::string victim = home + "/victim.pdf";
    if (c.kind != kDanglingLink) WriteWholeFile(victim, old);
    std::string entry = shared + "/out.pdf", target = entry;
    switch (c.kind) {
      case kLink:
      case kDanglingLink:
        fs::create_symlink(victim, entry);
        break;
      case kLinkChain:
        fs::create_symlink(victim, entry);
        fs::create_symlink(entry, home + "/chain.pdf");
        target = home + "/chain.pdf";
        break;
      case kFolderLink:
        entry = shared + "/dir";
        fs::create_directory_symlink(home, entry);
        target = entry + "/victim.pdf";
        break;
      case kFile:
        WriteWholeFile(entry, old);
        break;
    }
    ASSERT_EQ(::lchown(entry.c_str(), c.entryOfNobody ? nobody : 0, c.entryOfNobody ? nobody : 0), 0);
    const Names sharedBefore = FileNamesIn(shared), homeBefore = FileNamesIn(home);

    const bool saved = doc.SaveToFile(Utf8ToText(target));
    EXPECT_EQ(saved, !c.refused) << doc.SaveError;
    const std::string written = c.kind == kFile ? entry : victim;
    if (c.refused) {
      if (c.kind == kFile) {
        EXPECT_EQ(doc.SaveError, "'" + entry + "' belongs to another user in the shared folder '" + shared +
                                     "' (anyone may write there); it is not saved over, as its owner could read "
                                     "what is saved. Save under another name");
      } else {
        EXPECT_EQ(doc.SaveError, "'" + entry + "' is a symbolic link that another user owns in the shared folder '" +
                                     shared +
                                     "' (anyone may write there); it is not followed, as its owner could point it "
                                     "at any file. Save to the file it names instead");
      }
      if (c.kind == kDanglingLink) {
        EXPECT_FALSE(fs::exists(victim));
      } else {
        EXPECT_EQ(ReadFileIfAny(written), old);
      }
    } else {
      EXPECT_EQ(ReadFileIfAny(written), expected);
    }
    // Links stay links; nothing else appears.
    if (c.kind != kFile) {
      EXPECT_TRUE(fs::is_symlink(entry));
    }
    EXPECT_EQ(FileNamesIn(shared), sharedBefore);
    Names homeAfter = homeBefore;
    if (!c.refused && c.kind == kDanglingLink) homeAfter.push_back("victim.pdf");
    EXPECT_EQ(FileNamesIn(home), homeAfter);
  }
}

// ---- What the file system keeps ---------------------------------------------------

// The value of system.posix_acl_access: version 2, then (tag, permissions, id) per entry.
struct AclEntry {
  uint16_t tag, perm;
  uint32_t id;
};
constexpr uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20;
constexpr uint32_t kNoId = 0xFFFFFFFF;

Bytes AclValue(std::initializer_list<AclEntry> entries) {
  Bytes out;
  auto put = [&out](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
  };
  put(2, 4);
  for (const AclEntry& e : entries) {
    put(e.tag, 2);
    put(e.perm, 2);
    put(e.id, 4);
  }
  return out;
}

// The value, or "<none: reason>".
Bytes Attribute(const std::string& path, const char* name) {
  char buffer[4096];
  const ssize_t n = ::getxattr(path.c_str(), name, buffer, sizeof buffer);
  if (n < 0) return "<none: " + std::string(std::strerror(errno)) + ">";
  return Bytes(buffer, size_t(n));
}

// What the save must keep: the user attributes, the ACL, owner, group and mode.
struct Kept {
  Bytes origin, binary, empty, acl;
  uid_t uid;
  gid_t gid;
  mode_t mode;
  ino_t inode;
  bool operator==(const Kept& o) const {
    return origin == o.origin && binary == o.binary && empty == o.empty && acl == o.acl && uid == o.uid &&
           gid == o.gid && mode == o.mode;
  }
};

Kept KeptOf(const std::string& path) {
  const struct stat st = Lstat(path);
  return {Attribute(path, "user.origin"), Attribute(path, "user.binary"), Attribute(path, "user.empty"),
          Attribute(path, "system.posix_acl_access"), st.st_uid, st.st_gid, st.st_mode & 07777, st.st_ino};
}

std::ostream& operator<<(std::ostream& os, const Kept& k) {
  return os << "origin=" << k.origin << " binary.size=" << k.binary.size() << " empty=" << k.empty
            << " acl.size=" << k.acl.size() << " uid=" << k.uid << " gid=" << k.gid << " mode=" << std::oct << k.mode
            << std::dec;
}

// A save used to drop the file's user.* attributes and its ACL; the ACL's mask then
// became the group bits, so that the owning group gained write permission.
TEST(SaveFile, AttributesAclOwnerAndModeAreKept) {
  Scratch probe;
  const std::string probeFile = probe / "probe";
  WriteWholeFile(probeFile, "x");
  if (::setxattr(probeFile.c_str(), "user.probe", "1", 1, 0) != 0)
    GTEST_SKIP() << "the file system under " << probe.Path() << " does not support user extended attributes ("
                 << std::strerror(errno) << ")";
  const uid_t nobody = NobodyId();
  // Owner rw, nobody rw, the owning group r only, a mask of rw (the mode's group bits).
  const Bytes acl = AclValue({{kUserObj, 6, kNoId}, {kUser, 6, nobody}, {kGroupObj, 4, kNoId}, {kMask, 6, kNoId},
                              {kOther, 4, kNoId}});
  if (::setxattr(probeFile.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
    GTEST_SKIP() << "the file system under " << probe.Path() << " does not support ACLs (" << std::strerror(errno)
                 << ")";

  struct Case {
    const char* name;
    bool acl;          // the file has the ACL above
    bool defaultAcl;   // the folder gives new files an ACL
    bool otherOwner;   // the file belongs to nobody (root only)
    bool closed;       // the folder takes no new file: written over in place
  };
  const Case cases[] = {
      {"replaced: attributes and an ACL", true, false, false, false},
      {"replaced: a file of another owner", true, false, true, false},
      {"replaced: no ACL in a folder whose default ACL new files get", false, true, false, false},
      {"written over in place", true, false, true, true},
  };
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(Pdf("New"), u""), 0);
  const Bytes expected = Written(doc);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.otherOwner && !IsRoot()) {
      std::cout << "[ SKIPPED  ] " << c.name << ": needs root to give the file to another user\n";
      continue;
    }
    Scratch dir;
    const std::string folder = dir.Folder("docs");
    const std::string path = folder + "/doc.pdf";
    WriteWholeFile(path, Pdf("Old"));
    ::chmod(path.c_str(), 0644);
    const Bytes binary("\0\x01\xFF", 3);
    ASSERT_EQ(::setxattr(path.c_str(), "user.origin", "scanner", 7, 0), 0);
    ASSERT_EQ(::setxattr(path.c_str(), "user.binary", binary.data(), binary.size(), 0), 0);
    ASSERT_EQ(::setxattr(path.c_str(), "user.empty", "", 0, 0), 0);
    if (c.acl) {
      ASSERT_EQ(::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
    }
    if (c.otherOwner) {
      ASSERT_EQ(::chown(path.c_str(), nobody, nobody), 0);
    }
    if (c.defaultAcl) {
      const Bytes inherited = AclValue({{kUserObj, 7, kNoId}, {kUser, 7, nobody}, {kGroupObj, 7, kNoId},
                                        {kMask, 7, kNoId}, {kOther, 7, kNoId}});
      ASSERT_EQ(::setxattr(folder.c_str(), "system.posix_acl_default", inherited.data(), inherited.size(), 0), 0);
    }
    const Kept before = KeptOf(path);
    if (c.acl) {
      EXPECT_EQ(before.acl, acl);
      EXPECT_EQ(before.mode, 0664u);
    }

    bool saved = false;
    if (c.closed) {
      ClosedFolder closed(folder);
      if (!closed.Ok()) {
        std::cout << "[ SKIPPED  ] " << c.name << ": the file system under " << dir.Path()
                  << " cannot close a folder to new files\n";
        continue;
      }
      saved = doc.SaveToFile(Utf8ToText(path));
    } else {
      saved = doc.SaveToFile(Utf8ToText(path));
    }
    ASSERT_TRUE(saved) << doc.SaveError;
    EXPECT_EQ(ReadFileIfAny(path), expected);
    const Kept after = KeptOf(path);
    EXPECT_EQ(after, before);
    // The road the case is about was taken: a new file renamed into place, or the same one.
    EXPECT_EQ(after.inode == before.inode, c.closed);
    EXPECT_EQ(FileNamesIn(folder), Names{"doc.pdf"});
  }
}

// ---- Signals ------------------------------------------------------------------------

volatile sig_atomic_t gOwnHandlerRan = 0;
void OwnHandler(int) { gOwnHandlerRan = 1; }

// Whether the process holds a file without a name in `dir` (O_TMPFILE shows as
// "dir/#inode (deleted)").
bool HoldsUnnamedFileIn(pid_t pid, const std::string& dir) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fds, ec)) {
    const std::string to = fs::read_symlink(e.path(), ec).string();
    if (to.rfind(dir + "/#", 0) == 0 && to.find(" (deleted)") != std::string::npos) return true;
  }
  return false;
}

// A save ended part way used to leave its temporary file (as large as the document)
// behind for good. An unnamed one goes with the process, even after kill -9; a named
// one (where the file system has no unnamed files) is removed by the handler, which
// then gives the signal to the disposition before it.
TEST(SaveFile, ASignalPartWayLeavesNothingBehind) {
  struct Case {
    const char* name;
    int signal;
    bool named;
    bool ownHandler;  // the program has a handler of its own, which goes on running
  };
  const Case cases[] = {
      {"kill -9", SIGKILL, false, false},
      {"SIGTERM", SIGTERM, false, false},
      {"SIGTERM, named temporary file", SIGTERM, true, false},
      {"SIGINT, named temporary file", SIGINT, true, false},
      {"SIGHUP, named temporary file", SIGHUP, true, false},
      {"SIGTERM, named temporary file, a handler of the program's", SIGTERM, true, true},
  };
  const Bytes old = Pdf("Old");
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(Pdf("New", size_t(4) << 20), u""), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch dir;
    const std::string path = dir / "doc.pdf";
    WriteWholeFile(path, old);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(ready[0]);
      if (c.ownHandler) {
        ::signal(c.signal, OwnHandler);
      } else if (c.signal != SIGKILL) {
        ::signal(c.signal, SIG_DFL);  // a shell may have the child ignore SIGINT
      }
      SaveTestHooks().NamedTempFiles = c.named;
      int pieces = 0;
      // Stops once the stream's data (most of the file) is written, until the signal
      // comes (held back until then, so that it cannot come before the wait).
      SaveTestHooks().AfterWrite = [&] {
        if (++pieces != 2) return;
        sigset_t held, before;
        sigemptyset(&held);
        sigaddset(&held, c.signal);
        ::sigprocmask(SIG_BLOCK, &held, &before);
        [[maybe_unused]] const ssize_t n = ::write(ready[1], "x", 1);
        ::sigsuspend(&before);
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
      };
      const bool saved = doc.SaveToFile(Utf8ToText(path));
      if (!c.ownHandler) _exit(10);
      // The save stopped, saying why; the program's handler ran, and is in place again.
      struct sigaction now {};
      ::sigaction(c.signal, nullptr, &now);
      const bool ok = !saved && gOwnHandlerRan == 1 && now.sa_handler == OwnHandler &&
                      doc.SaveError == "the save to '" + path + "' was interrupted by a signal; '" + path +
                                           "' is unchanged";
      _exit(ok ? 0 : 11);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool paused = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    EXPECT_TRUE(paused) << "the child did not reach the middle of its save";
    if (paused) {
      // The save is under way, its temporary file in the folder.
      if (c.named) {
        EXPECT_EQ(FileNamesIn(dir.Path()).size(), 2u);
      } else {
        EXPECT_TRUE(HoldsUnnamedFileIn(pid, dir.Path()));
        EXPECT_EQ(FileNamesIn(dir.Path()), Names{"doc.pdf"});
      }
    }
    ::kill(pid, c.signal);
    const int status = WaitFor(pid);
    if (c.ownHandler) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    }
    EXPECT_EQ(FileNamesIn(dir.Path()), Names{"doc.pdf"});
    EXPECT_EQ(ReadFileIfAny(path), old);
  }
}

// Written over in place (the folder takes no new file), the file is the only copy of
// the document until the end: a signal then waits for the copy to finish, and a copy
// that fails part way leaves the complete new document in the temporary folder, named
// in the message.
TEST(SaveFile, WritingOverInPlaceFinishesOrKeepsTheCompleteCopy) {
  struct Case {
    const char* name;
    bool signal;     // SIGTERM while the file is being written over
    rlim_t sizeCap;  // the file may not grow past this once the copy has begun (0: no cap)
  };
  const Case cases[] = {
      {"SIGTERM while the file is written over", true, 0},
      {"the file cannot be written over completely", false, rlim_t(3) << 19},
  };
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(Pdf("New", size_t(4) << 20), u""), 0);
  const Bytes expected = Written(doc);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch dir;
    const std::string folder = dir.Folder("docs");
    const std::string staging = dir.Folder("tmp", 0777);
    const std::string path = folder + "/doc.pdf";
    WriteWholeFile(path, Pdf("Old"));
    ::chmod(path.c_str(), 0666);
    ClosedFolder closed(folder);
    if (!closed.Ok()) GTEST_SKIP() << "the file system under " << dir.Path() << " cannot close a folder to new files";
    int ready[2], go[2], report[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(report), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::setenv("TMPDIR", staging.c_str(), 1);
      ::signal(SIGTERM, SIG_DFL);
      ::signal(SIGXFSZ, SIG_IGN);
      bool first = true;
      SaveTestHooks().AfterCopy = [&] {
        if (!first) return;
        first = false;
        if (c.sizeCap != 0) {
          const rlimit cap{c.sizeCap, c.sizeCap};
          ::setrlimit(RLIMIT_FSIZE, &cap);
        }
        [[maybe_unused]] ssize_t n = ::write(ready[1], "x", 1);
        char byte;
        n = ::read(go[0], &byte, 1);
      };
      const bool saved = doc.SaveToFile(Utf8ToText(path));
      [[maybe_unused]] const ssize_t n = ::write(report[1], doc.SaveError.data(), doc.SaveError.size());
      _exit(saved ? 0 : 1);
    }
    ::close(ready[1]);
    ::close(go[0]);
    ::close(report[1]);
    char byte = 0;
    EXPECT_EQ(::read(ready[0], &byte, 1), 1) << "the child did not begin writing over the file";
    if (c.signal) ::kill(pid, SIGTERM);
    [[maybe_unused]] const ssize_t n = ::write(go[1], "x", 1);
    std::string message;
    char buffer[4096];
    for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;) message.append(buffer, size_t(got));
    for (int fd : {ready[0], go[1], report[0]}) ::close(fd);
    const int status = WaitFor(pid);

    const struct stat st = Lstat(path);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    if (c.signal) {
      // The copy ran to its end before the signal ended the program.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
      EXPECT_EQ(ReadFileIfAny(path), expected);
      EXPECT_EQ(FileNamesIn(staging), Names{});
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
      const Names kept = FileNamesIn(staging);
      ASSERT_EQ(kept.size(), 1u);
      const std::string copy = staging + "/" + kept[0];
      EXPECT_EQ(ReadFileIfAny(copy), expected);
      EXPECT_EQ(message, "'" + path + "' could not be written over completely (File too large) and may be damaged; "
                                      "the complete new document is kept in '" + copy +
                             "': copy it over the file once the cause is fixed");
    }
    EXPECT_EQ(FileNamesIn(folder), Names{"doc.pdf"});
  }
}

// The handlers of the program are its own again after a save, whatever they were.
TEST(SaveFile, SignalDispositionsAreRestoredAfterASave) {
  Scratch dir;
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(Pdf("New"), u""), 0);
  struct sigaction own {}, previousTerm {};
  own.sa_handler = OwnHandler;
  ::sigaction(SIGTERM, &own, &previousTerm);
  const auto previousInt = ::signal(SIGINT, SIG_IGN);
  const auto previousHup = ::signal(SIGHUP, SIG_DFL);
  for (bool named : {false, true}) {
    SaveTestHooks().NamedTempFiles = named;
    ASSERT_TRUE(doc.SaveToFile(Utf8ToText(dir / "doc.pdf"))) << doc.SaveError;
    struct sigaction now {};
    ::sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, OwnHandler);
    ::sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    ::sigaction(SIGHUP, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
  }
  SaveTestHooks().NamedTempFiles = false;
  ::sigaction(SIGTERM, &previousTerm, nullptr);
  ::signal(SIGINT, previousInt);
  ::signal(SIGHUP, previousHup);
  EXPECT_EQ(FileNamesIn(dir.Path()), Names{"doc.pdf"});
}

}  // namespace
}  // namespace pagelume
