#include "engine/filters/MarlockPDFLibraryLZW.h"

#include <algorithm>
#include <string>

namespace pagelume {

namespace {

// Dead nodes (strings no code reaches any more) are dropped once the node store
// has grown this much beyond the live ones.
constexpr size_t kLZWCompactFloor = size_t(1) << 16;
constexpr uint32_t kLZWMaxNodes = 0xFFFFFFF0u;
constexpr uint32_t kUnmapped = 0xFFFFFFFFu;
constexpr int32_t kLZWTiffPredictor = 2;

uint8_t ReverseBits(uint8_t b) {
  b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

}  // namespace

TLZWDecoder::TLZWDecoder(TByteSink& next, size_t cap, const TPDFLZWParams& params, bool msbFirst, bool earlyChange)
    : TDecodeStage(next, cap), msbFirst_(msbFirst), lag_(earlyChange ? 2 : 1),
      tiff_(params.Predictor == kLZWTiffPredictor) {
  if (tiff_ && (params.Columns <= 0 || params.Colors <= 0))
    throw EPDFError("LZW predictor rows of zero bytes (Columns " + std::to_string(params.Columns) + ", Colors " +
                    std::to_string(params.Colors) + ")");
  if (tiff_) {
    // 8-bit samples. A row is held until it is complete, since a partial one stays as it
    // is: a row longer than the Flate predictor allows is no image's, and is left alone
    // rather than held.
    const uint64_t rowBytes = uint64_t(params.Columns) * uint64_t(params.Colors);
    tiff_ = rowBytes <= kPredictorMaxRowBytes;
    rowBytes_ = size_t(rowBytes);
    colors_ = size_t(params.Colors);
  }
  nodes_.push_back(Node{0, 0, 0, 0});
  for (uint32_t c = 0; c < 256; ++c) {
    nodes_.push_back(Node{0, 1, uint8_t(c), uint8_t(c)});
    table_[c] = c + 1;
  }
  compactAt_ = kLZWCompactFloor;
  growAt_ = (1u << codeSize_) - lag_;
}

uint32_t TLZWDecoder::Extend(uint32_t node, uint8_t byte) {
  const Node& parent = nodes_[node];
  if (nodes_.size() >= kLZWMaxNodes || parent.length >= kLZWMaxNodes) {
    ended_ = true;
    return 0;
  }
  nodes_.push_back(Node{node, parent.length + 1, byte, node == 0 ? byte : parent.first});
  return uint32_t(nodes_.size() - 1);
}

bool TLZWDecoder::Out(ByteView bytes) {
  if (!tiff_) return Emit(bytes);
  while (!bytes.empty()) {
    const size_t n = std::min(rowBytes_ - row_.size(), bytes.size());
    row_.append(bytes.substr(0, n));
    bytes.remove_prefix(n);
    if (row_.size() < rowBytes_) break;
    for (size_t i = colors_; i < rowBytes_; ++i) row_[i] = char(row_[i] + row_[i - colors_]);
    if (!Emit(row_)) return false;
    row_.clear();
  }
  return true;
}

bool TLZWDecoder::Flush() {
  const bool more = Out(out_);
  out_.clear();
  return more;
}

bool TLZWDecoder::EmitString(uint32_t node) {
  const size_t length = nodes_[node].length;
  if (length == 0) return true;
  // No more than one byte beyond the cap is made: enough for the cap to tell it cut.
  const size_t room = Room() > out_.size() ? Room() - out_.size() : 0;
  const size_t take = std::min(length, room + 1);
  const size_t start = out_.size();
  out_.resize(start + take);
  for (size_t skip = length - take; skip > 0; --skip) node = nodes_[node].parent;
  for (size_t i = start + take; i > start; --i) {
    out_[i - 1] = char(nodes_[node].byte);
    node = nodes_[node].parent;
  }
  if (out_.size() >= kDecodePiece || out_.size() > room + start) return Flush();
  return true;
}

void TLZWDecoder::CompactNodes() {
  std::vector<uint32_t> remap(nodes_.size(), kUnmapped);
  std::vector<Node> kept;
  kept.reserve(kLZWCompactFloor);
  std::vector<uint32_t> path;
  remap[0] = 0;
  kept.push_back(nodes_[0]);
  for (uint32_t& entry : table_) {
    uint32_t n = entry;
    path.clear();
    while (remap[n] == kUnmapped) {
      path.push_back(n);
      n = nodes_[n].parent;  // parents are always older, so this ends at the root
    }
    uint32_t parent = remap[n];
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      Node copy = nodes_[*it];
      copy.parent = parent;
      kept.push_back(copy);
      parent = remap[*it] = uint32_t(kept.size() - 1);
    }
    entry = remap[entry];
  }
  nodes_.swap(kept);
}

bool TLZWDecoder::Code(uint32_t code) {
  if (!started_) {
    // One clear code may lead the data.
    if (code == kClearCode && !clearSkipped_) {
      clearSkipped_ = true;
      return true;
    }
    if (code == kEndCode) return false;
    started_ = true;
    prev_ = code;
    return EmitString(table_[code]) && !ended_;
  }
  if (nodes_.size() >= compactAt_) {  // here no node index is held outside the table
    CompactNodes();
    compactAt_ = std::max(kLZWCompactFloor, nodes_.size() * 2);
  }
  if (code == kEndCode) return false;
  if (code == kClearCode) {
    codeSize_ = kInitialCodeSize;
    growAt_ = (1u << codeSize_) - lag_;
    // The first entry after a clear lands on the end code's slot, never output.
    next_ = kEndCode;
    return true;  // prev stays
  }
  bool more = true;
  if (code < next_) {
    const uint32_t entry = table_[code];
    more = EmitString(entry);
    if (nodes_[entry].length != 0) table_[next_] = Extend(table_[prev_], nodes_[entry].first);
  } else {
    // The code being defined right now (or any code beyond it): prev's string plus its
    // own first byte.
    const uint32_t p = table_[prev_];
    const uint32_t s = nodes_[p].length == 0 ? 0 : Extend(p, nodes_[p].first);
    more = EmitString(s);
    table_[next_] = s;
  }
  prev_ = code;
  if (next_ == growAt_ && codeSize_ < kMaxCodeSize) {
    ++codeSize_;
    growAt_ = (1u << codeSize_) - lag_;
  }
  if (next_ < kTableSize - 1) ++next_;
  return more && !ended_;
}

bool TLZWDecoder::Put(ByteView piece) {
  if (Stopped() || ended_) return false;
  for (const char c : piece) {
    const uint8_t b = uint8_t(c);
    bits_ = (bits_ << 8 | (msbFirst_ ? b : ReverseBits(b))) & 0xFFFFFF;
    bitCount_ += 8;
    while (bitCount_ >= codeSize_) {
      const uint32_t code = (bits_ >> (bitCount_ - codeSize_)) & ((1u << codeSize_) - 1);
      bitCount_ -= codeSize_;
      if (!Code(code)) {
        // The end code, or the cap: nothing after it is decoded.
        ended_ = true;
        Flush();
        return false;
      }
    }
  }
  return true;
}

bool TLZWDecoder::Finish() {
  // Bits too few for a code are no code.
  if (!Stopped() && !Flush()) return false;
  if (Stopped()) return false;
  // A trailing partial row of the predictor stays as it is.
  const bool more = Emit(row_);
  row_.clear();
  nodes_ = std::vector<Node>();
  return more;
}

Bytes TPDFLZWDecompressor::Decode(ByteView data, const TPDFLZWParams& params, size_t maxOutput) {
  TCollectSink out;
  TLZWDecoder decoder(out, ResolveOutputCap(maxOutput, data.size()), params, FillOrderMsbFirst, EarlyChange);
  RunStage(decoder, data);
  return out.Take();
}

}  // namespace pagelume
