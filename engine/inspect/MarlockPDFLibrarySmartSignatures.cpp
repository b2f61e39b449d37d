/*
 * Lists the signature fields of a catalog's /AcroForm and checks each one. Find walks the field
 * tree with its own stack, inheriting the field name and /FT, and hands each signature dictionary
 * to Describe. Describe reads the dictionary's entries, validates /ByteRange and the gap holding
 * /Contents, then streams the signed bytes into TCmsSignature. Every object comes through load_
 * and is cached in loaded_, and the reader's loader parses into structure_ and decrypts there.
 * buffer_ is shared by GapHoldsContents and Feed, and checked_ counts checks across calls to Find.
 */
#include "engine/inspect/MarlockPDFLibrarySmartSignatures.h"

#include <algorithm>
#include <cmath>

#include "engine/inspect/MarlockPDFLibrarySmartAccess.h"
#include "engine/inspect/MarlockPDFLibrarySmartInfo.h"
#include "engine/objects/MarlockPDFLibraryFileStream.h"
#include "engine/objects/MarlockPDFLibraryText.h"

namespace pagelume {

namespace {

// A /ByteRange value: a whole number from 0 to the file's size.
bool RangeNumber(const TPDFObject* item, int64_t fileSize, int64_t& out) {
  const auto* n = As<TPDFNumeric>(item);
  // Non-finite and fractional amounts fail before the cast, so the conversion only ever sees a
  // whole number in [0, fileSize]; e.g. 1024.5 fails, while fileSize itself passes, as a length
  // may run to the end.
  if (n == nullptr || !std::isfinite(n->Amount) || n->Amount != std::floor(n->Amount)) return false;
  if (n->Amount < 0 || n->Amount > double(fileSize)) return false;
  out = int64_t(n->Amount);
  return true;
}

// Gives -1 for any character that is no hex digit; both letter cases pass, since GapHoldsContents
// compares the digit's value, not its character.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Text Clipped(Text text) {
  if (text.size() > kSignatureTextMax) text.resize(kSignatureTextMax);
  return text;
}

Text DecodedString(const TPDFObject* value) {
  const auto* s = As<TPDFString>(value);
  if (s == nullptr) return {};
  // Only the first 2 * kSignatureTextMax + 2 bytes are decoded: enough for kSignatureTextMax units
  // even as UTF-16 behind a two-byte byte order mark, so a huge string is never decoded in full
  // before Clipped cuts it.
  return Clipped(DecodeTextString(ByteView(s->BytesValue).substr(0, 2 * kSignatureTextMax + 2)));
}

}  // namespace

TSmartPDFSignatures::TSmartPDFSignatures(TSmartPDFReader& reader, TSmartPDFInfo& info, TKavrelWideFileStream& file)
    : reader_(&reader), info_(&info), file_(file), fileSize_(reader.FileSize()) {
  // The lambda captures this; every object that Resolved and Load return comes through it.
  load_ = [this](int32_t number, int32_t generation) {
    // Parsed into our own structure: decrypting it must not change the reader's cache.
    TPDFObject* obj = reader_->GetObject(number, structure_);
    // Decryption is skipped for members of object streams, which were decrypted with their stream,
    // and for the encryption dictionary itself, whose strings are not encrypted.
    TSmartPDFCrypt& crypt = info_->Crypt();
    // Objects of object streams were decrypted with their stream; a signature's /Contents
    // is left alone by DecryptObject, as it was never encrypted.
    if (obj != nullptr && crypt.State == kEncrypted && !reader_->IsCompressed(number) &&
        number != crypt.Params.EncryptObjectNumber)
      crypt.DecryptObject(crypt.ObjectKey(number, generation), obj);
    return obj;
  };
}

// Here reader_ and info_ stay null, so Find finds nothing unless it is given a catalog. A negative
// size reads as 0, and then every /ByteRange number above 0 fails RangeNumber.
TSmartPDFSignatures::TSmartPDFSignatures(TLoader load, TKavrelWideFileStream& file)
    : load_(std::move(load)), file_(file), fileSize_(std::max<int64_t>(file.Size(), 0)) {}

TSmartPDFSignatures::~TSmartPDFSignatures() = default;

