#include "engine/inspect/MarlockPDFLibrarySmartAccess.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "engine/objects/MarlockPDFLibraryFileStream.h"
#include "engine/objects/MarlockPDFLibraryText.h"
#include "engine/xref/MarlockPDFLibraryObjectSource.h"
#include "engine/xref/MarlockPDFLibraryRebuild.h"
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

// The object at the start of `text`, its repairs told to `found` as object `number`'s;
// `base` is the file offset of the text's first byte (-1: not file text).
TPDFObject* ParseReporting(TPDFStructure& structure, TPDFDiagnostics& found, int32_t number, ByteView text,
                           int64_t base, size_t& consumed) {
  TPDFDiagnostics* const before = structure.Diagnostics;
  const int32_t beforeObject = structure.DiagnosticObject;
  const int64_t beforeOffset = structure.DiagnosticOffset;
  structure.Diagnostics = &found;
  structure.DiagnosticObject = number;
  structure.DiagnosticOffset = base;
  TPDFObject* obj = nullptr;
  try {
    obj = structure.ParseAt(text, 1, consumed);
  } catch (...) {
    structure.Diagnostics = before;
    structure.DiagnosticObject = beforeObject;
    structure.DiagnosticOffset = beforeOffset;
    throw;
  }
  structure.Diagnostics = before;
  structure.DiagnosticObject = beforeObject;
  structure.DiagnosticOffset = beforeOffset;
  CheckParsed(obj, text, 0, consumed, number, base, found);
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

TSmartPDFReader::TSmartPDFReader(TKavrelWideFileStream& stream, bool entriesOnDemand) : stream_(stream) {
  structure_.ResolveReference = [this](TPDFIndRef*, int32_t number, int32_t) { return ResolveHook(number); };
  ClearTable();
  int64_t size = stream_.Size();
  fileSize_ = size > 0 ? size : 0;

  ReadHeader();
  if (Status != kReaderReady) return;

  int64_t startXRef = 0;
  try {
    TPDFXRefReader finder(stream_);
    startXRef = finder.FindStartXRef();
    // A revision after the last startxref's: the document loader reads it as the newest.
    TKVLFileStreamSource source(stream_);
    if (FindUnreachedRevision(source, finder.MarkerEnd).Found()) NeedsRepair = true;
  } catch (const std::exception&) {
    startXRef = 0;
  }
  if (startXRef <= 0) {
    Status = kReaderNoXRef;
    return;
  }
  startXRef_ = startXRef;

  bool readOk = ReadSections(startXRef, 0, entriesOnDemand);
  // Offsets that count from a header preceded by other bytes.
  if (table_.Highest == 0 && headerOffset_ > 0) {
    TTable keepTable = std::move(table_);
    std::vector<TPDFDictionary*> keepTrailers = std::move(trailers_);
    ClearTable();
    trailers_.clear();
    bool again = ReadSections(startXRef, headerOffset_, entriesOnDemand);
    if (table_.Highest > 0) {
      headerRelative_ = true;
      readOk = again;
    } else {
      table_ = std::move(keepTable);
      trailers_ = std::move(keepTrailers);
    }
  }
  tableLength_ = int64_t(table_.Highest) + 1;

  RepairShiftedTable();
  table_.Offsets.Sort();

  if (trailers_.empty() || !readOk) {
    Status = kReaderNoXRef;
    return;
  }
  MainTrailer = trailers_.front();
  Encrypted = MainTrailer->Get("Encrypt", false) != nullptr;
}

void TSmartPDFReader::CheckEntries() {
  if (Status != kReaderReady || NeedsRepair) return;
  // As many as the table holds: its entries are read first when that is few enough.
  size_t count = table_.Stored;
  for (const TLazySubsection& s : table_.Lazy) count += size_t(s.Count);
  if (count > kEntriesCheckedMax) return;
  struct TPlaced {
    int64_t Position;
    int32_t Number;
    int32_t Generation;
    bool operator<(const TPlaced& o) const { return Position < o.Position; }
  };
  // Every number an entry names, each entry as a look-up gives it (a table read on
  // demand stays so: its entries are read where they stand).
  std::vector<int32_t> numbers;
  numbers.reserve(count);
  for (size_t n = 1; n < table_.Dense.size(); ++n)
    if (table_.Dense[n].Kind != 0) numbers.push_back(int32_t(n));
  for (const auto& entry : table_.Outliers) numbers.push_back(entry.first);
  for (const TLazySubsection& s : table_.Lazy)
    for (int64_t n = std::max<int64_t>(1, s.First); n < int64_t(s.First) + s.Count; ++n) numbers.push_back(int32_t(n));
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  std::vector<TPlaced> placed;
  placed.reserve(numbers.size());
  for (const int32_t number : numbers) {
    const TSmartPDFEntry* e = Entry(number);
    if (e != nullptr && e->Kind == 'n' && e->Position != 0) placed.push_back({e->Position, number, e->Second});
  }
  // In file order, so that the headers are read through a few cached blocks.
  std::sort(placed.begin(), placed.end());
  const int64_t shift = headerRelative_ ? headerOffset_ : 0;
  for (const TPlaced& p : placed) {
    int64_t at = 0;
    if (p.Position < 0 || __builtin_add_overflow(p.Position, shift, &at) || at >= fileSize_) {
      NeedsRepair = true;
      return;
    }
    // The header mostly stands right there; junk in front of it needs the longer read.
    const int64_t from = std::max<int64_t>(0, at - kHeaderSlackBack - 1);
    size_t body = 0;
    bool found = false;
    for (const int64_t room : {kEntryCheckShort, kEntryCheckLong}) {
      const ByteView text = CachedBytes(from, std::min(room, fileSize_ - from));
      found = FindObjectHeader(text, at - from, p.Number, p.Generation, body);
      if (found || int64_t(text.size()) < room) break;
    }
    if (!found) {
      NeedsRepair = true;
      return;
    }
  }
}

TSmartPDFReader::~TSmartPDFReader() = default;

// ---- opening ----------------------------------------------------------------------------

void TSmartPDFReader::ReadHeader() {
  // As the document loader reads it.
  const Bytes head = ReadAt(0, int64_t(kFileHeaderWindow));
  size_t pdf = ByteView::npos;
  if (!ReadFileHeader(head, Version, pdf)) Status = kReaderNoHeader;
  headerOffset_ = pdf == ByteView::npos ? -1 : int64_t(pdf);
  if (Status == kReaderReady && headerOffset_ > 0) NoteJunkBeforeHeader(headerOffset_, Diagnostics);
}

void TSmartPDFReader::ClearTable() {
  table_ = TTable{};
  // Address space only: pages are touched as the table grows into them, and a table of
  // up to this many entries (or offsets) is never copied.
  table_.Dense.reserve(kDenseTableFloor);
  table_.Offsets.Reserve(kDenseTableFloor);
  shifted_ = false;
}

bool TSmartPDFReader::ReadSections(int64_t startXRef, int64_t baseOffset, bool onDemand) {
  table_.Highest = 0;
  section_ = 0;
  pendingXRefStm_ = -1;
  hybridOwner_ = 0;
  refuseOnDemand_ = false;
  TPDFXRefReader reader(stream_);
  reader.BaseOffset = baseOffset;
  reader.LazyClassic = onDemand;
  reader.OnEntry = [this](int32_t number, int32_t second, char kind, int64_t position) {
    OnEntry(number, second, kind, position);
  };
  reader.OnTrailer = [this](const Bytes& text) { OnTrailer(text); };
  reader.OnSection = [this](int64_t offset) { OnSection(offset); };
  reader.OnSubsection = [this, &reader](int32_t first, int32_t count, int64_t entriesAt) {
    OnSubsection(reader, first, count, entriesAt);
  };
  reader.Diagnostics = &Diagnostics;
  bool ok = false;
  try {
    ok = reader.ReadSection(startXRef);
    // A section that was not what it announced: entries may be missing.
    if (reader.Damaged) {
      NeedsRepair = true;
      damagedSections_ = true;
    }
  } catch (const std::exception&) {
    ok = false;
  }
  if (onDemand && (reader.Irregular || refuseOnDemand_)) {
    // Not regular throughout: the whole table is read entry by entry instead.
    ClearTable();
    if (!replaying_) trailers_.clear();
    return ReadSections(startXRef, baseOffset, false);
  }
  return ok;
}

void TSmartPDFReader::ReadAllEntries() {
  // The trailers stay as read: the same sections give the same ones.
  ClearTable();
  replaying_ = true;
  const bool ok = ReadSections(startXRef_, headerRelative_ ? headerOffset_ : 0, false);
  replaying_ = false;
  if (!ok) NeedsRepair = true;
  tableLength_ = int64_t(table_.Highest) + 1;
  RepairShiftedTable();
  table_.Offsets.Sort();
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

namespace {

// Section numbers as entries keep them: 16 bits. The section budget stays far below, and
// a saturated count only blurs which section is whose in a file of absurdly many.
uint16_t SectionTag(int32_t section) { return uint16_t(std::clamp<int32_t>(section, 0, UINT16_MAX)); }

int64_t HybridKey(uint16_t owner, int32_t number) { return (int64_t(owner) << 32) | int64_t(uint32_t(number)); }

}  // namespace

void TSmartPDFReader::OnEntry(int32_t number, int32_t second, char kind, int64_t position) {
  if (number < 0) return;
  table_.Highest = std::max(table_.Highest, number);
  if (position > fileSize_) {
    kind = 'n';
    position = kBeyondFile;
    second = 0;
  }
  if (kind == 'n' && position >= 0) table_.Offsets.Add(position);
  if (number == 0) return;
  TSmartPDFEntry entry{position, second, SectionTag(section_), kind};
  // A free entry of a table read on demand may give way to this one (see OnSection).
  if (hybridOwner_ != 0 && kind != 'f' && ReadsOnDemand())
    table_.Hybrid.try_emplace(HybridKey(SectionTag(hybridOwner_), number), entry);
  TSmartPDFEntry* slot = Slot(number);
  if (slot) {
    if (hybridOwner_ != 0 && slot->Kind == 'f' && slot->Section == SectionTag(hybridOwner_) && kind != 'f') *slot = entry;
    return;  // the newest section's entry wins, whatever its kind
  }
  Store(number, entry);
}

void TSmartPDFReader::OnSubsection(TPDFXRefReader& reader, int32_t first, int32_t count, int64_t entriesAt) {
  // A classic table that a hybrid file's trailer names as its stream, or more
  // subsections than a look-up should walk: the file is read entry by entry.
  if (hybridOwner_ != 0 || table_.Lazy.size() >= kLazySubsectionsMax) {
    refuseOnDemand_ = true;
    reader.Stop();
    return;
  }
  const TLazySubsection s{first, count, entriesAt, SectionTag(section_)};
  table_.Lazy.push_back(s);
  table_.Highest = std::max<int32_t>(table_.Highest, int32_t(int64_t(first) + count - 1));
  // Entry 0 is never an object's, but an in-use one still bounds the object before it.
  if (first == 0) {
    TSmartPDFEntry zero;
    if (!ReadLazyEntry(s, 0, zero)) {
      refuseOnDemand_ = true;
      reader.Stop();
    } else if (zero.Kind == 'n') {
      table_.Offsets.Add(zero.Position);
    }
  }
}

TSmartPDFEntry* TSmartPDFReader::Slot(int32_t number) {
  if (number < 0) return nullptr;
  if (size_t(number) < table_.Dense.size()) {
    TSmartPDFEntry& e = table_.Dense[size_t(number)];
    return e.Kind != 0 ? &e : nullptr;
  }
  auto it = table_.Outliers.find(number);
  return it == table_.Outliers.end() ? nullptr : &it->second;
}

const TSmartPDFEntry* TSmartPDFReader::Entry(int32_t number) const {
  return const_cast<TSmartPDFReader*>(this)->Lookup(number);
}

void TSmartPDFReader::Store(int32_t number, const TSmartPDFEntry& entry) {
  const size_t n = size_t(number);
  ++table_.Stored;
  std::vector<TSmartPDFEntry>& dense = table_.Dense;
  if (n >= dense.size()) {
    // The dense part may cover numbers up to about twice the entries stored.
    const size_t limit = std::max(kDenseTableFloor, 2 * table_.Stored);
    if (n < limit) {
      size_t grown = std::min(limit, std::max(n + 1, dense.size() * 2));
      dense.resize(grown);
      for (auto it = table_.Outliers.begin(); it != table_.Outliers.end();) {
        if (size_t(it->first) < grown) {
          dense[size_t(it->first)] = it->second;
          it = table_.Outliers.erase(it);
        } else {
          ++it;
        }
      }
    }
  }
  if (n < dense.size())
    dense[n] = entry;
  else
    table_.Outliers.emplace(number, entry);
}

void TSmartPDFReader::OnTrailer(const Bytes& text) {
  TPDFDictionary* dict = As<TPDFDictionary>(structure_.Parse(text));
  if (!dict) return;
  if (!replaying_) trailers_.push_back(dict);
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
  const bool onDemand = ReadsOnDemand();
  TSmartPDFEntry one, two;
  const bool oneListed = MergedEntry(1, one);
  if (!ShiftedTableOne(oneListed, one.Position, one.Second) || !MergedEntry(2, two) || two.Kind != 'n') return;
  // An entry that was not regular: the full reading has been made, and repaired this.
  if (onDemand && !ReadsOnDemand()) return;
  int64_t at = two.Position;
  if (headerRelative_ && __builtin_add_overflow(at, headerOffset_, &at)) return;
  if (!IsShiftedTable(oneListed, one.Position, one.Second, ReadAt(at, 7))) return;
  Diagnostics.Add(TDiagnosticCode::XRefShifted, TDiagnosticSeverity::Repaired, 0, -1, kShiftedTableMessage);
  if (onDemand) {
    // Entry i is read as entry i + 1 (see Lookup).
    shifted_ = true;
    return;
  }

  std::vector<std::pair<int32_t, TSmartPDFEntry>> all;
  all.reserve(table_.Stored);
  for (size_t n = 0; n < table_.Dense.size(); ++n)
    if (table_.Dense[n].Kind != 0) all.emplace_back(int32_t(n), table_.Dense[n]);
  for (const auto& [number, e] : table_.Outliers) all.emplace_back(number, e);
  table_.Dense.clear();
  table_.Outliers.clear();
  table_.Stored = 0;
  // Entry i takes entry i + 1's contents; the last number is left without one, as the
  // document loader renumbers its entries.
  for (const auto& [number, e] : all)
    if (number >= 2) Store(number - 1, e);
}

// ---- entries on demand ------------------------------------------------------------------

ByteView TSmartPDFReader::CachedBytes(int64_t position, int64_t count) {
  constexpr int64_t kBlock = 4096;
  constexpr size_t kBlocks = 8;
  if (position < 0 || count <= 0 || count > kBlock) return {};
  auto block = [&](int64_t at) -> const Bytes& {
    for (const TBlock& b : blocks_)
      if (b.At == at) return b.Data;
    TBlock& slot = blocks_.size() < kBlocks ? blocks_.emplace_back() : blocks_[nextBlock_++ % kBlocks];
    slot.At = at;
    ReadInto(slot.Data, at, kBlock);
    return slot.Data;
  };
  const int64_t at = position - position % kBlock;
  const Bytes& first = block(at);
  const size_t inBlock = size_t(position - at);
  if (inBlock + size_t(count) <= first.size() || int64_t(first.size()) < kBlock)
    return inBlock < first.size() ? ByteView(first).substr(inBlock, size_t(count)) : ByteView();
  // Across two blocks.
  spanBuffer_.assign(first, inBlock, Bytes::npos);
  const Bytes& second = block(at + kBlock);
  spanBuffer_.append(second, 0, size_t(count) - spanBuffer_.size());
  return spanBuffer_;
}

bool TSmartPDFReader::ReadLazyEntry(const TLazySubsection& s, int32_t number, TSmartPDFEntry& out) {
  const int64_t index = int64_t(number) - s.First;
  const bool last = index == int64_t(s.Count) - 1;
  const ByteView d = CachedBytes(s.At + index * kRegularEntryLength, kRegularEntryLength + (last ? 0 : 1));
  TRegularEntry raw;
  if (!ReadRegularEntry(d, last, raw)) return false;
  out = TSmartPDFEntry{raw.Position, raw.Second, s.Section, raw.Kind};
  // As OnEntry takes an entry beyond the end of the file.
  if (out.Position > fileSize_) {
    out.Kind = 'n';
    out.Position = kBeyondFile;
    out.Second = 0;
  }
  return true;
}

bool TSmartPDFReader::MergedEntry(int32_t number, TSmartPDFEntry& out) {
  if (number <= 0) return false;
  const TSmartPDFEntry* eager = Slot(number);
  // The first section that has the number wins, as when every entry is stored as read.
  for (size_t i = 0; i < table_.Lazy.size(); ++i) {
    const TLazySubsection s = table_.Lazy[i];
    if (!s.Covers(number)) continue;
    if (eager != nullptr && eager->Section < s.Section) break;
    if (!ReadLazyEntry(s, number, out)) {
      ReadAllEntries();
      return MergedEntry(number, out);
    }
    if (out.Kind == 'f') {
      auto it = table_.Hybrid.find(HybridKey(s.Section, number));
      if (it != table_.Hybrid.end()) out = it->second;
    }
    return true;
  }
  if (eager == nullptr) return false;
  out = *eager;
  return true;
}

const TSmartPDFEntry* TSmartPDFReader::Lookup(int32_t number) {
  if (!ReadsOnDemand()) return Slot(number);
  if (auto it = looked_.find(number); it != looked_.end()) return it->second.Kind != 0 ? &it->second : nullptr;
  // A table written one number too high reads entry i + 1 for i, and none for its last
  // number, as RepairShiftedTable moves a stored table.
  int32_t source = number;
  if (shifted_) {
    const int64_t last = tableLength_ - 1;
    source = number >= 1 && number < last ? number + 1 : -1;
  }
  TSmartPDFEntry e;
  if (source <= 0 || !MergedEntry(source, e)) e = TSmartPDFEntry{};
  if (!ReadsOnDemand()) return Slot(number);  // read in full meanwhile
  TSmartPDFEntry& kept = looked_[number];
  kept = e;
  return kept.Kind != 0 ? &kept : nullptr;
}

namespace {

// How far a header read as the document loader reads it can end behind the place its
// entry gives, and how far in front of its number an entry can point (junk before the
// header, and the slack either way).
constexpr int64_t kHeaderSpanMax = 8192;
constexpr int64_t kEntryLeadMax = kHeaderSkipMax + kHeaderSlackBack;
// White space read backwards between the parts of a header, and how far its "obj" can
// then stand behind its number.
constexpr size_t kHeaderWhiteMax = 1024;
constexpr int64_t kHeaderBackMax = 2 * int64_t(kHeaderWhiteMax) + 32;
// The headers after an offset are searched in windows that grow from the first size to
// the last (the next header mostly stands close by), each with this much of what precedes
// it for reading a header backwards from its "obj".
constexpr int64_t kScanWindowFirst = 4096;
constexpr int64_t kScanWindowMax = 64 * 1024;
constexpr int64_t kScanLookBack = 256;

// a + b, held at INT64_MAX.
int64_t SaturatedAdd(int64_t a, int64_t b) {
  int64_t out;
  return __builtin_add_overflow(a, b, &out) ? (b > 0 ? INT64_MAX : INT64_MIN) : out;
}

// The object number of the header whose "obj" stands at 0-based `o` of `text`: digits,
// white space, digits, white space; -1 when none stands there.
int64_t HeaderNumberBefore(ByteView text, size_t o) {
  if (o >= 3 && text.compare(o - 3, 3, "end") == 0) return -1;
  size_t j = o;
  auto white = [&] {
    for (size_t k = 0; k < kHeaderWhiteMax && j > 0 && IsWhite(text[j - 1]); ++k) --j;
  };
  auto digits = [&] {
    const size_t end = j;
    while (j > 0 && end - j < 19 && IsDigit(text[j - 1])) --j;
    return end - j;
  };
  white();
  if (digits() == 0) return -1;
  const size_t afterNumber = j;
  white();
  if (j == afterNumber) return -1;
  const size_t numberEnd = j;
  const size_t length = digits();
  if (length == 0 || length > 10) return -1;
  const int64_t value = ToInt64(text.substr(j, numberEnd - j), -1);
  return value <= INT32_MAX ? value : -1;
}

}  // namespace

int64_t TSmartPDFReader::NextOffset(int64_t position, int64_t bound) {
  int64_t next = INT64_MAX;
  if (table_.Offsets.Count() > 0) {
    const int64_t n = table_.Offsets.NextAbove(position);
    if (n > position) next = n;
  }
  if (ReadsOnDemand()) {
    const int64_t lazy = LazyNextOffset(position, std::min(bound, next));
    if (lazy < 0) return NextOffset(position, bound);  // read in full meanwhile
    next = std::min(next, lazy);
  }
  return next == INT64_MAX ? fileSize_ : next;
}

int64_t TSmartPDFReader::LazyNextOffset(int64_t position, int64_t bound) {
  // An entry that points above `position` points at (or a little in front of) an object
  // header there, whose number names the entry; that is how a table read in full, sorted
  // by offset, differs from one read on demand. So the headers after `position` are read,
  // and the entries of their numbers, until no later header can have an entry below the
  // smallest found. Lazy subsections hold only entries, no headers: they are skipped.
  const int64_t shift = headerRelative_ ? headerOffset_ : 0;
  TScan& scan = scans_[position];
  if (scan.From < 0) scan.From = std::max<int64_t>(0, SaturatedAdd(position, shift) - kHeaderSlackBack);
  auto stop = [&] {
    const int64_t target = std::min(scan.Best, bound);
    return std::min(fileSize_, SaturatedAdd(SaturatedAdd(target, shift), kEntryLeadMax + kHeaderBackMax));
  };
  for (int64_t window = kScanWindowFirst; scan.From < stop(); window = std::min(window * 2, kScanWindowMax)) {
    int64_t windowEnd = std::min(SaturatedAdd(scan.From, window), fileSize_);
    bool inRegion = false;
    for (const TLazySubsection& s : table_.Lazy) {
      const int64_t regionEnd = SaturatedAdd(s.At, int64_t(s.Count) * kRegularEntryLength);
      if (scan.From >= s.At && scan.From < regionEnd) {
        scan.From = regionEnd;
        inRegion = true;
        break;
      }
      if (s.At > scan.From) windowEnd = std::min(windowEnd, s.At);
    }
    if (inRegion) continue;
    const int64_t readFrom = std::max<int64_t>(0, scan.From - kScanLookBack);
    ReadInto(scanBuffer_, readFrom, windowEnd - readFrom);
    const ByteView text(scanBuffer_);
    const int64_t textEnd = readFrom + int64_t(text.size());
    // An "obj" may run past a window's end, never past the file's or into a table.
    int64_t resume = textEnd == windowEnd ? windowEnd : textEnd - 2;
    if (windowEnd == SaturatedAdd(scan.From, window) && windowEnd < fileSize_) resume = textEnd - 2;
    for (size_t o = text.find("obj", size_t(std::max<int64_t>(0, scan.From - readFrom))); o != ByteView::npos;
         o = text.find("obj", o + 1)) {
      const int64_t at = readFrom + int64_t(o);
      if (at >= stop()) {
        resume = at;
        break;
      }
      const int64_t number = HeaderNumberBefore(text, o);
      if (number < 0) continue;
      // In a table one number too high, entry M + 1 points at "M 0 obj".
      for (int64_t k = number; k <= number + (shifted_ ? 1 : 0) && k <= INT32_MAX; ++k) {
        for (size_t i = 0; i < table_.Lazy.size(); ++i) {
          const TLazySubsection s = table_.Lazy[i];
          if (!s.Covers(int32_t(k))) continue;
          TSmartPDFEntry e;
          if (!ReadLazyEntry(s, int32_t(k), e)) {
            ReadAllEntries();
            return -1;
          }
          if (e.Kind == 'n' && e.Position > position) scan.Best = std::min(scan.Best, e.Position);
        }
      }
    }
    if (resume <= scan.From) break;  // a read that came back short
    scan.From = resume;
  }
  return scan.Best < bound ? scan.Best : fileSize_;
}

// ---- reading objects ----------------------------------------------------------------------

Bytes TSmartPDFReader::ReadAt(int64_t position, int64_t count) {
  Bytes out;
  ReadInto(out, position, count);
  return out;
}

void TSmartPDFReader::ReadInto(Bytes& out, int64_t position, int64_t count) {
  out.clear();
  if (position < 0 || count <= 0 || position >= fileSize_) return;
  // Longer text is left to the document loader, which maps the file: reading a part of it
  // here would only hold that much memory for nothing.
  if (count > kObjectTextMax && fileSize_ - position > kObjectTextMax) {
    TextCut = true;
    return;
  }
  count = std::min(count, fileSize_ - position);
  if (stream_.Seek(position, TSeekOrigin::Beginning) != position) return;
  out.resize(size_t(count));
  size_t done = 0;
  while (done < out.size()) {
    int64_t n = stream_.Read(out.data() + done, out.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  out.resize(done);
}

Bytes TSmartPDFReader::TextFromFile(int32_t number, const TSmartPDFEntry& entry, int64_t limit, TTextRest* rest) {
  const int64_t position = entry.Position;
  if (rest != nullptr) *rest = TTextRest{};
  lastTextAt_ = -1;
  // An entry at offset 0 names no object: null, as the document loader takes it.
  if (position == 0) {
    Diagnostics.Add(TDiagnosticCode::ObjectOffsetZero, TDiagnosticSeverity::Note, number, 0,
                    kObjectOffsetZeroMessage);
    return {};
  }
  // A limited read takes the same text whatever the next offset is once it lies this far
  // on (the header's room, the limit, the tail read past it): only one below is needed.
  // No text is longer than kObjectTextMax, whatever the limit.
  const int64_t bound = SaturatedAdd(SaturatedAdd(position, std::min(limit, kObjectTextMax)),
                                     kHeaderSpanMax + 1 - kObjectTailSlack);
  const int64_t end = NextOffset(position, bound);
  int64_t shift = headerRelative_ ? headerOffset_ : 0;
  int64_t at, to;
  if (__builtin_add_overflow(position, shift, &at) || __builtin_add_overflow(end, shift, &to)) return {};
  const int64_t regionEnd = std::min(to, fileSize_);
  // As far as the document loader reads an object.
  to = end < fileSize_ && to <= INT64_MAX - kObjectTailSlack ? to + kObjectTailSlack : to;
  to = std::min(to, fileSize_);
  // The header is found as the document loader finds it: at the offset or a few bytes
  // off, read from a little in front of the offset on (and one byte more, which tells
  // whether a number there is whole).
  const int64_t from = std::max<int64_t>(0, at - kHeaderSlackBack - 1);
  const int64_t headerRoom = (at - from) + kHeaderSlackForward + kHeaderSkipMax;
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
  lastTextAt_ = from + int64_t(body);
  // The next object's offset: stream data without an end keyword stop there.
  lastTextEnd_ = regionEnd;
  return text;
}

TSmartPDFReader::TObjectStream& TSmartPDFReader::LoadObjectStream(int32_t number) {
  auto [it, inserted] = objectStreams_.try_emplace(number);
  TObjectStream& os = it->second;
  if (!inserted) return os;
  // An object stream never lies in another one (that includes one naming itself).
  if (IsCompressed(number)) return os;

  TPDFStream* stream = As<TPDFStream>(GetObject(number, structure_));
  if (!IsObjectStream(stream)) return os;
  if (Encrypted && OnDecryptObjectStream) OnDecryptObjectStream(number, stream);
  if (!ReadObjectStream(stream, os.Data, os.Head)) {
    const TSmartPDFEntry* entry = Entry(number);
    const int64_t shift = headerRelative_ ? headerOffset_ : 0;
    const int64_t at = entry != nullptr && entry->Kind == 'n' ? entry->Position + shift : -1;
    Diagnostics.Add(TDiagnosticCode::ObjStmUndecodable, TDiagnosticSeverity::Lost, number, at,
                    kObjectStreamUndecodableMessage);
  }
  return os;
}

Bytes TSmartPDFReader::TextFromObjectStream(const TSmartPDFEntry& entry, int32_t number) {
  lastTextAt_ = -1;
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
  const TSmartPDFEntry* entry = Lookup(number);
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
  const TSmartPDFEntry* entry = number > 0 && number < tableLength_ ? Lookup(number) : nullptr;
  if (entry != nullptr && entry->Kind == 'n') {
    TTextRest rest;
    const Bytes text = TextFromFile(number, *entry, kParsePrefix, &rest);
    if (!rest.Cut()) return ParseText(number, text, structure);
    if (!text.empty()) {
      // What the prefix's parse repaired counts only when the prefix is kept.
      TPDFDiagnostics found;
      size_t consumed = 0;
      TPDFObject* obj = ParseReporting(structure, found, number, text, lastTextAt_, consumed);
      // Whole only when "endobj" follows it inside the prefix: a dictionary cut off by the
      // prefix (in the middle of a long string, say) also ends, and would read short.
      if ((As<TPDFDictionary>(obj) != nullptr || As<TPDFArray>(obj) != nullptr) && EndobjFollows(text, consumed)) {
        for (const TPDFDiagnostic& d : found.Items())
          Diagnostics.Add(d);
        return obj;
      }
      obj->Discard();
    }
  }
  return ParseText(number, GetObjectText(number), structure);
}

TPDFObject* TSmartPDFReader::ParseText(int32_t number, const Bytes& text, TPDFStructure& structure) {
  if (text.empty()) return nullptr;
  // Where the text stands in the file (-1: in an object stream), before anything else is read.
  const int64_t base = lastTextAt_;
  const int64_t regionEnd = base >= 0 ? std::max<int64_t>(0, lastTextEnd_ - base) : int64_t(text.size());
  size_t consumed = 0;
  TPDFObject* obj = ParseReporting(structure, Diagnostics, number, text, base, consumed);
  TPDFDictionary* dict = As<TPDFDictionary>(obj);
  if (dict == nullptr || text.find("stream", consumed) == Bytes::npos) {
    if (base >= 0) CheckObjectTail(text, consumed, false, number, base, Diagnostics);
    return obj;
  }
  // The stream's data, found as the document loader finds them.
  const TStreamData found = FindStreamData(text, consumed, DeclaredStreamLength(dict), size_t(regionEnd));
  ReportStreamData(found, number, base, Diagnostics);
  if (!found.Found()) {
    if (base >= 0) CheckObjectTail(text, consumed, false, number, base, Diagnostics);
    return obj;
  }
  if (base >= 0) {
    size_t after = found.Start + found.Length;
    while (after < text.size() && IsWhite(text[after])) ++after;
    if (text.compare(after, 9, "endstream") == 0) CheckObjectTail(text, after + 9, true, number, base, Diagnostics);
  }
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
  const TSmartPDFEntry* entry = number > 0 && number < tableLength_ ? Lookup(number) : nullptr;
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

TPDFDictionary* TSmartPDFReader::GetDictionaryEntries(int32_t number, const std::vector<ByteView>& keys,
                                                      size_t othersMax) {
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
    const bool listed = std::find(keys.begin(), keys.end(), ByteView(key)) != keys.end();
    if (listed || othersMax > 0) {
      if (!listed) --othersMax;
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
