// pagelume-cli over many files: --files-from, JSON Lines, -j, JSON that stays valid
// when files fail, arguments that are no UTF-8, text that could drive a terminal, and
// --version.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/InspectFiles.h"
#include "tests/support/PdfFixture.h"
#include "tests/support/TestJson.h"

namespace pagelume::test {
namespace {

namespace fs = std::filesystem;

std::string Q(const std::string& s) { return ShellQuote(s); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

Bytes TitledPdf(const std::string& title) {
  return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                   "<< /Title (" + title + ") >>"},
                  "/Root 1 0 R /Info 3 0 R");
}

// A list of good and bad files: what each line of info --jsonl must say.
struct Listed {
  std::string path;
  int status;           // 0: properties; else the error's exit status
  std::string message;  // start of the error's message
};

class CliBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    const InspectFile* aes = FindInspectFile("aes256");
    if (!aes) GTEST_SKIP() << "qpdf is needed for the encrypted file";
    for (int i = 0; i < 12; ++i) good_.push_back(std::make_unique<TempFile>(TitledPdf("File " + std::to_string(i))));
    listed_ = {
        {good_[0]->Path(), 0, ""},
        {"/no/such.pdf", 3, "there is no such file"},
        {good_[1]->Path(), 0, ""},
        {text_.Path(), 5, "this is not a PDF file"},
        {aes->path, 4, "this file is encrypted"},
        {fs::temp_directory_path().string(), 3, "this is a folder"},
    };
    for (size_t i = 2; i < good_.size(); ++i) listed_.push_back({good_[i]->Path(), 0, ""});
    std::string list;
    for (const Listed& l : listed_) list += l.path + "\n";
    // Blank lines and CRLF line ends are read too.
    list += "\r\n\n";
    list_ = std::make_unique<TempFile>(list, ".txt");
  }

  void CheckLines(const CliResult& r) {
    EXPECT_EQ(r.status, 5);  // the highest status seen
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), listed_.size()) << r.out;
    for (size_t i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE(listed_[i].path);
      const Json j = ParseJson(lines[i]);
      EXPECT_EQ(j["file"].string, listed_[i].path);
      if (listed_[i].status == 0) {
        EXPECT_EQ(j["error"].kind, Json::Null);
        EXPECT_EQ(j["title"].string.rfind("File ", 0), 0u);
      } else {
        EXPECT_EQ(j["error"]["exit_status"].number, listed_[i].status);
        EXPECT_EQ(j["error"]["message"].string.rfind(listed_[i].message, 0), 0u) << j["error"]["message"].string;
        // The message is for a person too, on standard error.
        EXPECT_NE(r.err.find(listed_[i].path + ": " + listed_[i].message), std::string::npos) << r.err;
      }
    }
  }

  std::vector<std::unique_ptr<TempFile>> good_;
  TempFile text_{Bytes("not a pdf\n"), ".pdf"};
  std::vector<Listed> listed_;
  std::unique_ptr<TempFile> list_;
};

TEST_F(CliBatch, JsonLinesGoOnPastFailuresInTheOrderGiven) {
  const CliResult one = RunCli("info --jsonl --files-from " + Q(list_->Path()));
  CheckLines(one);
  // Threads give the same lines in the same order; so does the list on standard input.
  for (const std::string& args : {"-j 4 --files-from " + Q(list_->Path()), "-j3 --files-from - < " + Q(list_->Path()),
                                  "--jobs=16 --files-from " + Q(list_->Path())}) {
    SCOPED_TRACE(args);
    const CliResult r = RunCli("info --jsonl " + args);
    CheckLines(r);
    EXPECT_EQ(r.out, one.out);
  }
  // A list longer than the outcomes the threads may hold at once (64 per job).
  std::string list, expected;
  for (int round = 0; round < 25; ++round) {
    list += ReadWholeFile(list_->Path());
    expected += one.out;
  }
  TempFile longList(list, ".txt");
  const CliResult r = RunCli("info --jsonl -j 2 --files-from " + Q(longList.Path()));
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.out, expected);
}

TEST_F(CliBatch, JsonIsAlwaysOneValidValue) {
  for (const char* jobs : {"", "-j 5 "}) {
    const CliResult r = RunCli(std::string("info --json ") + jobs + "--files-from " + Q(list_->Path()));
    EXPECT_EQ(r.status, 5);
    const Json j = ParseJson(r.out);
    ASSERT_EQ(j.kind, Json::Array);
    ASSERT_EQ(j.items.size(), listed_.size());
    for (size_t i = 0; i < listed_.size(); ++i) {
      EXPECT_EQ(j.items[i]["file"].string, listed_[i].path);
      EXPECT_EQ(j.items[i]["error"].kind, listed_[i].status ? Json::Object : Json::Null);
    }
  }
  // A list is an array even of one file, or none.
  TempFile one(good_[0]->Path() + "\n", ".txt"), none(std::string(), ".txt");
  EXPECT_EQ(ParseJson(RunCli("info --json --files-from " + Q(one.Path())).out).items.size(), 1u);
  const CliResult empty = RunCli("info --json --files-from " + Q(none.Path()));
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "[]\n");
  // Operands and the list together, operands first.
  const CliResult both = RunCli("info --jsonl " + Q(good_[5]->Path()) + " --files-from " + Q(one.Path()));
  const std::vector<std::string> lines = Lines(both.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(ParseJson(lines[0])["title"].string, "File 5");
  EXPECT_EQ(ParseJson(lines[1])["title"].string, "File 0");
}

