// endzone: a football runner of physics ragdolls. See README.md.
#include <malloc.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/runner.h"

int main(int argc, char** argv) {
  // The software renderer allocates and frees a few megabytes every frame;
  // letting glibc hand them back to the kernel each time costs hundreds of
  // page faults a frame, so freed memory stays in the heap.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 16 << 20);
  std::vector<std::string> args(argv + 1, argv + argc);
  endzone::Options options;
  std::string error;
  if (endzone::ParseOptions(args, options, &error) != 0) {
    std::fprintf(stderr, "endzone: %s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(endzone::UsageText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(endzone::VersionText().c_str(), stdout);
    return 0;
  }
  return endzone::RunGame(options);
}
