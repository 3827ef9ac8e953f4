// The panels over the canvas (debug menu, publisher overlays) and the
// small hooks the HUD's neighbours reach through.
#include <gtest/gtest.h>

#include <cstdlib>

#include "flow/DebugMenu.h"
#include "flow/GroupSetupController.h"
#include "platform/engine/scene_loader.h"
#include "platform/joystick.h"
#include "platform/rendering.h"
#include "platform/services/local_ads.h"
#include "platform/ui.h"
#include "platform/window.h"
#include "props/UNOShaderData.h"
#include "tests/test_context.h"
#include "ui/DebugMenuPanel.h"
#include "ui/PublisherOverlay.h"

namespace endzone::test {
namespace {

// Checks the debug menu's toggles, the lighting values handed to the shaders, and the publisher
// overlay's text and backdrop. MenuWorld hangs the menu prefab on a bare canvas; the tests then
// press F1, click buttons by name and compare a button's colour with the flag in
// GroupSetupController. Colour and flag are separate state: a click flips the colour, and the flag
// is written from the result. The overlay is tested once on a hand-filled Overlay and once by
// counting dark pixels in a rendered frame.
const std::string kRepo = std::string(ENDZONE_TEST_DIR) + "/..";

// The menu as the HUD carries it: a canvas panel of named buttons.
struct MenuWorld {
  TestContext ctx{1, kRepo};
  GroupSetupController* groups = nullptr;
  explicit MenuWorld(bool withGroups = true) {
    Screen::SetHeadlessSize(1280, 720);
    if (withGroups) {
      GameObject* g = GameObject::Create("Groups");
      // Inactive while B and C are set, so the component first goes live with its flags in place.
      g->SetActive(false);
      groups = g->AddComponent<GroupSetupController>();
      groups->B = true;
      groups->C = true;
      g->SetActive(true);
    }
    GameObject* canvas = GameObject::Create("HUD");
    canvas->AddComponent<Canvas>();
    canvas->AddComponent<RectTransform>();
    EXPECT_NE(InstantiatePrefab("DebugMenu", {}, Quaternion::identity(), canvas->transform()), nullptr);
    ctx.Frames(1);
  }
  static GameObject* Find(const char* path) { return UI::FindUiObject(path); }
  // Looks the control up below DebugMenu and reads its Image without a null check, so the name
  // must be one the prefab has.
  static Color ColourOf(const char* name) {
    return Find((std::string("DebugMenu/") + name).c_str())->GetComponent<Image>()->color;
  }
  // One frame down and one frame up, so that the next call counts as a new press and toggles the
  // panel again.
  void PressF1() {
    Input::SetKey("F1", true);
    ctx.Frames(1);
    Input::SetKey("F1", false);
    ctx.Frames(1);
  }
  // Goes through the button instead of calling ButtonToggle, because a toggle acts on the selected
  // control and does nothing without one. It returns void, as the ASSERT macros require.
  static void Click(const char* name) {
    Button* b = Find((std::string("DebugMenu/") + name).c_str())->GetComponent<Button>();
    ASSERT_TRUE(b->gameObject()->activeInHierarchy()) << name;
    ASSERT_TRUE(b->Click()) << name;
  }
};

TEST(DebugMenu, F1OpensThePanelAndItsFirstFrameColoursOnlyTheToggles) {
  MenuWorld w;
  DebugMenuPanel* host = DebugMenuPanel::current.get();
  ASSERT_NE(host, nullptr);
  EXPECT_FALSE(host->shown());
  w.PressF1();
  EXPECT_TRUE(host->shown());
  // B and C were switched on by MenuWorld and start green; D to G were left alone and start red.
  struct Case {
    const char* name;
    Color colour;
  } cases[] = {
      {"B", Color::green()},
      {"C", Color::green()},
      {"D", Color::red()},
      {"E", Color::red()},
      {"F", Color::red()},
      {"G", Color::red()},
      // not a group letter, and the two trailing children: left as drawn
      {"ButtonPunchPractice", Color(0.3f, 0.34f, 0.44f, 1)},
      {"ButtonApply", Color(0.13f, 0.68f, 0.3f, 1)},
  };
  for (const Case& c : cases) EXPECT_EQ(MenuWorld::ColourOf(c.name), c.colour) << c.name;
  EXPECT_EQ(MenuWorld::Find("DebugMenu/ButtonPunchPractice")->GetComponent<Text>()->text, "PUNCH PRACTICE");
  // F1 closes an open panel; the third press opens it again so that ButtonClose can be tried as
  // the other way out.
  w.PressF1();
  EXPECT_FALSE(host->shown());
  w.PressF1();
  MenuWorld::Click("ButtonClose");
  EXPECT_FALSE(host->shown());
}

TEST(DebugMenu, AClickOnAToggleFlipsItsColourAndTheFlagFollowsTheColour) {
  MenuWorld w;
  w.PressF1();
  // F twice comes back where it started; C changed elsewhere first is set
  // from its colour (green to red), not from its old value.
  MenuWorld::Click("F");
  EXPECT_TRUE(w.groups->F);
  EXPECT_EQ(MenuWorld::ColourOf("F"), Color::green());
  MenuWorld::Click("F");
  EXPECT_FALSE(w.groups->F);
  EXPECT_EQ(MenuWorld::ColourOf("F"), Color::red());
  // The button is still green here. The click turns it red and writes false; flipping the flag
  // itself would have given true.
  w.groups->C = false;
  MenuWorld::Click("C");
  EXPECT_FALSE(w.groups->C);
  EXPECT_EQ(MenuWorld::ColourOf("C"), Color::red());
  MenuWorld::Click("G");
  EXPECT_TRUE(w.groups->G);
  EXPECT_TRUE(w.ctx.log().Contains("DebugMenu: group G on"));

  // Without a selected control a toggle changes nothing.
  UI::SetSelectedObject(nullptr);
  DebugMenu* menu = MenuWorld::Find("DebugMenu")->GetComponent<DebugMenu>();
  // Called directly with the selection cleared: G keeps both its flag and its green.
  menu->ButtonToggle("G");
  EXPECT_TRUE(w.groups->G);
  EXPECT_EQ(MenuWorld::ColourOf("G"), Color::green());
}

TEST(DebugMenu, WithoutGroupsTheTogglesStillFlipButSetNothing) {
  MenuWorld w(/*withGroups=*/false);
  w.PressF1();
  EXPECT_EQ(MenuWorld::ColourOf("F"), Color::white()) << "no set-up colour without groups";
  // From white a click ends on green, the same as from red.
  MenuWorld::Click("F");
  EXPECT_EQ(MenuWorld::ColourOf("F"), Color::green());
}

TEST(UNOShaderData, SetsTheGlobalsOnItsFirstFrameOnly) {
  TestContext ctx;
  auto* d = GameObject::Create("Lighting")->AddComponent<UNOShaderData>();
  d->UNOShaderShadowColor = {0.2f, 0.1f, 0.3f, 1};
  d->UNOShaderLightmapOpacity = 0.6f;
  d->UNOShaderShadowFalloff = 0.25f;
  ctx.Frames(1);
  // A reference to the live settings, not a copy, so the later check of skyLight sees the value as
  // it is then.
  const RenderSettings::Values& rs = RenderSettings::values();
  EXPECT_EQ(rs.shadowColor, (Color{0.2f, 0.1f, 0.3f, 1}));
  EXPECT_EQ(rs.skyLight, 0.6f);
  EXPECT_EQ(rs.shadowFalloff, 0.25f);
  EXPECT_EQ(Shader::GetGlobalFloat("_UNOShaderLightmapOpacity"), 0.6f);
  // Changed after the first frame: two more frames must leave the old 0.6 in place.
  d->UNOShaderLightmapOpacity = 0.1f;
  ctx.Frames(2);
  EXPECT_EQ(rs.skyLight, 0.6f);
  // Leave the renderer's defaults for the other tests.
  RenderSettings::values() = {};
}

TEST(PublisherOverlay, RewardedVideoCountsDownInWholeSeconds) {
  Overlay o;
  o.kind = OverlayKind::RewardedVideo;
  char line[48];
  struct Case {
    float left;
    bool earned;
    const char* shown;
  };
  // Seconds are rounded up, so 4.01 shows 5 and 0.2 shows 1, and the count does not reach 0 while
  // time is left. At 0 the line says the reward is earned, or is empty if it is not.
  for (Case c : {Case{5.0f, false, "Reward in 5 s"}, Case{4.01f, false, "Reward in 5 s"},
                 Case{0.2f, false, "Reward in 1 s"}, Case{0.0f, true, "Reward earned"}, Case{0.0f, false, ""}}) {
    o.secondsLeft = c.left;
    o.rewardEarned = c.earned;
    OverlayCountdown(o, line, int(sizeof line));
    EXPECT_STREQ(line, c.shown) << c.left;
  }
  o.kind = OverlayKind::Interstitial;
  o.secondsLeft = 3;
  OverlayCountdown(o, line, int(sizeof line));
  EXPECT_STREQ(line, "");
}

// Off-screen through EGL: an open overlay covers the level and its HUD.
TEST(PublisherOverlay, DrawnOverTheHud) {
  constexpr int W = 640, H = 360;
  std::string why;
  auto gfx = GraphicsContext::CreateOffscreen(W, H, &why);
  // A machine that cannot make an off-screen context skips the test instead of failing it.
  if (!gfx) GTEST_SKIP() << why;
  {
    // The inner block ends the game before gfx goes, so the graphics context outlives whatever was
    // drawn with it.
    TestContext ctx(1, kRepo);
    ServiceSettings s;
    // The video must still be open when its frame is measured, so it may not answer itself.
    s.autoAnswer = false;
    ServicesSystem::Current()->Configure(s);
    std::string error;
    ASSERT_TRUE(ctx.engine().LoadSceneFile("tests/fixtures/scenes/hud_level.json", &error)) << error;
    std::vector<uint8_t> px;
    // Draws one frame and samples the middle of the picture at every fourth pixel both ways: 120
    // columns by 45 rows, 5400 samples. The return value is the share of them that is dark.
    auto darkShare = [&] {
      ctx.Frames(1);
      gfx->ReadPixels(px);
      int dark = 0, n = 0;
      for (int y = H / 4; y < H * 3 / 4; y += 4)
        for (int x = W / 8; x < W * 7 / 8; x += 4, ++n) {
          // Four bytes a pixel, rows of W pixels.
          const uint8_t* p = &px[(size_t(y) * W + x) * 4];
          if (p[0] < 60 && p[1] < 60 && p[2] < 70) ++dark;
        }
      return float(dark) / float(n);
    };
    // Measured before the video opens, so the dark share afterwards can be put down to the
    // overlay.
    EXPECT_LT(darkShare(), 0.1f) << "sky and grass";
    ServicesSystem::Current()->ads().PlayRewardedVideo("RevivePopup", [](bool) {});
    EXPECT_GT(darkShare(), 0.6f) << "the video's backdrop";
    // Setting ENDZONE_SHOT to a file name keeps the picture for a look by eye.
    if (const char* out = std::getenv("ENDZONE_SHOT")) gfx->WritePng(out, &why);
  }
}

}  // namespace
}  // namespace endzone::test
