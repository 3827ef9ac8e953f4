// The panels over the canvas (debug menu, publisher overlays) and the
// small hooks the HUD's neighbours reach through.
#include <gtest/gtest.h>

#include <cstdlib>

#include "flow/GroupSetupController.h"
#include "platform/joystick.h"
#include "platform/rendering.h"
#include "platform/services/local_ads.h"
#include "platform/window.h"
#include "props/UNOShaderData.h"
#include "tests/test_context.h"
#include "ui/DebugMenuPanel.h"
#include "ui/PublisherOverlay.h"

namespace endzone::test {
namespace {

const std::string kRepo = std::string(ENDZONE_TEST_DIR) + "/..";

TEST(DebugMenuPanel, F1ShowsItAndTogglesFollowTheGroupColours) {
  TestContext ctx;
  GameObject* groupsObj = GameObject::Create("Groups");
  groupsObj->SetActive(false);
  auto* groups = groupsObj->AddComponent<GroupSetupController>();
  groups->B = true;
  groupsObj->SetActive(true);
  auto* panel = GameObject::Create("DebugMenu")->AddComponent<DebugMenuPanel>();
  ctx.Frames(1);
  EXPECT_EQ(DebugMenuPanel::current.get(), panel);
  EXPECT_FALSE(panel->shown);
  Input::SetKey("F1", true);
  ctx.Frames(1);
  Input::SetKey("F1", false);
  ctx.Frames(1);
  EXPECT_TRUE(panel->shown);

  EXPECT_EQ(panel->colour(0), Color::green());  // B on
  EXPECT_EQ(panel->colour(4), Color::red());    // F off
  EXPECT_EQ(panel->Toggle(4), Color::green());
  EXPECT_TRUE(groups->F);
  EXPECT_EQ(panel->Toggle(4), Color::red());
  EXPECT_FALSE(groups->F);
  groups->C = true;  // a flag changed elsewhere: the next click follows the colour, red to green
  EXPECT_EQ(panel->Toggle(1), Color::green());
  EXPECT_TRUE(groups->C);
}

TEST(UNOShaderData, SetsTheGlobalsOnItsFirstFrameOnly) {
  TestContext ctx;
  auto* d = GameObject::Create("Lighting")->AddComponent<UNOShaderData>();
  d->UNOShaderShadowColor = {0.2f, 0.1f, 0.3f, 1};
  d->UNOShaderLightmapOpacity = 0.6f;
  d->UNOShaderShadowFalloff = 0.25f;
  ctx.Frames(1);
  const RenderSettings::Values& rs = RenderSettings::values();
  EXPECT_EQ(rs.shadowColor, (Color{0.2f, 0.1f, 0.3f, 1}));
  EXPECT_EQ(rs.skyLight, 0.6f);
  EXPECT_EQ(rs.shadowFalloff, 0.25f);
  EXPECT_EQ(Shader::GetGlobalFloat("_UNOShaderLightmapOpacity"), 0.6f);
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
  if (!gfx) GTEST_SKIP() << why;
  {
    TestContext ctx(1, kRepo);
    ServiceSettings s;
    s.autoAnswer = false;
    ServicesSystem::Current()->Configure(s);
    std::string error;
    ASSERT_TRUE(ctx.engine().LoadSceneFile("tests/fixtures/scenes/hud_level.json", &error)) << error;
    std::vector<uint8_t> px;
    auto darkShare = [&] {
      ctx.Frames(1);
      gfx->ReadPixels(px);
      int dark = 0, n = 0;
      for (int y = H / 4; y < H * 3 / 4; y += 4)
        for (int x = W / 8; x < W * 7 / 8; x += 4, ++n) {
          const uint8_t* p = &px[(size_t(y) * W + x) * 4];
          if (p[0] < 60 && p[1] < 60 && p[2] < 70) ++dark;
        }
      return float(dark) / float(n);
    };
    EXPECT_LT(darkShare(), 0.1f) << "sky and grass";
    ServicesSystem::Current()->ads().PlayRewardedVideo("RevivePopup", [](bool) {});
    EXPECT_GT(darkShare(), 0.6f) << "the video's backdrop";
    if (const char* out = std::getenv("ENDZONE_SHOT")) gfx->WritePng(out, &why);
  }
}

// Off-screen at the sizes a window can have, portrait too: the overlay's
// texts keep off the screen's sides (a title wider than a portrait screen
// ran off both).
TEST(PublisherOverlay, TextsKeepOffTheSidesAtEverySize) {
  struct Size {
    int w, h;
  } sizes[] = {{640, 360}, {1280, 720}, {720, 1280}, {1500, 420}};
  for (const Size& sz : sizes) {
    SCOPED_TRACE(std::to_string(sz.w) + "x" + std::to_string(sz.h));
    std::string why;
    auto gfx = GraphicsContext::CreateOffscreen(sz.w, sz.h, &why);
    if (!gfx) GTEST_SKIP() << why;
    TestContext ctx(1, kRepo);
    ServiceSettings s;
    s.autoAnswer = false;
    ServicesSystem::Current()->Configure(s);
    std::string error;
    ASSERT_TRUE(ctx.engine().LoadSceneFile("tests/fixtures/scenes/hud_level.json", &error)) << error;
    for (int screen = 0; screen < 2; ++screen) {
      if (screen == 0) {
        ServicesSystem::Current()->ads().PlayRewardedVideo("RevivePopup", [](bool) {});
      } else {
        ServicesSystem::Current()->ads().Press("close");
        ctx.Frames(1);
        ServicesSystem::Current()->ads().OpenPrivacySettings();
      }
      ctx.Frames(1);
      std::vector<uint8_t> px;
      gfx->ReadPixels(px);
      const int side = std::max(4, sz.w / 25);
      int bright = 0, lit = 0;
      for (int y = 0; y < sz.h; ++y)
        for (int x = 0; x < sz.w; ++x) {
          const uint8_t* p = &px[(size_t(y) * sz.w + x) * 4];
          if (p[0] + p[1] + p[2] < 450) continue;
          ++lit;
          bright += x < side || x >= sz.w - side;
        }
      EXPECT_GT(lit, 50) << "screen " << screen << " draws its texts";
      EXPECT_EQ(bright, 0) << "screen " << screen << " has text within " << side << " px of a side";
    }
  }
}

}  // namespace
}  // namespace endzone::test
