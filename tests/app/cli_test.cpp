// The render flags of the command line, run as a player would run them.
#include <gtest/gtest.h>

#include <fstream>

#include "app/options.h"
#include "tests/support/files.h"
#include "tests/support/game_binary.h"
#include "tests/test_context.h"

namespace endzone {
namespace {

// Works at two levels: the first test calls ParseOptions in process and compares its result code
// and exact error text, while the others start the game binary through RunGame and judge its exit
// status, stderr and the files it leaves. Each of those gets its own TempDir, so no run sees
// another test's output. Where pixels are needed, a run that reports no GL context on stderr skips
// the test, and that question comes before the drawn run's status is judged.
TEST(RenderFlags, BadValuesAreOneLineErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--at", "-1"}, "--at expects seconds from 0 to 1e9, got \"-1\""},
      {{"--bench-frames", "0"}, "--bench-frames expects a frame count from 1 to 1000000, got \"0\""},
      {{"--screenshot"}, "--screenshot needs a value: FILE"},
      {{"--input", ""}, "--input needs a file"},
      {{"--size", "1280"}, "--size expects WIDTHxHEIGHT in pixels, like 1280x720, got \"1280\""},
      {{"--size", "1280x"}, "--size expects WIDTHxHEIGHT in pixels, like 1280x720, got \"1280x\""},
      {{"--size", "640x-360"}, "--size expects each side from 240 to 7680 pixels, got \"640x-360\""},
      {{"--size", "100x100"}, "--size expects each side from 240 to 7680 pixels, got \"100x100\""},
      {{"--size", "9000x720"}, "--size expects each side from 240 to 7680 pixels, got \"9000x720\""},
  };
  // A fresh Options for each case keeps one case's values out of the next. "1280x" fails on its
  // shape, while "640x-360" has the right shape and fails on the range.
  for (const Case& c : cases) {
    Options o;
    std::string error;
    EXPECT_EQ(ParseOptions(c.args, o, &error), 2);
    EXPECT_EQ(error, c.error);
  }
  Options o;
  std::string error;
  ASSERT_EQ(
      ParseOptions({"--screenshot", "a.png", "--at", "1.5", "--bench-frames", "30", "--input", "i.json"}, o, &error),
      0);
  EXPECT_EQ(o.screenshotFile, "a.png");
  EXPECT_EQ(o.screenshotAt, 1.5);
  EXPECT_EQ(o.benchFrames, 30);
  EXPECT_EQ(o.inputFile, "i.json");
  // No --size was given, so these two are the defaults.
  EXPECT_EQ(o.width, 1280);
  EXPECT_EQ(o.height, 720);
  // The same Options is parsed into again, so the new size has to replace 1280x720; unequal sides
  // would show a swap.
  ASSERT_EQ(ParseOptions({"--size", "720x1280"}, o, &error), 0);
  EXPECT_EQ(o.width, 720);
  EXPECT_EQ(o.height, 1280);
}

// The picture has the size asked, portrait too.
TEST(RenderFlags, ScreenshotHasTheSizeAsked) {
  test::TempDir dir;
  test::GameRun r = test::RunGame("--headless --scene RenderDemo --size 720x1280 --screenshot " + dir.file("tall.png") +
                                  " --data-dir " + dir.path());
  if (r.err.find("no GL context") != std::string::npos) GTEST_SKIP() << r.err;
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string png = test::ReadFile(dir.file("tall.png"));
  // A PNG starts with an 8-byte signature, then the header chunk's length and type, then width at
  // byte 16 and height at byte 20: 24 bytes in all.
  ASSERT_GE(png.size(), 24u);
  // PNG numbers are big-endian. Each char goes through uint8_t first, because 720 is 0x02D0 and a
  // signed char holding 0xD0 would spread its sign over the upper bytes.
  auto be32 = [&](size_t at) {
    return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
           (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
  };
  EXPECT_EQ(be32(16), 720u) << "width in the PNG header";
  EXPECT_EQ(be32(20), 1280u) << "height";
}

TEST(RenderFlags, HeadlessScreenshotOfTheDemoScene) {
  test::TempDir dir;
  test::GameRun r = test::RunGame("--headless --scene RenderDemo --screenshot " + dir.file("demo.png") +
                                  " --at 0.1 --data-dir " + dir.path());
  if (r.err.find("no GL context") != std::string::npos) GTEST_SKIP() << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(test::ReadFile(dir.file("demo.png")).empty());
}

// A drawn frame is shown while the next frame's game runs; the game must
// not see the difference: every body ends where a run without pixels has it.
TEST(RenderFlags, DrawingTheFramesLeavesThePlayAsItWas) {
  test::TempDir dir;
  // Both runs share this string, so their command lines differ only in the dump's name and the
  // screenshot flags.
  const std::string run =
      "--headless --scene Level1 --seed 3 --autopilot --ads off --seconds 2 --data-dir " + dir.path();
  test::GameRun plain = test::RunGame(run + " --dump-physics " + dir.file("plain.jsonl"));
  ASSERT_EQ(plain.status, 0) << plain.err;
  test::GameRun drawn = test::RunGame(run + " --dump-physics " + dir.file("drawn.jsonl") + " --screenshot " +
                                      dir.file("end.png") + " --at 2");
  if (drawn.err.find("no GL context") != std::string::npos) GTEST_SKIP() << drawn.err;
  ASSERT_EQ(drawn.status, 0) << drawn.err;
  const std::string a = test::ReadFile(dir.file("plain.jsonl")), b = test::ReadFile(dir.file("drawn.jsonl"));
  // Two empty dumps would compare equal, so one is checked for content first.
  EXPECT_FALSE(a.empty());
  EXPECT_TRUE(a == b) << "the physics went another way once frames were drawn";
  EXPECT_FALSE(test::ReadFile(dir.file("end.png")).empty());
}

TEST(RenderFlags, BrokenInputScriptStopsTheRunWithItsName) {
  test::TempDir dir;
  // The newline puts the faulty event on the script's second line, which is the ":2:" expected
  // below.
  std::ofstream(dir.file("in.json")) << "{\"events\": [\n{\"at\": \"soon\", \"key\": \"Space\"}]}";
  test::GameRun r = test::RunGame("--headless --frames 1 --input " + dir.file("in.json") + " --data-dir " + dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(dir.file("in.json") + ":2: an event needs \"at\""), std::string::npos) << r.err;
}

}  // namespace
}  // namespace endzone
