// The object parser: one recursive scanner that reads a single PDF object straight
// from the text, classifying by its first character. Positions are 1-based, as the
// callers count them. Bad input never raises out of ParseAt: inside an array or a
// dictionary a token that cannot stand there is skipped (and reported to the
// structure's diagnostics) so that nothing after it is lost; a hard error (nesting too
// deep, a reference number out of range) turns the whole parse into a null object.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "engine/objects/MarlockPDFLibraryStructure.h"
#include "engine/objects/MarlockPDFLibraryText.h"

namespace pagelume {

namespace {

// Capacity reserved ahead for an array of references, at most (the array still
// grows past it); the hint is an allocation driven by file data.
constexpr size_t kArrayHintMax = 1 << 16;
// Fraction digits that take part in a number's value in the exponent form, which has
// no exact reading; more could only overflow.
constexpr int kFractionDigitsMax = 20;
// Integers of up to this many digits are exact in a double and written back as read.
constexpr size_t kExactIntegerDigits = 15;

// Abandons the whole parse (see ParseAt).
struct ParseAbort {};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Digits with an optional '-' as a 32-bit integer; 0 when it is not one or does not fit.
int32_t Int32OrZero(ByteView s) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  if (i == s.size()) return 0;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (!IsDigit(s[i])) return 0;
    v = v * 10 + (s[i] - '0');
    if (v > int64_t(std::numeric_limits<int32_t>::max()) + 1) return 0;
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<int32_t>::max()) return 0;
  return int32_t(v);
}

// Digit-by-digit reading: spaces, any number of '-', integer digits, '.', fraction digits.
double DecimalForm(ByteView s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  while (i < s.size() && s[i] == '-') {
    negative = true;
    ++i;
  }
  double v = 0;
  for (; i < s.size() && IsDigit(s[i]); ++i) v = v * 10 + (s[i] - '0');
  if (i < s.size() && s[i] == '.') {
    double f = 0;
    int k = 0;
    for (++i; i < s.size() && IsDigit(s[i]); ++i) {
      if (k < kFractionDigitsMax) {
        f = f * 10 + (s[i] - '0');
        ++k;
      }
    }
    if (k > 0) v += f / std::pow(10.0, k);
  }
  if (!std::isfinite(v)) throw ParseAbort{};
  return negative ? -v : v;
}

// Mantissa "E" exponent; an exponent that is not an integer counts as 0.
double ExponentForm(ByteView s) {
  const size_t e = s.find('E');
  const double mantissa = DecimalForm(s.substr(0, e));
  const int32_t exponent = Int32OrZero(s.substr(e + 1));
  if (exponent == 0) return mantissa;
  const double scale = std::pow(10.0, double(exponent));
  const double v = mantissa * scale;
  if (!std::isfinite(scale) || !std::isfinite(v)) throw ParseAbort{};
  return v;
}

// An object or generation number of a reference, truncated toward zero. Numbers
// beyond 32 bits cannot name an object; wrapping them would point at another one.
int32_t RefPart(double v) {
  const double t = std::trunc(v);
  if (!(t >= double(std::numeric_limits<int32_t>::min()) && t <= double(std::numeric_limits<int32_t>::max())))
    throw ParseAbort{};
  return int32_t(t);
}

class Scanner {
 public:
  Scanner(TPDFStructure& s, ByteView text, size_t start) : pos(start), s_(s), t_(text), size_(text.size()) {}

  void SkipWhite() {
    for (;;) {
      const size_t before = pos;
      while (pos < size_ && IsWhite(At(pos))) ++pos;
      while (pos < size_ && At(pos) == '%') {
        while (pos < size_ && At(pos) != '\r' && At(pos) != '\n') ++pos;
      }
      if (pos == before) return;
    }
  }

