#include <gtest/gtest.h>

#include <algorithm>

#include "platform/animation.h"
#include "platform/camera.h"
#include "platform/rendering.h"
#include "tests/test_context.h"

namespace endzone {
namespace {

// A director with a follow camera and the kick camera, a target to film and
// the main camera.
class CameraTest : public ::testing::Test {
 public:
  void SetUp() override {
    target = GameObject::Create("Player")->transform();
    target->SetPosition({0, 0, 10});
    GameObject* main = GameObject::Create("Main Camera");
    main->tag = "MainCamera";
    cam = main->transform();
    GameObject* rig = GameObject::Create("CM StateDrivenCamera");
    anim = rig->AddComponent<Animator>();
    // A fatal failure here ends SetUp early with director and the child cameras still null; gtest
    // then skips the test body, so they are not dereferenced.
    ASSERT_TRUE(anim->SetController("director"));
    director = rig->AddComponent<CameraDirector>();
    director->follow = target;
    director->lookAt = target;
    // Pairs of animator state and child camera name. The names must match those given to Child
    // below.
    director->instructions = {{"Default", "CM vcam1"}, {"Boost", "CM vcam2"}, {"Kick", "CM vcam4"}};
    follow = Child("CM vcam1", {0, 6.39f, -7.45f});
    boost = Child("CM vcam2", {0, 3, -4});
    kick = Child("CM vcam4", {6, 2, 0});
  }
  // Makes a camera under the director, so director must exist first. It gets no follow or lookAt
  // of its own and films the director's target.
  VirtualCamera* Child(const char* name, Vector3 offset) {
    GameObject* go = GameObject::Create(name);
    go->transform()->SetParent(director->transform());
    auto* v = go->AddComponent<VirtualCamera>();
    v->followOffset = offset;
    return v;
  }
  Vector3 Aim() const { return cam->forward(); }
  static Vector3 Dir(Vector3 from, Vector3 to) { return (to - from).normalized(); }

