// A document loaded from bytes for a test; a load that fails is a failed expectation.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "engine/document/MarlockPDFLibraryDocument.h"

namespace pagelume::test {

inline std::unique_ptr<TPDFDocument> LoadDocument(const Bytes& pdf, TextView password = u"") {
  auto doc = std::make_unique<TPDFDocument>();
  EXPECT_EQ(doc->LoadFromBytes(pdf, password), TPDFDocument::kLoaded);
  return doc;
}

}  // namespace pagelume::test