  // One object at `pos`, or null when nothing could be read there (`pos` unchanged).
  // `depth` is the number of arrays and dictionaries around it.
  TPDFObject* Read(int depth) {
    if (pos > size_) return nullptr;
    const char c = At(pos);
    const size_t left = size_ - pos;
    TPDFObject* obj = nullptr;
    if (left >= 3 && c == '<' && At(pos + 1) == '<') {
      obj = ReadDictionary(depth);
    } else if (left >= 1 && c == '[') {
      obj = ReadArray(depth);
    } else if (Keyword("true")) {
      pos += 4;
      obj = s_.NewBoolean(true);
    } else if (Keyword("false")) {
      pos += 5;
      obj = s_.NewBoolean(false);
    } else if (Keyword("null")) {
      pos += 4;
      obj = s_.NewNull();
    } else if (c == '-' || c == '.' || IsDigit(c)) {
      obj = ReadNumber();
    } else if (left >= 1 && c == '(') {
      obj = ReadLiteralString();
    } else if (left >= 1 && c == '<') {
      obj = ReadHexString();
    } else if (c == '/') {  // "/" alone is the empty name, also as the last byte
      obj = ReadName();
    }
    if (obj != nullptr) obj->SetModified(false);
    return obj;
  }

  size_t pos;  // 1-based

 private:
  char At(size_t p) const { return t_[p - 1]; }  // 1 <= p <= size_

  bool Keyword(ByteView word) const {
    const size_t n = word.size();
    if (size_ - pos + 1 < n || t_.substr(pos - 1, n) != word) return false;
    return pos + n - 1 == size_ || IsWhite(At(pos + n)) || IsDelimiter(At(pos + n));
  }

  TPDFObject* ReadDictionary(int depth) {
    if (depth >= kParserMaxDepth) return SkipTooDeep();
    pos += 2;
    TPDFDictionary* d = s_.NewDictionary();
    for (;;) {
      SkipWhite();
      if (pos > size_ || AtFramingKeyword()) {
        // Unterminated: what was read stands.
        ReportUnclosed("dictionary");
        break;
      }
      if (At(pos) == '>' && pos < size_ && At(pos + 1) == '>') {
        pos += 2;
        break;
      }
      const size_t keyAt = pos;
      TPDFObject* key = Read(depth + 1);
      auto* name = As<TPDFName>(key);
      if (name == nullptr) {
        // Something that cannot be a key (a bare word left over from a name with a space
        // in it, a stray "]"): skipped, so that the keys after it are kept.
        if (key == nullptr) SkipStrayToken();
        Report(keyAt, TDiagnosticCode::SyntaxStrayToken,
               "dictionary had a stray " + TokenText(keyAt) + " where a key belongs; skipped");
        continue;
      }
      SkipWhite();
      const size_t valueAt = pos;
      TPDFObject* value = nullptr;
      if (pos <= size_ && !AtFramingKeyword() && !(At(pos) == '>' && pos < size_ && At(pos + 1) == '>'))
        value = Read(depth + 1);
      if (value == nullptr) {
        const bool stray = pos <= size_ && !AtFramingKeyword() && !(At(pos) == '>' && pos < size_ && At(pos + 1) == '>');
        const Bytes what = stray ? TokenText(valueAt) : Bytes();
        if (stray) SkipStrayToken();
        Report(valueAt, TDiagnosticCode::SyntaxKeyWithoutValue,
               "dictionary key " + QuoteToken("/" + name->NameBytes) + " had " +
                            (stray ? "the stray " + what + " for a value" : "no value") + "; dropped");
        continue;
      }
      // A repeated key replaces the earlier pair in place; the dictionary's own index
      // finds it, so that a dictionary of millions of keys is read in linear time.
      d->PutPair(name, value);
    }
    return d;
  }

