// The two byte-oriented filters without parameters: ASCIIHexDecode and RunLengthDecode.
#pragma once

#include <cstddef>

#include "engine/filters/MarlockPDFLibraryDecodeStage.h"
#include "engine/filters/MarlockPDFLibraryOutputCap.h"
#include "engine/objects/MarlockPDFLibraryTypes.h"

namespace pagelume {

// Pairs of hexadecimal digits to bytes, as they come. Every byte that is not an ASCII
// letter or digit is dropped (whitespace and '>' alike); an odd digit count gets a '0'
// appended; a pair with a letter beyond 'F' gives the byte 0.
class TAsciiHexDecoder final : public TDecodeStage {
 public:
  using TDecodeStage::TDecodeStage;
  bool Put(ByteView piece) override;
  bool Finish() override;

 private:
  int high_ = -2;  // -2: no pending digit; else the pending digit's value (-1 invalid)
  Bytes out_;
};

// Length byte L < 128: copy the next L + 1 bytes; L = 128: end of data; L > 128:
// repeat the next byte 257 - L times. A truncated run gives what is there.
class TRunLengthDecoder final : public TDecodeStage {
 public:
  using TDecodeStage::TDecodeStage;
  bool Put(ByteView piece) override;
  bool Finish() override { return !Stopped(); }

 private:
  size_t copy_ = 0;    // bytes of a literal run still to copy
  size_t repeat_ = 0;  // times the next byte is to be repeated (0: none pending)
  bool ended_ = false;
};

// The whole of `data` through a TAsciiHexDecoder or a TRunLengthDecoder; stops after
// `maxOutput` bytes.
Bytes AsciiHexDecode(ByteView data, size_t maxOutput = kDefaultOutputCap);
Bytes RunLengthDecode(ByteView data, size_t maxOutput = kDefaultOutputCap);

}  // namespace pagelume
