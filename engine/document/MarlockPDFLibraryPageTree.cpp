#include "engine/document/MarlockPDFLibraryPageTree.h"

#include <climits>

#include "engine/document/MarlockPDFLibraryDocument.h"
#include "engine/objects/MarlockPDFLibraryPageWalk.h"

namespace pagelume {

namespace {

TPDFObject* Deref(TPDFObject* obj) {
  if (auto* ref = As<TPDFIndRef>(obj)) return ref->Resolve();
  return obj;
}

}  // namespace

TPDFPageTree::TPDFPageTree(TPDFDocument* document, TPDFDictionary* root) : doc_(document), root_(root) {
  if (root_ != nullptr) SelectPage(1);
}

int32_t TPDFPageTree::PageCount() {
  int64_t count = TreePageCount(root_);
  if (count < 0) count = 0;
  if (count > INT32_MAX) count = INT32_MAX;
  if (count < cachedCount_) std::erase_if(cache_, [&](const auto& e) { return e.first > count; });
  cachedCount_ = int32_t(count);
  return cachedCount_;
}

TPDFDictionary* TPDFPageTree::FindPage(int32_t n) {
  TPDFDictionary* result = FindPageInTree(root_, n, PageCount(), parent_);
  if (result != nullptr) cache_[n] = result;
  return result;
}

void TPDFPageTree::SelectPage(int32_t n) {
  sizeKnown_ = false;
  width_ = height_ = 0;
  const int32_t count = PageCount();
  const int32_t k = n >= 1 && n <= count ? n : selectedNumber_;
  TPDFDictionary* page = nullptr;
  if (auto it = cache_.find(k); it != cache_.end()) page = it->second;
  if (page == nullptr) page = FindPage(k);
  contents_.clear();
  if (page == nullptr) {
    selected_ = nullptr;
    selectedNumber_ = 0;
    return;
  }
  selected_ = page;
  selectedNumber_ = k;
  PrepareContents(page);
}

TPDFStream* TPDFPageTree::NewContentStream(bool engineMark) {
  TPDFStructure& s = doc_->Structure;
  TPDFDictionary* dict = s.NewDictionary();
  if (engineMark) dict->Put("LC", s.NewName("eZLT"));
  dict->Put("Length", s.NewNumber(0));
  return s.NewStreamWith(dict, Bytes());
}

void TPDFPageTree::PrepareContents(TPDFDictionary* page) {
  TPDFStructure& s = doc_->Structure;
  TPDFObject* contents = page->Get("Contents", false);
  TPDFArray* array = nullptr;
  if (contents == nullptr) {
    array = s.NewEmptyArray();
    page->Put("Contents", array);
  } else if (auto* ref = As<TPDFIndRef>(contents)) {
    TPDFObject* target = ref->Resolve();
    array = As<TPDFArray>(target);
    if (target == nullptr || As<TPDFNull>(target) != nullptr) {
      // A reference to a free or missing object is null: the page has no content, and a
      // null kept in the array is a fault for other readers (test
      // ReadingFaults.ContentsNamingFreeObjectIsNoContent).
      array = s.NewEmptyArray();
      page->Put("Contents", array);
    } else if (array == nullptr) {
      array = s.NewArray({s.NewRef(ref->RefNumber, ref->RefGeneration)});
      page->Put("Contents", array);
    } else if (SharedByAnotherPage(ref->RefNumber, page)) {
      // Other pages draw the same array: this page gets a copy of its own to add to.
      array = s.NewArray(array->Items);
      page->Put("Contents", array);
    }
  } else {
    array = As<TPDFArray>(contents);
    if (array == nullptr) return;
  }

  // The last stream must be the engine's own, and not too large to add to.
  const int count = array->Count();
  auto* last = count > 0 ? As<TPDFStream>(Deref(array->Item(count - 1))) : nullptr;
  const TPDFName* mark = last ? As<TPDFName>(last->StreamDict->Get("LC", false)) : nullptr;
  if (last == nullptr || mark == nullptr || mark->NameBytes != "eZLT" || last->Raw().size() > kEngineStreamBytesMax)
    array->Append(doc_->MakeIndirect(NewContentStream(true)));

  // Elements that are no stream (a reference to a missing object) stay as they are.
  for (int i = 0; i < array->Count(); ++i)
    if (auto* stream = As<TPDFStream>(Deref(array->Item(i)))) contents_.push_back(stream);
}

bool TPDFPageTree::SharedByAnotherPage(int32_t contentsNumber, const TPDFDictionary* page) {
  // Each page once, with a bounded walk: a damaged tree cannot make this loop.
  const int32_t count = PageCount();
  for (int32_t n = 1; n <= count && n <= kSharedContentsPagesMax; ++n) {
    TPDFDictionary* other = FindPage(n);
    if (other == nullptr || other == page) continue;
    if (auto* ref = As<TPDFIndRef>(other->Get("Contents", false)); ref != nullptr && ref->RefNumber == contentsNumber)
      return true;
  }
  return false;
}

double TPDFPageTree::PageWidth() {
  ComputeSize();
  return width_;
}

double TPDFPageTree::PageHeight() {
  ComputeSize();
  return height_;
}

void TPDFPageTree::ComputeSize() {
  if (sizeKnown_ || selected_ == nullptr) return;
  PageBoxSize(selected_, root_, width_, height_);
  sizeKnown_ = true;
}

}  // namespace pagelume
