/*
 * Empty bodies that ignore their arguments: no archive is read or written, and callers get no
 * error to tell them so.
 */
#include "flow/ZipUtil.h"

namespace endzone {

void ZipUtil::Unzip(std::string_view /*zipFilePath*/, std::string_view /*location*/) {}
void ZipUtil::Zip(std::string_view /*zipFileName*/, const std::vector<std::string>& /*files*/) {}
std::vector<std::string> ZipUtil::ZipDirectoryContents(std::string_view /*zipFileName*/,
                                                       std::string_view /*directoryPath*/) {
  return {};
}

}  // namespace endzone
