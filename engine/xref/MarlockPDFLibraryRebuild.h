// Damaged-file reconstruction: finds every "number generation obj" header in a
// file's raw bytes and the last trailer dictionary, ignoring cross-reference data.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/objects/MarlockPDFLibraryTypes.h"
#include "engine/xref/MarlockPDFLibraryByteSource.h"

namespace pagelume {

// A header's parts are separated by at most this much white space, and its numbers
// have at most this many digits; so its object number starts at most kRebuildWindowBack
// bytes in front of the "o" of "obj".
inline constexpr int64_t kRebuildWhiteMax = 1024;
inline constexpr int64_t kRebuildDigitsMax = 20;
inline constexpr int64_t kRebuildWindowBack = 3 * kRebuildWhiteMax + 2 * kRebuildDigitsMax;
// Bytes read after "<<" when cutting out the trailer dictionary.
inline constexpr size_t kRebuildTrailerWindow = 2048;

// A revision that no startxref reaches: objects (and a trailer, a table) written after
// the end marker the last startxref belongs to, as an update that forgot its startxref
// leaves them. Viewers show it as the newest revision.
struct TUnreachedRevision {
  // The object headers after the marker: number, generation, offset, in file order.
  struct THeader {
    int32_t Number = 0;
    int32_t Generation = 0;
    int64_t Offset = 0;
  };
  std::vector<THeader> Headers;
  int64_t TrailerOffset = -1;  // its trailer's "<<", or -1
  int64_t XRefOffset = -1;     // its "xref" keyword at a line start, or -1
  bool Found() const { return !Headers.empty() || TrailerOffset >= 0; }
};
// Looks for one in the bytes from `markerEnd` on (TPDFXRefReader::MarkerEnd).
TUnreachedRevision FindUnreachedRevision(TKVLByteSource& source, int64_t markerEnd);

class TKVLRawAnalyser {
 public:
  TKVLRawAnalyser() = default;

  // Scans the source from offset `from` and fills all fields (offsets stay the file's).
  void Analyse(TKVLByteSource& source, int64_t from = 0);
  // The same scan straight over bytes in memory; gives identical results.
  void Analyse(ByteView bytes, int64_t from = 0);

  // Entry i in file order; 0 for an index out of range.
  int32_t ObjectNumber(int32_t i) const;
  int32_t GenerationNumber(int32_t i) const;
  int64_t ObjectOffset(int32_t i) const;

  // Number of headers found (an object number may occur several times).
  int32_t ObjectCount = 0;
  // The last trailer dictionary as raw text from "<<" to the first ">>", or empty.
  Bytes TrailerText;
  // Where that trailer's "<<" stands, or -1: a reader that parses from there gets the
  // whole dictionary, nested ones included.
  int64_t TrailerOffset = -1;

 private:
  void Clear();
  // `window` holds the bytes from `windowStart` up to and including the "j" of a
  // candidate "obj"; appends the header when it is one.
  void MatchHeader(ByteView window, int64_t windowStart);

  std::vector<int32_t> numbers_;
  std::vector<int32_t> generations_;
  std::vector<int64_t> offsets_;
};

}  // namespace pagelume
