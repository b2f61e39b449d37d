// The inspection reader: opens a PDF file for reading its properties without loading
// the document. It checks the header, takes the cross-reference entries and trailers
// from the cross-reference reader, and afterwards parses single objects on demand,
// straight from the file: an object's text runs from its offset to the next object's
// offset, or comes out of its object stream. A regular classic table (20-byte entries)
// is not read entry by entry: an entry is read where it stands when it is asked for.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/objects/MarlockPDFLibraryContainers.h"
#include "engine/objects/MarlockPDFLibraryStructure.h"
#include "engine/objects/MarlockPDFLibraryTypes.h"
#include "engine/xref/MarlockPDFLibraryObjectStream.h"

namespace pagelume {

class TKavrelWideFileStream;
class TPDFXRefReader;

// Reader status.
inline constexpr uint8_t kReaderReady = 0;
inline constexpr uint8_t kReaderNoHeader = 1;
inline constexpr uint8_t kReaderNoXRef = 2;

// Objects kept parsed; older ones drop out of the cache (the structure keeps them).
inline constexpr size_t kObjectCacheCapacity = 100;
// Nested object look-ups (an indirect /Length, references resolved while reading one
// object): a chain of objects that point at each other ends here.
inline constexpr int kReaderMaxDepth = 32;
// The text of one object is read up to this many bytes; the rest of a larger one is cut.
inline constexpr int64_t kObjectTextMax = int64_t(256) << 20;
// Objects of at least this many bytes are read without an array nobody needs.
inline constexpr size_t kSkimTextMin = 4096;
// A skimmed dictionary is first looked for in this much of its object's text, then in
// four times as much, and so on: the text runs to the next object, and the last object's
// to the end of the file.
inline constexpr int64_t kSkimPrefix = int64_t(256) << 10;
// Other objects are parsed from this much of their text first; the rest is only searched
// for a "stream" keyword, which would make the object a stream.
inline constexpr int64_t kParsePrefix = int64_t(64) << 10;
// The entry table is a dense array while object numbers stay near the number of entries;
// numbers far beyond that (a hostile 2147483647) go to a hash map, so the table never
// grows with a number the file merely names.
inline constexpr size_t kDenseTableFloor = 1 << 16;
// A table of at most this many entries is checked whole at the opening, each in-use
// entry against the header it names, as the document loader checks every table: an entry
// that leads elsewhere leaves the file to the loader's repair, so both roads read (and
// tell) the same. A longer one is trusted where it is not read: checking costs a read per
// object.
inline constexpr size_t kEntriesCheckedMax = 65536;
// Bytes read at an entry's offset to find its header, then, for junk in front of it, more.
inline constexpr int64_t kEntryCheckShort = 64;
inline constexpr int64_t kEntryCheckLong = 4096;
// Regular classic subsections read on demand at most; a file with more (a long history
// of updates) is read entry by entry, so that a look-up never walks a long list.
inline constexpr size_t kLazySubsectionsMax = 256;

// The position of an entry that points beyond the end of the file: no object there, and
// the table cannot be trusted (the document loader repairs such a file).
inline constexpr int64_t kBeyondFile = -1;

// One cross-reference entry: for kind 'n' the offset and generation, for 'c' the object
// stream's number and the index in it, for 'f' the stored values. Kind 0: no entry.
struct TSmartPDFEntry {
  int64_t Position = 0;
  int32_t Second = 0;
  uint16_t Section = 0;  // which section reported it (hybrid files, see the .cpp)
  char Kind = 0;
};

class TSmartPDFReader {
 public:
  // Runs the whole opening sequence; afterwards Status, Version, Encrypted, MainTrailer
  // and the trailers are set. The stream must outlive the reader. Without
  // `entriesOnDemand`, every entry is read at the opening (what a table that is not
  // regular gets anyway).
  explicit TSmartPDFReader(TKavrelWideFileStream& stream, bool entriesOnDemand = true);
  ~TSmartPDFReader();
  TSmartPDFReader(const TSmartPDFReader&) = delete;
  TSmartPDFReader& operator=(const TSmartPDFReader&) = delete;

