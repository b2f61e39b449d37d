// Decoding in pieces: each filter is a stage that takes its input as it comes and hands
// its output on to the next stage, and the last one to whoever wants the data. A chain
// of stages decodes any amount of data in memory of the size of a piece (and of what a
// filter must keep: the window of Flate, the table of LZW, one row of a predictor).
//
// Every stage stops at a cap on its output, so that a small stream cannot expand into
// all of time or memory; Capped() tells that the cap cut data that were still coming.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/objects/MarlockPDFLibraryTypes.h"

namespace pagelume {

// What a stage hands on at most in one piece.
inline constexpr size_t kDecodePiece = size_t(64) << 10;

// Takes bytes in pieces.
class TByteSink {
 public:
  virtual ~TByteSink() = default;
  // False: no more is wanted (the taker has what it needs, or cannot take more); the
  // giver stops.
  virtual bool Put(ByteView piece) = 0;
};

// Gathers everything into one byte string.
class TCollectSink final : public TByteSink {
 public:
  bool Put(ByteView piece) override {
    data_.append(piece);
    return true;
  }
  Bytes Take() { return std::move(data_); }
  size_t Size() const { return data_.size(); }

 private:
  Bytes data_;
};

// One filter of a chain.
class TDecodeStage : public TByteSink {
 public:
  // The output goes to `next`, at most `cap` bytes of it.
  TDecodeStage(TByteSink& next, size_t cap) : next_(next), cap_(cap) {}
  // The input has ended: hands on what is held back. False when nothing more was wanted.
  virtual bool Finish() = 0;
  // The cap cut the output, and more would have followed.
  bool Capped() const { return capped_; }
  // The filter could not work at all (zlib out of memory): what it gave is no decoding.
  bool Failed() const { return failed_; }
  uint64_t Emitted() const { return emitted_; }

 protected:
  // Hands `out` on, cut at the cap; false when the cap or the next stage stops it.
  bool Emit(ByteView out) {
    if (stopped_) return false;
    if (out.size() > cap_ - emitted_) {
      out = out.substr(0, size_t(cap_ - emitted_));
      capped_ = true;
      stopped_ = true;
    }
    emitted_ += out.size();
    if (!out.empty() && !next_.Put(out)) stopped_ = true;
    return !stopped_;
  }
  // Room left under the cap.
  size_t Room() const { return size_t(cap_ - emitted_); }
  bool Stopped() const { return stopped_; }
  // The data ended (an end marker): what follows is not asked for.
  void Stop() { stopped_ = true; }
  void Fail() {
    failed_ = true;
    stopped_ = true;
  }

 private:
  TByteSink& next_;
  uint64_t cap_;
  uint64_t emitted_ = 0;
  bool stopped_ = false;
  bool capped_ = false;
  bool failed_ = false;
};

// Hands its input on unchanged (a filter this engine does not decode: image codecs,
// Crypt).
class TPassStage final : public TDecodeStage {
 public:
  using TDecodeStage::TDecodeStage;
  bool Put(ByteView piece) override { return Emit(piece); }
  bool Finish() override { return !Stopped(); }
};

// Runs `data` through `stage` and finishes it.
inline void RunStage(TDecodeStage& stage, ByteView data) {
  for (size_t at = 0; at < data.size(); at += kDecodePiece)
    if (!stage.Put(data.substr(at, kDecodePiece))) break;
  stage.Finish();
}

}  // namespace pagelume