  TPDFObject* ReadArray(int depth) {
    if (depth >= kParserMaxDepth) return SkipTooDeep();
    pos += 1;
    TPDFArray* a = s_.NewEmptyArray();
    for (;;) {
      SkipWhite();
      if (pos > size_ || AtFramingKeyword()) {
        ReportUnclosed("array");
        break;
      }
      if (At(pos) == ']') {
        ++pos;
        break;
      }
      // The end of an enclosing dictionary: this array was never closed.
      if (At(pos) == '>' && pos < size_ && At(pos + 1) == '>') break;
      const size_t itemAt = pos;
      TPDFObject* item = Read(depth + 1);
      if (item == nullptr) {
        SkipStrayToken();
        Report(itemAt, TDiagnosticCode::SyntaxStrayToken, "array had a stray " + TokenText(itemAt) + "; skipped");
        continue;
      }
      a->Append(item);
      if (a->Count() == 1 && As<TPDFIndRef>(item) != nullptr && pos < size_ && At(pos) != ']')
        a->Reserve(int(CountReferencesAhead(pos + 1)));
    }
    return a;
  }

  // A container at `pos` nested too deep to read: passed over to its end (or to the
  // keyword or end of text that cuts it short) without recursion, and read as null, so
  // that whatever holds it keeps everything else (once, the whole object was lost).
  TPDFObject* SkipTooDeep() {
    const size_t at = pos;
    size_t open = 0;
    while (pos <= size_) {
      const char c = At(pos);
      const bool pair = pos < size_ && At(pos + 1) == c;
      if (c == '[' || (c == '<' && pair)) {
        ++open;
        pos += c == '[' ? 1 : 2;
      } else if (c == ']' || (c == '>' && pair)) {
        pos += c == ']' ? 1 : 2;
        if (--open == 0) break;
      } else if (c == '(') {
        SkipLiteralString();
      } else if (c == '<') {
        while (pos <= size_ && At(pos) != '>') ++pos;
        ++pos;
      } else if (c == '%') {
        while (pos <= size_ && At(pos) != '\r' && At(pos) != '\n') ++pos;
      } else if (IsWhite(c) || IsDelimiter(c)) {
        ++pos;
      } else if (AtFramingKeyword()) {
        break;
      } else {
        pos = TokenEnd(pos);
      }
    }
    pos = std::min(pos, size_ + 1);
    s_.ReportRepair(at - 1, TDiagnosticCode::SyntaxTooDeep,
                    "a value nested deeper than " + IntToText(kParserMaxDepth) +
                        " arrays and dictionaries was read as null; what holds it is kept",
                    TDiagnosticSeverity::Lost);
    return s_.NewNull();
  }

  // Past a literal string at `pos`, balanced parentheses and escapes as ReadLiteralString
  // reads them.
  void SkipLiteralString() {
    size_t open = 0;
    for (; pos <= size_; ++pos) {
      const char c = At(pos);
      if (c == '\\') {
        ++pos;
      } else if (c == '(') {
        ++open;
      } else if (c == ')' && --open == 0) {
        ++pos;
        return;
      }
    }
  }

  // The run of regular characters at `p` (a bare word), or the one delimiter there.
  size_t TokenEnd(size_t p) const {
    if (p > size_) return p;
    if (IsWhite(At(p)) || IsDelimiter(At(p))) return p + 1;
    size_t end = p;
    while (end <= size_ && !IsWhite(At(end)) && !IsDelimiter(At(end))) ++end;
    return end;
  }

  // Moves past a token that reads as no object; always moves.
  void SkipStrayToken() { pos = std::max(TokenEnd(pos), pos + 1); }

  // "token 'MS'", quoted from `from` (where the token began) for a message.
  Bytes TokenText(size_t from) const {
    const size_t end = std::min(std::max(pos, TokenEnd(from)), size_ + 1);
    return "token '" + QuoteToken(t_.substr(from - 1, end > from ? end - from : 0)) + "'";
  }

  void Report(size_t at, TDiagnosticCode code, Bytes message) { s_.ReportRepair(at - 1, code, std::move(message)); }

