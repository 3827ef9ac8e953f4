// JSON files that remember where each value stood, so content errors can say
// "scenes/level1.json:42: what is wrong". Used for scenes, controllers, input
// scripts and settings files. Values keep their file order; a key written
// twice in one object is an error.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <unordered_map>

namespace endzone {

using Json = nlohmann::ordered_json;

class JsonDocument {
 public:
  // Reads and parses `path`; `shownName` is what error lines call the file.
  // False with "name:line: message" in `error` when unreadable or malformed.
  bool Load(const std::string& path, const std::string& shownName, std::string* error);
  bool Parse(std::string_view text, const std::string& shownName, std::string* error);

  const Json& root() const { return root_; }
  const std::string& name() const { return name_; }
  // Line of a value inside root(); 0 when unknown.
  int LineOf(const Json& value) const;
  // "name:line" of a value.
  std::string Where(const Json& value) const;

 private:
  Json root_;
  std::string name_;
  std::unordered_map<const Json*, int> lines_;
};

}  // namespace endzone