  // The raw text of the object after its "obj" keyword, or empty.
  Bytes GetObjectText(int32_t number);
  // The parsed object (cached, owned by the reader); null when it has no text.
  TPDFObject* GetObject(int32_t number);
  // The same, parsed into `structure` and not cached.
  TPDFObject* GetObject(int32_t number, TPDFStructure& structure);
  // The dictionary object `number` with the array value of its top-level `key` read as
  // an empty array, for a large object whose array is not needed (a page-tree root's
  // /Kids of 20,000 pages). Not cached; an object that is small, not a dictionary, or
  // whose value is no array is parsed in full (through the cache).
  TPDFDictionary* GetDictionaryWithoutArray(int32_t number, ByteView key);
  // The dictionary object `number` holding only the entries of `keys`, read without
  // building the others (an information dictionary of millions of keys, of which the
  // display needs eight). Not cached; a small object, or one that does not skim cleanly,
  // is parsed in full (through the cache).
  // With `othersMax`, also that many of the other entries, in their order.
  TPDFDictionary* GetDictionaryEntries(int32_t number, const std::vector<ByteView>& keys, size_t othersMax = 0);
  TPDFDictionary* FindTrailerDictionary(ByteView key);
  TPDFIndRef* FindTrailerReference(ByteView key);
  // True when 0 < number < TableLength() and the entry's kind is 'c'.
  bool IsCompressed(int32_t number) const;
  // Checks every in-use entry against the header it names, as the document loader checks
  // a table (see kEntriesCheckedMax); NeedsRepair when one leads elsewhere.
  void CheckEntries();

  // The entry of `number`, or null when there is none.
  const TSmartPDFEntry* Entry(int32_t number) const;
  // Entries are read where they stand, when asked for (a regular classic table), rather
  // than all at the opening.
  bool ReadsOnDemand() const { return !table_.Lazy.empty(); }
  // A section of the table was damaged (found at the opening, or when an entry read on
  // demand was not what the table's regular layout promised).
  bool DamagedSections() const { return damagedSections_; }
  // Highest object number reported, plus one.
  int64_t TableLength() const { return tableLength_; }
  int64_t FileSize() const { return fileSize_; }
  int64_t HeaderOffset() const { return headerOffset_; }
  bool HeaderRelative() const { return headerRelative_; }
  const std::vector<TPDFDictionary*>& Trailers() const { return trailers_; }
  TPDFStructure& Structure() { return structure_; }

  Bytes Version;
  TPDFDictionary* MainTrailer = nullptr;
  uint8_t Status = kReaderReady;
  bool Encrypted = false;
  // The cross-reference data cannot be trusted as a whole (a damaged section, an object
  // not where its entry says): the document loader repairs such a file, and its reading
  // is the one to show.
  bool NeedsRepair = false;
  // An object's text was longer than kObjectTextMax and was not read: the object read as
  // null, and only the document loader can show it.
  bool TextCut = false;
  // What reading objects repaired in their text (a stray token skipped, a key without a
  // value dropped), as the document loader reports it.
  TPDFDiagnostics Diagnostics;
  // Called before an object stream is decoded when the file is encrypted.
  std::function<void(int32_t number, TPDFStream* stream)> OnDecryptObjectStream;

 private:
  struct TObjectStream {
    Bytes Data;  // decrypted and decoded
    TPDFObjectStreamHead Head;
  };

  void ReadHeader();
  bool ReadSections(int64_t startXRef, int64_t baseOffset, bool onDemand);
  void OnEntry(int32_t number, int32_t second, char kind, int64_t position);
  void OnTrailer(const Bytes& text);
  void OnSection(int64_t offset);
  void OnSubsection(TPDFXRefReader& reader, int32_t first, int32_t count, int64_t entriesAt);
  TSmartPDFEntry* Slot(int32_t number);
  void Store(int32_t number, const TSmartPDFEntry& entry);
  void RepairShiftedTable();
  void ClearTable();

  // One regular classic subsection, its entries read on demand.
  struct TLazySubsection {
    int32_t First = 0;
    int32_t Count = 0;
    int64_t At = 0;  // the first entry's place in the file
    uint16_t Section = 0;
    bool Covers(int32_t number) const { return number >= First && int64_t(number) - First < Count; }
  };
  // The entry of `number` in `s`, as the full reading would store it; false when it is
  // not a regular entry.
  bool ReadLazyEntry(const TLazySubsection& s, int32_t number, TSmartPDFEntry& out);
  // The entry of `number` as the full reading leaves it before a shifted table is moved
  // down; false when there is none.
  bool MergedEntry(int32_t number, TSmartPDFEntry& out);
  // The entry of `number` as Entry gives it.
  const TSmartPDFEntry* Lookup(int32_t number);
  // An entry read on demand was not regular: the table is read again entry by entry,
  // and answers as it would have from the start.
  void ReadAllEntries();
  // The smallest offset above `position` that an in-use entry of any section gives, as a
  // sorted list of them all answers it; exact below `bound`, otherwise possibly any value
  // from `bound` up. The file's size when there is none.
  int64_t NextOffset(int64_t position, int64_t bound);
  // The same among the entries read on demand, found from the object headers that follow
  // `position`: the entries that point at them. -1 when the table was read in full meanwhile.
  int64_t LazyNextOffset(int64_t position, int64_t bound);
  // Bytes of the file through a few cached blocks (entries looked up near each other).
  ByteView CachedBytes(int64_t position, int64_t count);

