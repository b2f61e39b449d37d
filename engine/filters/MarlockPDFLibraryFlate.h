// Flate (zlib) compression and decompression.
#pragma once

#include <memory>

#include "engine/filters/MarlockPDFLibraryDecodeStage.h"
#include "engine/filters/MarlockPDFLibraryOutputCap.h"
#include "engine/objects/MarlockPDFLibraryTypes.h"

namespace pagelume {

// A zlib stream (header, deflate data, Adler-32) at zlib's default level.
// Empty input or a zlib failure gives an empty result.
Bytes FlateCompress(ByteView data);

// Inflates a zlib stream as it comes. Corrupt or truncated data end the output with what
// was decoded before the fault; a preset dictionary ends it there too. Another zlib
// failure (memory, stream state) marks the stage Failed.
class TFlateDecoder final : public TDecodeStage {
 public:
  TFlateDecoder(TByteSink& next, size_t cap);
  ~TFlateDecoder() override;
  bool Put(ByteView piece) override;
  bool Finish() override;

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};

// Inflates a zlib stream whole (TFlateDecoder). Empty input or a zlib failure other than
// damaged data gives an empty result. Stops after `maxOutput` bytes (kDefaultOutputCap:
// DefaultOutputCap of the input size).
Bytes FlateDecompress(ByteView data, size_t maxOutput = kDefaultOutputCap);

}  // namespace pagelume
