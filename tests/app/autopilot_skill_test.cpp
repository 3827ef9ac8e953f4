// The autopilot's skills: the flag that picks one, and each one playing the
// same run twice for a seed while the three play it differently.
#include <gtest/gtest.h>

#include <map>

#include "app/autopilot_skill.h"
#include "app/options.h"
#include "tests/support/files.h"
#include "tests/support/game_binary.h"
#include "tests/test_context.h"

namespace endzone {
namespace {

TEST(AutopilotSkill, TheFlagNamesOneOrLeavesTheExpert) {
  struct Case {
    std::vector<std::string> args;
    const char* skill;
    uint64_t seed;
  } cases[] = {
      {{"--autopilot"}, "expert", 1},
      {{"--autopilot", "casual"}, "casual", 1},
      {{"--autopilot=novice"}, "novice", 1},
      {{"--autopilot", "--seed", "3"}, "expert", 3},  // a flag after it is not its value
  };
  for (const Case& c : cases) {
    Options o;
    std::string error;
    ASSERT_EQ(ParseOptions(c.args, o, &error), 0) << error;
    EXPECT_TRUE(o.autopilot);
    EXPECT_EQ(o.autopilotSkill, c.skill);
    EXPECT_EQ(o.seed, c.seed);
  }
  Options o;
  std::string error;
  EXPECT_EQ(ParseOptions({"--autopilot", "master"}, o, &error), 2);
  EXPECT_EQ(error, "--autopilot expects expert|casual|novice, got \"master\"");
  EXPECT_FALSE(SkillNamed("Expert")) << "names are exact";
}

// Level 3 opens with a chaser dead ahead and a team-mate out to the side:
// ten seconds are enough for the three to part ways.
TEST(AutopilotSkill, EachSkillPlaysTheSameRunForASeedAndTheirRunsDiffer) {
  std::map<std::string, std::string> dumps;
  for (const char* skill : {"expert", "casual", "novice"}) {
    SCOPED_TRACE(skill);
    std::string runs[2];
    for (std::string& dump : runs) {
      test::TempDir dir;
      test::GameRun r = test::RunGame(std::string("--headless --scene Level3 --seed 5 --ads off --mute --seconds 10 ") +
                                      "--autopilot " + skill + " --data-dir " + dir.file("data") + " --report " +
                                      dir.file("report.json") + " --dump-physics " + dir.file("dump.jsonl"));
      ASSERT_EQ(r.status, 0) << r.err;
      dump = test::ReadFile(dir.file("report.json")) + test::ReadFile(dir.file("dump.jsonl"));
      ASSERT_FALSE(dump.empty());
    }
    EXPECT_TRUE(runs[0] == runs[1]) << "two runs of one seed went different ways";
    dumps[skill] = runs[0];
  }
  EXPECT_NE(dumps["expert"], dumps["casual"]);
  EXPECT_NE(dumps["casual"], dumps["novice"]);
  EXPECT_NE(dumps["expert"], dumps["novice"]);
}

}  // namespace
}  // namespace endzone
