// The cross-reference reader: finds a file's cross-reference sections (classic
// tables and cross-reference streams), follows their /XRefStm and /Prev links and
// reports every entry and every trailer to its owner through events. It keeps no
// table of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>

#include "engine/objects/MarlockPDFLibraryDiagnostics.h"
#include "engine/objects/MarlockPDFLibraryTypes.h"
#include "engine/xref/MarlockPDFLibraryByteSource.h"

namespace pagelume {

class TKavrelWideFileStream;
class TPDFDictionary;

// Sections followed through /Prev and /XRefStm links from the first one (bounds recursion).
inline constexpr int kXRefMaxChainDepth = 1000;
// Sections one reader reads at most; each offset is read once.
inline constexpr int kXRefMaxSections = 10000;
// Bytes one reader reads at most: this much plus kXRefReadBudgetPerByte per byte of the file.
inline constexpr int64_t kXRefReadBudgetBase = int64_t(64) << 20;
inline constexpr int64_t kXRefReadBudgetPerByte = 8;
// The head of a cross-reference stream is read in steps of this size, up to kXRefHeadMax.
inline constexpr int64_t kXRefHeadStep = 20480;
inline constexpr int64_t kXRefHeadMax = int64_t(1) << 20;
// Entries of one cross-reference stream read at most (one more than the highest object
// number PDF allows): its data is decoded no further, so a bomb stops there.
inline constexpr int64_t kXRefStreamEntriesMax = int64_t(1) << 23;

// A regular classic table: every entry 20 bytes, so entry i of a subsection stands 20 x i
// bytes after its first one and can be read there alone.
inline constexpr int64_t kRegularEntryLength = 20;
// Entries of a regular subsection checked when it is described, besides its first and
// last: evenly spread, they catch a table whose entries drift from the 20-byte grid.
inline constexpr int64_t kRegularEntrySamples = 6;

// One entry of a regular table.
struct TRegularEntry {
  int64_t Position = 0;
  int32_t Second = 0;
  char Kind = 0;
};
// Reads the entry at the start of `d`: ten digits, a space, five digits, a space, "n" or
// "f", then two bytes of spaces, CR or LF; unless it is its subsection's `last`, the next
// entry's first digit follows. False for anything else (the entry is not on the grid).
bool ReadRegularEntry(ByteView d, bool last, TRegularEntry& out);

class TPDFXRefReader {
 public:
  // number, second value (generation or index), kind ('n', 'f', 'c' or ' '), position.
  using EntryEvent = std::function<void(int32_t number, int32_t second, char kind, int64_t position)>;
  // A trailer dictionary (or a cross-reference stream's dictionary) as PDF text.
  using TrailerEvent = std::function<void(const Bytes& text)>;
  // A section offset about to be read, or its negation after that section failed.
  using SectionEvent = std::function<void(int64_t offset)>;
  // A regular classic subsection: its first number, its count and where its first entry
  // stands in the data (BaseOffset included).
  using SubsectionEvent = std::function<void(int32_t first, int32_t count, int64_t entriesAt)>;

  // Reads through an open file stream, which must outlive the reader.
  explicit TPDFXRefReader(TKavrelWideFileStream& stream);
  // Reads a file's bytes held in memory, which must outlive the reader.
  TPDFXRefReader(const char* image, uint64_t length);
  explicit TPDFXRefReader(ByteView image) : TPDFXRefReader(image.data(), image.size()) {}
  ~TPDFXRefReader();
  TPDFXRefReader(const TPDFXRefReader&) = delete;
  TPDFXRefReader& operator=(const TPDFXRefReader&) = delete;

  // The value after the last "startxref", or 0 when there is none.
  int64_t FindStartXRef();
  // Where the end marker ("%%EOF") that FindStartXRef went by ends, -1 when there was
  // none: what follows it belongs to no revision a startxref reaches.
  int64_t MarkerEnd = -1;
  // Reads the section at `offset` and every section it links to; true when the whole
  // /Prev chain was read.
  bool ReadSection(int64_t offset);

  EntryEvent OnEntry;
  TrailerEvent OnTrailer;
  SectionEvent OnSection;
  SubsectionEvent OnSubsection;

  // Classic tables are described by their subsections (OnSubsection) instead of read
  // entry by entry, once a few entries show them regular. A table that is not (entries of
  // another length, a failed check, a damaged header) stops the reading with Irregular
  // set: its owner reads the file again without this.
  bool LazyClassic = false;
  bool Irregular = false;
  // Every section read from now on fails: an owner that cannot use what it is reading.
  void Stop() { stopped_ = true; }

  bool XRefStreamSeen = false;  // a cross-reference stream was read
  bool XRefStmSeen = false;     // a classic trailer had a numeric /XRefStm
  int64_t LastPrev = -1;        // /Prev of the classic trailer handled last
  int64_t BaseOffset = 0;       // added to every position before reading
  int32_t SubsectionCount = 0;  // classic subsections read
  int32_t PrevCount = 0;        // /Prev links followed
  // A section was not what it announced (a malformed entry, a wrong subsection count):
  // the entries reported are sound, but others may be missing.
  bool Damaged = false;
  // Where damage is described, if anywhere.
  TPDFDiagnostics* Diagnostics = nullptr;

 private:
  void Start();
  // `count` bytes at `position` + BaseOffset, clipped to the data.
  Bytes ReadAt(int64_t count, int64_t position);
  // Following a link recurses through Section, SectionContent and ClassicTrailer only;
  // the steps with large frames return before the next section is read.
  bool Section(int64_t offset, int depth, bool followPrev = true);
  bool SectionContent(int64_t offset, int depth, bool followPrev);
  enum class TSectionKind { None, Classic, Stream };
  TSectionKind Locate(int64_t offset, int64_t& position);
  int64_t ClassicEntries(int64_t cursor);
  bool RegularEntries(int64_t& cursor);
  // The line at a table's cursor: a subsection header, "trailer", or neither. `Next` is
  // where the first entry (or "trailer", or the damage) stands.
  struct TTableLine {
    enum TKind { Trailer, Subsection, Malformed } Kind = Malformed;
    int32_t First = 0;
    int32_t Count = 0;
    int64_t Next = 0;
  };
  TTableLine ReadTableLine(int64_t cursor);
  void NoteDamage(int64_t offset, TDiagnosticCode code, Bytes message);
  // A repair that leaves the entries sound (Damaged stays as it is).
  void NoteRepair(int64_t offset, TDiagnosticCode code, Bytes message);
  // The /Prev of a trailer (or a cross-reference stream's dictionary) at `at`: a number,
  // or a reference whose number is taken for the offset; false when there is none.
  bool PrevOf(TPDFDictionary* dict, int64_t at, int64_t& prev);
  void NoteShifted(int64_t at);
  bool ClassicTrailer(int64_t cursor, int depth);
  bool XRefStream(int64_t position, int64_t& prev);
  int64_t FindForward(ByteView keyword, int64_t from);

  std::unique_ptr<TKVLByteSource> source_;
  int64_t size_ = 0;
  int64_t readBudget_ = 0;
  int sectionsRead_ = 0;
  bool stopped_ = false;
  std::unordered_set<int64_t> seenSections_;
};

}  // namespace pagelume
