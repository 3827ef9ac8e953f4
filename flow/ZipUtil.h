// ZipUtil: archive helpers that nothing in the game uses; inert.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace endzone {

class ZipUtil {
 public:
  static void Unzip(std::string_view zipFilePath, std::string_view location);
  static void Zip(std::string_view zipFileName, const std::vector<std::string>& files);
  // No list: always empty.
  static std::vector<std::string> ZipDirectoryContents(std::string_view zipFileName, std::string_view directoryPath);
};

}  // namespace endzone