  // A container that ends at a keyword that frames objects, or at the end of the text.
  void ReportUnclosed(const char* what) {
    const Bytes where = pos > size_ ? Bytes("the end of the object's text")
                                    : "the keyword '" + QuoteToken(t_.substr(pos - 1, TokenEnd(pos) - pos)) + "'";
    Report(std::min(pos, size_), TDiagnosticCode::SyntaxUnclosed,
           Bytes(what) + " was not closed before " + where + "; closed there");
  }

  // A keyword that frames objects in a file: an array or dictionary cut short by one
  // ends in front of it instead of taking it and what follows for its contents.
  bool AtFramingKeyword() const {
    if (pos > size_ || IsWhite(At(pos)) || IsDelimiter(At(pos)) || IsDigit(At(pos))) return false;
    const ByteView word = t_.substr(pos - 1, TokenEnd(pos) - pos);
    return word == "endobj" || word == "stream" || word == "endstream" || word == "obj" || word == "xref" ||
           word == "trailer" || word == "startxref";
  }

  // The 'R's of the references still to come in this array. Counting stops at the
  // first character that cannot belong to a run of references, so each array's
  // text is scanned once and nested or broken arrays are not rescanned.
  size_t CountReferencesAhead(size_t from) const {
    size_t count = 0;
    for (size_t p = from; p <= size_ && count < kArrayHintMax; ++p) {
      const char c = At(p);
      if (c == 'R') {
        ++count;
      } else if (!IsDigit(c) && !IsWhite(c) && c != '.' && c != '-') {
        break;
      }
    }
    return count;
  }

  TPDFObject* ReadNumber() {
    const size_t start = pos;
    bool dot = At(pos) == '.';
    bool exponent = false;
    size_t end = pos + 1;
    for (; end <= size_; ++end) {
      const char c = At(end);
      if (IsDigit(c) || c == 'E') {
        exponent = exponent || c == 'E';
      } else if (c == '.' && !dot) {
        dot = true;
      } else {
        break;
      }
    }
    if (exponent) {
      for (end = pos + 1; end <= size_; ++end) {
        const char c = At(end);
        if (!IsDigit(c) && c != '.' && c != '-' && c != 'E') break;
      }
    }
    const ByteView raw = t_.substr(start - 1, end - start);
    pos = end;
    if (exponent) {
      const double value = ExponentForm(Normalised(raw));
      if (!dot) {
        if (TPDFObject* ref = ReferenceAhead(value)) return ref;
      }
      return s_.NewNumber(value);
    }
    // Without an exponent the token is a sign, digits and at most one point.
    const size_t digits = size_t(std::count_if(raw.begin(), raw.end(), [](char c) { return IsDigit(c); }));
    if (digits == 0) return s_.NewNumber(0);  // "-", "." or "-.": no value
    if (!dot && raw.size() <= 8) {
      const double value = Int32OrZero(raw);
      if (TPDFObject* ref = ReferenceAhead(value)) return ref;
      return s_.NewNumber(value);
    }
    const Bytes token = Normalised(raw);
    double value = 0;
    const auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (ec == std::errc::result_out_of_range) {
      throw ParseAbort{};
    } else if (ec != std::errc() || ptr != token.data() + token.size()) {
      value = DecimalForm(token);
    }
    if (!dot) {
      if (TPDFObject* ref = ReferenceAhead(value)) return ref;
    }
    TPDFNumeric* number = s_.NewNumber(value);
    // A real, or an integer longer than a double holds exactly, goes back out as written.
    if (dot || digits > kExactIntegerDigits) number->Literal.assign(raw);
    return number;
  }

  // The token with a 0 before a leading point and after a trailing one.
  static Bytes Normalised(ByteView raw) {
    Bytes token(raw);
    const size_t lead = !token.empty() && token.front() == '-' ? 1 : 0;
    if (token.size() > lead && token[lead] == '.') token.insert(token.begin() + std::ptrdiff_t(lead), '0');
    if (!token.empty() && token.back() == '.') token += '0';
    return token;
  }

