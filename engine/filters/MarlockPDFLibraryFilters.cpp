/*
 * Reads a stream's /Filter and /DecodeParms entries into an ordered chain, builds one decode stage
 * per filter and links each stage to hand its output to the next, ending at the caller's sink.
 * ApplyFilter runs a single filter over a whole buffer. TStreamDecoder takes the stored bytes
 * piece by piece, and DecodeStreamData feeds it kDecodePiece slices and collects the result. A
 * Flate filter with predictor parameters becomes an inflate stage feeding a predictor stage. The
 * TPDFStream and TPDFStructure members here decode stored content or replace it, optionally
 * Flate-compressed.
 */
#include "engine/filters/MarlockPDFLibraryFilters.h"

#include "engine/filters/MarlockPDFLibraryAscii85.h"
#include "engine/filters/MarlockPDFLibraryFlate.h"
#include "engine/filters/MarlockPDFLibraryLZW.h"
#include "engine/filters/MarlockPDFLibraryPredictor.h"
#include "engine/filters/MarlockPDFLibrarySimpleFilters.h"
#include "engine/objects/MarlockPDFLibraryText.h"

namespace pagelume {

namespace {

// Follows one indirect reference; any other object comes back as given.
TPDFObject* Resolved(TPDFObject* obj) {
  if (auto* ref = As<TPDFIndRef>(obj)) return ref->Resolve();
  return obj;
}

// A number entry (a reference is followed), rounded; anything else gives `def`.
int32_t IntegerParam(const TPDFDictionary* params, ByteView key, int32_t def) {
  const TPDFNumeric* n = params ? params->GetNumber(key) : nullptr;
  return n ? n->AsInteger() : def;
}

// Each of the four entries keeps the default already in `p` when the dictionary is null or the
// entry is not a number.
template <class P>
void ReadPredictorParams(const TPDFDictionary* dict, P& p) {
  p.Predictor = IntegerParam(dict, "Predictor", p.Predictor);
  p.Colors = IntegerParam(dict, "Colors", p.Colors);
  p.BitsPerComponent = IntegerParam(dict, "BitsPerComponent", p.BitsPerComponent);
  p.Columns = IntegerParam(dict, "Columns", p.Columns);
}

}  // namespace

std::vector<TPDFFilterStage> FilterChain(const TPDFStream& stream) {
  std::vector<TPDFFilterStage> chain;
  const TPDFDictionary* dict = stream.StreamDict;
  if (!dict) return chain;
  // A name gives one stage and an array gives one stage per name element; any other value gives an
  // empty chain.
  TPDFObject* filter = Resolved(dict->Get("Filter", false));
  if (auto* name = As<TPDFName>(filter)) {
    chain.push_back({name->GetNameBytes(), nullptr});
  } else if (auto* array = As<TPDFArray>(filter)) {
    for (TPDFObject* item : array->Items)
      if (auto* n = As<TPDFName>(Resolved(item))) chain.push_back({n->GetNameBytes(), nullptr});
  }
  if (chain.empty()) return chain;

  TPDFObject* params = dict->Get("DecodeParms", true);
  if (!params) params = dict->Get("DP", true);
  if (auto* one = As<TPDFDictionary>(params)) {
    // A single dictionary belongs to the first filter only; later stages keep null Params.
    chain[0].Params = one;
  } else if (auto* list = As<TPDFArray>(params)) {
    // A reference element is followed too: an indirect parameter dictionary is legal.
    size_t n = std::min(chain.size(), list->Items.size());
    // Entries beyond the chain are ignored, and missing or non-dictionary entries leave Params
    // null. For example, two filters with a one-element array leave the second stage without
    // parameters.
    for (size_t i = 0; i < n; ++i) chain[i].Params = As<TPDFDictionary>(Resolved(list->Items[i]));
  }
  return chain;
}

namespace {

// The stage of one filter by its exact name, handing on to `next`; unknown names (image
// codecs, Crypt, the abbreviations AHx and LZW) pass the data unchanged. A Flate filter
// with a predictor is two stages: the second is added to `stages` first.
std::unique_ptr<TDecodeStage> MakeStage(const TPDFFilterStage& stage, TByteSink& next, size_t cap,
                                        std::vector<std::unique_ptr<TDecodeStage>>& stages) {
  const Bytes& name = stage.Name;
  if (name == "FlateDecode" || name == "Fl") {
    TPDFPredictorParams p;
    ReadPredictorParams(stage.Params, p);
    // A predictor below 2 means no row decoding, so a plain inflate stage is enough.
    if (!stage.Params || p.Predictor < 2) return std::make_unique<TFlateDecoder>(next, cap);
    // The predictor stage's constructor can throw on bad geometry, and it does so before any
    // inflate stage exists.
    auto rows = std::make_unique<TPredictorStage>(next, cap, p);
    // InflateCapFor counts the encoded rows the capped output needs, PNG tag bytes included, so
    // inflating does not stop short of the predictor's cap.
    auto inflate = std::make_unique<TFlateDecoder>(*rows, InflateCapFor(p, cap));
    // The returned inflate stage points into `rows`, so `stages` must outlive it and must finish
    // it after the inflate stage.
    stages.push_back(std::move(rows));
    return inflate;
  }
  if (name == "RunLengthDecode" || name == "RL") return std::make_unique<TRunLengthDecoder>(next, cap);
  if (name == "ASCII85Decode" || name == "A85") return std::make_unique<TAscii85Decoder>(next, cap);
  if (name == "ASCIIHexDecode") return std::make_unique<TAsciiHexDecoder>(next, cap);
  if (name == "LZWDecode") {
    TPDFLZWParams p;
    ReadPredictorParams(stage.Params, p);
    p.EarlyChange = IntegerParam(stage.Params, "EarlyChange", p.EarlyChange);
    // Only EarlyChange exactly 1 widens codes early; 0 or any other value does not.
    return std::make_unique<TLZWDecoder>(next, cap, p, true, p.EarlyChange == 1);
  }
  return std::make_unique<TPassStage>(next, cap);
}

}  // namespace

Bytes ApplyFilter(const TPDFFilterStage& stage, ByteView data, size_t maxOutput) {
  TCollectSink out;
  std::vector<std::unique_ptr<TDecodeStage>> later;
  std::unique_ptr<TDecodeStage> first = MakeStage(stage, out, ResolveOutputCap(maxOutput, data.size()), later);
  RunStage(*first, data);
  // A stage in `later` is fed only through `first`, so it is finished after RunStage to hand on
  // its held, zero-padded last row.
  for (auto& s : later) s->Finish();
  if (first->Failed()) return Bytes();
  return out.Take();
}

TStreamDecoder::TStreamDecoder(const TPDFStream& stream, TByteSink& out, size_t cap) : final_(out) {
  const std::vector<TPDFFilterStage> chain = FilterChain(stream);
  // Built from the last filter back, each stage handing on to the one built before it.
  std::vector<std::unique_ptr<TDecodeStage>> reversed;
  // For /Filter [/A85 /Fl] with a predictor, `reversed` becomes [predictor, Fl, A85], and stages_
  // becomes [A85, Fl, predictor].
  TByteSink* next = &final_;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    std::unique_ptr<TDecodeStage> stage = MakeStage(*it, *next, cap, reversed);
    next = stage.get();
    reversed.push_back(std::move(stage));
  }
  // With no filters a pass stage keeps stages_ non-empty, which Put's front() relies on.
  if (reversed.empty()) reversed.push_back(std::make_unique<TPassStage>(final_, cap));
  stages_.assign(std::make_move_iterator(reversed.rbegin()), std::make_move_iterator(reversed.rend()));
}

