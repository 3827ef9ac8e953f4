// What the player sees of a run on the real prefabs (stadium, camera rig,
// player, HUD) in both follow framings: the field ahead below the HUD's top
// band, the runner low on the screen, and a world text over his head.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

#include "flow/GroupSetupController.h"
#include "platform/engine/scene_loader.h"
#include "platform/joystick.h"
#include "platform/rendering.h"
#include "platform/ui.h"
#include "player/PlayerTrigger.h"
#include "tests/test_context.h"
#include "ui/GameplayUI.h"

namespace endzone {
namespace {

using test::TestContext;

constexpr float kAhead = 20.0f;  // metres of field a player needs to see coming
constexpr const char* kHead = "Player/character_Hips_W/mixamorig1:Spine1/mixamorig1:Head";

struct FramingWorld {
  TestContext ctx{1, ENDZONE_CONTENT_DIR};

  explicit FramingWorld(bool groupD) {
    Screen::SetHeadlessSize(1280, 720);
    GameObject* go = GameObject::Create("GroupSetup");
    go->SetActive(false);
    auto* g = go->AddComponent<GroupSetupController>();
    g->B = g->C = g->E = true;
    g->D = groupD;
    go->SetActive(true);
    for (const char* p : {"Stadium", "CameraRig", "HUD"}) InstantiatePrefab(p, {0, 0, 0}, Quaternion::identity());
    InstantiatePrefab("Player", {0, 0, -40}, Quaternion::identity());
    ctx.Frames(2);
  }
  // The lowest edge of the HUD's top band, in pixels from the bottom.
  static float HudBottom() {
    float bottom = float(Screen::height());
    for (const char* name : {"ScoreLabel", "BestLabel", "LevelLabel", "ProgressBar", "ButtonSettings"}) {
      GameObject* go = GameObject::Find(std::string("HUD/Gameplay/") + name);
      EXPECT_NE(go, nullptr) << name;
      if (go) bottom = std::min(bottom, go->GetComponent<RectTransform>()->screenRect().y);
    }
    return bottom;
  }
  static Vector3 OnScreen(Vector3 world) { return Camera::main()->WorldToScreenPoint(world); }
  static Vector3 Feet() { return PlayerTrigger::instance->transform()->position(); }
};

TEST(Framing, TheFieldAheadShowsBelowTheHudInBothFramings) {
  for (bool groupD : {true, false}) {
    SCOPED_TRACE(groupD ? "new framing (D on)" : "old framing (D off)");
    FramingWorld w(groupD);
    std::string error;
    ASSERT_TRUE(Input::LoadScriptText(R"({"events": [{"at": 1.0, "joystick": [0, 1]}]})", "run.json", &error)) << error;
    // Standing at the start, then running at full speed.
    for (double until : {0.9, 3.0}) {
      SCOPED_TRACE(until < 1 ? "standing" : "running");
      w.ctx.Seconds(until - Time::time());
      if (until > 1) {
        ASSERT_GT(FramingWorld::Feet().z, -35.0f) << "he runs";
      }
      const float hud = FramingWorld::HudBottom();
      const Vector3 feet = FramingWorld::OnScreen(FramingWorld::Feet());
      const Vector3 head = FramingWorld::OnScreen(GameObject::Find(kHead)->transform()->position());
      const Vector3 ahead = FramingWorld::OnScreen(FramingWorld::Feet() + Vector3(0, 0, kAhead));
      EXPECT_GT(ahead.z, 0.0f);
      EXPECT_LT(ahead.y, hud) << "the field " << kAhead << " m ahead lies under the HUD";
      EXPECT_GT(ahead.y, head.y);
      // The runner stands low, so most of the screen is what lies ahead.
      EXPECT_LT(feet.y, Screen::height() * 0.45f);
      EXPECT_GT(feet.y, Screen::height() * 0.1f);
    }
    Input::ClearScript();
  }
}

TEST(Framing, AWorldTextShowsAboveTheRunnersHead) {
  for (bool groupD : {true, false}) {
    SCOPED_TRACE(groupD ? "new framing (D on)" : "old framing (D off)");
    FramingWorld w(groupD);
    w.ctx.Seconds(1.0);
    // As the runner scores a knock-down: over his own transform, offset.
    GameplayUI::inst->ShowWorldText("+150", PlayerTrigger::instance->transform(), true);
    const ScreenRect text = GameplayUI::inst->worldTxtRect->screenRect();
    const Vector3 head = FramingWorld::OnScreen(GameObject::Find(kHead)->transform()->position() + Vector3(0, 0.2f, 0));
    EXPECT_GT(text.y, head.y) << "the text's lowest edge clears the helmet";
    EXPECT_LT(text.x, head.x);
    EXPECT_GT(text.x + text.width, head.x);
    EXPECT_LT(text.y + text.height, FramingWorld::HudBottom()) << "and stays below the HUD";
  }
}

}  // namespace
}  // namespace endzone
