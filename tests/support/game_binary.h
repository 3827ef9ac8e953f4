// Running the built game binary as a player would, for the tests in tests/app/.
#pragma once

#include <string>

namespace endzone::test {

struct GameRun {
  int status = -1;  // the exit code; -1 when it did not exit normally
  std::string out, err;
};

// Runs the endzone binary with `args` (shell words), with `prefix` in front
// of it when given (xvfb-run ...). Waits for it to end.
GameRun RunGame(const std::string& args, const std::string& prefix = {});

}  // namespace endzone::test
