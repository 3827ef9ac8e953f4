/*
 * Drives animators and constraints through whole frames of a test context and checks what can be
 * seen afterwards: the current state's name, bone angles, positions and log lines. The animator
 * tests load a controller by name, set parameters or call Play, let time pass and then look at the
 * result. Two further tests hand controller text straight to the parser, one with broken snippets
 * and one with the game's own files. The last test does without animators and moves the sources of
 * constraints instead.
 */
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/animation.h"
#include "platform/animation/clip.h"
#include "tests/test_context.h"

namespace endzone {
namespace {

using test::TestContext;

class AnimatorTest : public ::testing::Test {
 protected:
  // Uses EXPECT because ASSERT needs a function that returns void. If the controller does not
  // load, the failure is recorded and the test still gets its animator.
  Animator* Make(const std::string& controller, const char* name = "Char") {
    GameObject* go = GameObject::Create(name);
    Animator* a = go->AddComponent<Animator>();
    EXPECT_TRUE(a->SetController(controller));
    return a;
  }
  // Builds the path from the bone upwards, putting each parent's name in front until the hips have
  // been added. For the hips themselves the loop does not run and the path is their name alone.
  static Transform* BoneOf(Animator* a, Bone b) {
    std::string path(BoneInfo(b).name);
    for (Bone p = BoneInfo(b).parent; b != Bone::Hips; b = p, p = BoneInfo(p).parent)
      path = std::string(BoneInfo(p).name) + "/" + path;
    return a->transform()->Find(path);
  }
  // Euler angles may come back as 350 where -10 is meant; DeltaAngle from 0 brings them into the
  // range around zero, so a small lean either way compares as a small number.
  static float SpineLean(Animator* a) {
    Transform* hips = a->transform()->Find(std::string(BoneInfo(Bone::Hips).name));
    Vector3 e = hips->Find(std::string(BoneInfo(Bone::Spine).name))->localEulerAngles();
    return Mathf::DeltaAngle(0, e.x);
  }
  // gtest builds a new fixture for each test, so the clock, the scene and the log start afresh
  // with this member.
  TestContext ctx;
};

TEST_F(AnimatorTest, TriggerFiresOnceAndTheClipEndLeadsBack) {
  Animator* a = Make("layers");
  a->SetTrigger("Jump");
  ctx.Frames(1);
  EXPECT_EQ(a->GetCurrentStateName(0), "Jump");
  ctx.Seconds(0.6);  // the 0.5 s hop is over
  EXPECT_EQ(a->GetCurrentStateName(0), "Base");
  ctx.Frames(10);  // the trigger was used up: no second jump
  EXPECT_EQ(a->GetCurrentStateName(0), "Base");
}

TEST_F(AnimatorTest, ResetTriggerCancelsIt) {
  Animator* a = Make("layers");
  a->SetTrigger("Jump");
  a->ResetTrigger("Jump");
  ctx.Frames(3);
  EXPECT_EQ(a->GetCurrentStateName(0), "Base");
}

TEST_F(AnimatorTest, TriggerWaitsForAStateThatTakesIt) {
  // Only Base leads to Jump: a trigger set during the jump is kept for later.
  Animator* a = Make("layers");
  // The first trigger starts a jump and the second is set while it plays. The hop lasts 0.5 s, so
  // being in Jump after another 0.55 s means that the kept trigger started a second one; without
  // it the layer would be back in Base.
  a->SetTrigger("Jump");
  ctx.Frames(1);
  a->SetTrigger("Jump");
  ctx.Seconds(0.55);
  EXPECT_EQ(a->GetCurrentStateName(0), "Jump");
}

TEST_F(AnimatorTest, PlayJumpsToAStateAndIgnoresUnknownOnes) {
  Animator* a = Make("layers");
  a->Play("Jump");
  // No frame has run since Play: the new state is current as soon as the call returns.
  EXPECT_EQ(a->GetCurrentStateName(0), "Jump");
  EXPECT_TRUE(a->IsInState(0, "Jump"));
  a->Play("Nope");
  EXPECT_EQ(a->GetCurrentStateName(0), "Jump");
  // The same unknown name a second time: the count below stays at 1, so the complaint comes once
  // and not once per call.
  a->Play("Nope");
  EXPECT_EQ(ctx.log().Count("\"Nope\" does not exist"), 1);
  a->Play("Wave", 1);
  EXPECT_EQ(a->GetCurrentStateName(1), "Wave");
  // A layer index past the end gives an empty name.
  EXPECT_EQ(a->GetCurrentStateName(5), "");
}

TEST_F(AnimatorTest, FloatBlendsBetweenClips) {
  Animator* a = Make("layers");
  // The lean follows 40 x Speed up to the last clip: 0.25 gives 10 degrees and 1 gives 40. Speed 3
  // still gives 40, yet the parameter itself keeps the 3, as the check after the loop shows.
  struct Case {
    float speed, lean;
  } cases[] = {{0, 0}, {0.25f, 10}, {1, 40}, {3, 40}};
  for (const Case& c : cases) {
    a->SetFloat("Speed", c.speed);
    ctx.Frames(1);
    EXPECT_NEAR(SpineLean(a), c.lean, 0.05f) << "Speed " << c.speed;
  }
  EXPECT_FLOAT_EQ(a->GetFloat("Speed"), 3);
}

TEST_F(AnimatorTest, OverlayLayerWeightBlendsOverTheBase) {
  Animator* a = Make("layers");
  a->SetTrigger("Wave");
  // The arm turns by 90 degrees times the weight, so 0.5 gives 45. A weight of 1.7 poses like 1
  // but is read back as 1.7: the limit applies to the blend, not to the stored value.
  for (float w : {0.0f, 0.5f, 1.0f, 1.7f}) {
    a->SetLayerWeight(1, w);
    ctx.Frames(1);
    float z = Mathf::DeltaAngle(
        0, BoneOf(a, Bone::Hips)->Find("mixamorig1:Spine1/mixamorig1:RightArm")->localEulerAngles().z);
    EXPECT_NEAR(z, 90 * std::min(w, 1.0f), 0.05f) << "weight " << w;
    EXPECT_FLOAT_EQ(a->GetLayerWeight(1), w);
  }
  EXPECT_EQ(a->GetCurrentStateName(1), "Wave");
  EXPECT_NEAR(SpineLean(a), 0, 0.05f);  // the overlay leaves what it does not animate
}

TEST_F(AnimatorTest, SpeedFactorsScaleTheClock) {
  // Both factors scale the 0.5 s hop. After 0.3 s at 1 x 1 it is still playing; with either factor
  // at 2 it has played 0.6 s and ended; at speed 0 it never advances.
  struct Case {
    float speed, multiplier;
    bool endedAt03;
  } cases[] = {{1, 1, false}, {1, 2, true}, {2, 1, true}, {0, 1, false}};
  for (const Case& c : cases) {
    // A new animator for each case, so no state or parameter carries over from the one before.
    Animator* a = Make("layers");
    a->speed = c.speed;
    a->SetFloat("StateSpeedMultiplier", c.multiplier);
    a->Play("Jump");
    ctx.Seconds(0.3);
    EXPECT_EQ(a->GetCurrentStateName(0), c.endedAt03 ? "Base" : "Jump") << c.speed << " x " << c.multiplier;
  }
}

TEST_F(AnimatorTest, RootMotionMovesTheObjectOnlyWhenApplied) {
  for (bool apply : {false, true}) {
    Animator* a = Make("layers");
    a->applyRootMotion = apply;
    // The quarter turn shows that the motion follows the object's facing: the clip's way forward
    // comes out along world x, 2 units in the one second at Speed 1.
    a->transform()->SetRotation(Quaternion::Euler(0, 90, 0));  // facing +X
    a->SetFloat("Speed", 1);
    ctx.Seconds(1.0);
    EXPECT_NEAR(a->transform()->position().x, apply ? 2.0f : 0.0f, 0.05f);
    Object::Destroy(a->gameObject());
  }
}

TEST_F(AnimatorTest, HumanoidClipsPoseTheSkeleton) {
  Animator* a = Make("layers");
  ctx.Frames(1);
  // The cast relies on the bone values running from 0 to kBoneCount - 1 without gaps.
  for (int b = 0; b < kBoneCount; ++b) EXPECT_NE(BoneOf(a, Bone(b)), nullptr) << kBones[size_t(b)].name;
  a->Play("Jump");
  // Halfway through the 0.5 s hop, where the hips are expected at a height of 1.3.
  ctx.Seconds(0.25);
  EXPECT_NEAR(BoneOf(a, Bone::Hips)->localPosition().y, 1.3f, 0.03f);
}

// Floats reach a component that asks for them; the object's own scale pops
// and comes back; the state leaves by itself.
class FadeTarget : public Component, public AnimatedFloatTarget {
 public:
  void SetAnimatedFloat(std::string_view p, float v) override {
    if (p == "alpha") alpha = v;
  }
  // Starts at a value the test does not expect, so the check for 1 can pass only after a float has
  // arrived.
  float alpha = -1;
};

TEST_F(AnimatorTest, InterfacePopLeavesByItself) {
  Animator* a = Make("pop", "Label");
  auto* target = a->gameObject()->AddComponent<FadeTarget>();
  // A scale other than 1 shows that the pop returns to the object's own scale and not to a fixed
  // one.
  a->transform()->SetLocalScale({2, 2, 2});
  ctx.Frames(2);
  EXPECT_EQ(a->GetCurrentStateName(0), "Idle");
  a->Play("Play");
  a->transform()->SetLocalPosition({100, 50, 0});  // placed by the HUD right after Play
  ctx.Seconds(0.5);
  EXPECT_EQ(a->GetCurrentStateName(0), "Play");
  EXPECT_NEAR(target->alpha, 1.0f, 1e-3f);
  // The rise is added to the place set after Play: y goes from 50 to above 60 and is back at 50
  // once Idle is reached, while x stays at 100 throughout.
  EXPECT_GT(a->transform()->localPosition().y, 60.0f);
  EXPECT_NEAR(a->transform()->localPosition().x, 100.0f, 1e-3f);
  ctx.Seconds(0.8);
  EXPECT_EQ(a->GetCurrentStateName(0), "Idle");
  EXPECT_NEAR(a->transform()->localScale().x, 2.0f, 1e-3f);
  EXPECT_NEAR(a->transform()->localPosition().y, 50.0f, 1e-3f);
}

TEST_F(AnimatorTest, BrokenControllersAreReportedWithFileAndLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"{", "x.json:1:"},
      {"{\"layers\": []}", "at least one layer"},
      {"{\"layers\": [{\"states\": [\n{\"name\": \"A\", \"clip\": \"nope\"}]}]}", "x.json:2: unknown clip \"nope\""},
      {"{\"layers\": [{\"states\": [{\"name\": \"A\"}],\n \"transitions\": [{\"to\": \"A\", \"trigger\": \"T\"}]}]}",
       "x.json:2: unknown trigger \"T\""},
      {"{\"layers\": [{\"states\": [{\"name\": \"A\", \"clip\": \"idle\", \"next\": \"A\"}]}]}", "never ends"},
      {"{\"layers\": [{\"states\": [{\"name\": \"A\", \"blend\": \"S\", \"clips\": [[\"idle\", 0], [\"run\", 1]]}]}]}",
       "unknown float parameter \"S\""},
      {"{\"clips\": {\"c\": {\"length\": 1, \"curves\": {\"Elbow.x\": [[0, 1]]}}}, \"layers\": [{\"states\": "
       "[{\"name\": \"A\"}]}]}",
       "unknown channel \"Elbow.x\""},
      {"{\"layers\": [{\"states\": [{\"name\": \"A\"}, {\"name\": \"A\"}]}]}", "defined twice"},
      {"{\"layerz\": []}", "unknown key \"layerz\""},
      {"{\"parameters\": {\"S\":\n 3.5e38}, \"layers\": [{\"states\": [{\"name\": \"A\"}]}]}",
       "x.json:2: parameter: the number is beyond the range of a float"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(anim::ParseController(c.text, "x.json", &error), nullptr) << c.text;
    EXPECT_THAT(error, ::testing::HasSubstr(c.error)) << c.text;
  }
}

// After a failed load, triggers and Play must do no harm: the state name stays empty, and the
// object has no children because no skeleton was made.
TEST_F(AnimatorTest, MissingControllerLogsAndStaysStill) {
  GameObject* go = GameObject::Create("Char");
  Animator* a = go->AddComponent<Animator>();
  EXPECT_FALSE(a->SetController("missing"));
  EXPECT_TRUE(ctx.log().Contains("assets/animators/missing.json: cannot read"));
  a->SetTrigger("Jump");
  a->Play("Base");
  ctx.Frames(2);
  EXPECT_EQ(a->GetCurrentStateName(0), "");
  EXPECT_EQ(go->transform()->childCount(), 0);
}

// The game's own controllers: they load, and hold the names the game uses.
TEST(GameControllers, LoadAndHoldTheNamesTheGameUses) {
  // The outer index of statesByLayer is the layer number. The lists are a minimum: a controller
  // may hold more layers, states and parameters than are named here.
  struct Case {
    const char* file;
    std::vector<std::vector<std::string>> statesByLayer;
    std::vector<std::string> triggers, floats;
  } cases[] = {
      {"player",
       {{"Base", "Jump", "Kick", "Hit", "Catch"}, {"CatchBendDown"}},
       {"Hit", "Jump", "Catch"},
       {"Speed", "StateSpeedMultiplier"}},
      {"ally", {{"Jump"}, {"Wave", "IdleAlternative"}}, {"Wave", "IdleAlternative", "Jump"}, {"Forward"}},
      {"chaser", {{"Jump"}, {"IdleAlternative"}}, {"IdleAlternative", "Jump"}, {"Forward", "StateSpeedMultiplier"}},
      {"defender", {{"TouchDown"}}, {"TouchDown"}, {"Forward"}},
      {"camera_director", {{"Default", "Boost", "Finish", "Kick"}}, {}, {}},
      {"ui_pop", {{"Play"}}, {}, {}},
      {"ui_world_text", {{"Play"}}, {}, {}},
      {"ui_fade", {{"UIFadeInOut"}}, {}, {}},
      {"shield", {{"ShieldTurnOn", "ShieldTurnOff"}}, {}, {}},
      {"kick_gauge", {{"Sweep"}}, {}, {}},
  };
  for (const Case& c : cases) {
    std::string path = std::string(ENDZONE_CONTENT_DIR) + "/assets/animators/" + c.file + ".json";
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    auto ctrl = anim::ParseController(text.str(), c.file, &error);
    ASSERT_NE(ctrl, nullptr) << error;
    // Has to stop the test on failure, since the loop below indexes the controller's layers by the
    // table's layer numbers.
    ASSERT_GE(ctrl->layers.size(), c.statesByLayer.size()) << c.file;
    for (size_t l = 0; l < c.statesByLayer.size(); ++l)
      for (const std::string& s : c.statesByLayer[l]) EXPECT_GE(ctrl->layers[l].Find(s), 0) << c.file << " " << s;
    EXPECT_THAT(ctrl->triggers, ::testing::IsSupersetOf(c.triggers)) << c.file;
    EXPECT_THAT(ctrl->floats, ::testing::IsSupersetOf(c.floats)) << c.file;
  }
}

}  // namespace
}  // namespace endzone

