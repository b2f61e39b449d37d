#include "engine/inspect/MarlockPDFLibrarySmartAccess.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "engine/filters/MarlockPDFLibraryOutputCap.h"
#include "engine/objects/MarlockPDFLibraryFileStream.h"
#include "engine/objects/MarlockPDFLibraryText.h"
#include "engine/xref/MarlockPDFLibraryObjectSource.h"
#include "engine/xref/MarlockPDFLibraryXRef.h"

namespace pagelume {

namespace {

// Where the array value of `key` in the outermost dictionary of `text` begins and ends
// (0-based, end after its "]"), found by skimming tokens without building objects.
bool ArrayValueSpan(ByteView text, ByteView key, size_t& begin, size_t& end) {
  size_t i = 0;
  int depth = 0;           // nesting of dictionaries and arrays
  bool afterKey = false;   // the last token at depth 1 was a key
  bool wanted = false;     // that key is `key`
  size_t arrayStart = ByteView::npos;
  const size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (IsWhite(c)) {
      ++i;
      continue;
    }
    if (c == '%') {
      while (i < n && text[i] != '\r' && text[i] != '\n') ++i;
      continue;
    }
    if (depth == 0 && !(c == '<' && i + 1 < n && text[i + 1] == '<')) return false;  // not a dictionary
    const int tokenDepth = depth;
    size_t tokenStart = i;
    bool isKey = false;
    if (c == '(') {
      int open = 0;
      for (; i < n; ++i) {
        if (text[i] == '\\') {
          ++i;
        } else if (text[i] == '(') {
          ++open;
        } else if (text[i] == ')' && --open == 0) {
          ++i;
          break;
        }
      }
    } else if (c == '<' && i + 1 < n && text[i + 1] == '<') {
      ++depth;
      i += 2;
    } else if (c == '>' && i + 1 < n && text[i + 1] == '>') {
      --depth;
      i += 2;
      if (depth == 0) return false;  // the whole dictionary without the key
    } else if (c == '<') {
      while (i < n && text[i] != '>') ++i;
      ++i;
    } else if (c == '[') {
      ++depth;
      ++i;
      if (tokenDepth == 1 && wanted) arrayStart = tokenStart;
    } else if (c == ']') {
      --depth;
      ++i;
      if (depth == 1 && arrayStart != ByteView::npos) {
        begin = arrayStart;
        end = i;
        return true;
      }
    } else if (c == '/') {
      ++i;
      while (i < n && !IsWhite(text[i]) && !IsDelimiter(text[i])) ++i;
      isKey = tokenDepth == 1 && !afterKey;
      if (isKey) wanted = text.substr(tokenStart + 1, i - tokenStart - 1) == key;
    } else {
      ++i;
      while (i < n && !IsWhite(text[i]) && !IsDelimiter(text[i])) ++i;
    }
    if (depth < 1) return false;
    if (tokenDepth == 1) {
      // The key's value is something other than an array.
      if (afterKey && wanted && c != '[') return false;
      afterKey = isKey;
    }
  }
  return false;
}

// The object at the start of `text`, its repairs told to `found` as object `number`'s.
TPDFObject* ParseReporting(TPDFStructure& structure, TPDFDiagnostics& found, int32_t number, ByteView text,
                           size_t& consumed) {
  TPDFDiagnostics* const before = structure.Diagnostics;
  const int32_t beforeObject = structure.DiagnosticObject;
  structure.Diagnostics = &found;
  structure.DiagnosticObject = number;
  structure.DiagnosticOffset = -1;
  TPDFObject* obj = nullptr;
  try {
    obj = structure.ParseAt(text, 1, consumed);
  } catch (...) {
    structure.Diagnostics = before;
    structure.DiagnosticObject = beforeObject;
    throw;
  }
  structure.Diagnostics = before;
  structure.DiagnosticObject = beforeObject;
  return obj;
}

// Whether the keyword "endobj" stands after white space and comments from 0-based `at`.
bool EndobjFollows(ByteView text, size_t at) {
  for (;;) {
    while (at < text.size() && IsWhite(text[at])) ++at;
    if (at < text.size() && text[at] == '%') {
      while (at < text.size() && text[at] != '\r' && text[at] != '\n') ++at;
      continue;
    }
    break;
  }
  return text.compare(at, 6, "endobj") == 0;
}

}  // namespace

