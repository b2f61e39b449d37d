// pagelume-cli set saving as a user without privileges (the tests run as root, so the
// program runs as nobody): a file it may write in a folder it may not is written over
// in place, a file of another owner keeps its owner, long names save, and what may not be
// saved says which file and why; nothing is left in the folder or the temporary folder.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/PdfFixture.h"

namespace pagelume::test {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

Bytes SourcePdf() {
  return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>", "<< /Title (Old) >>"},
                  "/Root 1 0 R /Info 4 0 R");
}

struct Owner {
  uid_t uid;
  gid_t gid;
};

Owner UserOwner(const char* name, uid_t fallback) {
  const passwd* pw = ::getpwnam(name);
  return pw != nullptr ? Owner{pw->pw_uid, pw->pw_gid} : Owner{fallback, fallback};
}

// The command that runs the rest of a command line as nobody; empty when there is none.
std::string DropPrivileges() {
  if (HaveTool("setpriv")) return "setpriv --reuid=nobody --regid=nogroup --clear-groups --";
  if (HaveTool("runuser")) return "runuser -u nobody --";
  return "";
}

class SaveAsNobody : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the cases need files of several users and a user to drop to";
    drop_ = DropPrivileges();
    if (drop_.empty()) GTEST_SKIP() << "no way to drop privileges: neither setpriv nor runuser is installed";
    // Under the build tree where nobody can reach it, else in /tmp.
    const fs::path base = fs::path(PAGELUME_BINARY_DIR) / "test-saves";
    std::error_code ec;
    fs::create_directories(base, ec);
    ::chmod(base.c_str(), 0755);
    root_ = MakeFolder(base.string());
    if (root_.empty() || !AsNobody("test -x " + ShellQuote(root_))) {
      if (!root_.empty()) fs::remove_all(root_, ec);
      root_ = MakeFolder("/tmp");
    }
    ASSERT_FALSE(root_.empty());
    // The program as built, or a copy nobody may run.
    const char* fromEnv = std::getenv("PAGELUME_CLI");
    cli_ = fromEnv ? fromEnv : std::string(PAGELUME_BINARY_DIR) + "/pagelume-cli";
    if (!AsNobody("test -x " + ShellQuote(cli_))) {
      const std::string copy = root_ + "/pagelume-cli";
      fs::copy_file(cli_, copy, fs::copy_options::overwrite_existing);
      ::chmod(copy.c_str(), 0755);
      cli_ = copy;
    }
  }
  void TearDown() override {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }

  static std::string MakeFolder(const std::string& in) {
    std::string name = in + "/cli-save-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) return "";
    ::chmod(name.c_str(), 0755);
    return name;
  }
  bool AsNobody(const std::string& command) const { return RunCommand(drop_ + " " + command).exitCode == 0; }

  std::string drop_, root_, cli_;
};

