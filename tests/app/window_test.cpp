// The windowed build under a virtual X display: a real GLFW window, the
// level drawn and the HUD on top. Skipped where Xvfb is not installed.
#include <gtest/gtest.h>

#include <stb/stb_image.h>

#include <cstdlib>
#include <fstream>

#include "tests/support/files.h"
#include "tests/support/game_binary.h"
#include "tests/test_context.h"

namespace endzone::test {
namespace {

struct Pixels {
  int w = 0, h = 0;
  unsigned char* data = nullptr;
  ~Pixels() { stbi_image_free(data); }
  const unsigned char* at(int x, int y) const { return data + (size_t(y) * size_t(w) + size_t(x)) * 3; }
};

TEST(WindowTest, ALevelInARealWindowShowsTheFieldAndTheHud) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  TempDir dir;
  GameRun r = RunGame(
      "--scene Level1 --seconds 1.5 --screenshot " + dir.file("shot.png") + " --at 1 --data-dir " + dir.file("data"),
      "xvfb-run -a -s '-screen 0 1280x720x24'");
  ASSERT_EQ(r.status, 0) << r.err;
  Pixels img;
  int channels = 0;
  img.data = stbi_load(dir.file("shot.png").c_str(), &img.w, &img.h, &channels, 3);
  ASSERT_NE(img.data, nullptr);
  ASSERT_EQ(img.w, 1280);
  ASSERT_EQ(img.h, 720);
  // Grass fills the lower middle of the view behind the runner.
  int green = 0, samples = 0;
  for (int y = 560; y < 700; y += 7)
    for (int x = 100; x < 1180; x += 23) {
      const unsigned char* p = img.at(x, y);
      ++samples;
      if (p[1] > p[0] + 30 && p[1] > p[2] + 30) ++green;
    }
  EXPECT_GT(green, samples * 6 / 10) << "mostly grass below";
  // "LEVEL: 1" in white, centred at the top.
  int white = 0;
  for (int y = 20; y < 90; ++y)
    for (int x = 500; x < 780; ++x) {
      const unsigned char* p = img.at(x, y);
      if (p[0] > 230 && p[1] > 230 && p[2] > 230) ++white;
    }
  EXPECT_GT(white, 400) << "the level label is drawn";
}

// With no pad connected the window reads none, and a script's pad and keys
// still work the popups: the pause panel, the settings popup and the
// publisher's privacy screen over it. Each press is held longer than a frame
// can be (1/3 s): in a window's long frames a tap's press and release can
// fall in one frame.
TEST(WindowTest, WithNoPadConnectedAScriptsPadAndKeysStillWorkThePopups) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  TempDir dir;
  std::ofstream(dir.file("in.json")) << R"({"events": [
      {"at": 0.5, "gamepad": {"buttons": ["Start"]}}, {"at": 0.9, "gamepad": {}},
      {"at": 1.1, "key": "Down", "hold": 0.4}, {"at": 1.7, "key": "Up", "hold": 0.4},
      {"at": 2.3, "gamepad": {"buttons": ["A"]}}, {"at": 2.7, "gamepad": {}},
      {"at": 2.9, "click": "ButtonSettings"}, {"at": 3.5, "key": "Return", "hold": 0.4},
      {"at": 4.5, "gamepad": {"buttons": ["A"]}}, {"at": 4.9, "gamepad": {}},
      {"at": 5.3, "key": "Tab", "hold": 0.4}, {"at": 5.9, "key": "Return", "hold": 0.4}]})";
  GameRun r = RunGame("--scene Level1 --seconds 7 --input " + dir.file("in.json") + " --log " + dir.file("log.txt") +
                          " --data-dir " + dir.file("data"),
                      "xvfb-run -a -s '-screen 0 1280x720x24'");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string log = ReadFile(dir.file("log.txt"));
  for (const char* line : {"Paused at 0.5", "Resumed at 0.5", "Ads: privacy settings opened",
                           "Ads: privacy settings closed", "Going on at"})
    EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
}

}  // namespace
}  // namespace endzone::test
