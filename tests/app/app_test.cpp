// The endzone binary: flags and deterministic headless runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/json.h"
#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/game_binary.h"
#include "tests/test_context.h"

namespace endzone::test {
namespace {

struct FlagCase {
  const char* args;
  const char* message;  // the whole line after "endzone: ", or its start when it ends in "..."
};
void PrintTo(const FlagCase& c, std::ostream* os) {
  *os << c.args;
}

class BadFlagTest : public ::testing::TestWithParam<FlagCase> {};

// Each wrong argument is one line and exit 2 before the run starts: no window,
// no log, no save (the data folder is never made).
TEST_P(BadFlagTest, OneLineNamingTheFlagAndExitCodeTwo) {
  TempDir dir;
  // The folder's path is known only at run time, so it is put into the arguments and the expected
  // message alike. The search starts again from the front after each replacement, so the path
  // itself must not contain $DIR or the loop would not end.
  auto inDir = [&](std::string s) {
    for (size_t at; (at = s.find("$DIR")) != std::string::npos;) s.replace(at, 4, dir.path());
    return s;
  };
  // The case's arguments come last: a bare --seed has to end the command line, or it would take
  // the next word as its value. The data folder is only named here, not made, so finding it
  // afterwards means that the run created it.
  GameRun r = RunGame("--data-dir " + dir.file("data") + " " + inDir(GetParam().args));
  EXPECT_EQ(r.status, 2);
  std::string want = inDir(std::string("endzone: ") + GetParam().message);
  // With the dots removed, only the beginning is compared, and the count of line breaks still
  // holds the message to one line. The size test comes first because the subtraction would wrap
  // round on a shorter string.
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
        FlagCase{"--ads-consent maybe", "--ads-consent expects needed or not-needed, got \"maybe\""},
        FlagCase{"--threads 3", "--threads expects 1 or 2, got \"3\""},
        FlagCase{"--threads 0", "--threads expects 1 or 2, got \"0\""},
        FlagCase{"--frames 99999999999999999999",
                 "--frames expects a frame count from 0 to 60000000000, got \"99999999999999999999\""},
        FlagCase{"--frames 9223372036854775807",
                 "--frames expects a frame count from 0 to 60000000000, got \"9223372036854775807\""},
        FlagCase{"--bench-frames 9223372036854775807",
                 "--bench-frames expects a frame count from 1 to 1000000, got \"9223372036854775807\""},
        FlagCase{"--bench-frames 1000000000",
                 "--bench-frames expects a frame count from 1 to 1000000, got \"1000000000\""},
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
        FlagCase{"--record $DIR/r.json --headless", "--record records a game played in the window; drop --headless"},
        FlagCase{"--seed 1 --seed 2", "--seed is given twice"},
        FlagCase{"--headless --scene $DIR/none.json", "--scene $DIR/none.json: no such scene file"},
        FlagCase{"--headless --report /proc/r.json", "--report /proc/r.json: cannot write in /proc (..."},
        FlagCase{"--headless --remote-config $DIR/none.json",
                 "--remote-config $DIR/none.json: cannot read the file..."},
        FlagCase{"--headless --screenshot $DIR/s.jpg",
                 "--screenshot $DIR/s.jpg: writes .png files only; give the file that ending"},
        FlagCase{"--headless --audio-out $DIR/a.mp3",
                 "--audio-out $DIR/a.mp3: writes .wav files only; give the file that ending"},
        FlagCase{"--headless --video $DIR/v.avi",
                 "--video $DIR/v.avi: writes .mp4 files only; give the file that ending"},
        FlagCase{"--save-from $DIR --frames 1", "--save-from starts a headless run's scratch save; add --headless"},
        FlagCase{"--headless --save-from $DIR", "--save-from and --data-dir cannot be used together"}),
    [](const auto& info) { return CaseName(info.param.args); });

// Where the save lives is checked like any other path, and a save to start
// from must be there, before anything is made.
TEST(AppTest, SaveFoldersThatCannotBeUsedAreRefusedFirst) {
  TempDir dir;
  ASSERT_EQ(std::system(("touch " + dir.file("file")).c_str()), 0);
  struct {
    std::string args, message;
  } cases[] = {
      {"--data-dir /proc/nope", "endzone: --data-dir /proc/nope: cannot write in /proc ("},
      {"--data-dir " + dir.file("file") + "/below",
       "endzone: --data-dir " + dir.file("file") + "/below: " + dir.file("file") + " is a file, not a folder"},
      {"--save-from " + dir.file("none"), "endzone: --save-from " + dir.file("none") + ": no such folder"},
      {"--save-from " + dir.path(), "endzone: --save-from " + dir.path() + "/save.db: cannot read the file ("},
  };
  for (const auto& c : cases) {
    GameRun r = RunGame("--headless --frames 1 " + c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(r.err.substr(0, c.message.size()), c.message) << c.args;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

// A level file tried without putting it in the build list: played as one
// more entry at the list's end; its errors name the file and line.
TEST(AppTest, SceneFileOutsideTheBuildListPlays) {
  TempDir dir;
  ASSERT_EQ(
      std::system(("cp " + std::string(ENDZONE_CONTENT_DIR) + "/scenes/Level1.json " + dir.file("Mine.json")).c_str()),
      0);
  GameRun r = RunGame("--headless --frames 3 --scene " + dir.file("Mine.json") + " --report " + dir.file("r.json"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(ReadFile(dir.file("r.json")).find("\"scene\": \"Mine\""), std::string::npos)
      << ReadFile(dir.file("r.json"));

  std::ofstream(dir.file("Broken.json")) << "{ \"objects\": [\n  x ] }\n";
  GameRun broken = RunGame("--headless --frames 3 --scene " + dir.file("Broken.json"));
  EXPECT_EQ(broken.status, 1);
  EXPECT_EQ(broken.err, "endzone: " + dir.file("Broken.json") + ":2: expected a value but found 'x'\n");
}

// A remote configuration of the wrong shape stops the run before it starts.
TEST(AppTest, AMalformedRemoteConfigurationIsOneLineAndExitTwo) {
  TempDir dir;
  struct {
    const char* text;
    const char* says;
  } cases[] = {
      {"{\"a\": 1}\n", ":1: the value of \"a\" must be text (write it in double quotes)"},
      {"[\"a\"]\n", ":1: the remote configuration must be an object of text values"},
      {"{\"a\": \n", ":2: "},
  };
  for (const auto& c : cases) {
    std::ofstream(dir.file("remote.json")) << c.text;
    GameRun r =
        RunGame("--headless --frames 2 --remote-config " + dir.file("remote.json") + " --data-dir " + dir.file("data"));
    EXPECT_EQ(r.status, 2) << c.text;
    EXPECT_EQ(r.err.rfind("endzone: " + dir.file("remote.json") + c.says, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("data"))) << "the save was opened";
  }
}

TEST(AppTest, VersionAndShortHelp) {
  GameRun v = RunGame("--version");
  EXPECT_EQ(v.status, 0);
  EXPECT_THAT(v.out, ::testing::MatchesRegex("endzone [0-9]+\\.[0-9]+\\.[0-9]+( \\(commit [0-9a-f]+.*\\))?\n"));
  GameRun h = RunGame("-h");
  EXPECT_EQ(h.status, 0);
  EXPECT_EQ(h.out, RunGame("--help").out);
}

// Headless runs play on a scratch save: the player's own (found through
// XDG_DATA_HOME) is never made or changed, so the same arguments give the
// same report however often they run. --save-from starts from a copy.
TEST(AppTest, HeadlessRunsLeaveThePlayersSaveAlone) {
  TempDir home, seed;
  const std::string env = "env HOME=" + home.path() + " XDG_DATA_HOME=" + home.file("xdg");
  const std::string run = "--headless --scene Level1 --autopilot --until-outcome --seed 2";
  GameRun a = RunGame(run + " --report " + home.file("a.json"), env);
  GameRun b = RunGame(run + " --report " + home.file("b.json"), env);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(ReadFile(home.file("a.json")), ReadFile(home.file("b.json")));
  EXPECT_FALSE(std::filesystem::exists(home.file("xdg"))) << "a headless run made the player's save";
  EXPECT_FALSE(std::filesystem::exists(home.file(".local"))) << "a headless run made the player's save";

  // A save won once, then used as the start of two scratch runs.
  ASSERT_EQ(RunGame(run + " --data-dir " + seed.path()).status, 0);
  const std::string saved = ReadFile(seed.file("save.db"));
  ASSERT_FALSE(saved.empty());
  GameRun c = RunGame("--headless --frames 2 --report " + home.file("c.json") + " --save-from " + seed.path(), env);
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_NE(ReadFile(home.file("c.json")).find("\"scene\": \"Level2\""), std::string::npos)
      << ReadFile(home.file("c.json"));
  EXPECT_EQ(ReadFile(seed.file("save.db")), saved) << "--save-from changed the save it copied";
}

// With nothing to end it a headless run says so once, then plays on.
TEST(AppTest, HeadlessWithoutAnEndSaysItRunsUntilInterrupted) {
  GameRun r = RunGame("--headless --ads off", "timeout -s INT 1");
  EXPECT_EQ(r.err,
            "endzone: --headless with no --seconds, --frames or --until-outcome runs until interrupted (Ctrl+C)\n");
}
TEST(AppTest, UnknownSceneIsRefused) {
  TempDir data;
  GameRun r = RunGame("--headless --scene NoSuchScene --frames 1 --data-dir " + data.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("endzone: --scene NoSuchScene: no scene of that name"), std::string::npos) << r.err;
}

// Each run has its own folder, so the second does not start from a save left by the first. It also
// means that a path written into the log or the report would make the two differ. Two seconds give
// 120 frames, which is 60 to the second.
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

// The last level with as many chasers more as a scene may hold, every one
// an active ragdoll from the first step, played by the autopilot: the
// physics solved on one thread and on two is the same run.
TEST(AppTest, OneAndTwoPhysicsThreadsPlayTheSameRun) {
  TempDir dir;
  std::string level = ReadFile(std::string(ENDZONE_CONTENT_DIR) + "/scenes/Level15.json");
  const size_t objects = level.find("\"objects\": [");
  ASSERT_NE(objects, std::string::npos);
  std::string extra =
      "{\"name\": \"GroupSetup\", \"components\": [{\"type\": \"GroupSetupController\", \"C\": true, \"D\": true, "
      "\"E\": true, \"rawAutoKick\": true}]},\n";
  for (int k = 0; k < 40; ++k)
    extra += "{\"prefab\": \"Chaser\", \"name\": \"Extra" + std::to_string(k) + "\", \"rotation\": [0, 180, 0], " +
             "\"position\": [" + std::to_string(-10.5 + 3 * (k % 8)) + ", 0, " + std::to_string(-35 + 3 * (k / 8)) +
             "]},\n";
  level.insert(objects + std::string("\"objects\": [").size(), "\n" + extra);
  std::ofstream(dir.file("Crowd.json")) << level;
  std::string reports[2], dumps[2];
  for (int threads = 1; threads <= 2; ++threads) {
    const std::string at = dir.file(std::to_string(threads));
    GameRun r = RunGame("--headless --scene " + dir.file("Crowd.json") + " --autopilot --ads off --mute --seconds 4 " +
                        "--threads " + std::to_string(threads) + " --data-dir " + at + " --report " + at +
                        ".json --dump-physics " + at + ".jsonl");
    ASSERT_EQ(r.status, 0) << r.err;
    reports[threads - 1] = ReadFile(at + ".json");
    dumps[threads - 1] = ReadFile(at + ".jsonl");
  }
  EXPECT_NE(dumps[0].find("Extra39"), std::string::npos) << "the extra chasers were not made";
  EXPECT_EQ(reports[0], reports[1]);
  EXPECT_TRUE(dumps[0] == dumps[1]) << "the physics went another way on two threads";
}

TEST(AppTest, AFetchThatNeverReportsTimesOutIntoLevelOne) {
  // Start-up's time-out is 5 s: level 1 is on by 6 s, with the line that says why.
  TempDir d;
  std::string args = "--headless --remote-delay 100 --seconds 6 --data-dir " + d.file("data") + " --log " +
                     d.file("log.txt") + " --report " + d.file("r.json");
  ASSERT_EQ(RunGame(args).status, 0);
  std::string report = ReadFile(d.file("r.json"));
  EXPECT_NE(report.find("\"scene\": \"Level1\""), std::string::npos) << report;
  EXPECT_NE(ReadFile(d.file("log.txt")).find("RemoteConfigHelper: the remote configuration fetch timed out after 5 s"),
            std::string::npos);
}

// The debug menu through an input script, as a tester drives it: F1, the F
// toggle, Apply. Level 3 opens with a chaser dead ahead whose hands are set
// to kill: with F left off the run straight at him is knocked out at his
// grab; with F on that grab strikes only by chance, and here it does not, so
// the run goes on well past him.
TEST(AppTest, AnInputScriptSwitchesAGroupInTheDebugMenuAndTheLevelPlaysByIt) {
  struct Case {
    bool clickF;
    bool pastTheFirstGrab;
  };
  for (const Case c : {Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(c.clickF ? "F switched on" : "F left off");
    TempDir d;
    std::ofstream(d.file("in.json")) << R"({"events": [{"at": 1.0, "key": "F1"},)"
                                     << (c.clickF ? R"({"at": 1.5, "click": "DebugMenu/F"},)" : "")
                                     << R"({"at": 2.2, "click": "DebugMenu/ButtonApply"},
                                           {"at": 3.0, "joystick": [-0.06, 1]}]})";
    std::string args = "--headless --scene Level3 --ads unready --until-outcome --seconds 30 --input " +
                       d.file("in.json") + " --data-dir " + d.file("data") + " --log " + d.file("log.txt") +
                       " --report " + d.file("r.json");
    ASSERT_EQ(RunGame(args).status, 0);
    const std::string log = ReadFile(d.file("log.txt"));
    EXPECT_EQ(log.find("input script:"), std::string::npos) << "every click landed";
    EXPECT_EQ(log.find("DebugMenu: group F on") != std::string::npos, c.clickF);
    const Json report = Json::parse(ReadFile(d.file("r.json")), nullptr, false);
    EXPECT_EQ(report["scenesLoaded"], Json::parse(R"(["Level3", "Level3"])")) << report.dump();
    EXPECT_EQ(report["gameTime"].get<double>() > 8.0, c.pastTheFirstGrab) << report.dump();
  }
}

// A stick let go with no pass to make (the defence level's runner keeps the
// ball): from the next physics step on, the runner's root stays where it is.
TEST(AppTest, AReleaseWithoutAPassStopsTheRunnerOnTheNextPhysicsStep) {
  TempDir d;
  std::ofstream(d.file("in.json")) << R"({"events": [{"at": 0.5, "joystick": [0, -1]},
                                                    {"at": 1.5, "joystick": "release"}]})";
  std::string args = "--headless --scene DefenseLevel --seconds 2.5 --input " + d.file("in.json") + " --dump-physics " +
                     d.file("dump.jsonl") + " --log " + d.file("log.txt");
  ASSERT_EQ(RunGame(args).status, 0);
  EXPECT_EQ(ReadFile(d.file("log.txt")).find("Pass:"), std::string::npos) << "no pass";
  std::vector<std::pair<float, Vector3>> root;  // time, the runner's root
  std::istringstream lines(ReadFile(d.file("dump.jsonl")));
  for (std::string line; std::getline(lines, line);) {
    Json step = Json::parse(line);
    for (const Json& b : step["bodies"])
      if (b["name"] == "Player/Target")
        root.push_back(
            {step["time"].get<float>(), {b["p"][0].get<float>(), b["p"][1].get<float>(), b["p"][2].get<float>()}});
  }
  ASSERT_GT(root.size(), 100u);
  size_t last = 0;  // the last step that moved
  for (size_t i = 1; i < root.size(); ++i)
    if (root[i].second != root[i - 1].second) last = i;
  EXPECT_GT(Vector3::Distance(root[last].second, root.front().second), 2.0f) << "it ran";
  EXPECT_NEAR(root[last].first, 1.5f, 0.021f) << "the step the stick was let go ends the run; none slides after it";
}

}  // namespace
}  // namespace endzone::test
