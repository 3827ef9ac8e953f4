// The endzone binary: flags and deterministic headless runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/files.h"
#include "tests/support/game_binary.h"
#include "tests/test_context.h"

namespace endzone::test {
namespace {

struct FlagCase {
  const char* args;
  const char* message;  // the whole line after "endzone: ", or its start when it ends in "..."
};

class BadFlagTest : public ::testing::TestWithParam<FlagCase> {};

// Each wrong argument is one line and exit 2 before the run starts: no window,
// no log, no save (the data folder is never made).
TEST_P(BadFlagTest, OneLineNamingTheFlagAndExitCodeTwo) {
  TempDir dir;
  auto inDir = [&](std::string s) {
    for (size_t at; (at = s.find("$DIR")) != std::string::npos;) s.replace(at, 4, dir.path());
    return s;
  };
  GameRun r = RunGame("--data-dir " + dir.file("data") + " " + inDir(GetParam().args));
  EXPECT_EQ(r.status, 2);
  std::string want = inDir(std::string("endzone: ") + GetParam().message);
  if (want.size() > 3 && want.compare(want.size() - 3, 3, "...") == 0) {
    want.resize(want.size() - 3);
    EXPECT_EQ(r.err.substr(0, want.size()), want);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  } else {
    EXPECT_EQ(r.err, want + "\n");
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("data"))) << "the save was opened";
}

INSTANTIATE_TEST_SUITE_P(
    Flags, BadFlagTest,
    ::testing::Values(
        FlagCase{"--bogus", "unknown option '--bogus' (see --help)"},
        FlagCase{"--sceen Level1", "unknown option '--sceen' (did you mean --scene? see --help)"},
        FlagCase{"--seed", "--seed needs a value: N"},
        FlagCase{"--seed abc", "--seed expects a whole number, got \"abc\""},
        FlagCase{"--seconds -1", "--seconds expects seconds from 0 to 1e9, got \"-1\""},
        FlagCase{"--seconds inf", "--seconds expects seconds from 0 to 1e9, got \"inf\""},
        FlagCase{"--seconds 3e12", "--seconds expects seconds from 0 to 1e9, got \"3e12\""},
        FlagCase{"--remote-delay inf", "--remote-delay expects seconds from 0 to 1e9, got \"inf\""},
        FlagCase{"--frames 99999999999999999999",
                 "--frames expects a frame count from 0 to 60000000000, got \"99999999999999999999\""},
        FlagCase{"--frames 9223372036854775807",
                 "--frames expects a frame count from 0 to 60000000000, got \"9223372036854775807\""},
        FlagCase{"--bench-frames 9223372036854775807",
                 "--bench-frames expects a frame count from 1 to 1000000, got \"9223372036854775807\""},
        FlagCase{"--bench-frames 1000000000",
                 "--bench-frames expects a frame count from 1 to 1000000, got \"1000000000\""},
        FlagCase{"--headless --data-dir /dev/null/endzone",
                 "--data-dir /dev/null/endzone: /dev/null is a file, not a folder"},
        FlagCase{"--headless=yes", "--headless takes no value"},
        FlagCase{"--until-outcome=win", "--until-outcome takes no value"},
        FlagCase{"--frames 3 --seconds 1", "--seconds and --frames cannot be used together"},
        FlagCase{"--at 2", "--at needs --screenshot FILE"},
        FlagCase{"--autopilot --input $DIR/in.json", "--autopilot and --input cannot be used together"},
        FlagCase{"--headless --scene 2147483648", "--scene 2147483648: the build has ..."},
        FlagCase{"--headless --scene Level99",
                 "--scene Level99: no scene of that name in scenes/build.json; did you "
                 "mean Level9?"},
        FlagCase{"--headless --scene Nope",
                 "--scene Nope: no scene of that name in scenes/build.json; the scenes are "
                 "Loader, ..."},
        FlagCase{"--headless --input $DIR/missing.json", "--input $DIR/missing.json: cannot read the file..."},
        FlagCase{"--headless --log /dev/full", "--log /dev/full: cannot write there (No space left on device)"},
        FlagCase{"--headless --report $DIR/no/r.json", "--report $DIR/no/r.json: no such folder $DIR/no"},
        FlagCase{"--headless --screenshot $DIR", "--screenshot $DIR: is a folder, not a file"},
        FlagCase{"--headless --content $DIR", "--content $DIR: the folder has no scenes/build.json"},
        FlagCase{"--headless --content $DIR/none", "--content $DIR/none: no such folder"},
        FlagCase{"--record $DIR/r.json --headless", "--record records a game played in the window; drop --headless"}));
TEST(AppTest, UnknownSceneIsRefused) {
  TempDir data;
  GameRun r = RunGame("--headless --scene NoSuchScene --frames 1 --data-dir " + data.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("endzone: --scene NoSuchScene: no scene of that name"), std::string::npos) << r.err;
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
