// The head of an object stream: the pairs "number offset" in front of its first object,
// and the look-up of a member by its number. Both readers use it, so that a compressed
// object is found the same way on every road.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/objects/MarlockPDFLibraryStructure.h"
#include "engine/objects/MarlockPDFLibraryTypes.h"

namespace pagelume {

// Members of one object stream read at most; each takes at least "1 0 " of the head, so
// a head of n bytes holds at most n / 4 + 1 of them.
inline constexpr int64_t kObjectStreamPairBytesMin = 4;

class TPDFObjectStreamHead {
 public:
  struct TMember {
    int64_t Number = -1;  // -1 where the head has no whole number
    int64_t Offset = -1;  // relative to /First; -1 likewise
  };

  // Reads up to `count` pairs from the first `first` bytes of the decoded data.
  void Read(ByteView data, int64_t first, int64_t count);
  // Index of the member holding object `number`: `hint` (the cross-reference entry's
  // index) when it names that object, else the first member that does; -1 when none.
  int64_t Find(int64_t number, int64_t hint) const;
  // Start of member `index`'s text in the data, or -1 when the head does not place it
  // inside the data. The text runs to the end of the data: the parser stops where the
  // object ends, so an offset that is off or a member not followed by white space
  // costs nothing.
  int64_t Start(int64_t index, int64_t dataSize) const;

  std::vector<TMember> Members;
  int64_t First = 0;

 private:
  mutable std::unordered_map<int64_t, int64_t> byNumber_;  // built on the first miss
  mutable bool indexed_ = false;
};

inline constexpr char kObjectStreamUndecodableMessage[] = "the object stream's data cannot be decoded";

// A stream whose /Type is /ObjStm.
bool IsObjectStream(const TPDFStream* stream);
// Decodes an object stream (decrypted already) into `data`, no further than its members
// can take, and reads its head from /First and /N: the one way both readers open one.
// False when its data cannot be decoded (`data` empty, no members), which the caller
// tells as objstm-undecodable.
bool ReadObjectStream(TPDFStream* stream, Bytes& data, TPDFObjectStreamHead& head);

}  // namespace pagelume