TPDFObject* TSmartPDFSignatures::Load(int32_t number, int32_t generation) {
  // Keyed by number alone, and a null result is cached too, so an object that is missing is asked
  // for only once; the generation given first is the one used.
  if (auto it = loaded_.find(number); it != loaded_.end()) return it->second;
  TPDFObject* obj = load_(number, generation);
  loaded_[number] = obj;
  return obj;
}

TPDFObject* TSmartPDFSignatures::Resolved(TPDFObject* value) {
  if (auto* ref = As<TPDFIndRef>(value)) return Load(ref->RefNumber, ref->RefGeneration);
  return value;
}

std::vector<TSmartPDFSignature> TSmartPDFSignatures::Find(TPDFDictionary* catalog) {
  std::vector<TSmartPDFSignature> found;
  // Without a catalog and without an inspection, form stays null and the result is empty.
  if (catalog == nullptr && info_ != nullptr) catalog = info_->Catalog();
  auto* form = catalog != nullptr ? As<TPDFDictionary>(Resolved(catalog->Get("AcroForm", false))) : nullptr;
  auto* fields = form != nullptr ? As<TPDFArray>(Resolved(form->Get("Fields", false))) : nullptr;
  if (fields == nullptr) return found;

  using TName = std::shared_ptr<const Text>;
  struct TNode {
    TPDFObject* Item;
    TName Parent;   // the parent's full name, shared by its kids
    Bytes Type;     // /FT inherited from the parents
    int Depth;
  };
  // An explicit stack instead of recursion, so deep or wide /Kids cost heap rather than call
  // stack.
  std::vector<TNode> pending;
  auto pushKids = [&](const TPDFArray* kids, const TName& parent, const Bytes& type, int depth) {
    // Reversed, so that the fields come out in their order.
    for (int i = kids->Count() - 1; i >= 0; --i) pending.push_back({kids->Item(i), parent, type, depth});
  };
  // Top-level fields start from an empty name, no inherited type and depth 1.
  pushKids(fields, std::make_shared<const Text>(), Bytes(), 1);
  // Each field object is visited once: a /Kids cycle or a field listed twice ends here.
  std::unordered_set<int32_t> visited;
  std::unordered_map<int32_t, TSmartPDFSignature> described;
  while (!pending.empty() && found.size() < kSignaturesListedMax) {
    TNode node = std::move(pending.back());
    pending.pop_back();
    // Only referenced fields are tracked, because a direct dictionary carries no object number.
    if (auto* ref = As<TPDFIndRef>(node.Item); ref != nullptr && !visited.insert(ref->RefNumber).second) continue;
    auto* field = As<TPDFDictionary>(Resolved(node.Item));
    if (field == nullptr) continue;

    // Without /T the field keeps its parent's name; e.g. parent "form" and /T "sig1" give
    // "form.sig1", clipped to kSignatureTextMax.
    TName name = node.Parent;
    if (auto* t = As<TPDFString>(Resolved(field->Get("T", false)))) {
      const Text part = DecodedString(t);
      name = std::make_shared<const Text>(Clipped(name->empty() ? part : *name + u"." + part));
    }
    // The field's own /FT overrides the inherited one, so a kid under a /Sig parent is a signature
    // unless it names another type.
    Bytes type = node.Type;
    if (auto* ft = As<TPDFName>(Resolved(field->Get("FT", false)))) type = ft->NameBytes;
    if (type == "Sig") {
      // /V is not inherited: a kid without its own /V adds no entry.
      TPDFObject* v = field->Get("V", false);
      auto* ref = As<TPDFIndRef>(v);
      // Fields that share one signature dictionary share its check: thousands of them
      // would otherwise parse and check the same signature thousands of times.
      if (auto it = ref != nullptr ? described.find(ref->RefNumber) : described.end(); it != described.end()) {
        // The copy keeps the earlier check and ranges and takes only this field's name.
        found.push_back(it->second);
        found.back().Field = *name;
      } else if (auto* value = As<TPDFDictionary>(Resolved(v))) {
        found.push_back(Describe(*name, value));
        // Only referenced /V values are remembered; a direct dictionary is described each time.
        if (ref != nullptr) described.emplace(ref->RefNumber, found.back());
      }
    }
    auto* kids = As<TPDFArray>(Resolved(field->Get("Kids", false)));
    // Kids at the depth cap are dropped. The loop also ends once kSignaturesListedMax are found,
    // leaving the rest pending.
    if (kids != nullptr && node.Depth < kSignatureFieldDepthMax) pushKids(kids, name, type, node.Depth + 1);
  }
  return found;
}

