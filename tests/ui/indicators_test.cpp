// Danger arrows, markers that follow world objects, billboards and the
// camera set-up, against enemy objects in a small fixture and the levels.
#include <gtest/gtest.h>

#include <cmath>

#include "characters/NavMeshPuppet.h"
#include "platform/camera.h"
#include "platform/navigation.h"
#include "platform/ragdoll.h"
#include "platform/rendering.h"
#include "platform/ui.h"
#include "player/PlayerTrigger.h"
#include "player/PuppetLocomotion.h"
#include "tests/test_context.h"
#include "ui/CameraDirectorSetup.h"
#include "ui/DangerIndicator.h"
#include "ui/UIFollowGameobject.h"

namespace endzone::test {
namespace {

// Loads the arrow fixture and runs one frame, so that its components have started before a test
// moves anything. The tests then place the player, the enemies or the camera, step ctx and read
// the result.
struct ArrowWorld {
  TestContext ctx{1, std::string(ENDZONE_TEST_DIR) + "/.."};
  ArrowWorld() {
    Screen::SetHeadlessSize(1280, 720);
    std::string error;
    EXPECT_TRUE(ctx.engine().LoadSceneFile("tests/fixtures/scenes/danger_arrows.json", &error)) << error;
    ctx.Frames(1);
  }
  static Transform* T(const char* path) { return UI::FindUiObject(path)->transform(); }
  static DangerIndicator* Arrow(const char* name) { return UI::FindUiObject(name)->GetComponent<DangerIndicator>(); }
};

// Up the screen for 0 degrees, turning clockwise with the angle.
Vector2 ScreenDirection(float angle) {
  float a = angle * Mathf::Deg2Rad;
  // Sine gives x and cosine gives y: 0 is (0, 1), up; 90 is (1, 0), right; -90 is (-1, 0), left.
  return {std::sin(a), std::cos(a)};
}

TEST(DangerIndicator, PointsAtTheEnemyRelativeToThePlayersFacing) {
  ArrowWorld w;
  Transform* player = ArrowWorld::T("Player/Target");
  Transform* enemy = ArrowWorld::T("Enemy North");
  DangerIndicator* ind = ArrowWorld::Arrow("ArrowNorth");
  RectTransform* arrow = ind->indicator.get();
  struct Spot {
    const char* where;
    float bearing;  // of the enemy from the player's facing, clockwise seen from above
    // The expected result of angle(), which is signed: a bearing of 270 comes out as -90.
    float angle;
  };
  // Each spot is tried for all four facings, so an angle measured from the world's axes instead of
  // the player's would fail.
  for (float facing : {0.0f, 90.0f, 180.0f, 270.0f})
    for (Spot s : {Spot{"in front", 0, 0}, Spot{"right", 90, 90}, Spot{"behind", 180, 180}, Spot{"left", 270, -90}}) {
      player->SetPosition({3, 0, -2});
      player->SetRotation(Quaternion::Euler(0, facing, 0));
      // The enemy stands 9 units away at yaw facing + bearing. Facing 90 with bearing 90 gives yaw
      // 180, which puts it at (3, 0, -11).
      enemy->SetPosition(player->position() + Quaternion::Euler(0, facing + s.bearing, 0) * Vector3{0, 0, 9});
      w.ctx.Frames(1);
      SCOPED_TRACE(testing::Message() << "facing " << facing << ", enemy " << s.where);
      // 180 and -180 are the same direction, and rounding can give either, so the sign is ignored.
      if (s.angle == 180)
        EXPECT_NEAR(std::fabs(ind->angle()), 180.0f, 1e-3f);
      else
        EXPECT_NEAR(ind->angle(), s.angle, 1e-3f);
      // Whole turns do not count: a rotation of 270 with an angle of 90 sums to 360, whose
      // remainder is 0.
      EXPECT_NEAR(std::remainder(arrow->rotation + s.angle, 360.0f), 0.0f, 1e-3f) << "turned by -angle about z";
      // Pinned to the edge of its area, on the side it points to.
      RectTransform* area = arrow->parentRect();
      // Measured from the centre of the area to the arrow's pivot, in screen pixels with y
      // upwards.
      Vector2 off = arrow->screenPivot() - area->screenRect().center();
      Vector2 want = ScreenDirection(s.angle);
      EXPECT_NEAR(off.normalized().x, want.x, 1e-3f);
      EXPECT_NEAR(off.normalized().y, want.y, 1e-3f);
      ScreenRect r = area->screenRect();
      // The larger of the two ratios is 1 exactly on the border, less inside and more outside. In
      // an area 200 wide, a sideways offset of 100 gives 1.
      EXPECT_NEAR(std::max(std::fabs(off.x) / (r.width * 0.5f), std::fabs(off.y) / (r.height * 0.5f)), 1.0f, 1e-3f);
    }
}

TEST(DangerIndicator, DegenerateDirectionsAndTheSourcesHeading) {
  ArrowWorld w;
  GameObject* p = GameObject::Create("p");
  p->transform()->SetRotation(Quaternion::identity());
  // A zero vector has no direction, so the angle falls back to 0 instead of becoming NaN.
  EXPECT_EQ(DangerIndicator::GetHitAngle(p->transform(), Vector3::zero()), 0.0f) << "source on the player";
  EXPECT_EQ(DangerIndicator::GetHitAngle(p->transform(), {0, -1, 0}), 0.0f) << "straight down flattens to zero";
  // The vector is the direction of travel, not the way to the source: moving along -x means coming
  // from +x, on the player's right, hence 90.
  EXPECT_NEAR(DangerIndicator::GetHitAngle(p->transform(), {-1, 0, 0}), 90.0f, 1e-4f) << "coming from +x";

  // A source heading straight at the player from in front: the arrow points up.
  DangerIndicator* ind = ArrowWorld::Arrow("ArrowNorth");
  ind->useDirection = true;
  Transform* enemy = ArrowWorld::T("Enemy North");
  enemy->SetPosition({-40, 0, 10});  // wherever it is, only its heading counts
  // Yaw 180 makes it head along -z, so it comes at the player from +z.
  enemy->SetRotation(Quaternion::Euler(0, 180, 0));
  w.ctx.Frames(1);
  EXPECT_NEAR(ind->angle(), 0.0f, 1e-3f);
  EXPECT_NEAR(ind->indicator->rotation, 0.0f, 1e-3f);

  ind->useDirection = false;  // an enemy on the player points nowhere in particular: up
  // The same position gives a zero direction, the fallback checked above, here through the
  // component.
  enemy->SetPosition(ArrowWorld::T("Player/Target")->position());
  w.ctx.Frames(1);
  EXPECT_EQ(ind->angle(), 0.0f);
}

TEST(UIFollowGameobject, MarkerStaysOverItsObjectWhileTheCameraMoves) {
  ArrowWorld w;
  Transform* cam = ArrowWorld::T("Main Camera");
  RectTransform* mark = UI::FindUiObject("ArrowEast/Mark")->GetComponent<RectTransform>();
  Transform* enemy = ArrowWorld::T("Enemy East");
  enemy->SetPosition({4, 1, 9});
  float worst = 0;
  for (int i = 0; i < 60; ++i) {
    // A camera sweeping sideways and turning, as a follow camera would.
    cam->SetPosition({-3.0f + 0.1f * float(i), 6.4f - 0.02f * float(i), -7.5f + 0.05f * float(i)});
    cam->SetRotation(Quaternion::Euler(30.0f - 0.2f * float(i), 0.5f * float(i), 0));
    w.ctx.Seconds(0.02);  // at least one physics step
    Vector3 s = Camera::main()->WorldToScreenPoint(enemy->position());
    // The largest gap of all 60 steps is kept, so a single late frame fails the test even if the
    // marker catches up afterwards.
    worst = std::max(worst, (mark->screenPivot() - Vector2{s.x, s.y}).magnitude());
  }
  EXPECT_LT(worst, 1.5f) << "pixels between the marker and its object's projection";
}

// As a chaser's arrow: the arrow only for a source the camera does not show,
// the "!" only for one in front of the camera (behind it, the projection
// would land mirrored on the screen).
TEST(DangerIndicator, OffScreenArrowAndNoMarkBehindTheCamera) {
  ArrowWorld w;
  DangerIndicator* ind = ArrowWorld::Arrow("ArrowEast");
  ind->onlyOffScreen = true;
  auto* follow = UI::FindUiObject("ArrowEast")->GetComponent<UIFollowGameobject>();
  follow->hideBehindCamera = true;
  GameObject* arrow = ind->indicator->gameObject();
  GameObject* mark = follow->objectiveImage.get();
  Transform* enemy = ArrowWorld::T("Enemy East");
  struct Case {
    const char* where;
    Vector3 at;
    bool arrowShown, markShown;
  } cases[] = {
      {"on screen ahead", {2, 0, 8}, false, true},      {"off to the right", {25, 0, 2}, true, true},
      {"beyond the top edge", {0, 0, 400}, true, true}, {"behind the camera", {1, 0, -20}, true, false},
      {"on screen again", {-2, 0, 6}, false, true},
  };
  for (const Case& c : cases) {
    enemy->SetPosition(c.at);
    w.ctx.Seconds(0.02);
    EXPECT_EQ(DangerIndicator::OffScreen(c.at), c.arrowShown) << c.where;
    EXPECT_EQ(arrow->activeSelf(), c.arrowShown) << c.where;
    EXPECT_EQ(mark->activeSelf(), c.markShown) << c.where;
  }
  // Hidden and shown again (as the chaser does), it decides at once.
  enemy->SetPosition({25, 0, 2});
  UI::FindUiObject("ArrowEast")->SetActive(false);
  w.ctx.Frames(1);
  enemy->SetPosition({2, 0, 8});
  UI::FindUiObject("ArrowEast")->SetActive(true);
  EXPECT_FALSE(arrow->activeSelf());
}

// Every run level: each chaser's marker carries its arrow, aimed at that
// chaser from the player, though no level names either.
TEST(DangerIndicator, EveryChaserOfEveryLevelCarriesItsArrow) {
  TestContext ctx{1, std::string(ENDZONE_TEST_DIR) + "/.."};
  Screen::SetHeadlessSize(1280, 720);
  for (int level = 1; level <= 15; ++level) {
    const std::string file = "scenes/Level" + std::to_string(level) + ".json";
    std::string error;
    ASSERT_TRUE(ctx.engine().LoadSceneFile(file, &error)) << error;
    ctx.Frames(2);
    std::vector<NavMeshPuppet*> chasers;
    Object::FindObjectsOfType(chasers);
    ASSERT_FALSE(chasers.empty()) << file;
    for (NavMeshPuppet* chaser : chasers) {
      GameObject* marker = chaser->indicator.get();
      ASSERT_NE(marker, nullptr) << file;
      auto* ind = marker->GetComponentInChildren<DangerIndicator>(true);
      auto* follow = marker->GetComponentInChildren<UIFollowGameobject>(true);
      ASSERT_TRUE(ind && follow) << file;
      EXPECT_EQ(ind->otherTransform.get(), chaser->agent->transform()) << file;
      EXPECT_TRUE(ind->onlyOffScreen && ind->pinToEdge && follow->hideBehindCamera) << file;
      EXPECT_EQ(follow->objective.get(), marker) << file;
      EXPECT_FALSE(ind->gameObject()->activeInHierarchy()) << file << ": hidden until the chaser is near";
    }
    // Shown for one: it turns towards that chaser relative to the player.
    NavMeshPuppet* first = chasers.front();
    first->indicator->SetActive(true);
    ctx.Frames(1);
    auto* ind = first->indicator->GetComponentInChildren<DangerIndicator>();
    Transform* player = PlayerTrigger::instance->motion->transform();
    const Vector3 in = (player->position() - first->agent->transform()->position()).normalized();
    // A chaser already awake moves a little after the arrow has turned.
    EXPECT_NEAR(ind->angle(), DangerIndicator::GetHitAngle(player, in), 1e-2f) << file;
  }
}

TEST(Billboard, FacesAlongTheCameraWithItsUpAlongTheCamerasDown) {
  ArrowWorld w;
  Transform* cam = ArrowWorld::T("Main Camera");
  Transform* sign = ArrowWorld::T("Sign");
  // The last case adds roll, which a billboard that turns only about the vertical would not
  // follow.
  for (Vector3 euler : {Vector3{30, 0, 0}, Vector3{10, 135, 0}, Vector3{-20, -60, 15}}) {
    cam->SetRotation(Quaternion::Euler(euler));
    w.ctx.Seconds(0.02);
    EXPECT_LT((sign->forward() - cam->forward()).magnitude(), 1e-4f) << euler.y;
    // With the same forward and the opposite up, the sign is rolled by 180 degrees about the
    // camera's viewing direction.
    EXPECT_LT((sign->up() - cam->rotation() * Vector3::down()).magnitude(), 1e-4f) << euler.y;
  }
}

// The real levels: the rig takes the player's body to follow and its
// locomotion to look at, with nothing named in the level files.
TEST(CameraDirectorSetup, EveryLevelsDirectorPicksUpThePlayer) {
  TestContext ctx{1, std::string(ENDZONE_TEST_DIR) + "/.."};
  for (int level = 1; level <= 16; ++level) {
    // Level 16 has a file name of its own; levels 1 to 15 are numbered.
    std::string file = level == 16 ? "scenes/DefenseLevel.json" : "scenes/Level" + std::to_string(level) + ".json";
    std::string error;
    ASSERT_TRUE(ctx.engine().LoadSceneFile(file, &error)) << error;
    CameraDirector* director = Object::FindObjectOfType<CameraDirector>();
    ASSERT_NE(director, nullptr) << file;
    // Checked before any frame runs, since the set-up fills the target in during the frames that
    // follow.
    EXPECT_FALSE(director->follow) << file << " names the director's targets itself";
    ctx.Frames(2);
    PlayerTrigger* player = PlayerTrigger::instance.get();
    ASSERT_NE(player, nullptr) << file;
    EXPECT_EQ(director->lookAt.get(), player->motion->transform()) << file;
    // The body to follow is the first child of the puppet master, so the order of its children
    // matters.
    EXPECT_EQ(director->follow.get(), player->ownPupMaster->transform()->GetChild(0)) << file;
    EXPECT_EQ(director->follow->gameObject()->name, "character_Hips_W") << file;
  }
}

TEST(CameraDirectorSetup, DelayedFocusKeepsTheScenesTargetsForTwoSeconds) {
  TestContext ctx{1, std::string(ENDZONE_TEST_DIR) + "/.."};
  std::string error;
  ASSERT_TRUE(ctx.engine().LoadSceneFile("scenes/Level1.json", &error)) << error;
  CameraDirector* director = Object::FindObjectOfType<CameraDirector>();
  // Has to be set before the first frame, or the set-up would take the player at once.
  director->GetComponent<CameraDirectorSetup>()->delayedFocusOnPlayer = true;
  Ref<Transform> scenes = GameObject::Create("SceneTarget")->transform();
  director->follow = scenes;
  director->lookAt = scenes;
  // 1.9 s and then 2.1 s in all lie on either side of the two-second delay.
  ctx.Seconds(1.9);
  EXPECT_EQ(director->follow.get(), scenes.get());
  ctx.Seconds(0.2);
  // The delayed focus follows the player's own transform, not the hips that are followed without
  // the delay.
  EXPECT_EQ(director->follow.get(), PlayerTrigger::instance->transform());
  EXPECT_EQ(director->lookAt.get(), scenes.get()) << "the look-at target is left alone";
}

}  // namespace
}  // namespace endzone::test
