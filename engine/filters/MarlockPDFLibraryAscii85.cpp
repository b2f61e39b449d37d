/*
 * Decodes ASCII85 as a stage. Put turns each five base-85 digits into a 32-bit value and emits its
 * four bytes; digits_ and count_ carry a partial group from one piece to the next until Finish
 * pads it.
 */
#include "engine/filters/MarlockPDFLibraryAscii85.h"

namespace pagelume {

namespace {

constexpr uint32_t kPadDigit = 84;  // 'u'

// The first `count` bytes of the group's value, most significant first.
ByteView GroupBytes(uint32_t value, int count, char (&buffer)[4]) {
  // The bytes are most significant first; a partial group takes the leading `count` of them.
  for (int i = 0; i < 4; ++i) buffer[i] = char(uint8_t(value >> (24 - 8 * i)));
  return ByteView(buffer, size_t(count));
}

}  // namespace

bool TAscii85Decoder::Put(ByteView piece) {
  if (Stopped() || ended_) return false;
  char group[4];
  for (const char ch : piece) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
    if (c == 'z') {
      count_ = 0;  // a partial group before 'z' is dropped
      if (!Emit(GroupBytes(0, 4, group))) return false;
      continue;
    }
    // Any other byte ends decoding, and later Puts return false; Finish still flushes the partial
    // group.
    if (c < '!' || c > 'u') {
      ended_ = true;
      return false;
    }
    digits_[count_++] = c - '!';
    if (count_ == kGroupDigits) {
      uint32_t v = 0;  // wraps modulo 2^32 for groups above "s8W-!"
      for (uint32_t d : digits_) v = v * 85 + d;
      count_ = 0;
      if (!Emit(GroupBytes(v, 4, group))) return false;
    }
  }
  return true;
}

bool TAscii85Decoder::Finish() {
  if (Stopped()) return false;
  // A single leftover digit gives no byte.
  if (count_ < 2) return true;
  uint32_t v = 0;
  // Padding with the highest digit makes the kept bytes come out right: 2 digits give 1 byte, 4
  // give 3.
  for (int i = 0; i < kGroupDigits; ++i) v = v * 85 + (i < count_ ? digits_[i] : kPadDigit);
  char group[4];
  const int count = count_;
  count_ = 0;
  return Emit(GroupBytes(v, count - 1, group));
}

Bytes Ascii85Decode(ByteView data, size_t maxOutput) {
  TCollectSink out;
  TAscii85Decoder decoder(out, ResolveOutputCap(maxOutput, data.size()));
  RunStage(decoder, data);
  return out.Take();
}

}  // namespace pagelume
