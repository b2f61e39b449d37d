/*
 * Parses JSON text into a JsonValue tree by recursive descent. ReadJson clears the value and hands
 * the text to a JsonReader, which keeps a reference to the text, a byte cursor and the first
 * failure message. Read calls Value, which picks String, Number or a literal by the next character
 * and recurses into arrays and objects while counting depth. Any failure goes through Fail, and
 * Read puts the cursor's line and column in front of the message.
 */
#include "cli/CliJson.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cli/CliCommon.h"

namespace pagelume::cli {

// Linear search over members in written order, so when a key is written twice the first one is
// returned.
const JsonValue* JsonValue::Find(const std::string& key) const {
  for (const auto& [name, value] : members)
    if (name == key) return &value;
  return nullptr;
}

const char* JsonValue::KindWords() const {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return "true or false";
    case Kind::Number: return "a number";
    case Kind::String: return "a text";
    case Kind::Array: return "a list";
    case Kind::Object: return "an object";
  }
  // Reached only if kind holds a value outside the enum.
  return "a value";
}

namespace {

class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : s_(text) {}

  // Surrounding white space is allowed, but anything else after the value fails; for example "1 2"
  // fails at the '2'.
  bool Read(JsonValue& value, std::string& error) {
    bool ok = Value(value, 0);
    if (ok) {
      Space();
      if (i_ != s_.size()) ok = Fail("the text goes on after the JSON value");
    }
    if (!ok) error = Where() + what_;
    return ok;
  }

 private:
  // Only the first message is kept, so callers that unwind after an inner failure cannot replace
  // its cause.
  bool Fail(const std::string& what) {
    if (what_.empty()) what_ = what;
    return false;
  }
  std::string Where() const {
    size_t line = 1, column = 1;
    for (size_t k = 0; k < i_ && k < s_.size(); ++k) {
      if (s_[k] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
  }
  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
  }
  // The cursor moves only on a match; Value checks that it is inside the text before calling this.
  bool Literal(const char* word) {
    const std::string_view w(word);
    if (s_.compare(i_, w.size(), w) != 0) return false;
    i_ += w.size();
    return true;
  }
  // Reads four hex digits, for example "00e9" as 233, and moves the cursor only on success.
  bool Hex4(uint32_t& v) {
    if (i_ + 4 > s_.size()) return false;
    v = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = s_[i_ + k];
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (d < 0) return false;
      v = v * 16 + uint32_t(d);
    }
    i_ += 4;
    return true;
  }
  // Expects the cursor on the opening quote. Escapes are decoded, and the whole result must then
  // be valid UTF-8.
  bool String(std::string& out) {
    ++i_;  // the opening quote
    const size_t start = i_;
    while (i_ < s_.size() && s_[i_] != '"') {
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c < 0x20) return Fail("a control character inside a text must be written as an escape");
      if (c != '\\') {
        out += char(c);
        ++i_;
        continue;
      }
      // A backslash at the very end leaves the loop and is reported as an unclosed text.
      if (++i_ >= s_.size()) break;
      const char e = s_[i_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t cp = 0, low = 0;
          if (!Hex4(cp)) return Fail("\\u needs four hexadecimal digits");
          if (cp >= 0xD800 && cp <= 0xDBFF && s_.compare(i_, 2, "\\u") == 0) {
            i_ += 2;
            if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) return Fail("a surrogate pair is broken");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            return Fail("a surrogate pair is broken");
          }
          AppendUtf8(cp, out);
          break;
        }
        // Moves back onto the escape letter so the reported column points at it.
        default: --i_; return Fail(std::string("unknown escape \\") + e);
      }
    }
    if (i_ >= s_.size()) {
      // Errors about the whole text are reported at its opening quote.
      i_ = start - 1;
      return Fail("a text is not closed with '\"'");
    }
    ++i_;
    if (!IsValidUtf8(out)) {
      i_ = start - 1;
      return Fail("a text is not valid UTF-8");
    }
    return true;
  }
  // Accepts an optional minus, digits, an optional fraction and an optional exponent. A leading
  // '+' or a bare '.' fails at the first digit check with "expected a value", since every other
  // kind of value has already been ruled out.
  bool Number(double& out) {
    const size_t start = i_;
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    auto digits = [&] {
      const size_t from = i_;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
      return i_ > from;
    };
    if (!digits()) return Fail("expected a value");
    if (i_ < s_.size() && s_[i_] == '.' && (++i_, !digits())) return Fail("expected digits after '.'");
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!digits()) return Fail("expected digits in the exponent");
    }
    // The copy ends exactly at the number, so strtod reads only what was checked above.
    out = std::strtod(s_.substr(start, i_ - start).c_str(), nullptr);
    return true;
  }
  bool Value(JsonValue& v, int depth) {
    Space();
    if (i_ >= s_.size()) return Fail("expected a value, found the end of the text");
    const char c = s_[i_];
    if (c == '{' || c == '[') {
      // Top-level containers have depth 0, so at most kJsonDepthMax containers can be nested.
      if (depth >= kJsonDepthMax) return Fail("values are nested too deeply");
      const bool object = c == '{';
      const char close = object ? '}' : ']';
      v.kind = object ? JsonValue::Kind::Object : JsonValue::Kind::Array;
      ++i_;
      Space();
      // An empty container ends here. A trailing comma, as in [1,], fails in the next Value call.
      if (i_ < s_.size() && s_[i_] == close) return ++i_, true;
      for (;;) {
        Space();
        if (object) {
          if (i_ >= s_.size() || s_[i_] != '"') return Fail("expected a key in quotes");
          std::string key;
          if (!String(key)) return false;
          Space();
          if (i_ >= s_.size() || s_[i_] != ':') return Fail("expected ':' after the key");
          ++i_;
          // The member is added before its value is parsed, so the value is filled in place;
          // repeated keys are all kept.
          v.members.push_back(JsonMember{std::move(key), JsonValue{}});
          if (!Value(v.members.back().value, depth + 1)) return false;
        } else {
          v.items.emplace_back();
          if (!Value(v.items.back(), depth + 1)) return false;
        }
        Space();
        if (i_ < s_.size() && s_[i_] == ',') {
          ++i_;
          continue;
        }
        if (i_ < s_.size() && s_[i_] == close) return ++i_, true;
        return Fail(std::string("expected ',' or '") + close + "'");
      }
    }
    if (c == '"') {
      v.kind = JsonValue::Kind::String;
      return String(v.string);
    }
    if (Literal("true")) {
      v.kind = JsonValue::Kind::Bool;
      v.boolean = true;
      return true;
    }
    if (Literal("false")) {
      v.kind = JsonValue::Kind::Bool;
      return true;
    }
    // Kind stays Null because every value reaching here is freshly default-built.
    if (Literal("null")) return true;
    v.kind = JsonValue::Kind::Number;
    return Number(v.number);
  }

  // Refers to the caller's text, which must outlive the reader.
  const std::string& s_;
  size_t i_ = 0;
  std::string what_;
};

}  // namespace

bool ReadJson(const std::string& text, JsonValue& value, std::string& error) {
  // Cleared first so a reused value keeps no old items or members.
  value = JsonValue{};
  return JsonReader(text).Read(value, error);
}

}  // namespace pagelume::cli
