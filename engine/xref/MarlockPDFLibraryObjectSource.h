// The format rules that both ways into a file share for finding one object: where its
// "number generation obj" header stands relative to the offset a cross-reference entry
// gives. The inspection reader and the document loader both use these, so that they
// find (or miss) the same objects and fall back to repair on the same files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/objects/MarlockPDFLibraryTypes.h"

namespace pagelume {

// The header in front of an object may be preceded by at most this many bytes that are
// not digits.
inline constexpr int64_t kHeaderSkipMax = 1024;
// An entry's offset may miss its header by this many bytes either way (writers that
// count a line end more or less).
inline constexpr int64_t kHeaderSlack = 6;

// The header "number generation keyword" read from 0-based `from` of `text`.
struct TObjectHeader {
  int64_t Number = 0;
  int64_t Generation = 0;
  bool IsObj = false;
  size_t Next = 0;  // where the body starts
};
TObjectHeader ReadObjectHeader(ByteView text, size_t from);

// Whether the header of object (number, generation) stands at 0-based `at` of `text`, or
// up to kHeaderSlack bytes off; `body` gets where the object's text begins. Every skip is
// bounded, so the tries around a wrong offset cost little on any input.
bool FindObjectHeader(ByteView text, int64_t at, int32_t number, int32_t generation, size_t& body);

}  // namespace pagelume
