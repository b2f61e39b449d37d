// The quick inspection (with its repaired fallback, as the window and pagelume-cli info
// take it) and the full load must agree on every damaged-file fixture of the repository
// and on every real-world file of the shared corpus (where it exists): page count, the
// six information fields, the dates, the kind of encryption, what info --json adds
// (first page size, page layout and mode, viewer options) and the codes of what reading
// found.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/facade/MarlockPDFLibraryFacadeNumbers.h"
#include "engine/facade/MarlockPDFLibraryKavrel.h"
#include "engine/objects/MarlockPDFLibraryText.h"
#include "tests/support/PdfFixture.h"

namespace pagelume {
namespace {

namespace fs = std::filesystem;

fs::path CorpusDir() { return fs::path(PAGELUME_SOURCE_DIR) / ".." / "shared" / "corpus"; }

struct Road {
  int32_t error = kErrorNone;
  std::vector<Text> items;
  TInspectedView view;
};

// As the window and info open a file: the quick road, else the repaired one.
Road Shown(const Text& file) {
  Road r;
  bool repaired = false;
  Text why;
  r.error = TKavrel::InspectProperties(file, u"", r.items, &r.view, repaired, why);
  return r;
}

// The fully loaded document.
Road Loaded(const Text& file) {
  Road r;
  Text why;
  r.error = TKavrel::InspectLoaded(file, u"", r.items, &r.view, why);
  // A file that opens but is no PDF: the quick road says 409.
  if (r.error == kErrorFile && fs::exists(fs::path(TextToUtf8(file)))) r.error = kErrorStructure;
  return r;
}

// The view's values as one line, to compare and to show.
std::string ViewText(const TInspectedView& v) {
  std::string out = std::to_string(v.Width) + " x " + std::to_string(v.Height) + " layout " +
                    std::to_string(v.Layout) + " mode " + std::to_string(v.Mode) + " viewer";
  for (int32_t option = 1; option <= kLastViewerOption; ++option) out += " " + std::to_string(v.Viewer[option]);
  return out;
}

// The codes of the findings, each once and sorted.
std::string Codes(const TPDFDiagnostics& found) {
  std::set<std::string> codes;
  for (const TPDFDiagnostic& d : found.Items()) codes.insert(DiagnosticCodeName(d.Code));
  std::string out;
  for (const std::string& c : codes) out += (out.empty() ? "" : " ") + c;
  return out;
}

// The disagreements between both roads on one file, described.
std::vector<std::string> Disagreements(const Text& file) {
  const struct {
    int item;
    const char* name;
  } compared[] = {{kItemPageCount, "pages"},      {kItemTitle, "title"},         {kItemAuthor, "author"},
                  {kItemSubject, "subject"},      {kItemKeywords, "keywords"},   {kItemCreator, "creator"},
                  {kItemProducer, "producer"},    {kItemCreationDate, "created"}, {kItemModDate, "modified"},
                  {kItemEncrypted, "encrypted"},  {kItemEncryptionKind, "encryption kind"}};
  std::vector<std::string> found;
  const Road shown = Shown(file);
  const Road loaded = Loaded(file);
  if (shown.error != loaded.error) {
    found.push_back("error " + std::to_string(shown.error) + " shown, " + std::to_string(loaded.error) + " loaded");
    return found;
  }
  if (shown.error != kErrorNone) return found;
  for (const auto& c : compared) {
    const Text& a = shown.items[size_t(c.item)];
    const Text& b = loaded.items[size_t(c.item)];
    if (a != b) found.push_back(std::string(c.name) + " '" + TextToUtf8(a) + "' shown, '" + TextToUtf8(b) + "' loaded");
  }
  if (ViewText(shown.view) != ViewText(loaded.view))
    found.push_back("'" + ViewText(shown.view) + "' shown, '" + ViewText(loaded.view) + "' loaded");
  if (Codes(shown.view.Diagnostics) != Codes(loaded.view.Diagnostics))
    found.push_back("findings '" + Codes(shown.view.Diagnostics) + "' shown, '" + Codes(loaded.view.Diagnostics) +
                    "' loaded");
  return found;
}

TEST(RoadsAgree, OnEveryDamagedFixture) {
  const std::vector<std::string> names = test::DamagedFixtureNames();
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    test::TempFile file(test::DamagedFixture(name));
    for (const std::string& d : Disagreements(Utf8ToText(file.Path()))) ADD_FAILURE() << name << ": " << d;
  }
}

TEST(RoadsAgree, OnEveryCorpusFile) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the optimised build covers it; the corpus takes long under the sanitizers";
#endif
  if (!fs::is_directory(CorpusDir())) GTEST_SKIP() << "no corpus at " << CorpusDir();
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(CorpusDir()))
    if (entry.is_regular_file() && entry.path().extension() == ".pdf") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 1000u);
  size_t disagreements = 0;
  for (const fs::path& path : files) {
    const std::string name = fs::relative(path, CorpusDir()).string();
    for (const std::string& d : Disagreements(Utf8ToText(path.string()))) {
      ++disagreements;
      ADD_FAILURE() << name << ": " << d;
    }
  }
  EXPECT_EQ(disagreements, 0u);
}

}  // namespace
}  // namespace pagelume