namespace endzone {
namespace {

// The position is the weighted mean of the sources plus the offset. With weights 1 and 3, x is (0
// x 1 + 4 x 3) / 4 = 3 and z is 8 x 3 / 4 = 6; the offset adds 1 to y.
TEST(Constraints, TrackTheirSourcesWhileActive) {
  test::TestContext ctx;
  Transform* a = GameObject::Create("A")->transform();
  Transform* b = GameObject::Create("B")->transform();
  a->SetPosition({0, 0, 0});
  b->SetPosition({4, 0, 8});
  auto* pos = GameObject::Create("Hand")->AddComponent<PositionConstraint>();
  pos->AddSource({a, 1.0f});
  pos->AddSource({b, 3.0f});
  pos->translationOffset = {0, 1, 0};
  ctx.Frames(1);
  EXPECT_EQ(pos->transform()->position(), Vector3(0, 0, 0));  // not active yet
  pos->Activate();
  ctx.Frames(1);
  EXPECT_EQ(pos->transform()->position(), Vector3(3, 1, 6));
  b->SetPosition({8, 0, 0});
  ctx.Frames(1);
  EXPECT_EQ(pos->transform()->position(), Vector3(6, 1, 0));
  // Switched off, it keeps its last place; had it still followed, the move of b would have brought
  // it to (0, 1, 0).
  pos->SetActive(false);
  b->SetPosition({0, 0, 0});
  ctx.Frames(1);
  EXPECT_EQ(pos->transform()->position(), Vector3(6, 1, 0));

  auto* look = GameObject::Create("Marker")->AddComponent<LookAtConstraint>();
  // From z = 10 the source at the origin lies towards -z, which is the expected forward.
  look->transform()->SetPosition({0, 0, 10});
  look->SetSource(0, {a, 1.0f});
  look->Activate();
  ctx.Frames(1);
  EXPECT_EQ(look->transform()->forward(), Vector3(0, 0, -1));
  Object::Destroy(a->gameObject());
  ctx.Frames(1);  // a source that is gone leaves the object as it is
  EXPECT_EQ(look->transform()->forward(), Vector3(0, 0, -1));
}

}  // namespace
}  // namespace endzone
