// Content that asks for more than a run can give: too many characters,
// bodies, objects or particles. Each is made here from the shipped content
// (the files it would take are large) and played by the binary under a 2 GB
// address-space cap, as a player's machine would: one line naming the file
// and what is wrong, exit 1, never an abort, a signal or the memory filled.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <sqlite3.h>

#include "platform/json.h"
#include "platform/store.h"
#include "tests/support/files.h"
#include "tests/support/game_binary.h"
#include "tests/test_context.h"

namespace endzone::test {
namespace {

namespace fs = std::filesystem;

// Plays damaged content through the real binary: a test copies the shipped scenes and assets into
// a TempDir, edits the copy as JSON or as plain text, and points the game at it with --content.
// Two tables drive most of this, each row pairing an edit with a piece of the message it must
// bring out. ContentLimit rows must be refused with exit 1 and a line on stderr, UnplayableLevel
// rows must still run to exit 0 with one line in the log. The edits rely on object and prefab
// names in the shipped levels. The last test damages a save instead of the content.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Parses with exceptions on: a missing file reads as empty text, which is not valid JSON, so a
// wrong path fails the test here instead of going on with an empty level.
Json Read(const fs::path& path) {
  return Json::parse(Slurp(path));
}
// Replaces the whole file, in a directory that must exist already. The layout changes with the
// one-space indent, which is why the expected texts stop at "scenes/Level1.json:" and leave open
// what follows.
void Write(const fs::path& path, const Json& j) {
  std::ofstream(path) << j.dump(1);
}

// Adds `n` copies of a prefab to a level, spread over the field.
void Crowd(const fs::path& content, const char* prefab, int n) {
  Json level = Read(content / "scenes/Level1.json");
  // Rows of 20, 1.5 units apart: x runs from -15 to 13.5, and the integer division i / 20 starts a
  // new row. Of 1000 copies the last, i = 999, stands at z 73.5.
  for (int i = 0; i < n; ++i)
    level["objects"].push_back(Json{{"prefab", prefab}, {"position", {(i % 20) * 1.5 - 15, 0, (i / 20) * 1.5}}});
  Write(content / "scenes/Level1.json", level);
}

// Adds `n` crates all in one place.
void Pile(const fs::path& content, int n) {
  Json level = Read(content / "scenes/Level1.json");
  // With one position for all, every crate overlaps every other: n crates make n(n-1)/2 pairs,
  // 19,900 for 200 and 2,643,850 for 2300. Both counts of crates stay below the 2500 bodies a
  // scene may have, so it is the pile that gets tested.
  for (int i = 0; i < n; ++i)
    level["objects"].push_back({{"name", "Crate"},
                                {"position", {0, 40, 0}},
                                {"components", {{{"type", "Rigidbody"}}, {{"type", "BoxCollider"}}}}});
  Write(content / "scenes/Level1.json", level);
}

// `name` becomes the end of the test's name, `make` edits the content copy before the game starts,
// and `says` is a piece of text that stderr must contain.
struct LimitCase {
  const char* name;
  std::function<void(const fs::path&)> make;
  const char* says;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the struct's namespace;
// without it a case is printed as raw bytes.
void PrintTo(const LimitCase& c, std::ostream* os) {
  *os << c.name;
}

class ContentLimit : public ::testing::TestWithParam<LimitCase> {};

// Every case works on its own copy of the content, so an edit reaches neither the shipped files
// nor the next case.
TEST_P(ContentLimit, IsOneLineAndExitOneUnderTwoGigabytes) {
  TempDir dir;
  const fs::path content = dir.file("content");
  fs::create_directories(content);
  for (const char* part : {"scenes", "assets"})
    fs::copy(fs::path(ENDZONE_CONTENT_DIR) / part, content / part, fs::copy_options::recursive);
  // An ASSERT inside an edit returns from the edit alone: the test is then marked failed, but the
  // run below still takes place.
  GetParam().make(content);
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's shadow needs terabytes of address space: cap the memory it counts instead.
  const std::string cap = "export ASAN_OPTIONS=hard_rss_limit_mb=2048:detect_leaks=0; ";
#else
  // ulimit -v counts in KiB, and 2 * 1024 * 1024 = 2097152 makes 2 GB. The shell sets it on itself
  // and the game inherits it, so it must come before the game in the same command.
  const std::string cap = "ulimit -v 2097152; ";
#endif
  // A run that hangs is killed after 120 seconds, which does not give the exit code 1 expected
  // below. Stderr goes to a file because std::system hands back only a status.
  const std::string cmd = cap + "timeout -s KILL 120 " + std::string(ENDZONE_BINARY) +
                          " --headless --scene Level1 --seconds 2 --content " + content.string() + " --data-dir " +
                          dir.file("data") + " 2>" + dir.file("err") + " >/dev/null";
  // The command stands between single quotes, so neither it nor the paths in it may contain one.
  const int rc = std::system(("bash -c '" + cmd + "'").c_str());
  const std::string err = Slurp(dir.file("err"));
  ASSERT_TRUE(WIFEXITED(rc)) << "ended by a signal\n" << err;
  // A shell that outlives a game ended by a signal exits with 128 plus the signal's number, 134
  // for an abort. That passes WIFEXITED, so the exact 1 is needed as well.
  EXPECT_EQ(WEXITSTATUS(rc), 1) << err;
  EXPECT_NE(err.find(GetParam().says), std::string::npos) << err;
  // Running out of memory could also end in exit 1; the refusal has to come before that happens.
  EXPECT_EQ(err.find("bad_alloc"), std::string::npos) << err;
}

// The lambda at the end turns each name into part of a test name, so names must be unique and made
// of letters, digits and underscores. The first crowd pins the whole message, the two after it
// only the limit they share.
INSTANTIATE_TEST_SUITE_P(
    Content, ContentLimit,
    ::testing::Values(
        LimitCase{"AThousandChasers", [](const fs::path& c) { Crowd(c, "Chaser", 1000); },
                  "scenes/prefabs/Chaser.json:8: the scene holds more than 160 RagdollRig (characters) with its "
                  "prefabs (the one past it placed at scenes/Level1.json:"},
        LimitCase{"AThousandAllies", [](const fs::path& c) { Crowd(c, "Ally", 1000); },
                  "more than 160 RagdollRig (characters)"},
        LimitCase{"AThousandPlayers", [](const fs::path& c) { Crowd(c, "Player", 1000); },
                  "more than 160 RagdollRig (characters)"},
        LimitCase{"ABillionParticles",
                  [](const fs::path& c) {
                    std::string text = Slurp(c / "scenes/prefabs/Player.json");
                    // Edited as text, which leaves the rest of the prefab byte for byte as
                    // shipped. The first match is taken, and its 11 characters are the key, the
                    // colon, the space and the 20.
                    const size_t at = text.find("\"count\": 20");
                    ASSERT_NE(at, std::string::npos);
                    // The largest 32-bit signed integer: it still fits an int, so the range check
                    // is what has to refuse it.
                    text.replace(at, 11, "\"count\": 2147483647");
                    std::ofstream(c / "scenes/prefabs/Player.json") << text;
                  },
                  "ParticleBurst.count: \"count\" is 2147483647, outside 0 to 10000"},
        LimitCase{"PrefabsPlacingPrefabsTenTimesEightDeep",
                  [](const fs::path& c) {
                    // Nest0 to Nest6 each place ten of the next prefab and Nest7 places none. One
                    // Nest0 therefore stands for 1 + 10 + 100 + ... + 10,000,000 = 11,111,111
                    // objects, out of eight small files.
                    for (int i = 0; i < 8; ++i) {
                      Json p = {{"name", "Nest" + std::to_string(i)}, {"children", Json::array()}};
                      if (i < 7)
                        for (int k = 0; k < 10; ++k)
                          p["children"].push_back({{"prefab", "Nest" + std::to_string(i + 1)}});
                      Write(c / ("scenes/prefabs/Nest" + std::to_string(i) + ".json"), p);
                    }
                    Json level = Read(c / "scenes/Level1.json");
                    // The level itself gains a single object, so a count of its own list would not
                    // notice the excess.
                    level["objects"].push_back({{"prefab", "Nest0"}});
                    Write(c / "scenes/Level1.json", level);
                  },
                  "objects with its prefabs (the one past it placed at scenes/Level1.json:"},
        LimitCase{"TwentySixHundredBodiesApart",
                  [](const fs::path& c) {
                    Json level = Read(c / "scenes/Level1.json");
                    // Rows of 40, 3 units apart: x runs from -60 to 57 and the last row, i / 40 =
                    // 64, lies at z 192. The crates stand apart so that their number, not a pile,
                    // is what gets refused.
                    for (int i = 0; i < 2600; ++i)
                      level["objects"].push_back(
                          {{"name", "Crate"},
                           {"position", {(i % 40) * 3.0 - 60, 40, (i / 40) * 3.0}},
                           {"components", {{{"type", "Rigidbody"}}, {{"type", "BoxCollider"}}}}});
                    Write(c / "scenes/Level1.json", level);
                  },
                  "bodies, more than the 2500 a scene may have; it is not stepped"},
        LimitCase{"TwoHundredBoxesInOnePlace", [](const fs::path& c) { Pile(c, 200); }, "so it is not stepped on"},
        // 2.6 million pairs: colliding them before the refusal would fill the memory.
        LimitCase{"TwentyThreeHundredBoxesInOnePlace", [](const fs::path& c) { Pile(c, 2300); },
                  "so it is not stepped on"}),
    [](const auto& info) { return std::string(info.param.name); });

// Levels that load and play but could never be won or lost: the line at load
// names why. (The shipped levels say none of these: the playthrough tests
// fail on any error line.)
struct FaultCase {
  const char* name;
  // Changes the parsed level in place; the test does the reading before it and the writing after
  // it.
  std::function<void(Json& level)> change;
  const char* says;
  // Rows that leave this out play Level1. Others name a level because their edit needs something
  // placed there, such as the shuttles of Level4.
  const char* scene = "Level1";
};
void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

// Returns a reference into the level, so assigning to the result edits the level; do not hold it
// across a push_back to "objects", which may move them. The first object of that name wins. If
// there is none, the failure is recorded and the level itself is returned, only to give the caller
// something valid to refer to.
Json& Named(Json& level, const std::string& name) {
  for (Json& o : level["objects"])
    if (o.value("name", "") == name) return o;
  ADD_FAILURE() << "no " << name;
  return level;
}
// Counts on the finish's collider being its first component.
Json& FinishBox(Json& level) {
  return Named(level, "FinishZone")["components"][0];
}

class UnplayableLevel : public ::testing::TestWithParam<FaultCase> {};

// Here the fault must be reported without stopping the game, so there is no memory cap, two frames
// are enough, and the message is looked for in the log instead of stderr.
TEST_P(UnplayableLevel, IsNamedInOneLineAtLoad) {
  TempDir dir;
  const fs::path content = dir.file("content");
  fs::create_directories(content);
  for (const char* part : {"scenes", "assets"})
    fs::copy(fs::path(ENDZONE_CONTENT_DIR) / part, content / part, fs::copy_options::recursive);
  // Relative to the content directory; the same string finds the file to edit and the log lines
  // that name it.
  const std::string file = std::string("scenes/") + GetParam().scene + ".json";
  Json level = Read(content / file);
  GetParam().change(level);
  Write(content / file, level);
  const std::string cmd = "timeout -s KILL 120 " + std::string(ENDZONE_BINARY) + " --headless --scene " +
                          GetParam().scene + " --frames 2 --content " + content.string() + " --data-dir " +
                          dir.file("data") + " --log " + dir.file("log") + " 2>/dev/null >/dev/null";
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 0) << "the level still plays";
  const std::string log = Slurp(dir.file("log"));
  std::istringstream lines(log);
  // A line counts only if it names both the level file and the fault. Exactly one is wanted: none
  // means the fault was missed, two that it was repeated. Lines about other faults are not
  // counted, since one edit may cause several.
  int said = 0;
  for (std::string l; std::getline(lines, l);)
    if (l.find(file + ": ") != std::string::npos && l.find(GetParam().says) != std::string::npos) ++said;
  EXPECT_EQ(said, 1) << log;
}

// A HUD without its stick is found at load too (the prefab, not the level).
TEST(UnplayableHud, ALevelWithoutItsJoystickIsNamedAtLoad) {
  TempDir dir;
  const fs::path content = dir.file("content");
  fs::create_directories(content);
  for (const char* part : {"scenes", "assets"})
    fs::copy(fs::path(ENDZONE_CONTENT_DIR) / part, content / part, fs::copy_options::recursive);
  std::string hud = Slurp(content / "scenes/prefabs/HUD.json");
  const size_t at = hud.find("\"VirtualJoystick\"");
  ASSERT_NE(at, std::string::npos);
  // The 17 characters are the type's name with its quotes. Swapping the name alone keeps the JSON
  // valid and the component in its place, but as another type.
  hud.replace(at, 17, "\"Text\"");
  std::ofstream(content / "scenes/prefabs/HUD.json") << hud;
  GameRun r =
      RunGame("--headless --scene Level3 --frames 2 --content " + content.string() + " --data-dir " + dir.file("data"));
  EXPECT_EQ(r.status, 0) << r.err;
  // The whole of stderr is compared, so no second line may appear. The edit was made in the HUD
  // prefab, yet the line names the level being played.
  EXPECT_EQ(r.err,
            "endzone: scenes/Level3.json: the level has no on-screen joystick (VirtualJoystick, in the HUD prefab), so "
            "the runner cannot be steered\n");
}

// Takes doubles so that rows can ask for extremes: 3.4e38 lies just under the largest float and is
// still finite in single precision.
void FinishSize(Json& l, double x, double y, double z) {
  FinishBox(l)["size"] = {x, y, z};
}
// Moves the finish along z only, with x held at 0 and y at 1.
void FinishAt(Json& l, double z) {
  Named(l, "FinishZone")["position"] = {0, 1, z};
}

// Edits that go through Named report a missing object themselves. Those that loop over prefabs say
// nothing when none matches; such a row fails only because its expected line never appears.
INSTANTIATE_TEST_SUITE_P(
    Content, UnplayableLevel,
    ::testing::Values(
        FaultCase{"NegativeFinish", [](Json& l) { FinishSize(l, 32, 2, -4); },
                  "the finish \"FinishZone\" has no size (its smallest side is -4); the level cannot be won"},
        FaultCase{"ZeroFinish", [](Json& l) { FinishSize(l, 0, 2, 4); }, "has no size (its smallest side is 0)"},
        FaultCase{"TinyFinish", [](Json& l) { FinishSize(l, 32, 2, 1e-30); }, "has no size"},
        FaultCase{"HugeFinish", [](Json& l) { FinishSize(l, 3.4e38, 2, 4); },
                  "the finish \"FinishZone\" is 3.4e+38 units across, more than the 1000 a finish may be"},
        FaultCase{"FinishFarAhead", [](Json& l) { FinishAt(l, 999); },
                  "the finish \"FinishZone\" at (0, 1, 999) lies outside the field"},
        FaultCase{"FinishFarBehind", [](Json& l) { FinishAt(l, -3.4e38); }, "lies outside the field"},
        FaultCase{"FinishInTheSky",
                  [](Json& l) {
                    // Set directly, because FinishAt would keep the height at 1.
                    Named(l, "FinishZone")["position"] = {0, 40, 52};
                  },
                  "lies outside the field"},
        FaultCase{"FinishWithoutItsTrigger", [](Json& l) { Named(l, "FinishZone")["components"] = Json::array(); },
                  "the finish \"FinishZone\" has no trigger collider for the runner to enter; the level cannot be "
                  "won"},
        FaultCase{"NoFinish", [](Json& l) { Named(l, "FinishZone").erase("tag"); },
                  "no object is tagged \"Finish\"; the level cannot be won"},
        FaultCase{"FinishWalledOff",
                  [](Json& l) {
                    // The box is 40 across against a field of 30, stands on the ground from y 0 to
                    // 2, and fills z 39.5 to 40.5.
                    l["objects"].push_back(
                        {{"name", "Barrier"},
                         {"position", {0, 0, 40}},
                         {"components", {{{"type", "BoxCollider"}, {"center", {0, 1, 0}}, {"size", {40, 2, 1}}}}}});
                  },
                  "the finish \"FinishZone\" cannot be reached from the runner's start: walls close the way"},
        FaultCase{"NoChasers",
                  [](Json& l) {
                    // Builds a new list rather than erasing from the one being walked. Objects
                    // without a "prefab" read as "" and are kept.
                    Json kept = Json::array();
                    for (Json& o : l["objects"])
                      if (o.value("prefab", "") != "Chaser") kept.push_back(o);
                    l["objects"] = kept;
                  },
                  "no chaser (NavMeshPuppet) is in the level; nothing can bring the runner down, so it cannot be lost"},
        FaultCase{"ChasersFarFromTheStart",
                  [](Json& l) {
                    // The chasers are moved, not removed, so the level still has some and only
                    // their distance is at fault.
                    for (Json& o : l["objects"])
                      if (o.value("prefab", "") == "Chaser") o["position"] = {0, 0, 45};
                  },
                  "no chaser starts within 13 units of the runner"},
        FaultCase{"AChaserLyingDown",
                  [](Json& l) {
                    // The angle has to be reduced to one turn first: 1000000 = 2777 * 360 + 280,
                    // and -280 degrees is the same as 80, the figure in the message.
                    Named(l, "Chaser1")["rotation"] = {0, 180, -1000000.0};
                  },
                  "\"Chaser1\" is placed 80 degrees from upright"},
        FaultCase{"NoRunner",
                  [](Json& l) {
                    Json kept = Json::array();
                    for (Json& o : l["objects"])
                      if (o.value("prefab", "") != "Player") kept.push_back(o);
                    l["objects"] = kept;
                  },
                  "a level needs its runner (PlayerTrigger, in the Player prefab); it has none"},
        FaultCase{"ARunnerOnAPlinth",
                  [](Json& l) {
                    Json start = {0, 0, -12};  // under the runner, wherever the level starts him
                    for (const Json& o : l["objects"])
                      if (o.value("prefab", "") == "Player" && o.contains("position")) start = o["position"];
                    // A box 5 high centred at 2.5 has its base on the ground and its top at 5, the
                    // height the message gives.
                    l["objects"].push_back(
                        {{"name", "Plinth"},
                         {"position", start},
                         {"components", {{{"type", "BoxCollider"}, {"center", {0, 2.5, 0}}, {"size", {3, 5, 3}}}}}});
                  },
                  "the runner starts on \"Plinth\" at height 5, not on the walkable ground at 0"},
        FaultCase{"AMoverWiderThanTheField",
                  [](Json& l) {
                    // The Rigidbody sets this apart from the Barrier, which has only a collider:
                    // the message must call it moving.
                    l["objects"].push_back({{"name", "Sweeper"},
                                            {"position", {0, 1, 10}},
                                            {"components",
                                             {{{"type", "Rigidbody"}, {"isKinematic", true}},
                                              {{"type", "BoxCollider"}, {"size", {100, 1, 1}}}}}});
                  },
                  "the moving \"Sweeper\" is 100 units across, wider than the field (30)"},
        FaultCase{"TwoStadiums",
                  [](Json& l) {
                    l["objects"].push_back({{"prefab", "Stadium"}, {"position", {0, 0, 30}}});
                  },
                  "the level holds 2 stadiums (the Stadium prefab, with its PlayClock)"},
        FaultCase{"TwoRunners", [](Json& l) { Named(l, "Ally3")["prefab"] = "Player"; },
                  "the level holds 2 runners (PlayerTrigger)"},
        FaultCase{"NoKillingCatchNearTheStart", [](Json& l) { Named(l, "Chaser1").erase("overrides"); },
                  "no chaser within 13 units of the runner's start has a killing catch"},
        FaultCase{"AShuttleTenTimesTooFast",
                  [](Json& l) {
                    // Both checks come first because [] on a missing key would add it, giving
                    // plain objects an override they never had. The limit is 4 times the runner's
                    // 4, so 16, and 45 is well past it.
                    for (Json& o : l["objects"])
                      if (o.contains("overrides") && o["overrides"].contains("Block"))
                        o["overrides"]["Block"]["BounceObstacle"]["speed"] = 45;
                  },
                  "shuttles at 45 units a second, more than 4 times the runner's 4", "Level4"},
        FaultCase{"AHandReachingAcrossTheField",
                  [](Json& l) {
                    // The key is one path of child names joined by slashes, split here over two
                    // literals. The radius of 130 is reported as its diameter, 260.
                    Named(l, "Chaser2")["overrides"]
                                       ["character_Hips_W/mixamorig1:Spine1/mixamorig1:LeftArm/mixamorig1:LeftForeArm/"
                                        "mixamorig1:LeftHand/HandTrigger"]["SphereCollider"]["radius"] = 130;
                  },
                  "\"HandTrigger\" of \"Chaser2\" is 260 units across, more than the 4 a character's part may be"},
        FaultCase{
            "AnObstacleCutAcrossTheField",
            [](Json& l) {
              // 60 wide around x 0 and 1 deep around z 10, which gives the x -30 to 30 and z 9.5
              // to 10.5 of the message.
              l["objects"].push_back({{"name", "Trench"},
                                      {"position", {0, 0, 10}},
                                      {"components", {{{"type", "NavMeshObstacle"}, {"size", {60, 1, 1}}}}}});
            },
            "the obstacle \"Trench\" is cut out of the walkable ground from touchline to touchline (x -30 to 30, z 9.5 "
            "to 10.5)"},
        FaultCase{"AnObstacleCutDownTheField",
                  [](Json& l) {
                    // Only 1 unit wide, x 3.5 to 4.5, but 800 long, z -400 to 400: it must be
                    // reported for its length although it does not span the width.
                    l["objects"].push_back({{"name", "Ditch"},
                                            {"position", {4, 0, 0}},
                                            {"components", {{{"type", "NavMeshObstacle"}, {"size", {1, 1, 800}}}}}});
                  },
                  "the obstacle \"Ditch\" is cut out of the walkable ground down the whole field"},
        FaultCase{"NoStadium",
                  [](Json& l) {
                    Json kept = Json::array();
                    for (Json& o : l["objects"])
                      if (o.value("prefab", "") != "Stadium") kept.push_back(o);
                    l["objects"] = kept;
                  },
                  "the level has no walkable ground (NavMeshSurface, in the Stadium prefab)"},
        FaultCase{"DefenceHandThatGrabsNothing",
                  [](Json& l) {
                    // Only the right hand loses its override, so the line must name that hand.
                    for (Json& o : l["objects"])
                      if (o.value("prefab", "") == "Player")
                        o["overrides"].erase(
                            "character_Hips_W/mixamorig1:Spine1/mixamorig1:RightArm/mixamorig1:RightForeArm/"
                            "mixamorig1:RightHand");
                  },
                  "the runner's \"mixamorig1:RightHand\" grabs no layer, which no opponent is on", "DefenseLevel"},
        FaultCase{"DefenceHandsThatGrabNothing",
                  [](Json& l) {
                    // With all the overrides gone neither hand has a layer, and the message speaks
                    // of the hands together.
                    for (Json& o : l["objects"])
                      if (o.value("prefab", "") == "Player") o["overrides"] = Json::object();
                  },
                  "the runner's hands grab no layer, and no opponent (tagged \"Enemy\") is on it", "DefenseLevel"}),
    [](const auto& info) { return std::string(info.param.name); });

// A saved level the game never writes used to open a random repeat level
// while the HUD said level 1. Now the value is set aside with the file kept
// and the start-up chain opens level 1.
TEST(SavedLevel, OutsideWhatTheGameWritesIsSetAsideAndLevelOneOpens) {
  // Below the smallest level by a little, at the 32-bit minimum, and at -2^62, which no 32-bit
  // integer holds. The last is text, quoted because it is pasted into the SQL; SQLite keeps it as
  // text even in an INTEGER column.
  for (const char* stored : {"-5", "-2147483648", "-4611686018427387904", "'seven'"}) {
    SCOPED_TRACE(stored);
    TempDir dir;
    fs::create_directories(dir.file("data"));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("data/save.db").c_str(), &db), SQLITE_OK);
    const std::string sql = std::string(
                                "CREATE TABLE kv (key TEXT PRIMARY KEY NOT NULL, value INTEGER);"
                                "INSERT INTO kv VALUES('Record', 900), ('Level', ") +
                            stored + ");";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    // Closed before the game starts, so that the other process finds a finished file with no
    // connection left on it.
    sqlite3_close(db);
    // No --scene here: the start-up chain itself has to read the save and choose the level.
    GameRun run = RunGame("--headless --seconds 6 --data-dir " + dir.file("data") + " --report " + dir.file("r.json"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("\"Level\" holds"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("kept the save as " + dir.file("data/save.db.corrupt-1")), std::string::npos) << run.err;
    const Json report = Json::parse(ReadFile(dir.file("r.json")));
    EXPECT_EQ(report["scene"], "Level1");
    EXPECT_EQ(report["level"], 1);
    EXPECT_EQ(report["record"], 900) << "the rest of the save plays on";
  }
}

}  // namespace
}  // namespace endzone::test