TSmartPDFReader::TSmartPDFReader(TKavrelWideFileStream& stream) : stream_(stream) {
  structure_.ResolveReference = [this](TPDFIndRef*, int32_t number, int32_t) { return ResolveHook(number); };
  // Address space only: pages are touched as the table grows into them, and a table of
  // up to this many entries (or offsets) is never copied.
  dense_.reserve(kDenseTableFloor);
  offsets_.Reserve(kDenseTableFloor);
  int64_t size = stream_.Size();
  fileSize_ = size > 0 ? size : 0;

  ReadHeader();
  if (Status != kReaderReady) return;

  int64_t startXRef = 0;
  try {
    TPDFXRefReader finder(stream_);
    startXRef = finder.FindStartXRef();
  } catch (const std::exception&) {
    startXRef = 0;
  }
  if (startXRef <= 0) {
    Status = kReaderNoXRef;
    return;
  }

  bool readOk = ReadSections(startXRef, 0);
  // Offsets that count from a header preceded by other bytes.
  if (highest_ == 0 && headerOffset_ > 0) {
    std::vector<TSmartPDFEntry> keepDense = std::move(dense_);
    auto keepOutliers = std::move(outliers_);
    std::vector<TPDFDictionary*> keepTrailers = std::move(trailers_);
    TKVLSortedInt64List keepOffsets = offsets_;
    const size_t keepStored = stored_;
    ClearTable();
    bool again = ReadSections(startXRef, headerOffset_);
    if (highest_ > 0) {
      headerRelative_ = true;
      readOk = again;
    } else {
      dense_ = std::move(keepDense);
      outliers_ = std::move(keepOutliers);
      trailers_ = std::move(keepTrailers);
      offsets_ = std::move(keepOffsets);
      stored_ = keepStored;
    }
  }
  tableLength_ = int64_t(highest_) + 1;

  RepairShiftedTable();
  offsets_.Sort();

  if (trailers_.empty() || !readOk) {
    Status = kReaderNoXRef;
    return;
  }
  MainTrailer = trailers_.front();
  Encrypted = MainTrailer->Get("Encrypt", false) != nullptr;
}

TSmartPDFReader::~TSmartPDFReader() = default;

// ---- opening ----------------------------------------------------------------------------

void TSmartPDFReader::ReadHeader() {
  // As the document loader reads it.
  const Bytes head = ReadAt(0, int64_t(kFileHeaderWindow));
  size_t pdf = ByteView::npos;
  if (!ReadFileHeader(head, Version, pdf)) Status = kReaderNoHeader;
  headerOffset_ = pdf == ByteView::npos ? -1 : int64_t(pdf);
}

void TSmartPDFReader::ClearTable() {
  dense_.clear();
  dense_.reserve(kDenseTableFloor);
  outliers_.clear();
  trailers_.clear();
  offsets_.Clear();
  offsets_.Reserve(kDenseTableFloor);
  stored_ = 0;
  highest_ = 0;
}

bool TSmartPDFReader::ReadSections(int64_t startXRef, int64_t baseOffset) {
  highest_ = 0;
  section_ = 0;
  pendingXRefStm_ = -1;
  hybridOwner_ = 0;
  TPDFXRefReader reader(stream_);
  reader.BaseOffset = baseOffset;
  reader.OnEntry = [this](int32_t number, int32_t second, char kind, int64_t position) {
    OnEntry(number, second, kind, position);
  };
  reader.OnTrailer = [this](const Bytes& text) { OnTrailer(text); };
  reader.OnSection = [this](int64_t offset) { OnSection(offset); };
  try {
    const bool ok = reader.ReadSection(startXRef);
    // A section that was not what it announced: entries may be missing.
    if (reader.Damaged) NeedsRepair = true;
    return ok;
  } catch (const std::exception&) {
    return false;
  }
}

