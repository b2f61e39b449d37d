// The stream filter pipeline: runs a stream's /Filter chain over its stored bytes.
// It also defines TPDFStream::Decoded, DecodedText, SetContent and SetContentText.
#pragma once

#include <memory>
#include <vector>

#include "engine/filters/MarlockPDFLibraryDecodeStage.h"
#include "engine/filters/MarlockPDFLibraryOutputCap.h"
#include "engine/objects/MarlockPDFLibraryStructure.h"

namespace pagelume {

// One filter of a chain: its name and its decode-parameter dictionary, or null.
struct TPDFFilterStage {
  Bytes Name;
  TPDFDictionary* Params = nullptr;
};

// The stream's filters in order. /Filter may be a name or an array of names (a
// reference, also inside the array, is resolved; other elements are skipped).
// /DecodeParms, else /DP, gives one dictionary for the first filter or an array
// with one entry per filter.
std::vector<TPDFFilterStage> FilterChain(const TPDFStream& stream);

// Runs one filter by its exact name. Unknown names (image codecs, Crypt, the
// abbreviations AHx and LZW) return the data unchanged.
Bytes ApplyFilter(const TPDFFilterStage& stage, ByteView data, size_t maxOutput = kDefaultOutputCap);

// How decoding a stream's data ended.
enum class TDecodeEnd {
  Whole,    // every byte the data decode to was handed on
  Capped,   // a stage's output would have passed the cap: the output is cut there
  Stopped,  // the taker wanted no more
  Failed,   // a filter could not work at all (zlib out of memory)
};

// A stream's filter chain as stages: the stored bytes go in as they come, the decoded
// data go out to `out`. Every stage stops at the same cap, so that a chain of filters
// cannot multiply it.
class TStreamDecoder {
 public:
  // Throws EPDFError, before any output, for parameters the decoders reject.
  TStreamDecoder(const TPDFStream& stream, TByteSink& out, size_t cap);
  ~TStreamDecoder();
  // More of the stored bytes; false when no more are wanted.
  bool Put(ByteView raw);
  TDecodeEnd Finish();
  // Bytes handed to `out`.
  uint64_t Decoded() const { return final_.Total; }

 private:
  struct TFinal final : TByteSink {
    explicit TFinal(TByteSink& o) : Out(o) {}
    bool Put(ByteView piece) override {
      Total += piece.size();
      if (!Out.Put(piece)) Refused = true;
      return !Refused;
    }
    TByteSink& Out;
    uint64_t Total = 0;
    bool Refused = false;
  };
  TFinal final_;
  // In the order the data pass through them.
  std::vector<std::unique_ptr<TDecodeStage>> stages_;
};

// The stream's data through its whole chain. Every stage stops at the same cap,
// taken from the stored size (kDefaultOutputCap: DefaultOutputCap of the raw data),
// so that a chain of filters cannot multiply the limit. Throws EPDFError only for
// the predictor parameters the decoders reject.
void DecodeStreamData(const TPDFStream& stream, Bytes& out, size_t maxOutput = kDefaultOutputCap);

}  // namespace pagelume
