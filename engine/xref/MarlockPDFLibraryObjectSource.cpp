#include "engine/xref/MarlockPDFLibraryObjectSource.h"

#include <algorithm>

#include "engine/objects/MarlockPDFLibraryText.h"

namespace pagelume {

namespace {

// A run of digits and periods as a decimal integer; 0 when it is not one.
int64_t RunValue(ByteView run) {
  if (run.empty() || run.size() > 18) return 0;
  int64_t v = 0;
  for (const char c : run) {
    if (!IsDigit(c)) return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

bool HasAt(ByteView t, size_t i, ByteView word) { return i + word.size() <= t.size() && t.substr(i, word.size()) == word; }

}  // namespace

bool ReadFileHeader(ByteView window, Bytes& version, size_t& pdfAt) {
  // Bytes after the PostScript header searched for "PDF-", and version bytes looked at.
  constexpr size_t kPsVersionWindow = 20;
  constexpr size_t kVersionBytes = 10;
  auto versionAt = [&](size_t from, Bytes& out) {
    const ByteView ten = from < window.size() ? window.substr(from, kVersionBytes) : ByteView();
    size_t n = 0;
    while (n < ten.size() && (IsDigit(ten[n]) || ten[n] == '.')) ++n;
    Bytes run(ten.substr(0, n));
    if (run.size() >= 4 && run[1] == '.' && run[3] == '.') run.resize(3);
    if (run.empty() || !IsDigit(run[0]) || !IsDecimalText(run)) return false;
    out = run;
    return true;
  };
  bool found = false;
  pdfAt = window.find("%PDF-");
  if (pdfAt != ByteView::npos) found = versionAt(pdfAt + 5, version);
  const size_t ps = window.find("%!PS-Adobe-");
  if (ps != ByteView::npos) {
    const ByteView after = window.substr(ps + 11, kPsVersionWindow);
    const size_t p = after.find("PDF-");
    if (p != ByteView::npos && versionAt(ps + 11 + p + 4, version)) found = true;
  }
  return found;
}

TObjectHeader ReadObjectHeader(ByteView t, size_t from) {
  TObjectHeader h;
  size_t p = from;
  auto limit = [&] { return std::min(t.size(), p + size_t(kHeaderSkipMax)); };
  auto skipWhite = [&] {
    for (const size_t end = limit(); p < end && IsWhite(t[p]);) ++p;
  };
  auto readRun = [&](int64_t& value) {
    for (const size_t end = limit(); p < end && !IsDigit(t[p]) && t[p] != '.';) ++p;
    const size_t start = p;
    if (start > 0 && start < t.size() && (IsDigit(t[start - 1]) || t[start - 1] == '.')) h.Whole = false;
    for (const size_t end = limit(); p < end && (IsDigit(t[p]) || t[p] == '.');) ++p;
    value = RunValue(t.substr(start, p - start));
  };
  readRun(h.Number);
  readRun(h.Generation);
  skipWhite();
  if (HasAt(t, p, "obj")) {
    const size_t after = p + 3;
    if (after >= t.size() || IsWhite(t[after])) {
      h.IsObj = true;
    } else if (t[after] == '(' || t[after] == '[' || t[after] == '/' || HasAt(t, after, "<<")) {
      h.IsObj = true;
    }
    if (h.IsObj) p = after;
  }
  skipWhite();
  h.Next = p;
  return h;
}

bool FindObjectHeader(ByteView text, int64_t at, int32_t number, int32_t generation, size_t& body) {
  if (at < 0 || at >= int64_t(text.size())) return false;
  auto matches = [&](const TObjectHeader& h) {
    return h.IsObj && h.Whole && h.Number == number && h.Generation == generation;
  };
  TObjectHeader h = ReadObjectHeader(text, size_t(at));
  bool found = matches(h);
  for (int64_t p = std::max<int64_t>(0, at - kHeaderSlackBack); p <= at + kHeaderSlackForward && !found; ++p) {
    if (p >= int64_t(text.size())) break;
    h = ReadObjectHeader(text, size_t(p));
    found = matches(h);
  }
  if (!found) return false;
  body = h.Next;
  return true;
}

namespace {

// The whitespace allowed around the stream keywords: no line ends.
bool IsBlank(char c) { return c == 0 || c == 9 || c == 12 || c == 32; }

// First occurrence of `word` in t[from, end), or -1.
int64_t FindIn(ByteView t, ByteView word, int64_t from, int64_t end) {
  if (from < 0) from = 0;
  end = std::min<int64_t>(end, int64_t(t.size()));
  if (from >= end) return -1;
  const size_t p = t.substr(size_t(from), size_t(end - from)).find(word);
  return p == ByteView::npos ? -1 : from + int64_t(p);
}

// The first "endstream" in t[from, end), or -1 when "endobj" comes first or neither does.
int64_t FindEndstream(ByteView t, int64_t from, int64_t end) {
  for (int64_t p = from;;) {
    const int64_t e = FindIn(t, "end", p, end);
    if (e < 0) return -1;
    if (HasAt(t, size_t(e), "endstream") && e + 9 <= end) return e;
    if (HasAt(t, size_t(e), "endobj") && e + 6 <= end) return -1;
    p = e + 1;
  }
}

bool At(ByteView t, int64_t i, char c) { return i >= 0 && i < int64_t(t.size()) && t[size_t(i)] == c; }

}  // namespace

TStreamData FindStreamData(ByteView t, size_t afterDict, int64_t declaredLength, size_t regionEnd) {
  TStreamData r;
  const int64_t size = int64_t(t.size());
  const int64_t e = int64_t(afterDict);
  if (size - e < 13) return r;
  // The keyword after any white space; else, in a little junk, the first "stream" that is
  // not the tail of an "endstream" (of a dictionary without data).
  int64_t after = e;
  while (after < size && IsWhite(t[size_t(after)])) ++after;
  int64_t keyword = HasAt(t, size_t(after), "stream") ? after : -1;
  for (int64_t from = after; keyword < 0;) {
    keyword = FindIn(t, "stream", from, std::min(size, after + kStreamKeywordSearchMax));
    if (keyword < 0 || keyword < 3 || t.substr(size_t(keyword - 3), 3) != "end") break;
    from = keyword + 6;
    keyword = -1;
  }
  const int64_t endobj = FindIn(t, "endobj", e, keyword < 0 ? std::min(size, after + kStreamKeywordSearchMax) : keyword);
  if (keyword < 0 || endobj >= 0) return r;
  int64_t s = keyword + 6;
  while (s < size && IsBlank(t[size_t(s)])) ++s;
  if (At(t, s, '\r') && At(t, s + 1, '\n')) {
    s += 2;
  } else if (At(t, s, '\r') || At(t, s, '\n')) {
    s += 1;
  } else {
    r.LineEndMissing = true;  // the data start right after it all the same
  }
  r.Start = size_t(s);

  int64_t length = declaredLength;
  if (declaredLength == -2) {
    const int64_t end = FindIn(t, "endstream", s + 1, size);
    length = end >= 0 ? end - s : -1;
  }
  // Where /Length says, when "endstream" (or, with that keyword missing, "endobj") follows.
  if (length >= 0 && length <= size - s) {
    int64_t p = s + length;
    if (At(t, p, '\n')) ++p;
    if (At(t, p, '\r')) ++p;
    if (At(t, p, '\n')) ++p;
    for (int64_t k = 0; k < kEndstreamWhiteMax && p < size && IsWhite(t[size_t(p)]); ++k) ++p;
    if (HasAt(t, size_t(p), "endstream")) {
      r.Outcome = TStreamData::kExact;
      r.Length = size_t(length);
      return r;
    }
    if (HasAt(t, size_t(p), "endobj") && FindIn(t, "endobj", s, s + length) < 0 &&
        FindIn(t, "endstream", s, s + length) < 0) {
      r.Outcome = TStreamData::kNoEndstream;
      r.Length = size_t(length);
      return r;
    }
  }
  // Up to the keyword, as other readers recover the data (and render from them): which of
  // the bytes in front of it are data nobody can tell.
  int64_t end = FindEndstream(t, s, size);
  r.Outcome = declaredLength == -2 ? TStreamData::kExact : TStreamData::kLengthWrong;
  if (end < 0) {
    end = FindIn(t, "endobj", s, size);
    r.Outcome = TStreamData::kEndAtEndobj;
    if (end < 0) {
      // No keyword at all: a file cut short in the data, which run to the end of the
      // file, or to the line end in front of the next object.
      r.Outcome = TStreamData::kNoEnd;
      end = std::max<int64_t>(s, std::min<int64_t>(size, regionEnd == ByteView::npos ? size : int64_t(regionEnd)));
      if (end < size) {
        if (At(t, end - 1, '\n') && end - 1 >= s) --end;
        if (At(t, end - 1, '\r') && end - 1 >= s) --end;
      }
    }
  }
  r.Length = size_t(end - s);
  return r;
}

bool ShiftedTableOne(bool listed, int64_t position, int32_t second) {
  return !listed || (position == 0 && second == 65535);
}

bool IsShiftedTable(bool oneListed, int64_t onePosition, int32_t oneSecond, ByteView atTwo) {
  return ShiftedTableOne(oneListed, onePosition, oneSecond) && atTwo.substr(0, 7) == "1 0 obj";
}

void NoteJunkBeforeHeader(int64_t count, TPDFDiagnostics& found) {
  found.Add(TDiagnosticCode::JunkBeforeHeader, TDiagnosticSeverity::Note, 0, 0,
            IntToText(count) + " bytes in front of the %PDF- header are not part of the document; a saved copy "
                               "starts at the header");
}

int64_t DeclaredStreamLength(TPDFDictionary* dict) {
  TPDFObject* value = dict->Get("Length", true);
  if (value == nullptr) return -2;
  auto* n = As<TPDFNumeric>(value);
  return n != nullptr ? n->AsInt64(-1) : -1;
}

void CheckParsed(const TPDFObject* object, ByteView text, size_t pos, size_t consumed, int32_t number, int64_t base,
                 TPDFDiagnostics& found) {
  if (As<TPDFNull>(object) == nullptr || (consumed >= 4 && text.substr(pos + consumed - 4, 4) == "null")) return;
  found.Add(TDiagnosticCode::ObjectUnreadable, TDiagnosticSeverity::Lost, number, base >= 0 ? base + int64_t(pos) : -1,
            "the object's text cannot be read as an object; read as null");
}

void ReportStreamData(const TStreamData& data, int32_t number, int64_t base, TPDFDiagnostics& found) {
  const int64_t at = base >= 0 ? base + int64_t(data.Start) : -1;
  auto report = [&](TDiagnosticCode code, const char* message) {
    found.Add(code, TDiagnosticSeverity::Repaired, number, at, message);
  };
  if (data.Outcome == TStreamData::kNone) return;
  if (data.LineEndMissing) report(TDiagnosticCode::StreamNoLineEnd, "no line end after the stream keyword");
  switch (data.Outcome) {
    case TStreamData::kNoEnd:
      report(TDiagnosticCode::StreamUnterminated,
             "the stream's data have neither endstream nor endobj after them (the file is cut short); they run to "
             "the end of what the file holds");
      break;
    case TStreamData::kLengthWrong:
      report(TDiagnosticCode::StreamLengthWrong, "the stream's /Length is wrong; its data end at endstream");
      break;
    case TStreamData::kNoEndstream:
      report(TDiagnosticCode::StreamNoEndstream, "the stream has no endstream keyword; its /Length is used");
      break;
    case TStreamData::kEndAtEndobj:
      report(TDiagnosticCode::StreamNoEndstream, "the stream has no endstream keyword; its data end at endobj");
      break;
    default:
      break;
  }
}

void CheckObjectTail(ByteView t, size_t from, bool afterStream, int32_t number, int64_t base,
                     TPDFDiagnostics& found) {
  // Normally "endobj" follows; a missing one (the next object's header, the table) is
  // harmless. Anything else is text of this object that was not read: a dictionary
  // closed too early, or a page that holds its content stream directly.
  size_t i = from;
  for (;;) {
    while (i < t.size() && IsWhite(t[i])) ++i;
    if (i < t.size() && t[i] == '%') {
      while (i < t.size() && t[i] != '\r' && t[i] != '\n') ++i;
      continue;
    }
    break;
  }
  if (i >= t.size() || IsDigit(t[i])) return;
  for (const ByteView word : {ByteView("endobj"), ByteView("xref"), ByteView("trailer"), ByteView("startxref")})
    if (HasAt(t, i, word)) return;
  const size_t endobj = t.substr(i, size_t(kObjectTailSlack)).find("endobj");
  ByteView tail = t.substr(i, endobj != ByteView::npos ? endobj : size_t(kObjectTailSlack));
  while (!tail.empty() && IsWhite(tail.back())) tail.remove_suffix(1);
  const bool delimitersOnly = std::all_of(tail.begin(), tail.end(), [](char c) {
    return IsWhite(c) || c == '<' || c == '>' || c == '[' || c == ']' || c == '(' || c == ')' || c == '{' ||
           c == '}';
  });
  // After a complete stream, text that cannot be the rest of a dictionary (no name, no
  // ">>") belongs to no object: other readers skip it as well.
  const bool streamJunk = afterStream && tail.find('/') == ByteView::npos && tail.find(">>") == ByteView::npos;
  const int64_t at = base >= 0 ? base + int64_t(i) : -1;
  if (delimitersOnly)
    found.Add(TDiagnosticCode::ObjectStrayText, TDiagnosticSeverity::Repaired, number, at,
              "stray '" + QuoteToken(tail) + "' after the object; skipped");
  else if (streamJunk)
    found.Add(TDiagnosticCode::ObjectStrayText, TDiagnosticSeverity::Repaired, number, at,
              "text between endstream and endobj ('" + QuoteToken(tail) + "') belongs to no object; skipped");
  else
    found.Add(TDiagnosticCode::ObjectTextUnread, TDiagnosticSeverity::Lost, number, at,
              "the text after the object ('" + QuoteToken(tail) + "') was not read");
}

}  // namespace pagelume
