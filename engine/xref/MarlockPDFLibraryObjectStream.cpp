#include "engine/xref/MarlockPDFLibraryObjectStream.h"

#include <algorithm>

#include "engine/filters/MarlockPDFLibraryOutputCap.h"
#include "engine/objects/MarlockPDFLibraryText.h"

namespace pagelume {

namespace {

// Integers beyond this are no object number or offset; the head is damaged there.
constexpr int64_t kHeadValueMax = int64_t(1) << 53;

}  // namespace

void TPDFObjectStreamHead::Read(ByteView data, int64_t first, int64_t count) {
  Members.clear();
  byNumber_.clear();
  indexed_ = false;
  First = std::max<int64_t>(0, first);
  const ByteView head = data.substr(0, size_t(std::min<int64_t>(First, int64_t(data.size()))));
  count = std::min(count, int64_t(head.size()) / kObjectStreamPairBytesMin + 1);
  if (count <= 0) return;
  Members.reserve(size_t(count));
  // Tokens separated by white space (comments included, as the parser skips them); a
  // token that is not a whole number stands in its place as -1.
  size_t i = 0;
  auto next = [&]() -> int64_t {
    for (;;) {
      while (i < head.size() && IsWhite(head[i])) ++i;
      if (i < head.size() && head[i] == '%') {
        while (i < head.size() && head[i] != '\r' && head[i] != '\n') ++i;
        continue;
      }
      break;
    }
    if (i >= head.size()) return -2;  // no token left
    const size_t start = i;
    while (i < head.size() && !IsWhite(head[i]) && head[i] != '%') ++i;
    const ByteView token = head.substr(start, i - start);
    int64_t v = 0;
    for (const char c : token) {
      if (!IsDigit(c) || v > kHeadValueMax) return -1;
      v = v * 10 + (c - '0');
    }
    return v;
  };
  while (int64_t(Members.size()) < count) {
    const int64_t number = next();
    const int64_t offset = next();
    if (number == -2 || offset == -2) break;
    Members.push_back({number, offset});
  }
}

int64_t TPDFObjectStreamHead::Find(int64_t number, int64_t hint) const {
  if (number < 0) return -1;
  if (hint >= 0 && hint < int64_t(Members.size()) && Members[size_t(hint)].Number == number) return hint;
  if (!indexed_) {
    indexed_ = true;
    // The first member of each number, as a table that disagrees with the head is read.
    for (size_t k = Members.size(); k-- > 0;)
      if (Members[k].Number >= 0) byNumber_[Members[k].Number] = int64_t(k);
  }
  const auto it = byNumber_.find(number);
  return it == byNumber_.end() ? -1 : it->second;
}

int64_t TPDFObjectStreamHead::Start(int64_t index, int64_t dataSize) const {
  if (index < 0 || index >= int64_t(Members.size())) return -1;
  const int64_t offset = Members[size_t(index)].Offset;
  if (offset < 0 || First > dataSize - offset) return -1;
  const int64_t start = First + offset;
  return start < dataSize ? start : -1;
}

bool IsObjectStream(const TPDFStream* stream) {
  return stream != nullptr && stream->StreamDict->TypeName() == "ObjStm";
}

bool ReadObjectStream(TPDFStream* stream, Bytes& data, TPDFObjectStreamHead& head) {
  auto numberOf = [&](ByteView key) {
    auto* n = As<TPDFNumeric>(stream->StreamDict->Get(key, true));
    const int64_t v = n ? n->AsInt64(0) : 0;
    return v > 0 ? v : 0;
  };
  bool decoded = true;
  try {
    stream->Decoded(data, ObjectStreamOutputCap(stream->Raw().size()));
  } catch (const std::exception&) {
    data.clear();
    decoded = false;
  }
  head.Read(data, numberOf("First"), numberOf("N"));
  return decoded;
}

}  // namespace pagelume
