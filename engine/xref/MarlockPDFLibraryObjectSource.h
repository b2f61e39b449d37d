// The format rules that both ways into a file share for finding one object: where its
// "number generation obj" header stands relative to the offset a cross-reference entry
// gives. The inspection reader and the document loader both use these, so that they
// find (or miss) the same objects and fall back to repair on the same files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/objects/MarlockPDFLibraryDiagnostics.h"
#include "engine/objects/MarlockPDFLibraryStructure.h"
#include "engine/objects/MarlockPDFLibraryTypes.h"

namespace pagelume {

// The header in front of an object may be preceded by at most this many bytes that are
// not digits.
inline constexpr int64_t kHeaderSkipMax = 1024;
// An entry's offset may miss its header by a few bytes (writers that count a line end
// more or less): the header is looked for from this many bytes in front of the offset to
// this many behind it.
inline constexpr int64_t kHeaderSlackBack = 7;
inline constexpr int64_t kHeaderSlackForward = 5;

// An object's text is read up to this far past the next object's recorded offset: a
// wrong offset in the table must not cut the object in front of it short.
inline constexpr int64_t kObjectTailSlack = 4096;

// The file header, looked for in this many bytes at the start of the file.
inline constexpr size_t kFileHeaderWindow = 1024;

// A table written one number too high as both readers mend it: its entries name
// objects one higher than their own (told as xref-shifted).
inline constexpr char kShiftedTableMessage[] =
    "the cross-reference table is written one object number too high: every entry is read one number lower";

// Whether object 1's entry leaves room for a table written one number too high: there is
// none, or it is the head of the free list (offset 0, generation 65535).
bool ShiftedTableOne(bool listed, int64_t position, int32_t second);
// A classic table written one number too high, as both readers tell it: ShiftedTableOne,
// and the bytes at object 2's offset, `atTwo`, are "1 0 obj". Every entry then names the
// object one lower.
bool IsShiftedTable(bool oneListed, int64_t onePosition, int32_t oneSecond, ByteView atTwo);

// Why an object reads as null though its entry is in use, told alike by both readers.
inline constexpr char kObjectOffsetZeroMessage[] =
    "the cross-reference table places the object at offset 0, which names no object; read as null";
inline constexpr char kObjectMissingMessage[] =
    "the object is neither where the cross-reference table places it nor anywhere else in the file; read as null";

// Tells `found` of `count` bytes in front of the file's "%PDF-" header (junk-before-header).
void NoteJunkBeforeHeader(int64_t count, TPDFDiagnostics& found);

// The PDF version of the header in `window` (the file's first kFileHeaderWindow bytes):
// after "%PDF-", or after "PDF-" close behind "%!PS-Adobe-"; a third part ("1.7.2") is
// dropped. `pdfAt` gets where "%PDF-" stands (npos when it does not). False when no
// header gives a version.
bool ReadFileHeader(ByteView window, Bytes& version, size_t& pdfAt);

// The header "number generation keyword" read from 0-based `from` of `text`. `Whole`:
// the number is a whole token, not the tail of a longer one ("7 0 obj" read inside
// "17 0 obj"); the byte in front of `from` counts, so a caller that cuts `text` out of
// a file keeps one byte in front of where it reads.
struct TObjectHeader {
  int64_t Number = 0;
  int64_t Generation = 0;
  bool IsObj = false;
  bool Whole = true;
  size_t Next = 0;  // where the body starts
};
TObjectHeader ReadObjectHeader(ByteView text, size_t from);

// Whether the header of object (number, generation) stands at 0-based `at` of `text`, or
// a few bytes off (kHeaderSlackBack, kHeaderSlackForward); `body` gets where the object's
// text begins. Number and generation must be the entry's exactly, the number a whole
// token. Every skip is bounded, so the tries around a wrong offset cost little on any
// input.
bool FindObjectHeader(ByteView text, int64_t at, int32_t number, int32_t generation, size_t& body);

// Between a dictionary and its "stream" keyword at most this many bytes are searched.
inline constexpr int64_t kStreamKeywordSearchMax = 4096;
// White space between the end of the stream data and "endstream" that is tolerated.
inline constexpr int64_t kEndstreamWhiteMax = 50;

// Where a stream's data lie in `text` (an object's text, or the file's) after its
// dictionary, which ends at 0-based `afterDict`.
struct TStreamData {
  enum TOutcome {
    kNone,           // no "stream" keyword before "endobj": the object is the dictionary
    kExact,          // /Length is right
    kNoLineEnd,      // no line end after the keyword; otherwise as kExact or as below
    kLengthWrong,    // the data run up to "endstream" (a missing /Length too)
    kNoEndstream,    // /Length leads to "endobj" with no "endstream"
    kEndAtEndobj,    // no "endstream" at all: the data run up to "endobj"
    kNoEnd,          // neither keyword after the data: they run to the end of the object's
                     // region (a file cut short)
  };
  TOutcome Outcome = kNone;
  bool LineEndMissing = false;
  size_t Start = 0;   // 0-based, in `text`
  size_t Length = 0;
  bool Found() const { return Outcome != kNone; }
};
// `declaredLength`: the dictionary's /Length (resolved), -1 when it is not a number, -2
// when there is none (then the data run to "endstream", whatever precedes it).
// `regionEnd`: where the object's own bytes end in `text` (the next object's offset), the
// end of data that have no end keyword; npos: the end of `text`.
TStreamData FindStreamData(ByteView text, size_t afterDict, int64_t declaredLength,
                           size_t regionEnd = ByteView::npos);

// A parse of object `number` from 0-based `pos` of `text` that read nothing at all (a
// null that is not the keyword "null"): told to `found` as lost.
void CheckParsed(const TPDFObject* object, ByteView text, size_t pos, size_t consumed, int32_t number, int64_t base,
                 TPDFDiagnostics& found);

// A stream dictionary's /Length as FindStreamData takes it: the value (a reference
// followed through the structure's hook), -1 when that is no number, -2 when there is none.
int64_t DeclaredStreamLength(TPDFDictionary* dict);

// What finding the data of a stream had to repair, told to `found` for object `number`;
// `base` is the file offset of the text's first byte (-1: unknown).
void ReportStreamData(const TStreamData& data, int32_t number, int64_t base, TPDFDiagnostics& found);

// Text between the end of object `number` read from `text` (at 0-based `from`) and its
// "endobj", told to `found`: stray delimiters and junk after a stream are skipped, other
// text was not read (a dictionary closed too early). `afterStream`: `from` is past the
// object's "endstream". `base` as above.
void CheckObjectTail(ByteView text, size_t from, bool afterStream, int32_t number, int64_t base,
                     TPDFDiagnostics& found);

}  // namespace pagelume
