#include "platform/assertion.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "platform/engine/log.h"

namespace endzone::detail {

bool AssertionFailed(const char* condition, const char* what, const char* file, int line) {
  // Paths as the repository names them, not as this machine does.
  std::string_view shown(file);
  constexpr std::string_view kRoot = ENDZONE_CONTENT_DIR "/";
  if (shown.starts_with(kRoot)) shown.remove_prefix(kRoot.size());
  // A build that names its sources relative to the build folder.
  while (shown.starts_with("../")) shown.remove_prefix(3);
  std::string text = StrCat("Assertion failed: ", shown, ":", line, ": ", what, " (", condition, ")");
#ifdef ENDZONE_ASSERTS
  Debug::LogError(text);
  std::fprintf(stderr, "%s\n", text.c_str());
  std::abort();
#else
  static std::set<std::pair<const char*, int> > reported;  // main thread only, as the engine
  if (reported.emplace(file, line).second) Debug::LogError(text);
  return false;
#endif
}

}  // namespace endzone::detail