  // After an integer: "g R" makes it a reference; otherwise nothing moves.
  TPDFObject* ReferenceAhead(double first) {
    const size_t back = pos;
    SkipWhite();
    if (pos <= size_ && IsDigit(At(pos))) {
      const size_t start = pos;
      bool dot = false;
      while (pos <= size_ && (IsDigit(At(pos)) || (At(pos) == '.' && !dot))) {
        dot = dot || At(pos) == '.';
        ++pos;
      }
      Bytes token(t_.substr(start - 1, pos - start));
      if (token.back() == '.') token += '0';
      const double second = dot ? DecimalForm(token) : Int32OrZero(token);
      SkipWhite();
      if (pos <= size_ && At(pos) == 'R') {
        ++pos;
        const int32_t number = RefPart(first);
        if (number > s_.HighestReference) s_.HighestReference = number;
        return s_.NewRef(number, RefPart(second));
      }
    }
    pos = back;
    return nullptr;
  }

  TPDFObject* ReadLiteralString() {
    // Find the closing parenthesis, counting nested pairs.
    int64_t open = 1;
    size_t p = pos + 1;
    for (; p <= size_; ++p) {
      const char c = At(p);
      if (c == '\\' && p + 2 <= size_) {
        const char next = At(p + 1);
        if (next == '(' || next == ')' || next == '\\') {
          ++p;
          continue;
        }
      }
      if (c == '(') {
        ++open;
      } else if (c == ')' && --open == 0) {
        break;
      }
    }
    if (p > size_) return nullptr;  // unterminated: nothing read
    const ByteView raw = t_.substr(pos, p - pos - 1);
    pos = p + 1;

    Bytes out;
    out.reserve(raw.size());
    const size_t n = raw.size();
    for (size_t k = 0; k < n;) {
      const char c = raw[k];
      if (c == '\\' && k + 1 < n) {
        const char next = raw[k + 1];
        if (next >= '0' && next <= '7') {
          unsigned v = 0;
          size_t m = k + 1;
          for (int digits = 0; digits < 3 && m < n && raw[m] >= '0' && raw[m] <= '7'; ++digits, ++m)
            v = v * 8 + unsigned(raw[m] - '0');
          out += char(v & 0xFF);
          k = m;
          continue;
        }
        k += 2;
        switch (next) {
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case '\n': break;  // line continuation
          case '\r':
            if (k < n && raw[k] == '\n') ++k;
            break;
          default: out += next;
        }
      } else if (c == '\r') {
        out += '\n';
        ++k;
        if (k < n && raw[k] == '\n') ++k;
      } else {
        out += c;
        ++k;
      }
    }
    return s_.NewString(out, 0);
  }

  TPDFObject* ReadHexString() {
    // Up to the next '>'; without one, the last character stands in for it.
    const size_t close = t_.find('>', pos);  // 0-based search from 1-based pos + 1
    ByteView raw;
    if (close != ByteView::npos) {
      raw = t_.substr(pos, close - pos);
      pos = close + 2;
    } else {
      raw = t_.substr(pos, size_ - 1 - pos);
      pos = size_ + 1;
    }
    Bytes out;
    out.reserve(raw.size() / 2 + 1);
    int high = -1;
    for (const char c : raw) {
      const int v = HexValue(c);
      if (v < 0) continue;  // whitespace and junk are ignored
      if (high < 0) {
        high = v;
      } else {
        out += char(high * 16 + v);
        high = -1;
      }
    }
    if (high >= 0) out += char(high * 16);  // odd count: a 0 is appended
    return s_.NewString(out, 1);
  }

