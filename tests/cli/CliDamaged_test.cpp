// Golden output of the damaged-file fixtures (tests/damaged): for each template NAME.pdf.in
// the file NAME.expected.json holds what pagelume-cli info --json must say of it (pages,
// Info, encryption, first page size, whether it was read through the repair, and every
// finding's code, severity, object and offset) and the exit status of a save with set.
// A reader's behaviour on bad files is then reviewable at a glance, and a change to it
// shows up as a change of these files. PAGELUME_UPDATE_GOLDEN=1 writes them anew.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/PdfFixture.h"
#include "tests/support/TestJson.h"

namespace pagelume::test {
namespace {

namespace fs = std::filesystem;

std::string Q(const std::string& s) { return ShellQuote(s); }

fs::path ExpectedFile(const std::string& name) {
  return fs::path(PAGELUME_SOURCE_DIR) / "tests" / "damaged" / (name + ".expected.json");
}

std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

std::string NumberText(const Json& j) {
  if (j.kind != Json::Number) return "null";
  const double v = j.number;
  return v == double(int64_t(v)) ? std::to_string(int64_t(v)) : std::to_string(v);
}

// The golden text of one file: info --json's stable members, one a line.
std::string Golden(const Json& info, int setStatus) {
  std::string out = "{\n";
  for (const char* key : {"title", "author", "version"})
    out += "  " + Quoted(key) + ": " + Quoted(info[key].string) + ",\n";
  out += "  \"pages\": " + NumberText(info["pages"]) + ",\n";
  out += "  \"page_width\": " + NumberText(info["page_width"]) + ",\n";
  out += "  \"page_height\": " + NumberText(info["page_height"]) + ",\n";
  out += std::string("  \"encrypted\": ") + (info["encrypted"].boolean ? "true" : "false") + ",\n";
  out += "  \"encryption_code\": " + NumberText(info["encryption_code"]) + ",\n";
  out += std::string("  \"repaired\": ") + (info["repaired"].boolean ? "true" : "false") + ",\n";
  out += "  \"warnings\": [";
  const std::vector<Json>& warnings = info["warnings"].items;
  for (size_t i = 0; i < warnings.size(); ++i) {
    const Json& w = warnings[i];
    out += std::string(i ? "," : "") + "\n    {\"code\": " + Quoted(w["code"].string) +
           ", \"severity\": " + Quoted(w["severity"].string) + ", \"object\": " + NumberText(w["object"]) +
           ", \"offset\": " + NumberText(w["offset"]) + "}";
  }
  out += warnings.empty() ? "],\n" : "\n  ],\n";
  out += "  \"set_exit_status\": " + std::to_string(setStatus) + "\n}\n";
  return out;
}

TEST(CliDamaged, InfoAsTheGoldenFilesSay) {
  const bool update = std::getenv("PAGELUME_UPDATE_GOLDEN") != nullptr;
  const std::vector<std::string> names = DamagedFixtureNames();
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    TempFile in(DamagedFixture(name));
    const CliResult info = RunCli("info --json " + Q(in.Path()));
    TempFile out;
    const CliResult set = RunCli("set --title Golden -o " + Q(out.Path()) + " " + Q(in.Path()));
    const std::string got =
        info.status == 0 ? Golden(ParseJson(info.out), set.status)
                         : "{\n  \"info_exit_status\": " + std::to_string(info.status) +
                               ",\n  \"set_exit_status\": " + std::to_string(set.status) + "\n}\n";
    if (update) {
      WriteWholeFile(ExpectedFile(name).string(), got);
      continue;
    }
    const Bytes expected = ReadFileIfAny(ExpectedFile(name).string());
    EXPECT_FALSE(expected.empty()) << "no " << ExpectedFile(name) << " (PAGELUME_UPDATE_GOLDEN=1 writes it)";
    EXPECT_EQ(got, expected) << "info --json of " << name << " now:\n" << got;
  }
}

}  // namespace
}  // namespace pagelume::test
