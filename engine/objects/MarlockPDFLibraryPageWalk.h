// Finding a page in a page tree and the size of a page: one set of rules for the loaded
// document and for the quick inspection, which reach objects through references alike
// (TPDFIndRef::Resolve).
#pragma once

#include <cstdint>

#include "engine/objects/MarlockPDFLibraryStructure.h"

namespace pagelume {

// /Parent links followed when looking for an inherited /MediaBox.
inline constexpr int kParentChainMax = 1024;
// Default page size (US Letter, points).
inline constexpr double kDefaultPageWidth = 612;
inline constexpr double kDefaultPageHeight = 792;

// A node's /Count (one reference followed), clamped to 32 bits; 0 when it is no number.
int64_t PageCountOf(TPDFDictionary* node);
// A page-tree root that is a page itself (/Type /Page, no /Kids): a document of that one
// page, as viewers read it.
bool IsLonePage(const TPDFDictionary* root);
// The finding told for a lone page (pages-root-is-page).
inline constexpr char kPagesRootIsPageMessage[] =
    "the catalog's /Pages is a page, not a page tree: the document is that one page";
// The pages under a root: its /Count, or 1 for a lone page.
int64_t TreePageCount(TPDFDictionary* root);

// Page n (1-based, within `count`) of the tree under `root`, or null. `parent` is set to
// the /Pages node the page was met in. Each /Kids array is entered once, so a cyclic
// tree ends; a kid that is missing or no dictionary counts as no page.
TPDFDictionary* FindPageInTree(TPDFDictionary* root, int32_t n, int32_t count, TPDFDictionary*& parent);

// The size in points of `page`'s media box, inherited up its /Parent chain; without one,
// the root's box, else US Letter.
void PageBoxSize(TPDFDictionary* page, TPDFDictionary* root, double& width, double& height);

}  // namespace pagelume
