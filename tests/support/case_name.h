// Names for the cases of a parameterised suite, made from the case's own
// words: ctest and `./test PATTERN` show ".../HeadlessSceneLevel99", not a
// dump of the case's bytes.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace endzone::test {

// "--headless --scene Level99" -> "HeadlessSceneLevel99".
inline std::string CaseName(std::string_view words) {
  std::string name;
  bool wordStart = true;
  for (char c : words) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u)) {
      wordStart = true;
      continue;
    }
    name += wordStart ? char(std::toupper(u)) : c;
    wordStart = false;
  }
  return name.empty() ? "Case" : name;
}

}  // namespace endzone::test
