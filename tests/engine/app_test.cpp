// The endzone binary: flags and deterministic headless runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/test_context.h"

namespace endzone::test {
namespace {

// Runs the built binary through the shell and checks what comes back: the exit code, the stderr
// text and the files it was told to write. The tests build their arguments and hand them to one
// runner, which sends stderr to a temporary file and reads it back only when asked. A run that
// doesn't exit by itself gives -1, which none of the tests expects, so a crash can't pass for a
// refusal.
int RunEndzone(const std::string& args, std::string* stderrText = nullptr) {
  TempDir out;
  std::string cmd = std::string(ENDZONE_BINARY) + " " + args + " 2>" + out.file("err");
  int rc = std::system(cmd.c_str());
  if (stderrText) {
    std::ifstream in(out.file("err"));
    std::stringstream ss;
    ss << in.rdbuf();
    *stderrText = ss.str();
  }
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// A file that can't be opened gives an empty string, not an error.
std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct FlagCase {
  const char* args;
  const char* message;
};

class BadFlagTest : public ::testing::TestWithParam<FlagCase> {};

// The text is compared whole, prefix and newline included, so any extra line on stderr fails the
// case.
TEST_P(BadFlagTest, OneLineNamingTheFlagAndExitCodeTwo) {
  std::string err;
  EXPECT_EQ(RunEndzone(GetParam().args, &err), 2);
  EXPECT_EQ(err, std::string("endzone: ") + GetParam().message + "\n");
}

// In "--seconds -1" the -1 must be read as the value, not as another option. The last case reports
// --seconds first although --frames came first.
INSTANTIATE_TEST_SUITE_P(Flags, BadFlagTest,
                         ::testing::Values(FlagCase{"--bogus", "unknown option '--bogus' (see --help)"},
                                           FlagCase{"--seed", "--seed needs a value: N"},
                                           FlagCase{"--seed abc", "--seed expects a whole number, got \"abc\""},
                                           FlagCase{"--seconds -1", "--seconds expects seconds >= 0, got \"-1\""},
                                           FlagCase{"--headless=yes", "--headless takes no value"},
                                           FlagCase{"--frames 3 --seconds 1",
                                                    "--seconds and --frames cannot be used together"}));

TEST(AppTest, UnknownSceneIsRefused) {
  TempDir data;
  std::string err;
  EXPECT_EQ(RunEndzone("--headless --scene NoSuchScene --frames 1 --data-dir " + data.path(), &err), 2);
  EXPECT_NE(err.find("--scene NoSuchScene: no scene of that name"), std::string::npos) << err;
}

TEST(AppTest, TwoHeadlessRunsWithTheSameArgumentsWriteTheSameLogAndReport) {
  TempDir a, b;
  // Each run gets its own data folder, so the second can't start from what the first one saved.
  for (const TempDir* d : {&a, &b}) {
    std::string args = "--headless --scene 0 --seconds 2 --seed 5 --data-dir " + d->file("data") + " --log " +
                       d->file("log.txt") + " --report " + d->file("r.json");
    ASSERT_EQ(RunEndzone(args), 0);
  }
  std::string report = Slurp(a.file("r.json"));
  // 2 s at 60 frames a second make 120 frames.
  EXPECT_NE(report.find("\"frames\": 120"), std::string::npos) << report;
  EXPECT_NE(report.find("\"gameTime\": 2.0"), std::string::npos) << report;
  EXPECT_EQ(report, Slurp(b.file("r.json")));
  EXPECT_EQ(Slurp(a.file("log.txt")), Slurp(b.file("log.txt")));
}

}  // namespace
}  // namespace endzone::test
