#include "engine/xref/MarlockPDFLibraryObjectSource.h"

#include <algorithm>

#include "engine/objects/MarlockPDFLibraryText.h"

namespace pagelume {

namespace {

// A run of digits and periods as a decimal integer; 0 when it is not one.
int64_t RunValue(ByteView run) {
  if (run.empty() || run.size() > 18) return 0;
  int64_t v = 0;
  for (const char c : run) {
    if (!IsDigit(c)) return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

bool HasAt(ByteView t, size_t i, ByteView word) { return i + word.size() <= t.size() && t.substr(i, word.size()) == word; }

}  // namespace

TObjectHeader ReadObjectHeader(ByteView t, size_t from) {
  TObjectHeader h;
  size_t p = from;
  auto limit = [&] { return std::min(t.size(), p + size_t(kHeaderSkipMax)); };
  auto skipWhite = [&] {
    for (const size_t end = limit(); p < end && IsWhite(t[p]);) ++p;
  };
  auto readRun = [&](int64_t& value) {
    for (const size_t end = limit(); p < end && !IsDigit(t[p]) && t[p] != '.';) ++p;
    const size_t start = p;
    for (const size_t end = limit(); p < end && (IsDigit(t[p]) || t[p] == '.');) ++p;
    value = RunValue(t.substr(start, p - start));
  };
  readRun(h.Number);
  readRun(h.Generation);
  skipWhite();
  if (HasAt(t, p, "obj")) {
    const size_t after = p + 3;
    if (after >= t.size() || IsWhite(t[after])) {
      h.IsObj = true;
    } else if (t[after] == '(' || t[after] == '[' || t[after] == '/' || HasAt(t, after, "<<")) {
      h.IsObj = true;
    }
    if (h.IsObj) p = after;
  }
  skipWhite();
  h.Next = p;
  return h;
}

bool FindObjectHeader(ByteView text, int64_t at, int32_t number, int32_t generation, size_t& body) {
  if (at < 0 || at >= int64_t(text.size())) return false;
  auto matches = [&](const TObjectHeader& h) {
    return h.IsObj && h.Number == number && h.Generation == generation;
  };
  TObjectHeader h = ReadObjectHeader(text, size_t(at));
  bool found = matches(h);
  for (int64_t p = std::max<int64_t>(0, at - kHeaderSlack); p <= at + kHeaderSlack - 1 && !found; ++p) {
    if (p >= int64_t(text.size())) break;
    h = ReadObjectHeader(text, size_t(p));
    found = matches(h);
  }
  if (!found) return false;
  body = h.Next;
  return true;
}

}  // namespace pagelume
