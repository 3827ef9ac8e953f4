// A pass as the autopilot plays it in a real level, watched frame by frame
// and step by step: the camera eases from the chase into a shot that holds
// the thrower and the receiver, and back, and no body snaps on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>

#include "app/autopilot.h"
#include "characters/NavMeshPuppetAlly.h"
#include "platform/camera.h"
#include "platform/physics.h"
#include "platform/rendering.h"
#include "player/PlayerTrigger.h"
#include "player/Projectile.h"
#include "tests/test_context.h"

namespace endzone::test {
namespace {

constexpr float kMaxBodySpeed = 50;     // m/s, what the rest of the body keeps to outside a hit
constexpr float kMaxCameraMove = 0.4f;  // units per 1/60 s frame: 24 m/s, faster than any runner
constexpr float kMaxCameraTurn = 4.0f;  // degrees per frame
constexpr float kStepSeconds = 0.02f;

// Every body's speed over each physics step while `watching` is set.
struct StepSpeeds : PhysicsStepListener {
  bool watching = false;
  float fastest = 0;
  std::string fastestBody;
  std::map<Rigidbody*, Vector3> last;
  std::vector<Rigidbody*> bodies;

  void PostPhysicsStep(float) override {
    Object::FindObjectsOfType(bodies);
    std::map<Rigidbody*, Vector3> now;
    for (Rigidbody* b : bodies) {
      const Vector3 p = b->transform()->position();
      now[b] = p;
      auto was = last.find(b);
      if (!watching || was == last.end()) continue;
      const float speed = Vector3::Distance(p, was->second) / kStepSeconds;
      if (speed > fastest) {
        fastest = speed;
        fastestBody = b->transform()->root()->gameObject()->name + "/" + b->gameObject()->name +
                      " at t=" + std::to_string(Time::time());
      }
    }
    last.swap(now);
  }
};

bool InView(const Camera& cam, Vector3 p) {
  const Vector3 s = cam.WorldToScreenPoint(p);
  return s.z > 0 && s.x >= 0 && s.x <= float(cam.pixelWidth()) && s.y >= 0 && s.y <= float(cam.pixelHeight());
}

struct Run {
  int level;
  uint64_t seed;
};
void PrintTo(const Run& r, std::ostream* os) {
  *os << "level " << r.level << ", seed " << r.seed;
}

class PassInLevel : public ::testing::TestWithParam<Run> {
 protected:
  void TearDown() override { Autopilot::Enable(false); }
};

// From the jump to a second after the hand-over of the first pass.
TEST_P(PassInLevel, TheCameraEasesAndFramesBothAndNoBodySnaps) {
  TestContext ctx{GetParam().seed, ENDZONE_CONTENT_DIR};
  std::string error;
  ASSERT_TRUE(ctx.engine().LoadBuildList(&error)) << error;
  ASSERT_TRUE(ctx.engine().LoadSceneNow(GetParam().level, &error)) << error;
  Autopilot::Enable(true);
  PhysicsWorld* physics = ctx.engine().GetSystem<PhysicsWorld>();
  StepSpeeds speeds;
  physics->AddListener(&speeds);

  PlayerTrigger* player = PlayerTrigger::instance.get();
  ASSERT_NE(player, nullptr);
  CameraDirector* director = player->stateDrivenCam.get();
  Camera* cam = Camera::main();
  ASSERT_TRUE(director && cam);
  Projectile* ball = Projectile::inst.get();

  Vector3 lastPos = cam->transform()->position();
  Quaternion lastRot = cam->transform()->rotation();
  float maxMove = 0, maxTurn = 0;
  int framedFrames = 0, flights = 0;
  std::string outOfView;
  Ref<NavMeshPuppetAlly> receiver;
  bool flying = false, handedOver = false;
  float after = 0;
  for (int f = 0; f < 60 * 20 && after < 1.0f; ++f) {
    speeds.watching = player->isThrowing || handedOver;
    ctx.Frames(1);
    if (player->isThrowing && player->nextPlayer) receiver = player->nextPlayer.get();
    const bool inFlight = ball->parabolaPathTime > 0;
    flights += inFlight && !flying;
    flying = inFlight;
    if (receiver && !player->nextPlayer && !handedOver) handedOver = true;
    if (handedOver) after += 1.0f / 60.0f;
    // The hand-over teleports the carrier into the receiver's place and puts
    // the ball back in his hand: a move by design, not a body's speed.
    if (handedOver && after < 3.0f / 60.0f) speeds.last.clear();

    const Vector3 pos = cam->transform()->position();
    const Quaternion rot = cam->transform()->rotation();
    if (player->isThrowing || handedOver) {
      maxMove = std::max(maxMove, Vector3::Distance(pos, lastPos));
      maxTurn = std::max(maxTurn, Quaternion::Angle(rot, lastRot));
    }
    // Once the ease into the pass's shot is over, both are in it.
    if (inFlight && !director->isBlending() && receiver) {
      ++framedFrames;
      for (Vector3 p : {player->transform()->position(), receiver->transform()->position()})
        if (!InView(*cam, p) && outOfView.empty())
          outOfView = "frame " + std::to_string(f) + " at t=" + std::to_string(Time::time());
    }
    lastPos = pos;
    lastRot = rot;
  }
  physics->RemoveListener(&speeds);

  ASSERT_TRUE(handedOver) << "the autopilot made no pass";
  EXPECT_EQ(flights, 1);
  EXPECT_GT(framedFrames, 10);
  EXPECT_TRUE(outOfView.empty()) << "the thrower or the receiver left the picture, " << outOfView;
  EXPECT_LT(maxMove, kMaxCameraMove);
  EXPECT_LT(maxTurn, kMaxCameraTurn);
  EXPECT_LT(speeds.fastest, kMaxBodySpeed) << speeds.fastestBody;
}

INSTANTIATE_TEST_SUITE_P(Runs, PassInLevel, ::testing::Values(Run{1, 1}, Run{2, 1}, Run{6, 2}, Run{4, 3}, Run{9, 1}),
                         [](const auto& info) {
                           return "Level" + std::to_string(info.param.level) + "Seed" + std::to_string(info.param.seed);
                         });

}  // namespace
}  // namespace endzone::test
