/*
 * Decodes ASCIIHexDecode and RunLengthDecode data as streaming stages: each Put takes one piece of
 * input, passes that piece's decoded bytes on through Emit, and carries any unfinished pair or run
 * over to the next piece. Finish flushes what is still pending. The two free functions run the
 * whole input through one stage into a collecting sink.
 */
#include "engine/filters/MarlockPDFLibrarySimpleFilters.h"

#include <algorithm>
#include <cstdint>

namespace pagelume {

namespace {

constexpr size_t kRunLengthEnd = 128;
// A length byte L above 128 repeats the next byte 257 - L times: 129 gives 128 copies, 255 gives
// 2.
constexpr size_t kRunLengthRepeatBase = 257;

bool IsAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Value of an upper-cased letter or digit, or -1 beyond 'F'.
int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

unsigned char Upper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

}  // namespace

bool TAsciiHexDecoder::Put(ByteView piece) {
  if (Stopped()) return false;
  // Holds only this piece's output; a pending digit lives on in high_ across pieces.
  out_.clear();
  for (const char ch : piece) {
    const auto c = static_cast<unsigned char>(ch);
    if (!IsAsciiAlnum(c)) continue;
    const int v = HexValue(Upper(c));
    if (high_ == -2) {
      high_ = v;
      continue;
    }
    // Either digit invalid gives 0, so "4G" yields 0 and "4a" yields 0x4A.
    out_.push_back(high_ < 0 || v < 0 ? '\0' : char(high_ * 16 + v));
    high_ = -2;
  }
  return Emit(out_);
}

bool TAsciiHexDecoder::Finish() {
  if (Stopped()) return false;
  if (high_ == -2) return true;
  // An odd count pads with a low 0 digit: a lone "7" yields 0x70.
  const char last = high_ < 0 ? '\0' : char(high_ * 16);
  high_ = -2;
  return Emit(ByteView(&last, 1));
}

bool TRunLengthDecoder::Put(ByteView piece) {
  if (Stopped() || ended_) return false;
  size_t i = 0;
  while (i < piece.size()) {
    if (copy_ > 0) {
      const size_t n = std::min(copy_, piece.size() - i);
      if (!Emit(piece.substr(i, n))) return false;
      copy_ -= n;
      i += n;
      continue;
    }
    if (repeat_ > 0) {
      // The run is built no larger than Room() + 1 bytes, so a huge repeat count never allocates
      // beyond that.
      const Bytes run(std::min(repeat_, Room() + 1), piece[i++]);
      repeat_ = 0;
      if (!Emit(run)) return false;
      continue;
    }
    const size_t length = uint8_t(piece[i++]);
    if (length == kRunLengthEnd) {
      ended_ = true;
      // The end marker stops this stage; any later Put is refused by the ended_ check.
      return false;
    }
    if (length < kRunLengthEnd)
      copy_ = length + 1;
    else
      repeat_ = kRunLengthRepeatBase - length;
  }
  return true;
}

Bytes AsciiHexDecode(ByteView data, size_t maxOutput) {
  TCollectSink out;
  TAsciiHexDecoder decoder(out, ResolveOutputCap(maxOutput, data.size()));
  RunStage(decoder, data);
  return out.Take();
}

Bytes RunLengthDecode(ByteView data, size_t maxOutput) {
  TCollectSink out;
  TRunLengthDecoder decoder(out, ResolveOutputCap(maxOutput, data.size()));
  RunStage(decoder, data);
  return out.Take();
}

}  // namespace pagelume
