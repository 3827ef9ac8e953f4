/*
 * Runs the game through a shell, gathering its output from a pipe and its errors from a temporary
 * file that is read back afterwards.
 */
#include "tests/support/game_binary.h"

#include <sys/wait.h>

#include <cstdio>

#include "tests/support/files.h"
#include "tests/test_context.h"

namespace endzone::test {

GameRun RunGame(const std::string& args, const std::string& prefix) {
  TempDir dir;
  std::string cmd =
      (prefix.empty() ? "" : prefix + " ") + std::string(ENDZONE_BINARY) + " " + args + " 2>" + dir.file("err");
  GameRun r;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) r.out += buf;
  // Closing waits for the command, so the error file is read after it ends.
  int status = p ? pclose(p) : -1;
  r.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = ReadFile(dir.file("err"));
  return r;
}

}  // namespace endzone::test
