// A small JSON reader, enough to check what pagelume-cli writes: independent of the
// tool's own reader, so that a fault shared by writer and reader cannot hide.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace pagelume::test {

struct Json {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  bool boolean = false;
  double number = 0;
  std::string string;
  std::vector<Json> items;
  std::map<std::string, Json> members;
  const Json& operator[](const std::string& key) const {
    static const Json missing;
    auto it = members.find(key);
    return it == members.end() ? missing : it->second;
  }
};

// The value of the whole text; a failed expectation when it is not JSON.
Json ParseJson(const std::string& text);

}  // namespace pagelume::test
