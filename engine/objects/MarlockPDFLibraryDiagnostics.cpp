#include "engine/objects/MarlockPDFLibraryDiagnostics.h"

#include "engine/objects/MarlockPDFLibraryText.h"

namespace pagelume {

Bytes TPDFDiagnostic::Text() const {
  Bytes out;
  if (ObjectNumber > 0) out = "object " + IntToText(ObjectNumber);
  if (Offset >= 0) {
    out += out.empty() ? "offset " : " (offset ";
    out += IntToText(Offset);
    if (ObjectNumber > 0) out += ')';
  }
  if (!out.empty()) out += ": ";
  return out + Message;
}

void TPDFDiagnostics::Add(TDiagnosticSeverity severity, int32_t objectNumber, int64_t offset, Bytes message) {
  if (severity == TDiagnosticSeverity::Lost) anyLost_ = true;
  if (severity != TDiagnosticSeverity::Note) anyDamage_ = true;
  if (items_.size() >= kDiagnosticsMax) {
    ++dropped_;
    return;
  }
  items_.push_back({severity, objectNumber, offset, std::move(message)});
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
    if (b >= 0x20 && b < 0x7F && c != '\\') {
      out += c;
    } else {
      out += "\\x";
      out += ToHex(b, 2);
    }
  }
  if (cut) out += "...";
  return out;
}

}  // namespace pagelume