  Bytes ReadAt(int64_t position, int64_t count);
  // The same into `out`, whose memory is used again.
  void ReadInto(Bytes& out, int64_t position, int64_t count);
  // The part of an object's text in the file that a limited read left out.
  struct TTextRest {
    int64_t From = 0;
    int64_t To = 0;
    bool Cut() const { return From < To; }
  };
  // `limit`: read no more than this; `rest` gets what was left out.
  // The text of object `number` after its header; empty (and NeedsRepair set) when the
  // header is not where the entry places it.
  Bytes TextFromFile(int32_t number, const TSmartPDFEntry& entry, int64_t limit = INT64_MAX,
                     TTextRest* rest = nullptr);
  TPDFObject* ParseText(int32_t number, const Bytes& text, TPDFStructure& structure);
  Bytes TextFromObjectStream(const TSmartPDFEntry& entry, int32_t number);
  TObjectStream& LoadObjectStream(int32_t number);
  TPDFObject* ParseObject(int32_t number, TPDFStructure& structure);
  TPDFObject* ResolveHook(int32_t number);

  TKavrelWideFileStream& stream_;
  TPDFStructure structure_;
  std::vector<TPDFDictionary*> trailers_;

  // The cross-reference data as read: entries reported one by one (cross-reference
  // streams, and classic tables read in full) and regular classic subsections.
  struct TTable {
    std::vector<TSmartPDFEntry> Dense;
    std::unordered_map<int32_t, TSmartPDFEntry> Outliers;
    size_t Stored = 0;
    TKVLSortedInt64List Offsets;  // of the entries reported one by one
    int32_t Highest = 0;
    std::vector<TLazySubsection> Lazy;  // in the order read
    // Hybrid files: the first entry other than free that the cross-reference stream of a
    // lazy table gives a number, by (table's section, number).
    std::unordered_map<int64_t, TSmartPDFEntry> Hybrid;
  };
  TTable table_;
  int64_t tableLength_ = 0;
  int64_t startXRef_ = 0;
  bool shifted_ = false;          // a table on demand written one number too high
  bool replaying_ = false;        // reading the table again: the trailers are known
  bool refuseOnDemand_ = false;   // the reading on demand cannot describe this file
  bool damagedSections_ = false;
  // Entries given out while reading on demand (Entry returns pointers; Kind 0: none).
  std::unordered_map<int32_t, TSmartPDFEntry> looked_;
  // How far the object headers after an offset have been searched, and the smallest
  // offset found above it.
  struct TScan {
    int64_t From = -1;  // in the file
    int64_t Best = INT64_MAX;
  };
  std::unordered_map<int64_t, TScan> scans_;
  Bytes scanBuffer_;
  struct TBlock {
    int64_t At = -1;
    Bytes Data;
  };
  std::vector<TBlock> blocks_;
  size_t nextBlock_ = 0;
  Bytes spanBuffer_;

  // Hybrid files: the /XRefStm named by the latest classic trailer and the section
  // that trailer belongs to.
  int32_t section_ = 0;
  int64_t pendingXRefStm_ = -1;
  int32_t pendingOwner_ = 0;
  int32_t hybridOwner_ = 0;

  std::deque<std::pair<int32_t, TPDFObject*>> cache_;
  std::unordered_map<int32_t, TObjectStream> objectStreams_;
  int depth_ = 0;
  std::vector<int32_t> active_;  // objects being read, innermost last

  // Where the text the last TextFromFile gave stands in the file and where its object's
  // own bytes end (the next object); -1: the last text came from an object stream.
  int64_t lastTextAt_ = -1;
  int64_t lastTextEnd_ = -1;

  int64_t headerOffset_ = -1;
  bool headerRelative_ = false;
  int64_t fileSize_ = 0;
};

}  // namespace pagelume
