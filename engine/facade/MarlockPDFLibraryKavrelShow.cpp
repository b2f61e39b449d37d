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
  if (raw.empty() || at < begin || at - begin > whole.size() || raw.size() > whole.size() - (at - begin)) return false;
  offset = int64_t(at - begin);
  return true;
}

}  // namespace

int32_t TKavrel::ShowStreamData(const TPDFStream& stream, const TFileImage* file, uint64_t maxDecoded,
                                const std::function<bool(ByteView)>& out, uint64_t& cap) {
  const ByteView raw = stream.Raw();
  cap = maxDecoded != 0 ? maxDecoded : DefaultOutputCap(raw.size());
  TFunctionSink sink(out);
  std::unique_ptr<TStreamDecoder> decoder;
  try {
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
    if (read != 0 && read != ECANCELED) {
      ErrorCode = kErrorFile;
      return kShowFailed;
    }
  } else {
    for (size_t at = 0; at < raw.size(); at += kDecodePiece)
      if (!decoder->Put(raw.substr(at, kDecodePiece))) break;
  }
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
  return out;
}

int32_t TKavrel::ShowFromDocument(TPDFDocument& doc, int32_t number, bool decode, uint64_t maxDecoded,
                                  const std::function<bool(ByteView)>& out, uint64_t& cap) {
  cap = 0;
  if (number == 0) {
    out("trailer\n" + doc.Trailer->ToText() + "\n");
    return kShowFound;
  }
  TPDFIndObj* record = number > 0 ? doc.FindObject(number) : nullptr;
  TPDFObject* obj = record != nullptr ? record->GetBody() : nullptr;
  if (obj == nullptr) return kShowNoObject;
  const auto* stream = As<TPDFStream>(obj);
  if (stream != nullptr && decode) return ShowStreamData(*stream, &doc.File, maxDecoded, out, cap);
  if (stream == nullptr) {
    out(ObjectText(number, record->Generation, *obj));
    return kShowFound;
  }
  // As ObjectText writes it, with the stored bytes handed on in pieces.
  Bytes head = IntToText(number) + " " + IntToText(record->Generation) + " obj\n";
  stream->StreamDict->ToText(head);
  if (!out(head + "stream\n")) return kShowStopped;
  int64_t offset = 0;
  const ByteView raw = stream->Raw();
  if (StoredIn(*stream, doc.File, offset)) {
    const int read = doc.File.ReadPieces(offset, int64_t(raw.size()), [&](int64_t, ByteView piece) { return out(piece); });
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