  test::TestContext ctx;
  Transform* target = nullptr;
  Transform* cam = nullptr;
  Animator* anim = nullptr;
  CameraDirector* director = nullptr;
  VirtualCamera *follow = nullptr, *boost = nullptr, *kick = nullptr;
};

TEST_F(CameraTest, FollowOffsetPlacesTheCameraAndItAimsAtTheTarget) {
  ctx.Frames(1);
  EXPECT_EQ(director->liveCamera(), follow);
  // Target plus offset: z is 10 - 7.45 = 2.55.
  EXPECT_EQ(cam->position(), Vector3(0, 6.39f, 2.55f));
  EXPECT_EQ(Aim(), Dir(cam->position(), target->position()));
  target->SetPosition({3, 0, 40});
  ctx.Frames(1);
  EXPECT_EQ(cam->position(), Vector3(3, 6.39f, 32.55f));
  EXPECT_EQ(Aim(), Dir(cam->position(), target->position()));
  // A look-at offset aims past the target, in world axes; the place stays.
  follow->lookAtOffset = {0, 0, 6};
  ctx.Frames(1);
  EXPECT_EQ(cam->position(), Vector3(3, 6.39f, 32.55f));
  // The aim point is now (3, 0, 46), while the target itself stays at z = 40.
  EXPECT_LT(Vector3::Angle(Aim(), Dir(cam->position(), target->position() + Vector3(0, 0, 6))), 0.01f);
}

TEST_F(CameraTest, StatesSwitchTheChildCamera) {
  struct Case {
    CameraBlendStyle style;
    const char* state;
    VirtualCamera* CameraTest::*expected;
  } cases[] = {
      {CameraBlendStyle::Cut, "Kick", &CameraTest::kick},
      {CameraBlendStyle::Cut, "Boost", &CameraTest::boost},
      {CameraBlendStyle::Cut, "Finish", &CameraTest::follow},  // no camera named: the highest priority
      {CameraBlendStyle::EaseInOut, "Kick", &CameraTest::kick},
  };
  director->defaultBlendTime = 1.0f;
  // Needed by the "Finish" case, whose state has no entry in the director's instructions.
  follow->priority = 20;
  for (const Case& c : cases) {
    director->defaultBlendStyle = c.style;
    anim->Play("Default");
    // Longer than the 1 s blend, so each case starts with the camera at rest on the Default view.
    ctx.Seconds(1.5);
    Vector3 before = cam->position();
    anim->Play(c.state);
    ctx.Frames(1);
    VirtualCamera* want = this->*c.expected;
    EXPECT_EQ(director->liveCamera(), want) << c.state;
    if (c.style == CameraBlendStyle::Cut) {
      EXPECT_EQ(cam->position(), want->statePosition()) << c.state;
      continue;
    }
    EXPECT_TRUE(director->isBlending());
    ctx.Seconds(0.5);  // half way, eased: between the two
    Vector3 mid = (before + want->statePosition()) * 0.5f;
    // One frame ran before the half second, so the blend is slightly past its middle; the
    // tolerance absorbs that.
    EXPECT_LT(Vector3::Distance(cam->position(), mid), 0.5f);
    EXPECT_GT(Vector3::Distance(cam->position(), before), 1.0f);
    // Together with the earlier 0.5 s this makes 1.1 s, just past the blend time.
    ctx.Seconds(0.6);
    EXPECT_FALSE(director->isBlending());
    EXPECT_EQ(cam->position(), want->statePosition());
  }
}

TEST_F(CameraTest, ChildCamerasAreFoundByName) {
  const auto& cams = director->ChildCameras();
  ASSERT_EQ(cams.size(), 3u);
  EXPECT_EQ(cams[2]->gameObject()->name, "CM vcam4");
  // The kick camera can film its own target.
  Transform* spot = GameObject::Create("HardCamTarget")->transform();
  spot->SetPosition({0, 0, -20});
  kick->follow = spot;
  kick->lookAt = spot;
  // With a cut the camera is at its final place after the single frame below.
  director->defaultBlendStyle = CameraBlendStyle::Cut;
  anim->Play("Kick");
  ctx.Frames(1);
  EXPECT_EQ(cam->position(), Vector3(6, 2, -20));
  EXPECT_EQ(Aim(), Dir(cam->position(), spot->position()));
}

TEST_F(CameraTest, LookaheadAimsWhereTheTargetIsGoing) {
  struct Case {
    bool ignoreY;
    // Velocity times lookaheadTime: (0, 2, 5) * 0.5 = (0, 1, 2.5), with y dropped when ignoreY is
    // set.
    Vector3 aheadOf;  // the aim point relative to the target after 1 s of steady motion
  } cases[] = {{false, {0, 1, 2.5f}}, {true, {0, 0, 2.5f}}};
  for (const Case& c : cases) {
    follow->lookaheadTime = 0.5f;
    follow->lookaheadIgnoreY = c.ignoreY;
    // Both cases use the same camera, and the target jumps from about (0, 2, 5) back to the origin
    // between them, which is not motion to predict from.
    follow->Reset();
    target->SetPosition({0, 0, 0});
    for (int i = 0; i < 60; ++i) {
      target->SetPosition(target->position() + Vector3(0, 2, 5) / 60.0f);  // 5 forward, 2 up per second
      ctx.Frames(1);
    }
    Vector3 aim = target->position() + c.aheadOf;
    EXPECT_LT(Vector3::Angle(Aim(), Dir(cam->position(), aim)), 0.5f) << c.ignoreY;
  }
}

// A body moves in physics steps, 50 a second, so one frame in six at 60 fps
// sees it stand still: that frame is no sample of its speed, and the aim
// holds steady instead of swinging back and forth.
TEST_F(CameraTest, LookaheadIgnoresFramesWithoutAStep) {
  follow->lookaheadTime = 0.5f;
  follow->lookaheadIgnoreY = true;
  Quaternion last = cam->rotation();
  float worst = 0;
  for (int i = 0; i < 120; ++i) {
    if (i % 6 != 5) target->SetPosition(target->position() + Vector3(0, 0, 8) * 0.02f);  // 8 m/s in 20 ms steps
    ctx.Frames(1);
    if (i > 60) worst = std::max(worst, Quaternion::Angle(cam->rotation(), last));
    last = cam->rotation();
  }
  EXPECT_LT(worst, 0.2f);
}

// New targets (a pass: the ball, then the new carrier) ease the camera from
// where it stood, over the blend time or longer for a long way; with Cut it
// jumps. Either way it ends where the follow camera stands for them.
TEST_F(CameraTest, NewTargetsEaseFromWhereTheCameraStoodUnlessTheStyleCuts) {
  struct Case {
    CameraBlendStyle style;
    Vector3 to;
    float firstFrameAtMost, settledBy;
  } cases[] = {
      {CameraBlendStyle::EaseInOut, {4, 0, 14}, 0.05f, 0.55f},  // 6 units: the default 0.5 s
      {CameraBlendStyle::EaseInOut, {0, 0, 25}, 0.05f, 1.25f},  // 15 units: 1.25 s, not 0.5
      {CameraBlendStyle::Cut, {4, 0, 14}, 1e9f, 1.0f / 60.0f},
  };
  director->defaultBlendTime = 0.5f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to.z);
    director->defaultBlendStyle = c.style;
    director->follow = director->lookAt = target;
    ctx.Seconds(2);  // settled on the first target
    const Vector3 from = cam->position();
    Transform* other = GameObject::Create("Ball")->transform();
    other->SetPosition(c.to);
    director->follow = director->lookAt = other;
    const Vector3 there = c.to + follow->followOffset;
    float t = 0, fastest = 0;
    Vector3 last = from;
    while (Vector3::Distance(cam->position(), there) > 1e-3f && t < 3) {
      ctx.Frames(1);
      t += 1.0f / 60.0f;
      fastest = std::max(fastest, Vector3::Distance(cam->position(), last));
      if (t < 1.5f / 60.0f) {
        EXPECT_LE(Vector3::Distance(cam->position(), from), c.firstFrameAtMost);
      }
      last = cam->position();
    }
    EXPECT_LE(t, c.settledBy + 2.0f / 60.0f);
    EXPECT_GE(t, c.style == CameraBlendStyle::Cut ? 0.0f : c.settledBy - 2.0f / 60.0f);
    if (c.style == CameraBlendStyle::EaseInOut) {
      EXPECT_LT(fastest, 0.4f) << "no frame jumps";
    }
    Object::Destroy(other->gameObject());
  }
}