void TSmartPDFReader::OnSection(int64_t offset) {
  if (offset < 0) return;  // a section that failed
  ++section_;
  // A hybrid file's classic table lists the objects of its object streams as free; the
  // cross-reference stream its trailer names holds their real entries. Those may replace
  // the free entries of that one table, never those of a newer section.
  hybridOwner_ = offset == pendingXRefStm_ ? pendingOwner_ : 0;
  pendingXRefStm_ = -1;
}

void TSmartPDFReader::OnEntry(int32_t number, int32_t second, char kind, int64_t position) {
  if (number < 0) return;
  highest_ = std::max(highest_, number);
  if (position > fileSize_) {
    kind = 'n';
    position = 0;
    second = 0;
  }
  if (kind == 'n') offsets_.Add(position);
  if (number == 0) return;
  // Kept to 16 bits: the section budget stays far below, and a saturated count only
  // blurs which section is whose in a file of absurdly many.
  const auto section = uint16_t(std::min<int32_t>(section_, UINT16_MAX));
  TSmartPDFEntry entry{position, second, section, kind};
  TSmartPDFEntry* slot = Slot(number);
  if (slot) {
    if (hybridOwner_ != 0 && slot->Kind == 'f' && slot->Section == std::min<int32_t>(hybridOwner_, UINT16_MAX) && kind != 'f') *slot = entry;
    return;  // the newest section's entry wins, whatever its kind
  }
  Store(number, entry);
}

TSmartPDFEntry* TSmartPDFReader::Slot(int32_t number) {
  if (number < 0) return nullptr;
  if (size_t(number) < dense_.size()) {
    TSmartPDFEntry& e = dense_[size_t(number)];
    return e.Kind != 0 ? &e : nullptr;
  }
  auto it = outliers_.find(number);
  return it == outliers_.end() ? nullptr : &it->second;
}

const TSmartPDFEntry* TSmartPDFReader::Entry(int32_t number) const {
  return const_cast<TSmartPDFReader*>(this)->Slot(number);
}

void TSmartPDFReader::Store(int32_t number, const TSmartPDFEntry& entry) {
  const size_t n = size_t(number);
  ++stored_;
  if (n >= dense_.size()) {
    // The dense part may cover numbers up to about twice the entries stored.
    const size_t limit = std::max(kDenseTableFloor, 2 * stored_);
    if (n < limit) {
      size_t grown = std::min(limit, std::max(n + 1, dense_.size() * 2));
      dense_.resize(grown);
      for (auto it = outliers_.begin(); it != outliers_.end();) {
        if (size_t(it->first) < grown) {
          dense_[size_t(it->first)] = it->second;
          it = outliers_.erase(it);
        } else {
          ++it;
        }
      }
    }
  }
  if (n < dense_.size())
    dense_[n] = entry;
  else
    outliers_.emplace(number, entry);
}

void TSmartPDFReader::OnTrailer(const Bytes& text) {
  TPDFDictionary* dict = As<TPDFDictionary>(structure_.Parse(text));
  if (!dict) return;
  trailers_.push_back(dict);
  pendingXRefStm_ = -1;
  if (TPDFNumeric* stm = As<TPDFNumeric>(dict->Get("XRefStm", false))) {
    pendingXRefStm_ = stm->AsInt64(-1);
    pendingOwner_ = section_;
  }
}

