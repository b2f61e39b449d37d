// The LZWDecode filter: variable-width LZW codes of 9 to 12 bits, with the optional
// TIFF predictor (Predictor 2) applied to the result.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/filters/MarlockPDFLibraryDecodeStage.h"
#include "engine/filters/MarlockPDFLibraryOutputCap.h"
#include "engine/filters/MarlockPDFLibraryPredictor.h"
#include "engine/objects/MarlockPDFLibraryTypes.h"

namespace pagelume {

struct TPDFLZWParams : TPDFPredictorParams {
  int32_t EarlyChange = 1;
};

// Decodes LZW codes as they come, up to the end code, or up to the last whole code
// when there is none. With params.Predictor 2 undoes the TIFF predictor on 8-bit
// samples (complete rows of Columns x Colors bytes; a trailing partial row stays as it
// is). Other predictors are not applied. Throws EPDFError, before any output, when
// Predictor is 2 and Columns or Colors is not positive.
class TLZWDecoder final : public TDecodeStage {
 public:
  static constexpr int kInitialCodeSize = 9;
  static constexpr int kMaxCodeSize = 12;
  static constexpr uint32_t kClearCode = 256;
  static constexpr uint32_t kEndCode = 257;
  static constexpr uint32_t kTableSize = 4096;

  // `msbFirst`: codes are read most significant bit first (as PDF writes them); false:
  // the bits of each byte are taken in reverse order. `earlyChange`: the code width
  // grows one code early (the PDF default, /EarlyChange 1).
  TLZWDecoder(TByteSink& next, size_t cap, const TPDFLZWParams& params, bool msbFirst, bool earlyChange);
  bool Put(ByteView piece) override;
  bool Finish() override;

 private:
  // Table strings are chains of nodes: a node is its parent's string plus one byte.
  // Nodes never change, so redefining a code (after a clear, or the last code of a
  // full table) cannot alter strings built on its old value.
  struct Node {
    uint32_t parent;
    uint32_t length;
    uint8_t byte;
    uint8_t first;
  };
  // False when decoding ends here.
  bool Code(uint32_t code);
  uint32_t Extend(uint32_t node, uint8_t byte);
  bool EmitString(uint32_t node);
  bool Flush();
  bool Out(ByteView bytes);
  void CompactNodes();

  bool msbFirst_;
  uint32_t lag_;  // the width grows at 2^size - lag
  bool tiff_;
  size_t rowBytes_ = 0, colors_ = 0;
  Bytes row_;  // TIFF: the row being filled
  uint32_t bits_ = 0;
  int bitCount_ = 0;
  int codeSize_ = kInitialCodeSize;
  uint32_t growAt_ = 0;
  uint32_t next_ = kEndCode + 1;
  uint32_t prev_ = 0;
  bool started_ = false, clearSkipped_ = false, ended_ = false;
  std::vector<Node> nodes_;  // node 0 is the empty string
  uint32_t table_[kTableSize] = {};
  size_t compactAt_ = 0;
  Bytes out_;  // decoded, not yet handed on
};

// One decoder per stream: set the options, then Decode once.
class TPDFLZWDecompressor {
 public:
  bool FillOrderMsbFirst = true;  // as TLZWDecoder's `msbFirst`
  bool EarlyChange = true;        // as TLZWDecoder's `earlyChange`

  // The whole of `data` through a TLZWDecoder; stops after `maxOutput` bytes.
  Bytes Decode(ByteView data, const TPDFLZWParams& params, size_t maxOutput = kDefaultOutputCap);
};

}  // namespace pagelume
