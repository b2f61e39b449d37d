// Loading a document: header, cross-reference data (or reconstruction), the object
// table, and the lazy reading of single objects from the file bytes or from object
// streams.
#include "engine/document/MarlockPDFLibraryDocument.h"

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_set>

#include "engine/document/MarlockPDFLibraryPageTree.h"
#include "engine/document/MarlockPDFLibraryXMP.h"
#include "engine/objects/MarlockPDFLibraryFileStream.h"
#include "engine/objects/MarlockPDFLibraryPageWalk.h"
#include "engine/objects/MarlockPDFLibraryText.h"
#include "engine/security/MarlockPDFLibraryCrypto.h"
#include "engine/xref/MarlockPDFLibraryObjectSource.h"
#include "engine/xref/MarlockPDFLibraryRebuild.h"
#include "engine/xref/MarlockPDFLibraryXRef.h"

namespace pagelume {

namespace {

// A table of more entries than this that all have offset 0 is not believed.
constexpr size_t kZeroOffsetEntriesMax = 5;
// Room the entry list starts with: address space only until entries fill it, and a table
// of up to this many entries is never copied while it is read.
constexpr size_t kInitialEntryCapacity = size_t(1) << 16;
// Room left in the object table for the objects a load and the first edits add (page 1's
// engine content stream, metadata, information), so adding them does not move the table.
constexpr size_t kAddedObjectsRoom = 64;
// A file is read in pieces of this size when its size is unknown.
constexpr size_t kReadChunk = size_t(1) << 20;
// Files at least this large are read into memory asked to be backed by huge pages.
constexpr size_t kHugePageBufferMin = size_t(8) << 20;
constexpr uintptr_t kHugePageSize = uintptr_t(2) << 20;

// Asks the kernel to back the whole pages of a fresh buffer with huge pages: filling a
// 100 MB buffer page by page costs more in page faults (about 25,000 of them) than in
// copying, and a huge page takes one fault for 512 small ones. Only a hint.
void AdviseHugePages(char* data, size_t size) {
  if (size < kHugePageBufferMin) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHugePageSize - 1) & ~(kHugePageSize - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHugePageSize - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

bool HasAt(ByteView t, int64_t i, ByteView word) {
  return i >= 0 && uint64_t(i) + word.size() <= t.size() && t.substr(size_t(i), word.size()) == word;
}

// A run of digits as a decimal integer; 0 when it is not one.
int64_t RunValue(ByteView run) {
  if (run.empty() || run.size() > 18) return 0;
  int64_t v = 0;
  for (char c : run) {
    if (!IsDigit(c)) return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Sets a loaded stream's /Length without marking anything as edited.
void StoreLength(TPDFStructure& s, TPDFDictionary* dict, size_t length) {
  if (auto* n = As<TPDFNumeric>(dict->Get("Length", false))) {
    n->StoreAmount(double(length));
    return;
  }
  const bool modified = dict->Modified;
  TPDFNumeric* n = s.NewNumber(double(length));
  n->SetModified(false);
  dict->Put("Length", n);
  dict->Modified = modified;
}

}  // namespace

// ---------------------------------------------------------------------------
// TPDFIndObj

TPDFObject* TPDFIndObj::GetBody() {
  if (!Loaded) {
    if (Loading) return nullptr;
    LoadBody();
    if (!Loaded) return nullptr;
  }
  if (Body != nullptr && !Decrypted) Owner->DecryptIndirectObject(*this);
  return Body;
}

void TPDFIndObj::LoadBody() {
  if (Loaded || Loading) return;
  TPDFDocument& doc = *Owner;
  if (doc.loadDepth_ >= kLoadDepthMax) return;
  // Loading may resolve other records but never adds one, so `this` stays valid.
  struct TGuard {
    TPDFIndObj& r;
    int& depth;
    TGuard(TPDFIndObj& rec, int& d) : r(rec), depth(d) {
      r.Loading = true;
      ++depth;
    }
    ~TGuard() {
      r.Loading = false;
      --depth;
    }
  } guard(*this, doc.loadDepth_);
  Body = nullptr;
  if (InObjectStream) {
    doc.LoadFromObjectStream(*this);
  } else {
    doc.LoadFromFile(*this);
  }
  if (Body == nullptr) Body = doc.Structure.NewNull();
  Body->AssignNumber(Number, Generation);
  Loaded = true;
}

Bytes TPDFIndObj::IndirectText() {
  if (!Loaded) LoadBody();
  Bytes out = IntToText(Number);
  out += ' ';
  out += IntToText(Generation);
  out += " obj\n";
  if (Body != nullptr) {
    Body->ToText(out);
  } else {
    out += "null";
  }
  if (out.back() != '\n') out += '\n';
  out += "endobj\n";
  return out;
}

// ---------------------------------------------------------------------------
// TPDFDocument: creation and loading

TPDFDocument::TPDFDocument() {
  InstallHooks();
  Trailer = Structure.NewDictionary();
  PageTree = std::make_unique<TPDFPageTree>(this, nullptr);
  Metadata = std::make_unique<TMarlockPDFLibraryXMP>();
}

TPDFDocument::~TPDFDocument() {
  // The page tree and the object-stream caches point into the arena.
  PageTree.reset();
  Structure.Reset();
  ObjectStreams.clear();
}

void TPDFDocument::InstallHooks() {
  Structure.ResolveReference = [this](TPDFIndRef*, int32_t number, int32_t) { return ResolveNumber(number); };
  Structure.RegisterIndirect = [this](TPDFObject*, TPDFObject* obj) -> std::pair<int32_t, int32_t> {
    TPDFIndObj* rec = AddIndirect(obj);
    return {rec->Number, rec->Generation};
  };
}

void TPDFDocument::ClearLoadState() {
  PageTree.reset();
  Structure.Reset();
  ObjectStreams.clear();
  Trailer = Structure.NewDictionary();
  ObjectTable.clear();
  NumberIndex.clear();
  highestNumber_ = 0;
  freeNumberFloor_ = 0;
  sizeFloor_ = 0;
  sortedCount_ = 0;
  appended_.clear();
  appendedSection_ = -1;
  appendedStream_ = false;
  appendedRecords_ = 0;
  pending_ = {};
  appendable_ = -1;
  appendRefusal_.clear();
  Diagnostics.Clear();
  XRefEntries.clear();
  SeenNumbers.Clear();
  Version.clear();
  Reconstructed = false;
  unreachedRevision_ = false;
  loadDepth_ = 0;
  security_ = TPDFSecurityHandler(TSecurityPath::Document);
  cryptParsed_ = false;
  userFlag_ = ownerFlag_ = false;
  acceptedPassword_.reset();
  PageTree = std::make_unique<TPDFPageTree>(this, nullptr);
}

void TPDFDocument::Reset() {
  ClearLoadState();  // frees the objects before the bytes they borrow from
  File.Clear();
  source_ = {};
  FileSize = 0;
  ModDateSet = false;
  FileName.clear();
  Source = {};
  Edits = 0;
  Metadata = std::make_unique<TMarlockPDFLibraryXMP>();
}

int TPDFDocument::LoadFromStream(TKavrelWideFileStream& stream, TextView password, TextView fileName) {
  // Noted before the first byte is read: a change while reading shows as a change.
  TFileSource source = fileName.empty() ? TFileSource{} : NoteSource(stream.Handle(), fileName);
  const int result = ReadAndOpen(stream, password, fileName);
  Source = result == kLoaded ? std::move(source) : TFileSource{};
  return result;
}

int TPDFDocument::ReadAndOpen(TKavrelWideFileStream& stream, TextView password, TextView fileName) {
  Bytes bytes;
  try {
    Reset();
    const int64_t size = stream.Size();
    // The folder is looked up (links followed) only for a file a clone is tried for.
    if (size >= kFileHoldMin && !fileName.empty() && File.Hold(stream.Handle(), HoldingFolderOf(fileName)))
      return OpenFile(password);
    if (MapFile && File.Map(stream.Handle())) return OpenFile(password);
    if (stream.Seek(0, TSeekOrigin::Beginning) != 0) return Reset(), kNotPdf;
    if (size > 0) {
      // One read into one buffer: the whole file is kept for the document's life.
      bytes.reserve(size_t(size));
      AdviseHugePages(bytes.data(), size_t(size));
      bytes.resize(size_t(size));
      size_t done = 0;
      while (done < bytes.size()) {
        const int64_t n = stream.Read(bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += size_t(n);
      }
      bytes.resize(done);
    } else if (size < 0) {
      for (;;) {
        const size_t done = bytes.size();
        bytes.resize(done + kReadChunk);
        const int64_t n = stream.Read(bytes.data() + done, kReadChunk);
        bytes.resize(done + size_t(n > 0 ? n : 0));
        if (n <= 0) break;
      }
    }
  } catch (const std::bad_alloc&) {
    Reset();
    return kOutOfMemory;
  } catch (const std::exception&) {
    Reset();
    return kNotPdf;
  }
  return LoadFromBytes(std::move(bytes), password);
}

int TPDFDocument::LoadFromBytes(Bytes bytes, TextView password) {
  try {
    Reset();
    File.Adopt(std::move(bytes));
  } catch (const std::bad_alloc&) {
    Reset();
    return kOutOfMemory;
  }
  return OpenFile(password);
}

int TPDFDocument::OpenFile(TextView password) {
  try {
    EncryptionProblem.clear();
    const ByteView file = File.View();
    FileSize = int64_t(file.size());
    source_ = file;
    int result = OpenStructure(password, false, true);
    if (result == kNotPdf) {
      // Junk of any length in front of the header: read again from the header on.
      const size_t header = file.find("%PDF-");
      if (header != ByteView::npos && header != 0) {
        ClearLoadState();
        source_ = file.substr(header);
        result = OpenStructure(password, false, true);
        if (result == kLoaded) NoteJunkBeforeHeader(int64_t(header), Diagnostics);
      }
    }
    if (result == kNotPdf) {
      // A damaged or missing header: still a PDF when its objects make a document.
      ClearLoadState();
      source_ = file;
      result = OpenStructure(password, false, false);
    }
    if (result != kLoaded) {
      Reset();
      return result;
    }
    LoadMetadataPacket(ReadMetadataText(), *Metadata, Diagnostics);
    return kLoaded;
  } catch (const std::bad_alloc&) {
    Reset();
    return kOutOfMemory;
  } catch (const std::exception&) {
    Reset();
    return kNotPdf;
  }
}

int TPDFDocument::OpenStructure(TextView password, bool rebuild, bool strictHeader) {
  const bool headerFound = ReadHeader();
  if (!headerFound) {
    if (strictHeader) return kNotPdf;
    Version = LooseVersion();
  }
  if (!ReadCrossReference(rebuild)) return kNotPdf;

  TPDFObject* encrypt = Trailer->Get("Encrypt", false);
  if (encrypt != nullptr && As<TPDFNull>(encrypt) == nullptr) {
    // A file without /ID stays encrypted: its keys were formed with an empty
    // identifier and stay valid for saving.
    LogIn(password);
    if (!userFlag_ && !ownerFlag_ && !security_.NeedsNoPassword()) {
      if (EncryptionState() == kEncryptUnusable) {
        // Table offsets that lead nowhere can hide the /Encrypt dictionary itself.
        if (!rebuild && !Reconstructed) {
          ClearLoadState();
          const int again = OpenStructure(password, true, strictHeader);
          if (again != kNotPdf) return again;
        }
        ClassifyEncryption(Trailer, EncryptionProblem);
        return kUnsupportedEncryption;
      }
      return kWrongPassword;
    }
  }

  if (Reconstructed) {
    // Object streams are read only now: an encrypted file's are decrypted with the key.
    RecoverCompressedObjects();
    NoteHighestReferences();
  }

  // Looked at without GetCatalog, which would make a catalog where there is none.
  auto* catalog = As<TPDFDictionary>(Trailer->Get("Root", true));
  const bool noPageTree = catalog != nullptr && catalog->Get("Pages", false) == nullptr;
  TPDFDictionary* root = catalog != nullptr ? GetPagesRoot() : nullptr;
  if (root == nullptr && !noPageTree) {
    // Cross-reference data that lead to no page tree: try the objects as they stand.
    if (!rebuild && !Reconstructed && !keepTable_) {
      const bool hadCatalog = catalog != nullptr;
      ClearLoadState();
      const int again = OpenStructure(password, true, strictHeader);
      // Taken when it found the page tree (or, where the table led to no catalog, one):
      // a rebuild that finds no more only loses what the table told.
      if (again == kLoaded && (PageTree->Root() != nullptr || !hadCatalog)) {
        Diagnostics.Add(TDiagnosticCode::XRefNoPageTree, TDiagnosticSeverity::Repaired, 0, -1,
                        "the cross-reference data lead to no page tree; the document was rebuilt from the objects "
                        "in the file");
        return again;
      }
      // The objects found in the bytes (text inside stream data looks like them too) make
      // no better document: the table's reading stands, without a page tree.
      ClearLoadState();
      struct TKeepTable {
        bool& flag;
        explicit TKeepTable(bool& f) : flag(f) { flag = true; }
        ~TKeepTable() { flag = false; }
      } keep(keepTable_);
      return OpenStructure(password, false, strictHeader);
    }
    if (catalog == nullptr) return kNotPdf;
  }
  if (!headerFound) {
    // Without a header only a catalog makes the bytes a PDF.
    if (catalog == nullptr || (catalog->TypeName() != "Catalog" && root == nullptr)) return kNotPdf;
    Diagnostics.Add(TDiagnosticCode::HeaderMissing, TDiagnosticSeverity::Repaired, 0, 0,
                    "the file has no valid PDF header; it is read, and saved, as PDF " + Version);
  }
  if (IsLonePage(root)) {
    const auto* ref = As<TPDFIndRef>(catalog->Get("Pages", false));
    Diagnostics.Add(TDiagnosticCode::PagesRootIsPage, TDiagnosticSeverity::Note,
                    ref != nullptr ? ref->RefNumber : 0, -1, kPagesRootIsPageMessage);
  }
  if (root == nullptr)
    Diagnostics.Add(TDiagnosticCode::PageTreeMissing, TDiagnosticSeverity::Repaired, 0, -1,
                    "the document has no page tree: it has no pages");
  PageTree = std::make_unique<TPDFPageTree>(this, root);
  EmptyLinearization();
  return kLoaded;
}

bool TPDFDocument::ReadHeader() {
  size_t pdfAt = 0;
  const bool found = ReadFileHeader(source_.substr(0, kFileHeaderWindow), Version, pdfAt);
  if (found && pdfAt != ByteView::npos && pdfAt > 0) NoteJunkBeforeHeader(int64_t(pdfAt), Diagnostics);
  return found;
}

Bytes TPDFDocument::LooseVersion() const {
  // "%PDF1.4", "%PDF-1,4", "%PDF 1.4": the first digit, a point and a digit after "%PDF".
  const ByteView window = source_.substr(0, kFileHeaderWindow);
  const size_t pdf = window.find("%PDF");
  if (pdf != ByteView::npos) {
    const ByteView after = window.substr(pdf + 4, 8);
    for (size_t i = 0; i + 2 < after.size(); ++i) {
      if (IsDigit(after[i]) && (after[i + 1] == '.' || after[i + 1] == ',') && IsDigit(after[i + 2]))
        return Bytes{after[i], '.', after[i + 2]};
    }
  }
  return kFallbackVersion;
}

bool TPDFDocument::ReadCrossReference(bool rebuild) {
  XRefEntries.clear();
  XRefEntries.reserve(kInitialEntryCapacity);
  Trailer->Clear();
  bool trailerSet = false;
  bool ok = false;
  bool damaged = false;
  // The first entry reported for object 1, for the shifted-table test.
  struct {
    bool seen = false;
    int64_t position = 0;
    int32_t second = 0;
  } one;
  {
    TPDFXRefReader reader(source_);
    reader.Diagnostics = &Diagnostics;
    // A free entry hides older definitions of its number, but not those of the
    // cross-reference stream its own classic section names (hybrid files list
    // compressed objects as free in the table).
    std::vector<int32_t> pendingFree;
    int64_t sectionXRefStm = -1;
    reader.OnSection = [&](int64_t offset) {
      if (offset < 0 || offset == sectionXRefStm) return;
      for (int32_t n : pendingFree) SeenNumbers.MarkNew(uint32_t(n));
      pendingFree.clear();
    };
    reader.OnEntry = [&](int32_t number, int32_t second, char kind, int64_t position) {
      if (number < 0 || number > kObjectNumberMax) return;
      if (number == 1 && !one.seen) one = {true, position, second};
      if (kind == 'f') {
        pendingFree.push_back(number);
        freeNumberFloor_ = std::max(freeNumberFloor_, number);
        return;
      }
      if (kind != 'n' && kind != 'c') return;
      if (!SeenNumbers.MarkNew(uint32_t(number))) return;
      TPDFXRefEntry e;
      e.Number = number;
      e.InUse = true;
      if (kind == 'n') {
        e.Generation = second;
        e.Offset = position;
      } else {
        e.Compressed = true;
        e.StreamNumber = position >= 0 && position <= kObjectNumberMax ? int32_t(position) : 0;
        e.StreamIndex = second;
      }
      XRefEntries.push_back(e);
    };
    reader.OnTrailer = [&](const Bytes& text) {
      TPDFStructure scratch;
      auto* dict = As<TPDFDictionary>(scratch.Parse(text));
      sectionXRefStm = -1;
      if (dict != nullptr) {
        if (auto* x = As<TPDFNumeric>(dict->Get("XRefStm", false))) sectionXRefStm = x->AsInt64(-1);
      }
      if (trailerSet || dict == nullptr) return;
      auto* parsed = As<TPDFDictionary>(Structure.Parse(text));
      if (parsed == nullptr) return;
      for (const char* key : {"Prev", "Type", "W", "Index", "Length", "Filter"}) parsed->Remove(key);
      Trailer = parsed;
      trailerSet = true;
    };
    if (!rebuild) {
      int64_t start = reader.FindStartXRef();
      TKVLMemorySource bytes(source_);
      const TUnreachedRevision last = FindUnreachedRevision(bytes, reader.MarkerEnd);
      if (last.Found()) start = ReadUnreachedRevision(last, start, trailerSet);
      ok = reader.ReadSection(start);
      damaged = reader.Damaged;
    }
  }

  // A classic table written one number too high.
  {
    const auto two = std::find_if(XRefEntries.begin(), XRefEntries.end(),
                                  [](const TPDFXRefEntry& e) { return e.Number == 2 && !e.Compressed; });
    if (two != XRefEntries.end() && two->Offset >= 0 && uint64_t(two->Offset) < source_.size() &&
        IsShiftedTable(one.seen, one.position, one.second, source_.substr(size_t(two->Offset)))) {
      for (TPDFXRefEntry& e : XRefEntries) --e.Number;
      Diagnostics.Add(TDiagnosticCode::XRefShifted, TDiagnosticSeverity::Repaired, 0, -1, kShiftedTableMessage);
    }
  }
  if (XRefEntries.size() > kZeroOffsetEntriesMax &&
      std::all_of(XRefEntries.begin(), XRefEntries.end(), [](const TPDFXRefEntry& e) { return e.Offset == 0; }))
    ok = false;
  // Every entry is checked against the file: one that does not lead to its object means
  // the table cannot be trusted as a whole (a rebuilt file, a wrong offset). But an entry
  // in use at offset 0 names no object (the file's header stands there), and one whose
  // object is nowhere in the file names nothing either: both are null, as other readers
  // take them, no reason to doubt the rest, and told when the object is read, as the
  // quick road tells them (tests ReadingFaults.EntryAtOffsetZeroIsNullNotLost and
  // ReadingFaults.NothingLostIsNoLoss).
  std::vector<size_t> misplaced;
  if (ok && trailerSet && !damaged) {
    size_t body = 0;
    for (size_t i = 0; i < XRefEntries.size(); ++i) {
      const TPDFXRefEntry& e = XRefEntries[i];
      if (!e.InUse || e.Compressed || e.Offset == 0 || HeaderAt(source_, e.Offset, e.Number, e.Generation, body))
        continue;
      misplaced.push_back(i);
    }
  }
  std::unique_ptr<TKVLRawAnalyser> scan;
  bool moved = false;
  if (!misplaced.empty()) {
    scan = std::make_unique<TKVLRawAnalyser>();
    scan->Analyse(source_);
    std::unordered_set<int32_t> present;
    for (int32_t i = 0; i < scan->ObjectCount; ++i) present.insert(scan->ObjectNumber(i));
    for (const size_t i : misplaced) moved = moved || present.count(XRefEntries[i].Number) != 0;
    if (!moved)
      for (const size_t i : misplaced) XRefEntries[i].Missing = true;
  }
  if (ok && trailerSet && !damaged && !moved) {
    BuildObjectTable();
    ReadSizeFloor();
    return true;
  }
  if (!rebuild) {
    if (!ok)
      Diagnostics.Add(TDiagnosticCode::XRefUnreadable, TDiagnosticSeverity::Repaired, 0, -1,
                      "the cross-reference data cannot be read as a whole");
    else if (damaged)
      Diagnostics.Add(TDiagnosticCode::XRefDamaged, TDiagnosticSeverity::Repaired, 0, -1,
                      "the cross-reference table is damaged");
    else if (!moved)  // the rebuild tells each misplaced entry
      Diagnostics.Add(TDiagnosticCode::TrailerMissing, TDiagnosticSeverity::Repaired, 0, -1,
                      "the file has no usable trailer");
  }
  return RebuildTable(trailerSet, scan.get());
}

int64_t TPDFDocument::ReadUnreachedRevision(const TUnreachedRevision& last, int64_t startXRef, bool& trailerSet) {
  // Viewers show it, so it is the newest revision here too (test
  // ReadingFaults.RevisionNoStartxrefReachesIsTheLast): its objects come first, the last
  // definition of a number in it winning; its table and trailer, when it has them, are
  // read first and lead on to the older chain.
  unreachedRevision_ = true;
  for (auto it = last.Headers.rbegin(); it != last.Headers.rend(); ++it) {
    if (it->Number > kObjectNumberMax || !SeenNumbers.MarkNew(uint32_t(it->Number))) continue;
    TPDFXRefEntry e;
    e.Number = it->Number;
    e.Generation = it->Generation;
    e.Offset = it->Offset;
    e.InUse = true;
    XRefEntries.push_back(e);
  }
  const int64_t at = !last.Headers.empty() ? last.Headers.front().Offset : last.TrailerOffset;
  Diagnostics.Add(TDiagnosticCode::RevisionUnreached, TDiagnosticSeverity::Repaired, 0, at,
                  "the file's last revision (" + IntToText(int64_t(last.Headers.size())) +
                      " objects) is reached by no startxref; it is read as the newest");
  if (last.XRefOffset >= 0) return last.XRefOffset;
  if (last.TrailerOffset >= 0) {
    size_t consumed = 0;
    auto* dict = As<TPDFDictionary>(Structure.ParseAt(source_, size_t(last.TrailerOffset) + 1, consumed));
    if (dict != nullptr && dict->Get("Root", false) != nullptr) {
      for (const char* key : {"Prev", "Type", "W", "Index", "Length", "Filter"}) dict->Remove(key);
      Trailer = dict;
      trailerSet = true;
    }
  }
  return startXRef;
}

void TPDFDocument::BuildObjectTable() {
  std::vector<const TPDFXRefEntry*> used;
  used.reserve(XRefEntries.size());
  for (const TPDFXRefEntry& e : XRefEntries) {
    if (e.InUse && e.Generation >= 0 && e.Number >= 0) used.push_back(&e);
  }
  std::stable_sort(used.begin(), used.end(),
                   [](const TPDFXRefEntry* a, const TPDFXRefEntry* b) { return a->Offset < b->Offset; });
  ObjectTable.clear();
  ObjectTable.reserve(used.size() + kAddedObjectsRoom);
  for (const TPDFXRefEntry* e : used) {
    TPDFIndObj& rec = ObjectTable.emplace_back(this, e->Number, e->Generation);
    rec.Offset = e->Compressed ? 0 : e->Offset;
    rec.InObjectStream = e->Compressed;
    rec.StreamNumber = e->StreamNumber;
    rec.StreamIndex = e->StreamIndex;
    rec.Missing = e->Missing;
  }
  sortedCount_ = ObjectTable.size();
  RebuildIndex();
}

void TPDFDocument::RebuildIndex() {
  NumberIndex.clear();
  NumberIndex.reserve(ObjectTable.size());
  highestNumber_ = 0;
  for (size_t i = 0; i < ObjectTable.size(); ++i) {
    NumberIndex.emplace_back(ObjectTable[i].Number, int32_t(i));
    highestNumber_ = std::max(highestNumber_, ObjectTable[i].Number);
  }
  std::stable_sort(NumberIndex.begin(), NumberIndex.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

void TPDFDocument::EmptyLinearization() {
  const ByteView window = source_.substr(0, kLinearizationWindow);
  if (window.find("/Linearized") == ByteView::npos) return;
  const size_t obj = window.find(" obj");
  if (obj == ByteView::npos) return;
  // "N G obj": walk back over the generation to the number.
  int64_t i = int64_t(obj);
  auto skipBack = [&](bool digits) {
    while (i > 0 && (digits ? IsDigit(window[size_t(i - 1)]) : IsWhite(window[size_t(i - 1)]))) --i;
  };
  skipBack(false);
  skipBack(true);
  skipBack(false);
  const int64_t end = i;
  skipBack(true);
  const int64_t number = RunValue(window.substr(size_t(i), size_t(end - i)));
  if (end == i || number <= 0 || number > kObjectNumberMax) return;
  TPDFIndObj* rec = FindObject(int32_t(number));
  auto* dict = rec ? As<TPDFDictionary>(rec->GetBody()) : nullptr;
  if (dict != nullptr && dict->Get("Linearized", false) != nullptr) dict->Clear();
}

// ---------------------------------------------------------------------------
// Reading one object

int64_t TPDFDocument::NextObjectOffset(int64_t offset) const {
  const int64_t size = int64_t(source_.size());
  auto begin = ObjectTable.begin();
  auto end = begin + std::ptrdiff_t(sortedCount_);
  auto next = std::upper_bound(begin, end, offset, [](int64_t v, const TPDFIndObj& r) { return v < r.Offset; });
  return next == end ? size : std::min(size, next->Offset);
}

int64_t TPDFDocument::ObjectBound(int64_t offset) const {
  const int64_t size = int64_t(source_.size());
  const int64_t next = NextObjectOffset(offset);
  return next >= size ? size : std::min(size, next + kObjectTailSlack);
}

bool TPDFDocument::HeaderAt(ByteView text, int64_t offset, int32_t number, int32_t generation, size_t& body) const {
  // An entry at offset 0 names no object: the file's header stands there.
  return offset > 0 && FindObjectHeader(text, offset, number, generation, body);
}

void TPDFDocument::LoadFromFile(TPDFIndObj& record) {
  const int64_t size = int64_t(source_.size());
  // Not in the file: nothing it holds is lost.
  if (record.Missing) {
    Diagnostics.Add(TDiagnosticCode::ObjectMissing, TDiagnosticSeverity::Note, record.Number, record.Offset,
                    kObjectMissingMessage);
    return;
  }
  if (record.Offset <= 0) {
    Diagnostics.Add(TDiagnosticCode::ObjectOffsetZero, TDiagnosticSeverity::Note, record.Number, record.Offset,
                    kObjectOffsetZeroMessage);
    return;
  }
  if (record.Offset > size) {
    Diagnostics.Add(TDiagnosticCode::ObjectBeyondEnd, TDiagnosticSeverity::Note, record.Number, record.Offset,
                    "the object lies beyond the end of the file; read as null");
    return;
  }
  const ByteView text = source_.substr(0, size_t(ObjectBound(record.Offset)));
  size_t body = 0;
  if (!HeaderAt(text, record.Offset, record.Number, record.Generation, body)) {
    Diagnostics.Add(TDiagnosticCode::ObjectNotAtOffset, TDiagnosticSeverity::Lost, record.Number, record.Offset,
                    "the object is not where the cross-reference data place it; read as null");
    return;
  }
  record.Body = ParseBody(record, text, body);
}

TPDFObject* TPDFDocument::ParseBody(TPDFIndObj& record, ByteView t, size_t pos) {
  if (pos >= t.size()) return nullptr;
  size_t consumed = 0;
  TPDFObject* obj = ParseReporting(record.Number, t, pos, 0, consumed);
  auto* dict = As<TPDFDictionary>(obj);
  if (dict == nullptr) return obj;
  const int64_t length = DeclaredStreamLength(dict);
  const int64_t regionEnd = record.InObjectStream ? int64_t(t.size()) : NextObjectOffset(record.Offset);
  const TStreamData found = FindStreamData(t, pos + consumed, length, size_t(std::max<int64_t>(0, regionEnd)));
  ReportStreamData(found, record.Number, 0, Diagnostics);
  if (found.Outcome == TStreamData::kNone) {
    CheckObjectTail(t, pos + consumed, false, record.Number, 0, Diagnostics);
    return obj;
  }
  const size_t s = found.Start;
  const size_t dataEnd = found.Start + found.Length;
  const ByteView data = t.substr(s, dataEnd - s);
  TPDFStream* stream = Structure.NewStreamBorrowing(dict, data);
  StoreLength(Structure, dict, data.size());
  stream->SetModified(false);
  size_t after = dataEnd;
  while (after < t.size() && IsWhite(t[after])) ++after;
  if (HasAt(t, int64_t(after), "endstream")) CheckObjectTail(t, after + 9, true, record.Number, 0, Diagnostics);
  return stream;
}

TPDFObjectStream* TPDFDocument::ObjectStreamOf(int32_t number) {
  TPDFIndObj* holder = FindObject(number);
  auto* stream = holder != nullptr && !holder->InObjectStream ? As<TPDFStream>(holder->GetBody()) : nullptr;
  if (!IsObjectStream(stream)) return nullptr;
  if (auto* cache = dynamic_cast<TPDFObjectStream*>(stream->Attachment)) return cache;
  auto made = std::make_unique<TPDFObjectStream>();
  TPDFObjectStream* cache = made.get();
  if (!ReadObjectStream(stream, cache->DecodedData, cache->Head))
    Diagnostics.Add(TDiagnosticCode::ObjStmUndecodable, TDiagnosticSeverity::Lost, number, holder->Offset,
                    kObjectStreamUndecodableMessage);
  stream->Attachment = cache;
  ObjectStreams.push_back(std::move(made));
  return cache;
}

void TPDFDocument::LoadFromObjectStream(TPDFIndObj& record) {
  // The object stream was decrypted as a whole.
  record.Decrypted = true;
  TPDFObjectStream* os = ObjectStreamOf(record.StreamNumber);
  const int64_t k = os != nullptr ? os->Head.Find(record.Number, record.StreamIndex) : -1;
  const int64_t start = os != nullptr ? os->Head.Start(k, int64_t(os->DecodedData.size())) : -1;
  if (start < 0) {
    Diagnostics.Add(TDiagnosticCode::ObjStmMemberMissing, TDiagnosticSeverity::Note, record.Number, -1,
                    "the object is not in object stream " + IntToText(record.StreamNumber) + " as listed; read as null");
    return;
  }
  // Members are never streams: the object's text is all there is.
  size_t consumed = 0;
  record.Body = ParseReporting(record.Number, os->DecodedData, size_t(start), -1, consumed);
}

TPDFObject* TPDFDocument::ParseReporting(int32_t number, ByteView text, size_t pos, int64_t base, size_t& consumed) {
  Structure.Diagnostics = &Diagnostics;
  Structure.DiagnosticObject = number;
  Structure.DiagnosticOffset = base;
  TPDFObject* obj = Structure.ParseAt(text, pos + 1, consumed);
  Structure.Diagnostics = nullptr;
  CheckParsed(obj, text, pos, consumed, number, base, Diagnostics);
  return obj;
}

// ---------------------------------------------------------------------------
// Object table

TPDFIndObj* TPDFDocument::FindObject(int32_t number) {
  auto it = std::lower_bound(NumberIndex.begin(), NumberIndex.end(), number,
                             [](const auto& e, int32_t n) { return e.first < n; });
  if (it == NumberIndex.end() || it->first != number) return nullptr;
  return &ObjectTable[size_t(it->second)];
}

TPDFObject* TPDFDocument::ResolveNumber(int32_t number) {
  TPDFIndObj* rec = FindObject(number);
  return rec ? rec->GetBody() : nullptr;
}

TPDFIndObj* TPDFDocument::AddIndirect(TPDFObject* object) {
  if (As<TPDFNumeric>(Trailer->Get("Size", false)) == nullptr) Trailer->Put("Size", Structure.NewNumber(1));
  // References above the believable (a stray "99999999 0 R") would only make the written
  // table long; below it, a number a reference names is never given to a new object.
  const int64_t believable = std::max<int64_t>(2 * int64_t(highestNumber_), highestNumber_ + kNumberFloorSlack);
  const int32_t referenced =
      Structure.HighestReference <= std::min<int64_t>(kObjectNumberMax, believable) ? Structure.HighestReference : 0;
  const int32_t h = std::max({highestNumber_, freeNumberFloor_, sizeFloor_, referenced});
  if (h >= std::numeric_limits<int32_t>::max() - 1) throw EPDFError("No object number is left for a new object");
  const int32_t number = h + 1;
  TPDFIndObj& rec = ObjectTable.emplace_back(this, number, 0);
  rec.Body = object;
  rec.Loaded = true;
  rec.Decrypted = true;
  if (object != nullptr) object->AssignNumber(number, 0);
  // The new number is the highest, so appending keeps the index sorted.
  NumberIndex.emplace_back(number, int32_t(ObjectTable.size() - 1));
  highestNumber_ = number;
  Trailer->Put("Size", Structure.NewNumber(double(int64_t(h) + 2)));
  return &rec;
}

TPDFIndRef* TPDFDocument::MakeIndirect(TPDFObject* object) {
  TPDFIndObj* rec = AddIndirect(object);
  return Structure.NewRef(rec->Number, 0);
}

TPDFDictionary* TPDFDocument::GetCatalog() {
  if (auto* d = As<TPDFDictionary>(Trailer->Get("Root", true))) return d;
  TPDFDictionary* d = Structure.NewDictionary();
  Trailer->Put("Root", MakeIndirect(d));
  return d;
}

TPDFDictionary* TPDFDocument::GetInfo() {
  if (auto* d = As<TPDFDictionary>(Trailer->Get("Info", true))) return d;
  TPDFDictionary* d = Structure.NewDictionary();
  Trailer->Put("Info", MakeIndirect(d));
  return d;
}

TPDFDictionary* TPDFDocument::GetPagesRoot() {
  auto* pages = As<TPDFDictionary>(GetCatalog()->Get("Pages", true));
  if (pages == nullptr) return nullptr;
  const TPDFName* type = As<TPDFName>(pages->Get("Type", false));
  if (type == nullptr || type->NameBytes == "Pages") return pages;
  // A /Pages entry of the wrong type: the last /Pages dictionary of the table.
  TPDFDictionary* found = nullptr;
  for (size_t i = 0; i < ObjectTable.size(); ++i) {
    auto* d = As<TPDFDictionary>(ObjectTable[i].GetBody());
    if (d != nullptr && d->TypeName() == "Pages") found = d;
  }
  return found ? found : pages;
}

Bytes TPDFDocument::ReadMetadataText() { return MetadataPacketOf(As<TPDFStream>(GetCatalog()->Get("Metadata", true))); }

Bytes MetadataPacketOf(TPDFStream* stream) {
  if (stream == nullptr || stream->StreamDict->TypeName() != "Metadata") return {};
  auto isXml = [&](ByteView key) {
    auto* n = As<TPDFName>(stream->StreamDict->Get(key, true));
    return n != nullptr && n->NameBytes == "XML";
  };
  if (!isXml("Subtype") && !isXml("SubType")) return {};
  try {
    // Not decoded past what the XMP reader takes, so that a bomb stops early.
    Bytes packet;
    stream->Decoded(packet, TMarlockPDFLibraryXMP::kPacketBytesMax + 1);
    return packet;
  } catch (const std::exception&) {
    return {};
  }
}

void LoadMetadataPacket(const Bytes& packet, TMarlockPDFLibraryXMP& xmp, TPDFDiagnostics& found) {
  if (packet.empty()) return;
  xmp.LoadPacket(packet);
  if (xmp.LoadFailed())
    found.Add(TDiagnosticCode::XmpUnreadable, TDiagnosticSeverity::Note, 0, -1,
              "the XMP metadata packet is not well-formed; it is kept as it is and not kept in step with the "
              "Info fields");
  else if (xmp.OverCaps())
    found.Add(TDiagnosticCode::XmpOverCaps, TDiagnosticSeverity::Note, 0, -1,
              "the XMP metadata packet is too large or complex to read; an edit of the Info fields replaces it "
              "by a new packet made from them");
}

// ---------------------------------------------------------------------------
// A new document

Bytes TPDFDocument::NewFileId() const {
  // Any text that changes with the time serves; days since 1970 with fractions.
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const double days = std::chrono::duration<double>(now).count() / 86400.0;
  char text[64];
  std::snprintf(text, sizeof text, "%.12f", days);
  return MD5OfBytes(text);
}

void TPDFDocument::CreateBlank() {
  Reset();
  Version = "1.4";
  TPDFStructure& s = Structure;
  TPDFDictionary* pages = s.NewDictionary();
  const int32_t pagesNumber = AddIndirect(pages)->Number;
  TPDFDictionary* page = s.NewDictionary();
  const int32_t pageNumber = AddIndirect(page)->Number;
  TPDFDictionary* catalog = s.NewDictionary();
  const int32_t catalogNumber = AddIndirect(catalog)->Number;
  TPDFDictionary* info = s.NewDictionary();
  const int32_t infoNumber = AddIndirect(info)->Number;

  page->Put("Type", s.NewName("Page"));
  page->Put("Parent", s.NewRef(pagesNumber, 0));
  page->Put("MediaBox", s.NewIntegerArray({0, 0, 612, 792}));
  page->Put("CropBox", s.NewIntegerArray({0, 0, 612, 792}));
  TPDFDictionary* resources = s.NewDictionary();
  resources->Put("ProcSet", s.NewArray({s.NewName("PDF"), s.NewName("Text"), s.NewName("ImageB"),
                                        s.NewName("ImageC"), s.NewName("ImageI")}));
  page->Put("Resources", resources);
  pages->Put("Type", s.NewName("Pages"));
  pages->Put("Count", s.NewNumber(1));
  pages->Put("Kids", s.NewArray({s.NewRef(pageNumber, 0)}));
  catalog->Put("Type", s.NewName("Catalog"));
  catalog->Put("Pages", s.NewRef(pagesNumber, 0));
  Trailer->Put("Root", s.NewRef(catalogNumber, 0));
  Trailer->Put("Info", s.NewRef(infoNumber, 0));
  const Bytes id = NewFileId();
  Trailer->Put("ID", s.NewArray({s.NewString(id, 1), s.NewString(id, 1)}));
  PageTree = std::make_unique<TPDFPageTree>(this, pages);
}

}  // namespace pagelume
