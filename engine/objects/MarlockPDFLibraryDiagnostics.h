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

struct TPDFDiagnostic {
  TDiagnosticSeverity Severity = TDiagnosticSeverity::Repaired;
  int32_t ObjectNumber = 0;  // 0: not about one object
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
  void Add(TDiagnosticSeverity severity, int32_t objectNumber, int64_t offset, Bytes message);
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