TStreamDecoder::~TStreamDecoder() = default;

bool TStreamDecoder::Put(ByteView raw) { return stages_.front()->Put(raw); }

TDecodeEnd TStreamDecoder::Finish() {
  // Each stage hands what it held back to the next before that one finishes.
  for (auto& stage : stages_) stage->Finish();
  bool capped = false;
  for (const auto& stage : stages_) {
    // A failure outranks a refusal by the taker, and a refusal outranks a cap.
    if (stage->Failed()) return TDecodeEnd::Failed;
    capped = capped || stage->Capped();
  }
  if (final_.Refused) return TDecodeEnd::Stopped;
  return capped ? TDecodeEnd::Capped : TDecodeEnd::Whole;
}

void DecodeStreamData(const TPDFStream& stream, Bytes& out, size_t maxOutput) {
  const ByteView raw = stream.Raw();
  TCollectSink collected;
  TStreamDecoder decoder(stream, collected, ResolveOutputCap(maxOutput, raw.size()));
  // When Put returns false, feeding stops, but Finish still runs to flush held bytes.
  for (size_t at = 0; at < raw.size(); at += kDecodePiece)
    if (!decoder.Put(raw.substr(at, kDecodePiece))) break;
  // A filter that could not work gives nothing, as it would have alone.
  out = decoder.Finish() == TDecodeEnd::Failed ? Bytes() : collected.Take();
}

// ---- TPDFStream members that belong to the pipeline -----------------------------

void TPDFStream::Decoded(Bytes& out) const { DecodeStreamData(*this, out); }

void TPDFStream::Decoded(Bytes& out, size_t maxOutput) const {
  // A zero limit clears the output without decoding anything.
  if (maxOutput == 0) {
    out.clear();
    return;
  }
  DecodeStreamData(*this, out, maxOutput);
}

Text TPDFStream::DecodedText() const {
  Bytes data;
  // Text is decoded under its own cap, kTextStreamOutputCap, rather than the default one.
  DecodeStreamData(*this, data, kTextStreamOutputCap);
  return DecodeTextString(data);
}

void TPDFStream::SetContent(ByteView data, bool compress) {
  if (!compress) {
    SetRaw(Bytes(data));
    // Without /Filter, the stored bytes are read as they stand.
    StreamDict->Remove("Filter");
  } else {
    SetRaw(FlateCompress(data));
    StreamDict->Remove("Filter");
    StreamDict->Put("Filter", Structure->NewName("FlateDecode"));
  }
  // Each path ends here, so both plain and compressed content mark the stream changed.
  Modified = true;
}

void TPDFStream::SetContentText(TextView text, bool compress) {
  SetContent(EncodeTextString(text, false), compress);
}

TPDFStream* TPDFStructure::NewStream(ByteView data, bool compress) {
  auto* obj = NewEmptyStream();
  obj->SetContent(data, compress);
  return obj;
}

TPDFStream* TPDFStructure::NewStreamText(TextView text, bool compress) {
  auto* obj = NewEmptyStream();
  obj->SetContentText(text, compress);
  return obj;
}

}  // namespace pagelume
