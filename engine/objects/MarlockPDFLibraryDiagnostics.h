// What reading and saving a file repaired, skipped or could not keep: one entry per
// finding, with the object and byte offset it concerns and a sentence for a person.
// The engine repairs what it can and goes on; this list is how it says so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/objects/MarlockPDFLibraryTypes.h"

namespace pagelume {

enum class TDiagnosticSeverity : uint8_t {
  // Read as the file meant it after all (a table rebuilt, a stray token skipped).
  Repaired,
  // Something could not be read and is missing from what was loaded, or a value was
  // guessed: a save cannot give the file back exactly.
  Lost,
  // Worth knowing, but nothing was changed or lost (a metadata packet that is kept as it
  // is because it cannot be read).
  Note,
};

// What a finding is about, for programs and tests: each has a stable name
// (DiagnosticCodeName) that info --json gives; the sentence beside it is for a person and
// may be reworded.
enum class TDiagnosticCode : uint8_t {
  // The file's structure.
  HeaderMissing,          // header-missing: no valid "%PDF-" header
  XRefUnreadable,         // xref-unreadable: the cross-reference chain cannot be read as a whole
  XRefDamaged,            // xref-damaged: a section is not what it announced
  XRefTableMalformed,     // xref-table-malformed: a subsection header or "trailer" expected
  XRefEntryMalformed,     // xref-entry-malformed: an entry that is no entry
  XRefEntryMismatch,      // xref-entry-mismatch: an entry's offset does not lead to its object
  XRefRebuilt,            // xref-rebuilt: the table was rebuilt from the objects in the file
  XRefNoPageTree,         // xref-no-page-tree: the table leads to no page tree; rebuilt
  XRefShifted,            // xref-shifted: a table written one object number too high
  JunkBeforeHeader,       // junk-before-header: bytes in front of "%PDF-", not the document's
  PrevIndirect,           // prev-indirect: a trailer's /Prev given as a reference
  RevisionUnreached,      // revision-unreached: a last revision that no startxref reaches
  TrailerMissing,         // trailer-missing: no usable trailer in the cross-reference data
  TrailerFromXRefStream,  // trailer-from-xref-stream: a cross-reference stream stands in
  TrailerSynthesized,     // trailer-synthesized: the catalog found stands in for it
  // Objects.
  ObjectOffsetZero,       // object-offset-zero: an entry in use at offset 0 (null)
  ObjectBeyondEnd,        // object-beyond-eof: an entry past the end of the file (null)
  ObjectMissing,          // object-missing: listed, but nowhere in the file (null)
  ObjectNotAtOffset,      // object-not-at-offset: its header is not where the table says
  ObjectUnreadable,       // object-unreadable: its text reads as no object
  ObjectTextUnread,       // object-text-unread: text of the object after its end not read
  ObjectStrayText,        // object-stray-text: stray text after the object, skipped
  ObjStmUndecodable,      // objstm-undecodable: an object stream's data cannot be decoded
  ObjStmMemberMissing,    // objstm-member-missing: not in the object stream its entry names
  ObjStmMembersRecovered, // objstm-members-recovered: members found in object streams
  StreamNoLineEnd,        // stream-no-eol: no line end after the keyword "stream"
  StreamLengthWrong,      // stream-length-wrong: the data end at "endstream", not at /Length
  StreamNoEndstream,      // stream-no-endstream: no "endstream" keyword
  StreamUnterminated,     // stream-unterminated: neither keyword: the file is cut short
  // Syntax inside an object.
  SyntaxStrayToken,       // syntax-stray-token: a token that belongs nowhere, skipped
  SyntaxKeyWithoutValue,  // syntax-key-without-value: a dictionary key without a value, dropped
  SyntaxUnclosed,         // syntax-unclosed: a dictionary or array closed where it stops
  SyntaxTooDeep,          // syntax-too-deep: a value nested too deep, read as null
  // The document.
  PageTreeMissing,        // page-tree-missing: no page tree: no pages
  PagesRootIsPage,        // pages-root-is-page: the catalog's /Pages is a page
  XmpUnreadable,          // xmp-unreadable: the XMP packet cannot be read; kept as it is
  XmpOverCaps,            // xmp-over-caps: the XMP packet is too large to read; an edit replaces it
  InfoEntriesCut,         // info-entries-cut: more Info entries than are shown
  FindingsDropped,        // findings-dropped: more findings than are kept
};
inline constexpr size_t kDiagnosticCodeCount = size_t(TDiagnosticCode::FindingsDropped) + 1;

// "xref-entry-mismatch", ...; "repaired", "lost", "note".
const char* DiagnosticCodeName(TDiagnosticCode code);
const char* DiagnosticSeverityName(TDiagnosticSeverity severity);

struct TPDFDiagnostic {
  TDiagnosticCode Code = TDiagnosticCode::XRefDamaged;
  TDiagnosticSeverity Severity = TDiagnosticSeverity::Repaired;
  int32_t ObjectNumber = 0;  // 0: not about one object
  int32_t Generation = 0;
  int64_t Offset = -1;       // byte offset in the file; -1 when unknown
  Bytes Message;             // e.g. "dictionary had a stray token 'MS'; skipped"

  // "object 12 (offset 3456): " + Message, the parts known.
  Bytes Text() const;
};

// Entries kept at most; a hostile file can produce a finding per byte. Past the cap
// they are only counted.
inline constexpr size_t kDiagnosticsMax = 500;
// Characters of a file's token quoted in a message at most.
inline constexpr size_t kQuotedTokenMax = 24;

class TPDFDiagnostics {
 public:
  // A finding already listed (same code, object and offset) is not listed again: an
  // object read twice tells once.
  void Add(TDiagnosticCode code, TDiagnosticSeverity severity, int32_t objectNumber, int64_t offset,
           Bytes message, int32_t generation = 0);
  void Add(const TPDFDiagnostic& d) { Add(d.Code, d.Severity, d.ObjectNumber, d.Offset, d.Message, d.Generation); }
  void Clear();
  const std::vector<TPDFDiagnostic>& Items() const { return items_; }
  // Findings past the cap, not kept.
  size_t Dropped() const { return dropped_; }
  bool Empty() const { return items_.empty(); }
  // Any finding of severity Lost, kept or not.
  bool AnyLost() const { return anyLost_; }
  // Any finding that is a repair or a loss: the file was damaged.
  bool Damaged() const { return anyDamage_; }

 private:
  std::vector<TPDFDiagnostic> items_;
  size_t dropped_ = 0;
  bool anyLost_ = false;
  bool anyDamage_ = false;
};

// A file's bytes quoted for a message: at most kQuotedTokenMax characters, bytes that
// are not printable ASCII as \xHH, "..." when cut.
Bytes QuoteToken(ByteView bytes);

}  // namespace pagelume