  TPDFObject* ReadName() {
    size_t end = pos + 1;
    while (end <= size_ && !IsWhite(At(end)) && !IsDelimiter(At(end))) ++end;
    const ByteView raw = t_.substr(pos, end - pos - 1);
    pos = end;
    Bytes out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '#' && i + 2 < raw.size() && HexValue(raw[i + 1]) >= 0 && HexValue(raw[i + 2]) >= 0) {
        out += char(HexValue(raw[i + 1]) * 16 + HexValue(raw[i + 2]));
        i += 2;
      } else {
        out += raw[i];
      }
    }
    return s_.NewName(out);
  }

  TPDFStructure& s_;
  ByteView t_;
  size_t size_;
};

}  // namespace

// ---- Skimming ----------------------------------------------------------------------------

namespace {

// A bare word that may stand inside an object.
bool ObjectWord(ByteView word) { return word == "R" || word == "true" || word == "false" || word == "null"; }

class Skimmer {
 public:
  explicit Skimmer(ByteView t) : t_(t) {}

  void SkipWhite(size_t& i) const {
    for (;;) {
      while (i < t_.size() && IsWhite(t_[i])) ++i;
      if (i < t_.size() && t_[i] == '%') {
        while (i < t_.size() && t_[i] != '\r' && t_[i] != '\n') ++i;
        continue;
      }
      return;
    }
  }

  // Past the one token or container at `i` (no white space in front), or npos.
  size_t Token(size_t i, int depth) const {
    if (i >= t_.size() || depth > kParserMaxDepth) return ByteView::npos;
    const char c = t_[i];
    if (c == '<' && i + 1 < t_.size() && t_[i + 1] == '<') return Container(i + 2, ">>", depth + 1);
    if (c == '[') return Container(i + 1, "]", depth + 1);
    if (c == '(') return LiteralString(i);
    if (c == '<') {
      const size_t close = t_.find('>', i + 1);
      return close == ByteView::npos ? close : close + 1;
    }
    if (c == '/') {
      size_t end = i + 1;
      while (end < t_.size() && !IsWhite(t_[end]) && !IsDelimiter(t_[end])) ++end;
      return end;
    }
    if (IsDelimiter(c)) return ByteView::npos;  // ')', '>', ']', '{', '}' where they cannot be
    size_t end = i;
    while (end < t_.size() && !IsWhite(t_[end]) && !IsDelimiter(t_[end])) ++end;
    const ByteView word = t_.substr(i, end - i);
    const bool number = std::all_of(word.begin(), word.end(), [](char ch) { return IsDigit(ch) || ch == '.' || ch == '-' || ch == '+'; });
    return number || ObjectWord(word) ? end : ByteView::npos;
  }

 private:
  size_t Container(size_t i, ByteView close, int depth) const {
    for (;;) {
      SkipWhite(i);
      if (i >= t_.size()) return ByteView::npos;
      if (t_.compare(i, close.size(), close) == 0) return i + close.size();
      i = Token(i, depth);
      if (i == ByteView::npos) return i;
    }
  }

  size_t LiteralString(size_t i) const {
    int64_t open = 0;
    for (; i < t_.size(); ++i) {
      const char c = t_[i];
      if (c == '\\') {
        ++i;
      } else if (c == '(') {
        ++open;
      } else if (c == ')' && --open == 0) {
        return i + 1;
      }
    }
    return ByteView::npos;
  }

  ByteView t_;
};

}  // namespace

size_t SkimObject(ByteView text, size_t from) {
  Skimmer skimmer(text);
  skimmer.SkipWhite(from);
  return skimmer.Token(from, 0);
}

TPDFObject* TPDFStructure::ParseAt(ByteView text, size_t start, size_t& consumed) {
  consumed = 0;
  if (start < 1 || start > text.size()) return NewNull();
  Scanner scanner(*this, text, start);
  TPDFObject* obj = nullptr;
  try {
    scanner.SkipWhite();
    obj = scanner.Read(0);
  } catch (const ParseAbort&) {
    return NewNull();
  } catch (const std::exception&) {
    return NewNull();  // out of memory on hostile input: still no exception out of the parser
  }
  consumed = scanner.pos - start;
  return obj != nullptr ? obj : NewNull();
}

}  // namespace pagelume