int TSmartPDFSignatures::Certification(TPDFDictionary* value) {
  auto* references = As<TPDFArray>(Resolved(value->Get("Reference", false)));
  if (references == nullptr) return 0;
  // Only the first /DocMDP entry among the first kSignatureReferencesMax entries counts; e.g. /P 1
  // gives 1 and /P 5 gives 2.
  for (int i = 0; i < references->Count() && i < kSignatureReferencesMax; ++i) {
    auto* reference = As<TPDFDictionary>(Resolved(references->Item(i)));
    auto* method = reference != nullptr ? As<TPDFName>(Resolved(reference->Get("TransformMethod", false))) : nullptr;
    if (method == nullptr || method->NameBytes != "DocMDP") continue;
    auto* params = As<TPDFDictionary>(Resolved(reference->Get("TransformParams", false)));
    auto* p = params != nullptr ? As<TPDFNumeric>(Resolved(params->Get("P", false))) : nullptr;
    // Without /P, or with a value outside 1-3, the default: forms and signing.
    const int level = p != nullptr ? p->AsInteger() : 2;
    return level >= 1 && level <= 3 ? level : 2;
  }
  return 0;
}

TSmartPDFSignature TSmartPDFSignatures::Describe(Text field, TPDFDictionary* value) {
  TSmartPDFSignature sig;
  sig.Field = std::move(field);
  // /M and /Name are decoded and clipped; a value that is no string gives empty.
  sig.Time = DecodedString(Resolved(value->Get("M", false)));
  sig.Signer = DecodedString(Resolved(value->Get("Name", false)));
  if (auto* subFilter = As<TPDFName>(Resolved(value->Get("SubFilter", false)))) sig.SubFilter = subFilter->NameBytes;
  sig.Certification = Certification(value);

  // /Contents must stand in the dictionary: a referenced string would have been decrypted.
  const auto* contents = As<TPDFString>(value->Get("Contents", false));
  TRanges ranges;
  const bool rangesValid = ReadRanges(Resolved(value->Get("ByteRange", false)), ranges);
  if (rangesValid) {
    // Ranges are in order, so this is the end of the last one; e.g. [0 100 300 50] gives 350.
    for (const auto& [start, length] : ranges) sig.SignedEnd = std::max(sig.SignedEnd, start + length);
    const int64_t fileSize = fileSize_;
    // Short-circuit order means the gap is read from the file only after the cheaper tests pass.
    // E.g. [0 100 300 50] in a 350-byte file with 99 content bytes: the gap from 100 to 300 is 200
    // = 2 + 2 * 99.
    sig.CoversWholeFile = contents != nullptr && ranges.size() == 2 && ranges[0].first == 0 &&
                          ranges[1].first + ranges[1].second == fileSize &&
                          GapHoldsContents(ranges[0].second, ranges[1].first, contents->BytesValue);
  }

  TCmsContent kind = TCmsContent::Detached;
  // Detached covers adbe.pkcs7.detached and ETSI.CAdES.detached; any other SubFilter, or none, is
  // Unsupported before /Contents is looked at.
  if (sig.SubFilter == "adbe.pkcs7.sha1") {
    kind = TCmsContent::Sha1Digest;
  } else if (sig.SubFilter == "ETSI.RFC3161") {
    kind = TCmsContent::TimeStamp;
  } else if (sig.SubFilter != "adbe.pkcs7.detached" && sig.SubFilter != "ETSI.CAdES.detached") {
    sig.Check = TSignatureCheck::Unsupported;
    return sig;
  }
  if (contents == nullptr) {
    sig.Check = TSignatureCheck::Unreadable;
    return sig;
  }
  // Parsed even when the ranges are bad, so the signer and the token time still show.
  TCmsSignature cms(contents->BytesValue, kind);
  if (!cms.SignerName().empty()) sig.Signer = Utf8ToText(cms.SignerName());
  // A document time stamp's time is in its token; /M is optional there.
  if (sig.Time.empty()) sig.Time = AsciiToText(cms.TokenTime());
  // Verdicts are chosen in order: bad ranges, then what parsing found, then the caps, and only
  // then are the bytes read. CheckBytes false gives NotChecked without counting toward checked_.
  if (!rangesValid) {
    sig.Check = TSignatureCheck::BadRange;
  } else if (cms.Status() != TSignatureCheck::Intact) {
    sig.Check = cms.Status();
  } else if (!CheckBytes || checked_ >= kSignaturesCheckedMax) {
    sig.Check = TSignatureCheck::NotChecked;
  } else {
    ++checked_;
    // A read that ends early gives BadRange, not a failed signature.
    sig.Check = Feed(ranges, cms) ? cms.Finish() : TSignatureCheck::BadRange;
  }
  return sig;
}

