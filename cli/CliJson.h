// JSON read by set --from-json: a value tree, and a reader that says where the text
// stops being JSON.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace pagelume::cli {

struct JsonMember;

struct JsonValue {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string string;  // UTF-8
  std::vector<JsonValue> items;
  // In the order written. A struct of its own, not a pair: a pair of a type not yet
  // complete is refused by some standard libraries.
  std::vector<JsonMember> members;

  // The member, or null when there is none.
  const JsonValue* Find(const std::string& key) const;
  // "a text", "a number", ... for messages.
  const char* KindWords() const;
};

struct JsonMember {
  std::string key;
  JsonValue value;
};

// Nesting deeper than this is refused: what info --json writes is three levels deep.
inline constexpr int kJsonDepthMax = 64;

// Reads one JSON value filling the whole text (white space around it allowed). On
// failure returns false and `error` says what was expected where ("line 3, column 7: ...").
bool ReadJson(const std::string& text, JsonValue& value, std::string& error);

}  // namespace pagelume::cli