// A table written one number too high: object 1 holds the head of the free list and the
// entry of object 2 points at "1 0 obj".
void TSmartPDFReader::RepairShiftedTable() {
  if (tableLength_ <= 2) return;
  const TSmartPDFEntry* one = Slot(1);
  const TSmartPDFEntry* two = Slot(2);
  if (!one || one->Position != 0 || one->Second != 65535 || !two) return;
  int64_t at = two->Position;
  if (headerRelative_ && __builtin_add_overflow(at, headerOffset_, &at)) return;
  if (ReadAt(at, 7) != "1 0 obj") return;

  std::vector<std::pair<int32_t, TSmartPDFEntry>> all;
  all.reserve(stored_);
  for (size_t n = 0; n < dense_.size(); ++n)
    if (dense_[n].Kind != 0) all.emplace_back(int32_t(n), dense_[n]);
  for (const auto& [number, e] : outliers_) all.emplace_back(number, e);
  const int32_t last = int32_t(tableLength_ - 1);
  dense_.clear();
  outliers_.clear();
  stored_ = 0;
  // Entry i takes entry i + 1's contents; the last entry keeps its own as well.
  for (const auto& [number, e] : all) {
    if (number >= 2) Store(number - 1, e);
    if (number == last) Store(number, e);
  }
}

// ---- reading objects ----------------------------------------------------------------------