TEST_F(CliBatch, SetOverAListOnThreads) {
  TempFile list(good_[0]->Path() + "\n/no/such.pdf\n" + good_[1]->Path() + "\n" + good_[2]->Path() + "\n", ".txt");
  const CliResult r = RunCli("set -j 3 --title Batch --set Run=7 --files-from " + Q(list.Path()));
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "/no/such.pdf: there is no such file; check the name\n");
  for (int i = 0; i < 3; ++i) {
    const Json j = ParseJson(RunCli("info --json " + Q(good_[size_t(i)]->Path())).out);
    EXPECT_EQ(j["title"].string, "Batch");
    EXPECT_EQ(j["custom"]["Run"].string, "7");
  }
}

TEST(CliBatchOptions, UsageErrors) {
  TempFile pdf(TitledPdf("t"));
  struct Case {
    std::string args;
    std::string message;
  } cases[] = {
      {"info --files-from /no/such/list.txt", "cannot read the file list '/no/such/list.txt': there is no such file"},
      {"info --json --jsonl " + Q(pdf.Path()), "give either --json or --jsonl"},
      {"info -j 0 " + Q(pdf.Path()), "-j takes how many files to work on at a time, 1 to 256, not '0'"},
      {"info -j 257 " + Q(pdf.Path()), "not '257'"},
      {"info -j " + Q(pdf.Path()), "info needs at least one FILE"},
      {"info -j 2 -j 3 " + Q(pdf.Path()), "give -j once"},
      {"info", "info needs at least one FILE, or --files-from LIST"},
      {"set --title x", "set needs a FILE, or --files-from LIST"},
      {"set --files-from - --from-json - ", "cannot both read standard input"},
      // Saved twice (at once with -j), one save would drop the other's edits.
      {"set -j 2 --title x " + Q(pdf.Path()) + " " + Q(pdf.Path()), "is named twice; give each file once"},
      {"set --title x " + Q(pdf.Path()) + " " + Q(fs::path(pdf.Path()).parent_path().string() + "/./" +
                                                  fs::path(pdf.Path()).filename().string()),
       "is named twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const CliResult r = RunCli(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// Text that is no UTF-8 was accepted and stored as undefined bytes.
TEST(CliBatchOptions, ArgumentsThatAreNoUtf8AreRefused) {
  TempFile pdf(TitledPdf("Kept"));
  const Bytes before = ReadWholeFile(pdf.Path());
  for (const std::string& bad : {std::string("\xFF"), std::string("caf\xE9"), std::string("\xC0\xAF"),
                                 std::string("\xED\xA0\x80"), std::string("\xE2\x82")}) {
    SCOPED_TRACE(bad);
    CliResult r = RunCli("set --title " + Q(bad) + " " + Q(pdf.Path()));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("argument 3 ("), std::string::npos) << r.err;  // counted from the command
    EXPECT_NE(r.err.find("is not valid UTF-8 text"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(bad), std::string::npos);  // shown escaped
    r = RunCli("info " + Q("/tmp/" + bad + ".pdf"));
    EXPECT_EQ(r.status, 2);
  }
  EXPECT_EQ(ReadWholeFile(pdf.Path()), before);
  // A name in a list is one file's error, not the end of the batch.
  TempFile list("/tmp/\xFF.pdf\n" + pdf.Path() + "\n", ".txt");
  const CliResult r = RunCli("info --jsonl --files-from " + Q(list.Path()));
  EXPECT_EQ(r.status, 3);
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(ParseJson(lines[0])["error"]["message"].string.find("not valid UTF-8"), std::string::npos);
  EXPECT_EQ(ParseJson(lines[1])["title"].string, "Kept");
  EXPECT_NE(r.err.find("/tmp/\\xff.pdf: "), std::string::npos) << r.err;
}

// A stored title with a terminal escape sequence was printed raw by plain info.
TEST(CliBatchOptions, PlainTextShowsControlCharactersEscaped) {
  // ESC in a text string (PDFDocEncoding's 0x1B is a diacritic): UTF-16.
  std::string title = "<FEFF";
  for (char c : std::string("\x1b[31mred\x1b]0;owned\x07")) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", unsigned(c));
    title += hex;
  }
  TempFile pdf(BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                         "<< /Title " + title + "> /Author <FEFF0041009B0042> /Subject (a\\tb) >>"},
                        "/Root 1 0 R /Info 3 0 R"));
  const CliResult r = RunCli("info " + Q(pdf.Path()));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nTitle:         \\x1b[31mred\\x1b]0;owned\\x07\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nAuthor:        A\\u009bB\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nSubject:       a\\x09b\n"), std::string::npos) << r.out;
  for (char c : r.out) EXPECT_FALSE((c >= 0 && c < 0x20 && c != '\n') || c == 0x7F) << int(c);
  EXPECT_EQ(r.out.find("\xC2\x9B"), std::string::npos);
  // A file name from a list is escaped in messages too.
  TempFile list(std::string("/no/\x1b[2Jname.pdf\n"), ".txt");
  const CliResult named = RunCli("info --files-from " + Q(list.Path()));
  EXPECT_EQ(named.err, "/no/\\x1b[2Jname.pdf: there is no such file; check the name\n");
  // So are options and operands quoted in usage errors, and the file of show.
  for (const std::string& args : {"info " + Q("--\x1b[2J") + " x.pdf", "show " + Q("/no/\x1b[2J.pdf") + " 1"}) {
    const CliResult shown = RunCli(args);
    EXPECT_NE(shown.err.find("\\x1b[2J"), std::string::npos) << shown.err;
    EXPECT_EQ(shown.err.find('\x1b'), std::string::npos) << shown.err;
  }
}

TEST(CliBatchOptions, VersionOfTheBuild) {
  for (const char* option : {"--version", "version"}) {
    const CliResult r = RunCli(option);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("pagelume-cli ") + PAGELUME_VERSION + "\n");
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
}  // namespace pagelume::test
