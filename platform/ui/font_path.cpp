/*
 * Returns the first font file that exists, so the order of the list is the order of preference.
 */
#include "platform/ui/font_path.h"

#include <cstdlib>
#include <filesystem>

namespace endzone {

std::string FindUiFontPath() {
  // An unset or empty variable, or one naming a missing path, falls through to the list.
  if (const char* env = std::getenv("ENDZONE_FONT"); env && *env && std::filesystem::exists(env)) return env;
  static const char* const kCandidates[] = {
      "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
      "/usr/share/fonts/dejavu/DejaVuSans-Bold.ttf",
      "/usr/share/fonts/TTF/DejaVuSans-Bold.ttf",
  };
  for (const char* p : kCandidates)
    if (std::filesystem::exists(p)) return p;
  return {};
}

}  // namespace endzone