Bytes TSmartPDFReader::ReadAt(int64_t position, int64_t count) {
  if (position < 0 || count <= 0 || position >= fileSize_) return {};
  count = std::min({count, fileSize_ - position, kObjectTextMax});
  if (stream_.Seek(position, TSeekOrigin::Beginning) != position) return {};
  Bytes out(size_t(count), '\0');
  size_t done = 0;
  while (done < out.size()) {
    int64_t n = stream_.Read(out.data() + done, out.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  out.resize(done);
  return out;
}

Bytes TSmartPDFReader::TextFromFile(int32_t number, const TSmartPDFEntry& entry, int64_t limit, TTextRest* rest) {
  const int64_t position = entry.Position;
  int64_t end = fileSize_;
  if (offsets_.Count() > 0) {
    int64_t next = offsets_.NextAbove(position);
    if (next > position) end = next;
  }
  int64_t shift = headerRelative_ ? headerOffset_ : 0;
  int64_t at, to;
  if (__builtin_add_overflow(position, shift, &at) || __builtin_add_overflow(end, shift, &to)) return {};
  // As far as the document loader reads an object.
  to = end < fileSize_ && to <= INT64_MAX - kObjectTailSlack ? to + kObjectTailSlack : to;
  to = std::min(to, fileSize_);
  // The header is found as the document loader finds it: at the offset or a few bytes
  // off, read from a little in front of the offset on.
  const int64_t from = std::max<int64_t>(0, at - kHeaderSlack);
  const int64_t headerRoom = (at - from) + kHeaderSlack + kHeaderSkipMax;
  int64_t count = std::min(std::max(to - from, headerRoom), limit == INT64_MAX ? INT64_MAX : limit + headerRoom);
  count = std::min(count, fileSize_ - from);
  Bytes text = ReadAt(from, count);
  size_t body = 0;
  if (!FindObjectHeader(text, at - from, number, entry.Second, body)) {
    // Not where the table says: the table cannot be trusted, and the repaired reading
    // (the document's) is the one to take.
    NeedsRepair = true;
    if (rest != nullptr) *rest = TTextRest{};
    return {};
  }
  // The object's text runs to the next object's offset (at least its header's room).
  const int64_t textEnd = std::max<int64_t>(to, from + int64_t(body));
  const int64_t kept = std::min<int64_t>(int64_t(text.size()), textEnd - from);
  if (rest != nullptr) {
    const int64_t limitEnd = limit == INT64_MAX ? textEnd : std::min(textEnd, from + int64_t(body) + limit);
    *rest = limitEnd < textEnd ? TTextRest{limitEnd, textEnd} : TTextRest{};
    text.resize(size_t(std::min<int64_t>(kept, limitEnd - from)));
  } else {
    text.resize(size_t(kept));
  }
  text.erase(0, body);
  return text;
}

TSmartPDFReader::TObjectStream& TSmartPDFReader::LoadObjectStream(int32_t number) {
  auto [it, inserted] = objectStreams_.try_emplace(number);
  TObjectStream& os = it->second;
  if (!inserted) return os;
  // An object stream never lies in another one (that includes one naming itself).
  if (IsCompressed(number)) return os;

  TPDFStream* stream = As<TPDFStream>(GetObject(number, structure_));
  if (!stream) return os;
  TPDFDictionary* dict = stream->StreamDict;
  TPDFName* type = As<TPDFName>(dict->Get("Type", true));
  if (!type || type->NameBytes != "ObjStm") return os;
  auto numberOf = [&](ByteView key) {
    auto* n = As<TPDFNumeric>(dict->Get(key, true));
    const int64_t v = n ? n->AsInt64(0) : 0;
    return v > 0 ? v : 0;
  };
  if (Encrypted && OnDecryptObjectStream) OnDecryptObjectStream(number, stream);
  try {
    stream->Decoded(os.Data, ObjectStreamOutputCap(stream->Raw().size()));
  } catch (const std::exception&) {
    os.Data.clear();
    return os;
  }
  // The head, read as the document loader reads it.
  os.Head.Read(os.Data, numberOf("First"), numberOf("N"));
  return os;
}

Bytes TSmartPDFReader::TextFromObjectStream(const TSmartPDFEntry& entry, int32_t number) {
  if (entry.Position <= 0 || entry.Position > INT32_MAX) return {};
  TObjectStream& os = LoadObjectStream(int32_t(entry.Position));
  // By the member's number; the entry's index is a hint.
  const int64_t start = os.Head.Start(os.Head.Find(number, entry.Second), int64_t(os.Data.size()));
  if (start < 0) return {};
  // The member's own text: up to where its object ends, not up to the next offset.
  const size_t end = SkimObject(os.Data, size_t(start));
  if (end == ByteView::npos) return os.Data.substr(size_t(start));
  return os.Data.substr(size_t(start), end - size_t(start));
}

Bytes TSmartPDFReader::GetObjectText(int32_t number) {
  if (number <= 0 || number >= tableLength_) return {};
  const TSmartPDFEntry* entry = Slot(number);
  // A number never reported would read the bytes before the first object, which hold
  // no object; they are not read at all (they may be many after a hostile first offset).
  if (!entry || entry->Kind == 'f') return {};
  if (entry->Kind == 'c') return TextFromObjectStream(*entry, number);
  return TextFromFile(number, *entry);
}

bool TSmartPDFReader::IsCompressed(int32_t number) const {
  if (number <= 0 || number >= tableLength_) return false;
  const TSmartPDFEntry* e = Entry(number);
  return e && e->Kind == 'c';
}

TPDFObject* TSmartPDFReader::ParseObject(int32_t number, TPDFStructure& structure) {
  // An object's text runs to the next object (the last one's to the end of the file) but
  // the object itself is mostly short: a prefix is parsed first and kept when it gives
  // what the whole text would, a dictionary or array that "endobj" follows inside it.
  const TSmartPDFEntry* entry = number > 0 && number < tableLength_ ? Slot(number) : nullptr;
  if (entry != nullptr && entry->Kind == 'n') {
    TTextRest rest;
    const Bytes text = TextFromFile(number, *entry, kParsePrefix, &rest);
    if (!rest.Cut()) return ParseText(number, text, structure);
    if (!text.empty()) {
      // What the prefix's parse repaired counts only when the prefix is kept.
      TPDFDiagnostics found;
      size_t consumed = 0;
      TPDFObject* obj = ParseReporting(structure, found, number, text, consumed);
      // Whole only when "endobj" follows it inside the prefix: a dictionary cut off by the
      // prefix (in the middle of a long string, say) also ends, and would read short.
      if ((As<TPDFDictionary>(obj) != nullptr || As<TPDFArray>(obj) != nullptr) && EndobjFollows(text, consumed)) {
        for (const TPDFDiagnostic& d : found.Items())
          Diagnostics.Add(d.Severity, d.ObjectNumber, d.Offset, d.Message);
        return obj;
      }
      obj->Discard();
    }
  }
  return ParseText(number, GetObjectText(number), structure);
}

TPDFObject* TSmartPDFReader::ParseText(int32_t number, const Bytes& text, TPDFStructure& structure) {
  if (text.empty()) return nullptr;
  size_t consumed = 0;
  TPDFObject* obj = ParseReporting(structure, Diagnostics, number, text, consumed);
  TPDFDictionary* dict = As<TPDFDictionary>(obj);
  if (dict == nullptr || text.find("stream", consumed) == Bytes::npos) return obj;
  // The stream's data, found as the document loader finds them.
  int64_t length = -2;
  if (TPDFObject* value = dict->Get("Length", true)) {
    auto* n = As<TPDFNumeric>(value);
    length = n != nullptr ? n->AsInt64(-1) : -1;
  }
  const TStreamData found = FindStreamData(text, consumed, length);
  if (!found.Found()) return obj;
  return structure.NewStreamWith(dict, text.substr(found.Start, found.Length));
}

TPDFObject* TSmartPDFReader::GetObject(int32_t number, TPDFStructure& structure) {
  // An object met again while it is being read (a stream whose /Length leads back to
  // it), or a chain of objects too long: no object.
  if (depth_ >= kReaderMaxDepth || std::find(active_.begin(), active_.end(), number) != active_.end())
    return nullptr;
  active_.push_back(number);
  ++depth_;
  TPDFObject* obj = nullptr;
  try {
    obj = ParseObject(number, structure);
  } catch (...) {
    active_.pop_back();
    --depth_;
    throw;
  }
  active_.pop_back();
  --depth_;
  return obj;
}

TPDFObject* TSmartPDFReader::GetObject(int32_t number) {
  for (const auto& [n, obj] : cache_)
    if (n == number) return obj;
  // Refused for depth: nothing is cached, since the object may be readable from a
  // shallower place.
  if (depth_ >= kReaderMaxDepth || std::find(active_.begin(), active_.end(), number) != active_.end())
    return nullptr;
  TPDFObject* obj = GetObject(number, structure_);
  if (cache_.size() >= kObjectCacheCapacity) cache_.pop_front();
  cache_.emplace_back(number, obj);
  return obj;
}

TPDFObject* TSmartPDFReader::ResolveHook(int32_t number) { return GetObject(number); }

TPDFDictionary* TSmartPDFReader::GetDictionaryWithoutArray(int32_t number, ByteView key) {
  // A prefix of the text first: enough when the dictionary and the token after it lie
  // inside it. Otherwise a longer one, up to the whole text, which decides as for any
  // object.
  const TSmartPDFEntry* entry = number > 0 && number < tableLength_ ? Slot(number) : nullptr;
  const bool inFile = entry != nullptr && entry->Kind == 'n';
  int64_t limit = kSkimPrefix;
  TTextRest rest;
  Bytes text = inFile ? TextFromFile(number, *entry, limit, &rest) : GetObjectText(number);
  for (;;) {
    const bool cut = rest.Cut();
    size_t begin = 0, end = 0;
    const bool skim = text.size() >= kSkimTextMin && ArrayValueSpan(text, key, begin, end);
    // Streams keep their full parse: the skimmed text would lose the stream data.
    if (!cut && (!skim || text.find("stream") != Bytes::npos)) return As<TPDFDictionary>(GetObject(number));
    if (skim && (!cut || text.find("stream") == Bytes::npos)) {
      text.replace(begin, end - begin, "[]");
      if (depth_ >= kReaderMaxDepth) return nullptr;
      ++depth_;
      size_t consumed = 0;
      auto* dict = As<TPDFDictionary>(structure_.ParseAt(text, 1, consumed));
      --depth_;
      // A prefix proves enough once "endobj" follows the dictionary inside it (a
      // dictionary cut off in a long string also ends, and would read short).
      if (!cut || (dict != nullptr && EndobjFollows(text, consumed))) return dict;
    }
    limit = limit < kObjectTextMax / 4 ? limit * 4 : INT64_MAX;
    text = TextFromFile(number, *entry, limit, &rest);
  }
}

namespace {

// The bytes of the name token at `i` ("/" included), #xx undone.
Bytes NameAt(ByteView text, size_t i, size_t end) {
  Bytes out;
  for (size_t k = i + 1; k < end; ++k) {
    if (text[k] == '#' && k + 2 < end && std::isxdigit(static_cast<unsigned char>(text[k + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[k + 2]))) {
      out += char(std::stoi(Bytes(text.substr(k + 1, 2)), nullptr, 16));
      k += 2;
    } else {
      out += text[k];
    }
  }
  return out;
}

// Past a value at `i`: one object, or a reference "n g R" read as the three tokens it is.
size_t SkipValue(ByteView text, size_t i) {
  size_t end = SkimObject(text, i);
  if (end == ByteView::npos || !IsDigit(text[i])) return end;
  size_t p = end;
  auto white = [&] {
    while (p < text.size() && IsWhite(text[p])) ++p;
  };
  white();
  const size_t generation = p;
  while (p < text.size() && IsDigit(text[p])) ++p;
  if (p == generation) return end;
  white();
  return p < text.size() && text[p] == 'R' ? p + 1 : end;
}

}  // namespace

TPDFDictionary* TSmartPDFReader::GetDictionaryEntries(int32_t number, const std::vector<ByteView>& keys) {
  const Bytes text = GetObjectText(number);
  if (text.size() < kSkimTextMin) return As<TPDFDictionary>(GetObject(number));
  size_t i = 0;
  while (i < text.size() && IsWhite(text[i])) ++i;
  if (text.compare(i, 2, "<<") != 0) return As<TPDFDictionary>(GetObject(number));
  TPDFDictionary* dict = structure_.NewDictionary();
  i += 2;
  for (;;) {
    while (i < text.size() && IsWhite(text[i])) ++i;
    if (text.compare(i, 2, ">>") == 0) return dict;
    // Anything but a clean "/Key value" sequence is left to the parser and its repairs.
    if (i >= text.size() || text[i] != '/') return As<TPDFDictionary>(GetObject(number));
    const size_t keyEnd = SkimObject(text, i);
    if (keyEnd == ByteView::npos) return As<TPDFDictionary>(GetObject(number));
    const Bytes key = NameAt(text, i, keyEnd);
    i = keyEnd;
    while (i < text.size() && IsWhite(text[i])) ++i;
    if (std::find(keys.begin(), keys.end(), ByteView(key)) != keys.end()) {
      size_t consumed = 0;
      TPDFObject* value = structure_.ParseAt(text, i + 1, consumed);
      if (consumed == 0) return As<TPDFDictionary>(GetObject(number));
      dict->Put(key, value);
      i += consumed;
      continue;
    }
    const size_t end = SkipValue(text, i);
    if (end == ByteView::npos) return As<TPDFDictionary>(GetObject(number));
    i = end;
  }
}

// ---- trailers --------------------------------------------------------------------------------

TPDFDictionary* TSmartPDFReader::FindTrailerDictionary(ByteView key) {
  auto valueIn = [&](TPDFDictionary* trailer) -> TPDFObject* {
    if (!trailer) return nullptr;
    TPDFObject* v = trailer->Get(key, false);
    if (TPDFIndRef* ref = As<TPDFIndRef>(v)) v = GetObject(ref->RefNumber);
    return v;
  };
  TPDFObject* value = valueIn(MainTrailer);
  for (size_t i = 0; !value && i < trailers_.size(); ++i) value = valueIn(trailers_[i]);
  return As<TPDFDictionary>(value);
}

TPDFIndRef* TSmartPDFReader::FindTrailerReference(ByteView key) {
  TPDFObject* value = MainTrailer ? MainTrailer->Get(key, false) : nullptr;
  for (size_t i = 0; !value && i < trailers_.size(); ++i) value = trailers_[i]->Get(key, false);
  return As<TPDFIndRef>(value);
}

}  // namespace pagelume
