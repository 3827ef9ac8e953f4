// The render flags of the command line, run as a player would run them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "app/options.h"
#include "tests/test_context.h"

namespace endzone {
namespace {

// ParseOptions returns 2 for a bad value and 0 for success, and the message must match word for
// word.
TEST(RenderFlags, BadValuesAreOneLineErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--at", "-1"}, "--at expects seconds from 0 to 1e9, got \"-1\""},
      {{"--bench-frames", "0"}, "--bench-frames expects a frame count > 0, got \"0\""},
      {{"--screenshot"}, "--screenshot needs a value: FILE"},
      {{"--input", ""}, "--input needs a file"},
  };
  for (const Case& c : cases) {
    // Fresh options for each case, so nothing set by an earlier one carries over.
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
}

// Runs the real program through a shell and returns its output, with stderr merged in because the
// error messages are checked too. The shell splits args at spaces.
std::string RunEndzone(const std::string& args, int* code) {
  std::string cmd = std::string(ENDZONE_BINARY) + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  // The output is read to its end before the pipe is closed. The code is -1 if the program could
  // not be started or did not exit normally, for example when a signal ended it.
  int status = p ? pclose(p) : -1;
  *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

TEST(RenderFlags, HeadlessScreenshotOfTheDemoScene) {
  test::TempDir dir;
  int code = 0;
  std::string out = RunEndzone(
      "--headless --scene RenderDemo --screenshot " + dir.file("demo.png") + " --at 0.1 --data-dir " + dir.path(),
      &code);
  // A machine without graphics skips the test; this comes before the exit code check, which would
  // fail there.
  if (out.find("no GL context") != std::string::npos) GTEST_SKIP() << out;
  EXPECT_EQ(code, 0) << out;
  std::ifstream png(dir.file("demo.png"), std::ios::binary);
  EXPECT_TRUE(png.good());
}

TEST(RenderFlags, BrokenInputScriptStopsTheRunWithItsName) {
  test::TempDir dir;
  // The faulty event sits on the second line and has text where a time belongs, hence the ":2:" in
  // the expected message. The temporary stream closes at the end of this statement, so the file is
  // complete before the program reads it.
  std::ofstream(dir.file("in.json")) << "{\"events\": [\n{\"at\": \"soon\", \"key\": \"Space\"}]}";
  int code = 0;
  std::string out =
      RunEndzone("--headless --frames 1 --input " + dir.file("in.json") + " --data-dir " + dir.path(), &code);
  EXPECT_EQ(code, 2);
  EXPECT_NE(out.find(dir.file("in.json") + ":2: an event needs \"at\""), std::string::npos) << out;
}

}  // namespace
}  // namespace endzone