TEST_F(SaveAsNobody, WhereTheUserMayWrite) {
  const Owner root{0, 0}, nobody = UserOwner("nobody", 65534), other = UserOwner("daemon", 1);
  const std::string longName = [] {
    std::string n;
    for (int i = 0; i < 80; ++i) n += "\xE6\x97\xA5";  // 日, 3 bytes each: 244 bytes in all
    return n + ".pdf";
  }();
  enum Road { kReplaced, kInPlace, kRefused };
  struct Case {
    const char* name;
    Owner folderOwner;
    mode_t folderMode;
    std::string file;
    bool exists;  // else saved with -o as a new file
    Owner fileOwner;
    mode_t fileMode;
    Road road;
    std::string error;  // the reason in the message, {file} and {dir} filled in
  };
  const Case cases[] = {
      {"folder and file writable", nobody, 0755, "doc.pdf", true, nobody, 0644, kReplaced, ""},
      {"only the file writable", root, 0755, "doc.pdf", true, nobody, 0644, kInPlace, ""},
      {"only the file writable, root's file open to all", root, 0755, "doc.pdf", true, root, 0666, kInPlace, ""},
      // A replacement would belong to nobody: written over in place, root keeps it.
      {"folder writable, root's file open to all", nobody, 0755, "doc.pdf", true, root, 0666, kInPlace, ""},
      {"shared folder, a file of the folder's owner", root, 01777, "doc.pdf", true, root, 0666, kInPlace, ""},
      {"244-byte name, folder writable", nobody, 0755, longName, true, nobody, 0644, kReplaced, ""},
      {"244-byte name, only the file writable", root, 0755, longName, true, nobody, 0644, kInPlace, ""},
      {"244-byte name, a new file", nobody, 0755, longName, false, nobody, 0, kReplaced, ""},
      {"neither writable", root, 0755, "doc.pdf", true, root, 0644, kRefused,
       "'{file}' cannot be written (Permission denied); it is unchanged"},
      {"a new file where the folder is not writable", root, 0755, "new.pdf", false, root, 0, kRefused,
       "'{file}' cannot be made: no new file can be made in its folder '{dir}' (Permission denied)"},
      {"shared folder, a file of another user", root, 01777, "doc.pdf", true, other, 0666, kRefused,
       "'{file}' belongs to another user in the shared folder '{dir}' (anyone may write there); it is not saved "
       "over, as its owner could read what is saved. Save under another name"},
  };
  const Bytes old = SourcePdf();
  const std::string source = root_ + "/source.pdf";
  WriteWholeFile(source, old);
  ::chmod(source.c_str(), 0644);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = root_ + "/docs";
    const std::string tmp = root_ + "/tmp";
    fs::create_directory(dir);
    fs::create_directory(tmp);
    ASSERT_EQ(::chown(tmp.c_str(), nobody.uid, nobody.gid), 0);
    ::chmod(tmp.c_str(), 0700);
    const std::string path = dir + "/" + c.file;
    if (c.exists) {
      WriteWholeFile(path, old);
      ASSERT_EQ(::chown(path.c_str(), c.fileOwner.uid, c.fileOwner.gid), 0);
      ::chmod(path.c_str(), c.fileMode);
    }
    ASSERT_EQ(::chown(dir.c_str(), c.folderOwner.uid, c.folderOwner.gid), 0);
    ::chmod(dir.c_str(), c.folderMode);
    struct stat before {};
    if (c.exists) {
      ASSERT_EQ(::stat(path.c_str(), &before), 0);
    }
    Names names = FileNamesIn(dir);

    const std::string args = c.exists ? ShellQuote(path) : "-o " + ShellQuote(path) + " " + ShellQuote(source);
    const CommandResult r = RunCommand("env TMPDIR=" + ShellQuote(tmp) + " " + drop_ + " " + ShellQuote(cli_) +
                                       " set --title New " + args);
    if (c.road == kRefused) {
      EXPECT_EQ(r.exitCode, 6) << r.output;
      std::string reason = c.error;
      for (size_t at; (at = reason.find("{file}")) != std::string::npos;) reason.replace(at, 6, path);
      for (size_t at; (at = reason.find("{dir}")) != std::string::npos;) reason.replace(at, 5, dir);
      EXPECT_NE(r.output.find(": " + reason + "; "), std::string::npos) << r.output;
      if (c.exists) {
        EXPECT_EQ(ReadFileIfAny(path), old);
      }
    } else {
      EXPECT_EQ(r.exitCode, 0) << r.output;
      EXPECT_NE(ReadFileIfAny(path).find("/Title (New)"), Bytes::npos);
      if (!c.exists) names.push_back(c.file);
      struct stat after {};
      ASSERT_EQ(::stat(path.c_str(), &after), 0);
      if (c.exists) {
        EXPECT_EQ(after.st_ino == before.st_ino, c.road == kInPlace);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(after.st_mode, before.st_mode);
      }
    }
    EXPECT_EQ(FileNamesIn(dir), names);
    EXPECT_EQ(FileNamesIn(tmp), Names{});
    fs::remove_all(dir);
    fs::remove_all(tmp);
  }
}

// Run as root, -o into a shared folder used to write through another user's link there
// to the file it names.
TEST_F(SaveAsNobody, RootDoesNotSaveThroughAnotherUsersLinkInASharedFolder) {
  const std::string shared = root_ + "/shared";
  const std::string home = root_ + "/home";
  fs::create_directory(shared);
  fs::create_directory(home);
  ::chmod(shared.c_str(), 01777);
  const std::string victim = home + "/victim.pdf";
  const Bytes old = SourcePdf();
  WriteWholeFile(victim, old);
  const std::string link = shared + "/out.pdf";
  fs::create_symlink(victim, link);
  const Owner nobody = UserOwner("nobody", 65534);
  ASSERT_EQ(::lchown(link.c_str(), nobody.uid, nobody.gid), 0);
  const std::string source = root_ + "/source.pdf";
  WriteWholeFile(source, old);

  const CommandResult r =
      RunCommand(ShellQuote(cli_) + " set --title New -o " + ShellQuote(link) + " " + ShellQuote(source));
  EXPECT_EQ(r.exitCode, 6) << r.output;
  EXPECT_NE(r.output.find("'" + link + "' is a symbolic link that another user owns in the shared folder '" + shared +
                          "'"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(ReadFileIfAny(victim), old);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(FileNamesIn(shared), Names{"out.pdf"});
}

}  // namespace
}  // namespace pagelume::test
