#include "engine/filters/MarlockPDFLibraryFlate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace pagelume {

namespace {

// zlib counts in uInt; longer inputs and outputs are handed over in slices.
constexpr size_t kZlibSlice = UINT_MAX;

void FeedInput(z_stream& zs, ByteView data, size_t& fed) {
  if (zs.avail_in != 0 || fed >= data.size()) return;
  size_t n = std::min(data.size() - fed, kZlibSlice);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + fed));
  zs.avail_in = uInt(n);
  fed += n;
}

}  // namespace

Bytes FlateCompress(ByteView data) {
  Bytes out;
  if (data.empty()) return out;
  z_stream zs{};
  if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK) return out;
  out.resize(deflateBound(&zs, uLong(std::min<size_t>(data.size(), ULONG_MAX))));
  size_t fed = 0, produced = 0;
  int rc = Z_OK;
  while (rc == Z_OK || rc == Z_BUF_ERROR) {
    FeedInput(zs, data, fed);
    if (produced == out.size()) out.resize(out.size() + out.size() / 2 + 256);
    size_t room = std::min(out.size() - produced, kZlibSlice);
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    zs.avail_out = uInt(room);
    bool last = fed == data.size();
    rc = deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
    produced += room - zs.avail_out;
    // zlib makes progress whenever it has room and input; stop rather than spin if not.
    if (rc == Z_BUF_ERROR && zs.avail_out != 0 && zs.avail_in == 0 && last) break;
  }
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) return Bytes();
  out.resize(produced);
  return out;
}

struct TFlateDecoder::TState {
  z_stream zs{};
  bool started = false;
  char out[kDecodePiece];
};

TFlateDecoder::TFlateDecoder(TByteSink& next, size_t cap) : TDecodeStage(next, cap), state_(new TState) {}

TFlateDecoder::~TFlateDecoder() {
  if (state_->started) inflateEnd(&state_->zs);
}

bool TFlateDecoder::Put(ByteView piece) {
  if (Stopped()) return false;
  z_stream& zs = state_->zs;
  if (!state_->started) {
    if (piece.empty()) return true;
    if (inflateInit(&zs) != Z_OK) {
      Fail();
      return false;
    }
    state_->started = true;
  }
  size_t fed = 0;
  for (;;) {
    FeedInput(zs, piece, fed);
    zs.next_out = reinterpret_cast<Bytef*>(state_->out);
    zs.avail_out = uInt(sizeof state_->out);
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const size_t produced = sizeof state_->out - zs.avail_out;
    if (produced > 0 && !Emit(ByteView(state_->out, produced))) return false;
    if (rc == Z_OK) continue;
    if (rc == Z_BUF_ERROR) {
      // No progress: the output block was full (go on), or the input is used up.
      if (zs.avail_out == 0 || zs.avail_in != 0 || fed < piece.size()) continue;
      return true;
    }
    // The end of the data, a preset dictionary or damaged data: what came is all there is.
    if (rc != Z_STREAM_END && rc != Z_NEED_DICT && rc != Z_DATA_ERROR) {
      Fail();
      return false;
    }
    Stop();
    return false;
  }
}

bool TFlateDecoder::Finish() { return !Stopped(); }

Bytes FlateDecompress(ByteView data, size_t maxOutput) {
  if (data.empty()) return Bytes();
  TCollectSink out;
  TFlateDecoder decoder(out, ResolveOutputCap(maxOutput, data.size()));
  RunStage(decoder, data);
  if (decoder.Failed()) return Bytes();
  return out.Take();
}

}  // namespace pagelume
