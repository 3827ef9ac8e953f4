// Reading what a run wrote.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace endzone::test {

// The whole file; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace endzone::test
