/*
 * Formats findings as text, maps codes and severities to their stable names, and keeps the capped,
 * de-duplicated list of findings. Add sets the lost and damage flags before the cap applies, so
 * those flags also cover findings that are only counted.
 */
#include "engine/objects/MarlockPDFLibraryDiagnostics.h"

#include <iterator>

#include "engine/objects/MarlockPDFLibraryText.h"

namespace pagelume {

Bytes TPDFDiagnostic::Text() const {
  Bytes out;
  // E.g. object 12 at offset 3456 gives "object 12 (offset 3456): " and then the message; an
  // offset alone gives "offset 3456: "; with neither, only the message.
  if (ObjectNumber > 0) out = "object " + IntToText(ObjectNumber);
  if (Offset >= 0) {
    out += out.empty() ? "offset " : " (offset ";
    out += IntToText(Offset);
    if (ObjectNumber > 0) out += ')';
  }
  if (!out.empty()) out += ": ";
  return out + Message;
}

namespace {

// In the order of TDiagnosticCode.
constexpr const char* kCodeNames[] = {
    "header-missing",        "xref-unreadable",       "xref-damaged",          "xref-table-malformed",
    "xref-entry-malformed",  "xref-entry-mismatch",   "xref-rebuilt",          "xref-no-page-tree",
    "xref-shifted",          "junk-before-header",
    "prev-indirect",         "revision-unreached",    "trailer-missing",       "trailer-from-xref-stream",
    "trailer-synthesized",   "object-offset-zero",    "object-beyond-eof",     "object-missing",
    "object-not-at-offset",  "object-unreadable",     "object-text-unread",    "object-stray-text",
    "objstm-undecodable",    "objstm-member-missing", "objstm-members-recovered", "stream-no-eol",
    "stream-length-wrong",   "stream-no-endstream",   "stream-unterminated",   "syntax-stray-token",
    "syntax-key-without-value", "syntax-unclosed",    "syntax-too-deep",       "page-tree-missing",
    "pages-root-is-page",    "xmp-unreadable",        "xmp-over-caps",         "info-entries-cut",
    "findings-dropped",
};
// Fails the build when a code is added without its name, which keeps the index lookup in range.
static_assert(std::size(kCodeNames) == kDiagnosticCodeCount);

}  // namespace

const char* DiagnosticCodeName(TDiagnosticCode code) {
  const size_t i = size_t(code);
  // A value outside the enum reads as "unknown" instead of indexing past the table.
  return i < kDiagnosticCodeCount ? kCodeNames[i] : "unknown";
}

const char* DiagnosticSeverityName(TDiagnosticSeverity severity) {
  switch (severity) {
    case TDiagnosticSeverity::Repaired: return "repaired";
    case TDiagnosticSeverity::Lost: return "lost";
    case TDiagnosticSeverity::Note: return "note";
  }
  // Reached only by a value outside the enum.
  return "note";
}

void TPDFDiagnostics::Add(TDiagnosticCode code, TDiagnosticSeverity severity, int32_t objectNumber, int64_t offset,
                          Bytes message, int32_t generation) {
  // Set before the cap, so a dropped finding still marks the file.
  if (severity == TDiagnosticSeverity::Lost) anyLost_ = true;
  if (severity != TDiagnosticSeverity::Note) anyDamage_ = true;
  // Past the cap only counted, so the look for a repeat costs at most the cap per finding
  // kept.
  if (items_.size() >= kDiagnosticsMax) {
    ++dropped_;
    return;
  }
  // A linear look over at most kDiagnosticsMax items. Severity, message and generation are not
  // compared, so the first wording kept wins.
  for (const TPDFDiagnostic& d : items_)
    if (d.Code == code && d.ObjectNumber == objectNumber && d.Offset == offset) return;
  items_.push_back({code, severity, objectNumber, generation, offset, std::move(message)});
}

void TPDFDiagnostics::Clear() {
  items_.clear();
  dropped_ = 0;
  anyLost_ = false;
  anyDamage_ = false;
}

Bytes QuoteToken(ByteView bytes) {
  Bytes out;
  const bool cut = bytes.size() > kQuotedTokenMax;
  for (const char c : bytes.substr(0, kQuotedTokenMax)) {
    const auto b = static_cast<uint8_t>(c);
    // Backslash is escaped too, so a literal "\x" in the file cannot pass for an escape; a newline
    // becomes \x and two hex digits.
    if (b >= 0x20 && b < 0x7F && c != '\\') {
      out += c;
    } else {
      out += "\\x";
      out += ToHex(b, 2);
    }
  }
  // An escaped byte takes four characters, so the result can reach four times kQuotedTokenMax plus
  // the ellipsis.
  if (cut) out += "...";
  return out;
}

}  // namespace pagelume
