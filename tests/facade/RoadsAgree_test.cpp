// The quick inspection (with its repaired fallback, as the window and pagelume-cli info
// take it) and the full load must agree on every real-world file of the shared corpus
// that either of them opens: page count, the six information fields, the dates, the
// kind of encryption, and what info --json adds (first page size, page layout and mode,
// viewer options).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/facade/MarlockPDFLibraryFacadeNumbers.h"
#include "engine/facade/MarlockPDFLibraryKavrel.h"
#include "engine/objects/MarlockPDFLibraryText.h"

namespace pagelume {
namespace {

namespace fs = std::filesystem;

fs::path CorpusDir() { return fs::path(PAGELUME_SOURCE_DIR) / ".." / "shared" / "corpus"; }

struct Road {
  int32_t error = kErrorNone;
  std::vector<Text> items;
  std::optional<TInspectedView> view;  // when the quick road read the file itself
};

// The inspection as the window opens a file: the quick road, and the repaired one when
// the quick road finds no usable structure.
Road Inspect(const Text& file) {
  Road r;
  TInspectedView view;
  r.error = TKavrel::InspectFile(file, u"", r.items, &view);
  if (r.error == kErrorNone) r.view = view;
  if (r.error != kErrorStructure) return r;
  TMarlockPDFLibrary1711 engine;
  const int32_t handle = engine.OpenRepairedInspection(file, u"");
  r.error = handle == 0 ? engine.ErrorCode : kErrorNone;
  r.items.clear();
  for (int i = 0; handle != 0 && i < kInspectionItemCount; ++i) r.items.push_back(engine.GetInspectionItem(handle, i));
  return r;
}

// The same items from the fully loaded document.
Road Load(const Text& file) {
  Road r;
  TMarlockPDFLibrary1711 engine;
  const int32_t handle = engine.OpenRepairedInspection(file, u"");
  r.error = handle == 0 ? engine.ErrorCode : kErrorNone;
  for (int i = 0; handle != 0 && i < kInspectionItemCount; ++i) r.items.push_back(engine.GetInspectionItem(handle, i));
  if (handle != 0 && engine.LoadDocument(file, u"") == 1) {
    TInspectedView& v = r.view.emplace();
    v.Width = engine.SelectedPageWidth();
    v.Height = engine.SelectedPageHeight();
    v.Layout = engine.ReadPageLayout();
    v.Mode = engine.ReadPageMode();
    for (int32_t option = 1; option <= kLastViewerOption; ++option) v.Viewer[option] = engine.ReadViewerFlag(option);
  }
  return r;
}

// The view's values as one line, to compare and to show.
std::string ViewText(const TInspectedView& v) {
  std::string out = std::to_string(v.Width) + " x " + std::to_string(v.Height) + " layout " +
                    std::to_string(v.Layout) + " mode " + std::to_string(v.Mode) + " viewer";
  for (int32_t option = 1; option <= kLastViewerOption; ++option) out += " " + std::to_string(v.Viewer[option]);
  return out;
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
  const struct {
    int item;
    const char* name;
  } compared[] = {{kItemPageCount, "pages"},      {kItemTitle, "title"},         {kItemAuthor, "author"},
                  {kItemSubject, "subject"},      {kItemKeywords, "keywords"},   {kItemCreator, "creator"},
                  {kItemProducer, "producer"},    {kItemCreationDate, "created"}, {kItemModDate, "modified"},
                  {kItemEncrypted, "encrypted"},  {kItemEncryptionKind, "encryption kind"}};
  size_t disagreements = 0;
  for (const fs::path& path : files) {
    const Text file = Utf8ToText(path.string());
    const Road quick = Inspect(file);
    const Road full = Load(file);
    const std::string name = fs::relative(path, CorpusDir()).string();
    if (quick.error == kErrorNone && full.error == kErrorNone) {
      for (const auto& c : compared) {
        if (quick.items[size_t(c.item)] == full.items[size_t(c.item)]) continue;
        ++disagreements;
        ADD_FAILURE() << name << ": " << c.name << " '" << TextToUtf8(quick.items[size_t(c.item)])
                      << "' by the inspection, '" << TextToUtf8(full.items[size_t(c.item)]) << "' by the load";
      }
      if (quick.view && full.view && ViewText(*quick.view) != ViewText(*full.view)) {
        ++disagreements;
        ADD_FAILURE() << name << ": '" << ViewText(*quick.view) << "' by the inspection, '"
                      << ViewText(*full.view) << "' by the load";
      }
    } else if (quick.error != full.error) {
      ++disagreements;
      ADD_FAILURE() << name << ": the inspection gives error " << quick.error << ", the load " << full.error;
    }
  }
  EXPECT_EQ(disagreements, 0u);
}

}  // namespace
}  // namespace pagelume
