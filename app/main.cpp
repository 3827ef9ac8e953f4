// endzone: a football runner of physics ragdolls. See README.md.
#include <cstdio>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/runner.h"

int main(int argc, char** argv) {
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
  return endzone::RunGame(options);
}