bool TSmartPDFSignatures::ReadRanges(TPDFObject* value, TRanges& ranges) const {
  ranges.clear();
  const auto* array = As<TPDFArray>(value);
  // Fewer than one pair, an odd count or more than kByteRangePairsMax pairs fails before any
  // number is read.
  if (array == nullptr || array->Count() < 2 || array->Count() % 2 != 0 || array->Count() > 2 * kByteRangePairsMax)
    return false;
  const int64_t fileSize = fileSize_;
  int64_t end = 0;
  int64_t total = 0;
  for (int i = 0; i < array->Count(); i += 2) {
    int64_t start = 0, length = 0;
    if (!RangeNumber(array->Item(i), fileSize, start) || !RangeNumber(array->Item(i + 1), fileSize, length))
      return false;
    // In order, apart, inside the file; both are at most the file's size, so the sum
    // cannot overflow.
    if (start < end || length > fileSize - start) return false;
    // A start equal to the previous end passes, so ranges may touch.
    end = start + length;
    total += length;
    ranges.emplace_back(start, length);
  }
  // Zero lengths pass, but at least one byte must be signed; e.g. [0 0 10 0] fails.
  return total > 0;
}

bool TSmartPDFSignatures::GapHoldsContents(int64_t from, int64_t to, const Bytes& contents) {
  // "<" + two hex digits per byte + ">": the string is in memory, so the gap's size is
  // checked against it before anything is read.
  if (to - from != 2 + 2 * int64_t(contents.size())) return false;
  size_t index = 0;  // of the next byte of `contents`
  // high: the next digit gives the byte's upper four bits; e.g. byte 0x3A is '3' then 'A' or 'a'.
  bool high = true;
  for (int64_t at = from; at < to;) {
    const int64_t count = std::min(kSignatureReadChunk, to - at);
    // The buffer is resized per chunk, so memory stays at one chunk whatever the gap's size.
    buffer_.resize(size_t(count));
    if (!ReadExactly(at, buffer_.data(), count)) return false;
    for (int64_t i = 0; i < count; ++i) {
      const char c = buffer_[size_t(i)];
      const int64_t offset = at + i;
      // Offsets are absolute, so '<' and '>' are checked at the gap's first and last byte
      // whichever chunk they fall in.
      if (offset == from) {
        if (c != '<') return false;
      } else if (offset == to - 1) {
        if (c != '>') return false;
      } else {
        // No whitespace is accepted between digits: the gap must be exactly the hex form.
        const int digit = HexValue(c);
        if (digit < 0) return false;
        // The size check above keeps index below contents.size() here.
        const int expected = high ? (uint8_t(contents[index]) >> 4) : (uint8_t(contents[index]) & 0x0F);
        if (digit != expected) return false;
        if (!high) ++index;
        high = !high;
      }
    }
    at += count;
  }
  return true;
}

bool TSmartPDFSignatures::ReadExactly(int64_t position, char* buffer, int64_t count) {
  // The seek must land on the exact position. A read of 0 or less, at end or on error, fails
  // rather than looping.
  if (file_.Seek(position, TSeekOrigin::Beginning) != position) return false;
  for (int64_t done = 0; done < count;) {
    const int64_t n = file_.Read(buffer + done, size_t(count - done));
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

bool TSmartPDFSignatures::Feed(const TRanges& ranges, TCmsSignature& cms) {
  // Ranges are fed in their order, each in chunks of at most kSignatureReadChunk, through the same
  // buffer as GapHoldsContents.
  for (const auto& [start, length] : ranges) {
    for (int64_t at = start, left = length; left > 0;) {
      const int64_t count = std::min(kSignatureReadChunk, left);
      buffer_.resize(size_t(count));
      if (!ReadExactly(at, buffer_.data(), count)) return false;
      cms.Update(buffer_.data(), size_t(count));
      at += count;
      left -= count;
    }
  }
  return true;
}

}  // namespace pagelume
