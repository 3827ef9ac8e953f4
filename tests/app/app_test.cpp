// The endzone binary: flags and deterministic headless runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/game_binary.h"
#include "tests/test_context.h"

namespace endzone::test {
namespace {

struct FlagCase {
  const char* args;
  const char* message;
};

class BadFlagTest : public ::testing::TestWithParam<FlagCase> {};

TEST_P(BadFlagTest, OneLineNamingTheFlagAndExitCodeTwo) {
  GameRun r = RunGame(GetParam().args);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, std::string("endzone: ") + GetParam().message + "\n");
}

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
  GameRun r = RunGame("--headless --scene NoSuchScene --frames 1 --data-dir " + data.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--scene NoSuchScene: no scene of that name"), std::string::npos) << r.err;
}

TEST(AppTest, TwoHeadlessRunsWithTheSameArgumentsWriteTheSameLogAndReport) {
  TempDir a, b;
  for (const TempDir* d : {&a, &b}) {
    std::string args = "--headless --scene 0 --seconds 2 --seed 5 --data-dir " + d->file("data") + " --log " +
                       d->file("log.txt") + " --report " + d->file("r.json");
    ASSERT_EQ(RunGame(args).status, 0);
  }
  std::string report = ReadFile(a.file("r.json"));
  EXPECT_NE(report.find("\"frames\": 120"), std::string::npos) << report;
  EXPECT_NE(report.find("\"gameTime\": 2.0"), std::string::npos) << report;
  EXPECT_EQ(report, ReadFile(b.file("r.json")));
  EXPECT_EQ(ReadFile(a.file("log.txt")), ReadFile(b.file("log.txt")));
}

}  // namespace
}  // namespace endzone::test