// A state that changes the camera while an ease is under way (the boost
// view ending as a pass starts) eases from the picture, not from where the
// camera left would have been.
TEST_F(CameraTest, ASwitchDuringAnEaseEasesFromThePicture) {
  director->defaultBlendTime = 0.5f;
  anim->Play("Boost");
  ctx.Seconds(1);
  Transform* ball = GameObject::Create("Ball")->transform();
  ball->SetPosition({4, 0, 16});
  director->follow = director->lookAt = ball;
  ctx.Frames(8);
  anim->Play("Default");
  Vector3 last = cam->position();
  float fastest = 0;
  for (int i = 0; i < 60; ++i) {
    ctx.Frames(1);
    fastest = std::max(fastest, Vector3::Distance(cam->position(), last));
    last = cam->position();
  }
  EXPECT_EQ(director->liveCamera(), follow);
  EXPECT_LT(fastest, 0.4f);
  EXPECT_LT(Vector3::Distance(cam->position(), ball->position() + follow->followOffset), 1e-3f);
}

// What the director keeps in view besides its look-at target is framed with
// it: the camera backs off along its offset until all of it fits, aimed at
// the middle; without them it is back to its offset.
TEST_F(CameraTest, KeptInViewTargetsAreFramedWithTheLookAtTarget) {
  auto* lens = cam->gameObject()->AddComponent<Camera>();
  lens->fieldOfView = 55;
  director->defaultBlendStyle = CameraBlendStyle::Cut;
  Transform* thrower = GameObject::Create("Thrower")->transform();
  Transform* receiver = GameObject::Create("Receiver")->transform();
  struct Case {
    Vector3 thrower, receiver;
  } cases[] = {{{0, 0, 0}, {-5, 0, 12}}, {{0, 0, 0}, {8, 0, 4}}, {{0, 0, 0}, {0, 0, 20}}, {{-2, 0, 9}, {2, 0, 11}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.receiver.x);
    thrower->SetPosition(c.thrower);
    receiver->SetPosition(c.receiver);
    director->keepInView = {thrower, receiver};
    ctx.Frames(1);
    for (Vector3 p : {c.thrower, c.thrower + Vector3{0, 1.8f, 0}, c.receiver, target->position()}) {
      const Vector3 s = lens->WorldToScreenPoint(p);
      EXPECT_GT(s.z, 0);
      EXPECT_GE(s.x, 0);
      EXPECT_LE(s.x, float(lens->pixelWidth()));
      EXPECT_GE(s.y, 0);
      EXPECT_LE(s.y, float(lens->pixelHeight()));
    }
    EXPECT_GE(Vector3::Distance(cam->position(), target->position()), follow->followOffset.magnitude() - 1e-3f);
  }
  director->keepInView.clear();
  ctx.Frames(1);
  EXPECT_EQ(cam->position(), target->position() + follow->followOffset);
}

// The virtual camera still computes its own state with no main camera to move. The fixture's cam
// must not be used after the destroy, so only follow is checked.
TEST_F(CameraTest, WithoutAMainCameraNothingBreaks) {
  Object::Destroy(cam->gameObject());
  ctx.Frames(2);
  EXPECT_EQ(follow->statePosition(), Vector3(0, 6.39f, 2.55f));
}

}  // namespace
}  // namespace endzone

namespace endzone {
namespace {

// Runs without the CameraTest fixture: the objects come from the scene, so they are looked up by
// name and the expected positions depend on its data.
TEST(CameraScene, RigAndConstraintsLoadFromASceneFile) {
  test::TestContext ctx;
  ctx.LoadFixture("camera_rig");
  ctx.Frames(1);
  Transform* cam = GameObject::Find("Main Camera")->transform();
  EXPECT_EQ(cam->position(), Vector3(0, 6.39f, 2.55f));
  GameObject::Find("CM StateDrivenCamera")->GetComponent<Animator>()->Play("Kick");
  ctx.Frames(1);
  EXPECT_EQ(cam->position(), Vector3(4, 1, 10));
  Transform* marker = GameObject::Find("Marker")->transform();
  EXPECT_EQ(marker->position(), Vector3(0, 0, 10));
  ctx.Frames(1);  // constraints run before the cameras move: they see last frame's camera
  EXPECT_LT(Vector3::Angle(marker->forward(), cam->position() - marker->position()), 0.5f);
}

}  // namespace
}  // namespace endzone
