// The ASCII85Decode filter.
#pragma once

#include <cstdint>

#include "engine/filters/MarlockPDFLibraryDecodeStage.h"
#include "engine/filters/MarlockPDFLibraryOutputCap.h"
#include "engine/objects/MarlockPDFLibraryTypes.h"

namespace pagelume {

// Decodes base-85 text as it comes. Reading ends at the first byte that is neither a
// digit ('!'..'u'), 'z' nor TAB/LF/CR/space (normally the '~' of "~>"); the end marker
// is not required. A final partial group of n digits yields n - 1 bytes.
class TAscii85Decoder final : public TDecodeStage {
 public:
  using TDecodeStage::TDecodeStage;
  bool Put(ByteView piece) override;
  bool Finish() override;

 private:
  static constexpr int kGroupDigits = 5;
  uint32_t digits_[kGroupDigits] = {};
  int count_ = 0;
  bool ended_ = false;
};

// The whole of `data` through a TAscii85Decoder; stops after `maxOutput` bytes.
Bytes Ascii85Decode(ByteView data, size_t maxOutput = kDefaultOutputCap);

}  // namespace pagelume
