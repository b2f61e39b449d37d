/*
 * A small recursive-descent JSON parser for tests. JsonReader walks the text with one index, and
 * Value dispatches on the first character to objects, arrays, strings, literals or numbers.
 * ParseJson reports text that does not parse as a non-fatal test failure but still returns
 * whatever was filled in.
 */
#include "tests/support/TestJson.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/objects/MarlockPDFLibraryText.h"

namespace pagelume::test {

namespace {

class JsonReader {
 public:
  // Keeps a reference, so the text must outlive the reader.
  explicit JsonReader(const std::string& text) : s_(text) {}
  bool Read(Json& out) {
    if (!Value(out)) return false;
    Space();
    // Only whitespace may follow the value.
    return i_ == s_.size();
  }

 private:
  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
  }
  bool Literal(const char* word) {
    size_t n = strlen(word);
    if (s_.compare(i_, n, word) != 0) return false;
    i_ += n;
    return true;
  }
  bool Hex4(unsigned& v) {
    if (i_ + 4 > s_.size()) return false;
    v = unsigned(std::stoul(s_.substr(i_, 4), nullptr, 16));
    i_ += 4;
    return true;
  }
  bool Str(std::string& out) {
    if (s_[i_] != '"') return false;
    Text text;
    for (++i_; i_ < s_.size() && s_[i_] != '"'; ++i_) {
      unsigned char c = s_[i_];
      if (c < 0x20) return false;  // raw control characters are not JSON
      if (c != '\\') {
        // Raw UTF-8 bytes go through as they are.
        size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        text += Utf8ToText(s_.substr(i_, len));
        // Example: 'é' starts with byte 0xC3, so len is 2; i_ moves one byte here and one more in
        // the loop.
        i_ += len - 1;
        continue;
      }
      char e = s_[++i_];
      unsigned v;
      switch (e) {
        case '"': text += u'"'; break;
        case '\\': text += u'\\'; break;
        case '/': text += u'/'; break;
        case 'n': text += u'\n'; break;
        case 'r': text += u'\r'; break;
        case 't': text += u'\t'; break;
        case 'b': text += u'\b'; break;
        case 'f': text += u'\f'; break;
        case 'u':
          ++i_;
          if (!Hex4(v)) return false;
          text += char16_t(v);
          // Hex4 leaves i_ just after the four digits; stepping back one lets the loop's ++i_ land
          // there.
          --i_;
          break;
        default: return false;
      }
    }
    if (i_ >= s_.size()) return false;
    ++i_;
    out = TextToUtf8(text);
    return true;
  }
  bool Value(Json& v) {
    Space();
    if (i_ >= s_.size()) return false;
    char c = s_[i_];
    if (c == '{') {
      v.kind = Json::Object;
      ++i_;
      Space();
      if (s_[i_] == '}') return ++i_, true;
      for (;;) {
        Space();
        std::string key;
        if (!Str(key)) return false;
        Space();
        if (s_[i_++] != ':') return false;
        // A repeated key parses again into the same member entry.
        if (!Value(v.members[key])) return false;
        Space();
        if (s_[i_] == ',') { ++i_; continue; }
        if (s_[i_] == '}') return ++i_, true;
        return false;
      }
    }
    if (c == '[') {
      v.kind = Json::Array;
      ++i_;
      Space();
      if (s_[i_] == ']') return ++i_, true;
      for (;;) {
        v.items.emplace_back();
        if (!Value(v.items.back())) return false;
        Space();
        if (s_[i_] == ',') { ++i_; continue; }
        if (s_[i_] == ']') return ++i_, true;
        return false;
      }
    }
    if (c == '"') {
      v.kind = Json::String;
      return Str(v.string);
    }
    if (Literal("true")) { v.kind = Json::Bool; v.boolean = true; return true; }
    if (Literal("false")) { v.kind = Json::Bool; return true; }
    // null leaves v as it was constructed, just as false leaves boolean untouched.
    if (Literal("null")) return true;
    size_t used = 0;
    try {
      // Numbers are left to std::stod; used tells how many characters it consumed, and a failed
      // conversion throws, which becomes false.
      v.number = std::stod(s_.substr(i_), &used);
    } catch (...) {
      return false;
    }
    v.kind = Json::Number;
    i_ += used;
    return true;
  }
  const std::string& s_;
  size_t i_ = 0;
};

}  // namespace

Json ParseJson(const std::string& text) {
  Json j;
  // EXPECT_TRUE records a non-fatal failure, so the test goes on with the partly filled value.
  EXPECT_TRUE(JsonReader(text).Read(j)) << "not JSON:\n" << text;
  return j;
}

}  // namespace pagelume::test
