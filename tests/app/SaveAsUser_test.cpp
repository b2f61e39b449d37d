// The window's save as an ordinary user: where only the file may be written the edits
// are saved into it, and where nothing may be written they stay in the window with the
// system's reason. Run as root, the test prepares the files and runs its own program
// again as nobody for the window part.
#include <QLineEdit>
#include <QPushButton>
#include <QMessageBox>
#include <QTest>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "engine/facade/MarlockPDFLibraryKavrel.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/WindowFixtures.h"

namespace pagelume::app {
namespace {

namespace fs = std::filesystem;
using test::ModalScript;

constexpr char kFileVariable[] = "PAGELUME_USER_SAVE_FILE";
constexpr char kExpectVariable[] = "PAGELUME_USER_SAVE_EXPECT";  // "saved" or "refused"

// The part that runs as nobody: open, edit, Save, and check what the window says and keeps.
TEST(WindowAsUser, SaveOfTheShownFile) {
  const char* file = std::getenv(kFileVariable);
  const char* expect = std::getenv(kExpectVariable);
  if (file == nullptr || expect == nullptr) GTEST_SKIP() << "run by SaveAsUser with a prepared file";
  test::WithApp app;
  test::TestWindow window;
  window.show();
  const QString path = QString::fromLocal8Bit(file);
  ASSERT_TRUE(window.OpenFile(path));
  window.TitleEdit()->selectAll();
  QTest::keyClicks(window.TitleEdit(), QStringLiteral("Typed by a user"));

  QString text, reason;
  ModalScript script;
  // A failed save offers Save As besides Close; a save that worked has Ok alone.
  script.Message(
      [](QMessageBox* box) { return box->button(box->buttons().size() > 1 ? QMessageBox::Close : QMessageBox::Ok); },
      &text, &reason);
  QTest::mouseClick(window.SaveButton(), Qt::LeftButton);
  EXPECT_EQ(script.Pending(), 0);
  if (std::string(expect) == "saved") {
    EXPECT_EQ(text, QStringLiteral("Successfully saved.")) << reason.toStdString();
    EXPECT_FALSE(window.isWindowModified());
  } else {
    EXPECT_EQ(text, QStringLiteral("Save failed ."));
    EXPECT_TRUE(reason.contains(QStringLiteral("Permission denied"))) << reason.toStdString();
    EXPECT_EQ(window.TitleEdit()->text(), QStringLiteral("Typed by a user"));
    EXPECT_TRUE(window.isWindowModified());
  }
  window.hide();
}

QString TitleIn(const std::string& path) {
  TMarlockPDFLibrary1711 engine;
  const int32_t handle = engine.OpenInspection(QString::fromStdString(path).toStdU16String(), u"");
  if (handle == 0) return QStringLiteral("<unreadable>");
  const QString title = QString::fromStdU16String(engine.GetInspectionItem(handle, 3));
  engine.CloseInspection(handle);
  return title;
}

TEST(SaveAsUser, WindowKeepsOrSavesTheEdits) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the files belong to several users";
  std::string drop;
  if (test::HaveTool("setpriv")) drop = "setpriv --reuid=nobody --regid=nogroup --clear-groups --";
  else if (test::HaveTool("runuser")) drop = "runuser -u nobody --";
  if (drop.empty()) GTEST_SKIP() << "no way to drop privileges: neither setpriv nor runuser is installed";
  const passwd* pw = ::getpwnam("nobody");
  const uid_t nobody = pw != nullptr ? pw->pw_uid : 65534;
  const gid_t nogroup = pw != nullptr ? pw->pw_gid : 65534;

  char base[] = "/tmp/window-user-XXXXXX";
  ASSERT_NE(::mkdtemp(base), nullptr);
  ::chmod(base, 0755);
  // The program itself, where nobody may run it.
  const std::string program = std::string(base) + "/SaveAsUser_test";
  fs::copy_file("/proc/self/exe", program);
  ::chmod(program.c_str(), 0755);

  const struct {
    const char* name;
    bool nobodyOwnsTheFile;  // else root's, readable by all
    const char* expect;
  } cases[] = {
      // The folder is root's: only the file may be written, in place.
      {"only the file writable", true, "saved"},
      {"nothing writable", false, "refused"},
  };
  for (const auto& c : cases) {
    const std::string file = std::string(base) + "/doc.pdf";
    const Bytes original = test::InfoPdf("/Title (Original)");
    test::WriteWholeFile(file, original);
    ::chmod(file.c_str(), 0644);
    if (c.nobodyOwnsTheFile) {
      ASSERT_EQ(::chown(file.c_str(), nobody, nogroup), 0);
    }
    const auto run = test::RunCommand(std::string("env QT_QPA_PLATFORM=offscreen HOME=") + base + " " +
                                      kFileVariable + "=" + test::ShellQuote(file) + " " + kExpectVariable + "=" +
                                      c.expect + " " + drop + " " + test::ShellQuote(program) +
                                      " --gtest_filter=WindowAsUser.SaveOfTheShownFile");
    EXPECT_EQ(run.exitCode, 0) << c.name << "\n" << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << c.name << "\n" << run.output;
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.nobodyOwnsTheFile ? nobody : 0) << c.name;
    if (std::string(c.expect) == "saved") {
      EXPECT_EQ(TitleIn(file), QStringLiteral("Typed by a user")) << c.name;
    } else {
      EXPECT_EQ(test::ReadWholeFile(file), original) << c.name;
    }
    fs::remove(file);
  }
  std::error_code ec;
  fs::remove_all(base, ec);
}

}  // namespace
}  // namespace pagelume::app
