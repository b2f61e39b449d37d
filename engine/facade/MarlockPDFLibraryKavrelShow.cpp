// Objects shown from the loaded document (for a file or an object the quick path cannot
// read, and for a stream's decoded data), handed on in pieces as they are read.
#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>

#include "engine/document/MarlockPDFLibraryDocument.h"
#include "engine/facade/MarlockPDFLibraryKavrel.h"
#include "engine/filters/MarlockPDFLibraryFilters.h"
#include "engine/objects/MarlockPDFLibraryText.h"

namespace pagelume {

namespace {

// Lets a decoder's last stage hand its pieces straight to a caller's callback. It keeps only a
// reference, so the function must outlive the sink; in ShowStreamData it is the caller's `out`,
// which lives through the call.
class TFunctionSink final : public TByteSink {
 public:
  explicit TFunctionSink(const std::function<bool(ByteView)>& take) : take_(take) {}
  bool Put(ByteView piece) override { return take_(piece); }

 private:
  const std::function<bool(ByteView)>& take_;
};

// The stored bytes of `stream` lie in `file` (not decrypted or edited since the load).
bool StoredIn(const TPDFStream& stream, const TFileImage& file, int64_t& offset) {
  const ByteView raw = stream.Raw(), whole = file.View();
  const auto at = reinterpret_cast<uintptr_t>(raw.data()), begin = reinterpret_cast<uintptr_t>(whole.data());
  // The stream's bytes count as stored in the file only if their view lies wholly inside the
  // file's view. The end is tested by comparing the size with the room left, not by adding the
  // two: 1000 mapped bytes and raw bytes at 900 of length 200 leave room for 100, so the answer is
  // false.
  if (raw.empty() || at < begin || at - begin > whole.size() || raw.size() > whole.size() - (at - begin)) return false;
  offset = int64_t(at - begin);
  return true;
}

}  // namespace

int32_t TKavrel::ShowStreamData(const TPDFStream& stream, const TFileImage* file, uint64_t maxDecoded,
                                const std::function<bool(ByteView)>& out, uint64_t& cap) {
  const ByteView raw = stream.Raw();
  // A `maxDecoded` of 0 takes a default scaled to the stored size; the cap used is handed back
  // through `cap`.
  cap = maxDecoded != 0 ? maxDecoded : DefaultOutputCap(raw.size());
  TFunctionSink sink(out);
  std::unique_ptr<TStreamDecoder> decoder;
  try {
    // A filter chain the decoder cannot set up throws EPDFError, which is reported as undecodable.
    decoder = std::make_unique<TStreamDecoder>(stream, sink, size_t(cap));
  } catch (const EPDFError&) {
    return kShowUndecodable;
  }
  int64_t offset = 0;
  if (file != nullptr && StoredIn(stream, *file, offset)) {
    // Read from the file, not through the mapping, whose pages would count as this
    // program's memory.
    const int read = file->ReadPieces(offset, int64_t(raw.size()),
                                      [&](int64_t, ByteView piece) { return decoder->Put(piece); });
    // ECANCELED comes from a piece the decoder refused (the cap or the caller stopped it), and
    // Finish tells which; any other result is a file error.
    if (read != 0 && read != ECANCELED) {
      ErrorCode = kErrorFile;
      return kShowFailed;
    }
  } else {
    // Bytes that were decrypted or edited, or with no file given, are fed from memory a piece at a
    // time, stopping at the first refusal.
    for (size_t at = 0; at < raw.size(); at += kDecodePiece)
      if (!decoder->Put(raw.substr(at, kDecodePiece))) break;
  }
  // Only a decoder that failed falls through to undecodable.
  switch (decoder->Finish()) {
    case TDecodeEnd::Whole: return kShowFound;
    case TDecodeEnd::Capped: return kShowTooLarge;
    case TDecodeEnd::Stopped: return kShowStopped;
    case TDecodeEnd::Failed: break;
  }
  return kShowUndecodable;
}

Bytes TKavrel::ObjectText(int32_t number, int32_t generation, const TPDFObject& obj) {
  Bytes out = IntToText(number) + " " + IntToText(generation) + " obj\n";
  obj.ToText(out);
  out += "\nendobj\n";
  return ShownText(std::move(out));
}

Bytes TKavrel::ShownText(Bytes text) {
  // C0 controls other than LF and TAB, and DEL, are escaped.
  auto unsafe = [](uint8_t b) { return (b < 0x20 && b != '\n' && b != '\t') || b == 0x7F; };
  // The length of the well-formed UTF-8 sequence at `i`, other than a C1 control; 0 if none.
  auto sequence = [&](size_t i) -> size_t {
    const auto b = uint8_t(text[i]);
    // The lead byte gives the sequence length; continuation bytes and C0/C1 lead bytes give 0.
    const size_t n = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    if (n == 0 || i + n > text.size()) return 0;
    for (size_t k = 1; k < n; ++k)
      if ((uint8_t(text[i + k]) & 0xC0) != 0x80) return 0;
    const auto second = uint8_t(text[i + 1]);
    if (b == 0xC2 && second < 0xA0) return 0;                    // U+0080..U+009F
    // These second bytes would give overlong forms, or code points above U+10FFFF.
    if ((b == 0xE0 && second < 0xA0) || (b == 0xF0 && second < 0x90) || (b == 0xF4 && second > 0x8F)) return 0;
    if (b == 0xED && second > 0x9F) return 0;                    // surrogates
    return n;
  };
  size_t i = 0;
  while (i < text.size() && !unsafe(uint8_t(text[i])) && uint8_t(text[i]) < 0x80) ++i;
  // Printable ASCII is handed back without a copy.
  if (i == text.size()) return text;
  Bytes out = text.substr(0, i);
  out.reserve(text.size() + 16);
  while (i < text.size()) {
    const auto b = uint8_t(text[i]);
    const size_t n = b < 0x80 ? (unsafe(b) ? 0 : 1) : sequence(i);
    if (n > 0) {
      out.append(text, i, n);
      i += n;
      continue;
    }
    // An escaped byte becomes a backslash and three octal digits: 0x1B gives 0, 3, 3, i.e. "\033".
    out += '\\';
    out += char('0' + (b >> 6));
    out += char('0' + ((b >> 3) & 7));
    out += char('0' + (b & 7));
    ++i;
  }
  return out;
}

int32_t TKavrel::ShowFromDocument(TPDFDocument& doc, int32_t number, bool decode, uint64_t maxDecoded,
                                  const std::function<bool(ByteView)>& out, uint64_t& cap) {
  // Only the decoding path sets a cap.
  cap = 0;
  // Number 0 shows the trailer; negative numbers find no object.
  if (number == 0) {
    out(ShownText("trailer\n" + doc.Trailer->ToText() + "\n"));
    return kShowFound;
  }
  TPDFIndObj* record = number > 0 ? doc.FindObject(number) : nullptr;
  TPDFObject* obj = record != nullptr ? record->GetBody() : nullptr;
  if (obj == nullptr) return kShowNoObject;
  const auto* stream = As<TPDFStream>(obj);
  // Decoding shows the stream's data alone, without the object header.
  if (stream != nullptr && decode) return ShowStreamData(*stream, &doc.File, maxDecoded, out, cap);
  if (stream == nullptr) {
    out(ObjectText(number, record->Generation, *obj));
    return kShowFound;
  }
  // As ObjectText writes it, with the stored bytes handed on in pieces.
  Bytes head = IntToText(number) + " " + IntToText(record->Generation) + " obj\n";
  stream->StreamDict->ToText(head);
  // Only the header is escaped; the stored bytes go out as they are.
  if (!out(ShownText(head + "stream\n"))) return kShowStopped;
  int64_t offset = 0;
  const ByteView raw = stream->Raw();
  if (StoredIn(*stream, doc.File, offset)) {
    const int read = doc.File.ReadPieces(offset, int64_t(raw.size()), [&](int64_t, ByteView piece) { return out(piece); });
    // Here ECANCELED can only mean the caller refused a piece.
    if (read == ECANCELED) return kShowStopped;
    if (read != 0) {
      ErrorCode = kErrorFile;
      return kShowFailed;
    }
  } else {
    for (size_t at = 0; at < raw.size(); at += kDecodePiece)
      if (!out(raw.substr(at, kDecodePiece))) return kShowStopped;
  }
  return out("\nendstream\nendobj\n") ? kShowFound : kShowStopped;
}

// Gathers every piece into `out` with the default cap. Results that mean nothing was shown empty
// `out`, while too-large and stopped results keep what was gathered.
int32_t TKavrel::ShowObject(TextView fileName, TextView password, int32_t number, bool decode, Bytes& out) {
  out.clear();
  uint64_t cap = 0;
  const int32_t result = ShowObjectTo(fileName, password, number, decode, 0, [&](ByteView piece) {
    out.append(piece);
    return true;
  }, cap);
  if (result == kShowFailed || result == kShowNoObject || result == kShowUndecodable) out.clear();
  return result;
}

}  // namespace pagelume
