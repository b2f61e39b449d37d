#include "engine/objects/MarlockPDFLibraryPageWalk.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_set>

namespace pagelume {

namespace {

TPDFObject* Deref(TPDFObject* obj) {
  if (auto* ref = As<TPDFIndRef>(obj)) return ref->Resolve();
  return obj;
}

double NumberAt(const TPDFArray* a, int i) {
  const auto* n = As<TPDFNumeric>(a->Item(i));
  return n && std::isfinite(n->Amount) ? n->Amount : 0;
}

// Descending into a /Pages node ends the level it stands in, so the walk is a loop;
// each /Kids array is entered once, which ends cycles.
TPDFDictionary* Walk(TPDFArray* kids, int32_t n, TPDFDictionary*& parent) {
  std::unordered_set<const TPDFArray*> visited;
  int64_t counter = 0;
  while (kids != nullptr) {
    if (!visited.insert(kids).second) return nullptr;
    TPDFArray* next = nullptr;
    for (int i = 0; i < kids->Count(); ++i) {
      auto* ref = As<TPDFIndRef>(kids->Item(i));
      if (ref == nullptr) continue;
      auto* d = As<TPDFDictionary>(ref->Resolve());
      // A kid that is missing is no page (as other readers count); the tree is left as it is.
      if (d == nullptr) continue;
      Bytes kind = d->TypeName();
      if (kind.empty() && d->Get("Kids", false) != nullptr) kind = "Pages";
      if (kind == "Pages") {
        const int64_t c = PageCountOf(d);
        if (counter + c < n) {
          counter += c;
          continue;
        }
        if (auto* sub = As<TPDFArray>(Deref(d->Get("Kids", false)))) {
          parent = d;
          next = sub;
          break;
        }
      } else if (kind == "Page") {
        if (counter + 1 == n) return d;
        ++counter;
      }
    }
    kids = next;
  }
  return nullptr;
}

}  // namespace

int64_t PageCountOf(TPDFDictionary* node) {
  auto* n = As<TPDFNumeric>(Deref(node->Get("Count", false)));
  const int64_t v = n ? n->AsInt64(0) : 0;
  return std::clamp<int64_t>(v, INT32_MIN, INT32_MAX);
}

bool IsLonePage(const TPDFDictionary* root) {
  return root != nullptr && root->TypeName() == "Page" && root->Get("Kids", false) == nullptr;
}

int64_t TreePageCount(TPDFDictionary* root) {
  if (root == nullptr) return 0;
  // A catalog whose /Pages is a page (test ReadingFaults.PagesThatIsAPageIsOnePage).
  return IsLonePage(root) ? 1 : PageCountOf(root);
}

TPDFDictionary* FindPageInTree(TPDFDictionary* root, int32_t n, int32_t count, TPDFDictionary*& parent) {
  parent = root;
  if (root == nullptr || n < 1 || n > count) return nullptr;
  if (IsLonePage(root)) {
    parent = nullptr;
    return n == 1 ? root : nullptr;
  }
  auto* kids = As<TPDFArray>(Deref(root->Get("Kids", false)));
  if (kids == nullptr) return nullptr;
  if (kids->Count() == count) {
    // Flat tree: the page stands at its own position.
    if (auto* ref = As<TPDFIndRef>(kids->Item(n - 1))) {
      auto* d = As<TPDFDictionary>(ref->Resolve());
      if (d == nullptr) return nullptr;
      if (d->TypeName() == "Page" || d->Get("Contents", false) != nullptr) return d;
    }
  }
  return Walk(kids, n, parent);
}

void PageBoxSize(TPDFDictionary* page, TPDFDictionary* root, double& width, double& height) {
  TPDFArray* box = nullptr;
  std::unordered_set<const TPDFDictionary*> visited;
  TPDFDictionary* node = page;
  for (int step = 0; node != nullptr && step < kParentChainMax; ++step) {
    box = As<TPDFArray>(Deref(node->Get("MediaBox", false)));
    if (box != nullptr || !visited.insert(node).second) break;
    auto* up = As<TPDFDictionary>(Deref(node->Get("Parent", false)));
    if (up == nullptr || visited.count(up) != 0) break;
    node = up;
  }
  if (box == nullptr && root != nullptr) box = As<TPDFArray>(root->Get("MediaBox", false));
  if (box != nullptr) {
    width = std::fabs(NumberAt(box, 2) - NumberAt(box, 0));
    height = std::fabs(NumberAt(box, 3) - NumberAt(box, 1));
  } else {
    // Readers take US Letter for a page without a box; the page itself is left as it is.
    width = kDefaultPageWidth;
    height = kDefaultPageHeight;
  }
}

}  // namespace pagelume
