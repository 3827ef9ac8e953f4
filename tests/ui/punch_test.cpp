// Drag-recorded punches: the handles of the punch scene dragged by an input
// script, the replay that alternates the hands, and the recording's rules
// on a bare pair of hands.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/animation.h"
#include "platform/joystick.h"
#include "platform/rendering.h"
#include "platform/ui.h"
#include "props/PunchDummy.h"
#include "tests/test_context.h"
#include "ui/DebugMenuPanel.h"
#include "ui/IKControlPoint.h"
#include "ui/LeftRightHandler.h"
#include "ui/RecordPositionOverTime.h"

namespace endzone::test {
namespace {

// Follows a punch from drag to replay, first in the real scene under an input script and then on
// two bare hands made in code. A drag moves a hand's target, Record() samples it into positions,
// and a release or the end of the recording time closes the path and hides the handle. Once both
// hands are done the handler starts the replay with the right one, and the hands then take turns.
// Waits add up from the moment the scene and script are loaded, so a changed duration shifts each
// check after it. Frames last 1/60 s.
struct PunchScene {
  TestContext ctx{1, std::string(ENDZONE_TEST_DIR) + "/.."};
  RecordPositionOverTime* right = nullptr;
  RecordPositionOverTime* left = nullptr;
  PunchScene() {
    Screen::SetHeadlessSize(1280, 720);
    std::string error;
    EXPECT_TRUE(ctx.engine().LoadSceneFile("scenes/PunchScene.json", &error)) << error;
    EXPECT_TRUE(Input::LoadScript(std::string(ENDZONE_TEST_DIR) + "/fixtures/input/punch_drags.json", &error)) << error;
    right = GameObject::Find("RightHandTarget")->GetComponent<RecordPositionOverTime>();
    left = GameObject::Find("LeftHandTarget")->GetComponent<RecordPositionOverTime>();
  }
  // The script belongs to the shared Input, so it is cleared before another test runs.
  ~PunchScene() { Input::Reset(); }
  // The farthest a recorded path gets from its first point. An empty path gives 0, since the loop
  // that reads positions[0] does not run.
  static float Reach(const RecordPositionOverTime* h) {
    float far = 0;
    for (Vector3 p : h->positions) far = std::max(far, (p - h->positions[0]).magnitude());
    return far;
  }
};

TEST(PunchScene, ScriptedDragsRecordEachHandThenTheHandsTakeTurns) {
  PunchScene s;
  // Taken before the first drag: these are the points the recordings must start from and the hands
  // must come home to.
  const Vector3 rightRest = s.right->transform()->position(), leftRest = s.left->transform()->position();
  s.ctx.Seconds(1.9);  // the right handle dragged for longer than its second
  EXPECT_FALSE(UI::FindUiObject("PunchUI/HandleRight")->activeSelf()) << "recorded: the handle hides";
  EXPECT_TRUE(UI::FindUiObject("PunchUI/HandleLeft")->activeSelf());
  // With the constraint off, the target is left to the replay.
  EXPECT_FALSE(s.right->positionConstraint->constraintActive);
  // A second at 60 frames gives about 60 samples; 55 leaves room for the edges of the drag.
  EXPECT_GE(s.right->positions.size(), 55u) << "one sample a frame for about a second";
  EXPECT_GT(PunchScene::Reach(s.right), 0.15f) << "the path follows the drag";
  EXPECT_EQ(s.right->transform()->position(), rightRest) << "put back at its first point";
  EXPECT_FALSE(s.right->IsInvoking()) << "one hand recorded: nothing replays";

  s.ctx.Seconds(1.5);
  EXPECT_FALSE(UI::FindUiObject("PunchUI/HandleLeft")->activeSelf());
  EXPECT_GT(PunchScene::Reach(s.left), 0.15f);
  EXPECT_EQ(s.left->positions.front(), leftRest);

  // Which hand is away from its start, frame by frame, as runs of turns.
  std::vector<char> turns;
  Transform* rightHand = GameObject::Find("Puncher")->transform()->Find(
      "character_Hips_W/mixamorig1:Spine1/mixamorig1:RightArm/mixamorig1:RightForeArm/mixamorig1:RightHand");
  float worstReach = 0;
  // Stops at the third turn; the limit of 12 s keeps a replay that hangs from running forever.
  for (int frame = 0; frame < 60 * 12 && turns.size() < 3; ++frame) {
    s.ctx.Frames(1);
    const bool r = (s.right->transform()->position() - rightRest).magnitude() > 1e-3f;
    const bool l = (s.left->transform()->position() - leftRest).magnitude() > 1e-3f;
    // Turns must not overlap: one hand has to be home before the other leaves.
    ASSERT_FALSE(r && l) << "both hands out at frame " << frame;
    if (r || l) {
      const char hand = r ? 'R' : 'L';
      // Adds a letter only when the hand changes, so frames of R R L L L R become RLR.
      if (turns.empty() || turns.back() != hand) turns.push_back(hand);
    }
    // Within the arm's length the hand is on its target; beyond it the
    // straight arm points at it.
    Transform* shoulder = rightHand->parent()->parent();
    const float arm = 0.53f, want = (s.right->transform()->position() - shoulder->position()).magnitude();
    const float err = (rightHand->position() - s.right->transform()->position()).magnitude();
    // The expected gap is whatever lies beyond the arm. A target 0.60 from the shoulder should
    // leave 0.60 - 0.53 = 0.07 between hand and target, one at 0.40 none.
    worstReach = std::max(worstReach, std::fabs(err - std::max(0.0f, want - arm)));
  }
  EXPECT_EQ(std::string(turns.begin(), turns.end()), "RLR");
  EXPECT_LT(worstReach, 0.002f) << "the arm carries the hand onto its target";
}

// The hint says what to do until both punches are drawn; then each punch
// knocks the dummy, which leans away and comes back upright between them.
TEST(PunchScene, TheHintGoesOnceBothAreDrawnAndEachPunchKnocksTheDummy) {
  PunchScene s;
  GameObject* hint = UI::FindUiObject("PunchUI/Hint");
  ASSERT_NE(hint, nullptr);
  PunchDummy* dummy = GameObject::Find("TacklingDummy")->GetComponent<PunchDummy>();
  ASSERT_NE(dummy, nullptr);
  s.ctx.Seconds(1.9);
  EXPECT_TRUE(hint->activeSelf()) << "one punch drawn, the other still to draw";
  s.ctx.Seconds(1.5);
  EXPECT_FALSE(hint->activeSelf()) << "both drawn";
  // The count is static, so hits are measured from here and not from zero.
  const int before = PunchDummy::hitCount();

  float lean = 0;
  bool upright = false;
  for (int frame = 0; frame < 60 * 8; ++frame) {
    s.ctx.Frames(1);
    lean = std::max(lean, dummy->leanDegrees());
    // Upright counts only after a hit; otherwise the dummy's untouched stance on the first frame
    // would pass.
    upright |= PunchDummy::hitCount() > before && dummy->leanDegrees() < 0.5f;
  }
  EXPECT_GE(PunchDummy::hitCount() - before, 2) << "the scripted left punch lands on each of its turns";
  EXPECT_GT(lean, 3.0f) << "a knock is seen";
  EXPECT_LT(lean, 30.0f) << "and does not floor it";
  EXPECT_TRUE(upright) << "it springs back between punches";
  // Compares the reported angle with the object's real tilt, so a lean that is computed but not
  // applied would fail.
  const float tiltUp = Vector3::Angle(dummy->transform()->up(), Vector3::up());
  EXPECT_NEAR(tiltUp, dummy->leanDegrees(), 0.1f) << "the lean is what the dummy's object shows";
}

TEST(PunchScene, TheDebugMenuOpensItAndGoesBackToTheGame) {
  TestContext ctx{1, std::string(ENDZONE_TEST_DIR) + "/.."};
  std::string error;
  // The real build list, since the way back has to find the level through it.
  ASSERT_TRUE(ctx.engine().LoadBuildList(&error)) << error;
  ASSERT_TRUE(ctx.engine().LoadSceneNow(1, &error)) << error;
  ctx.Frames(1);
  DebugMenuPanel* panel = DebugMenuPanel::current.get();
  ASSERT_NE(panel, nullptr) << "the level's HUD carries the debug menu";
  panel->TogglePunchPractice();
  ctx.Frames(1);
  EXPECT_EQ(SceneManager::GetActiveScene().name, "PunchScene");
  // Read from current again: the panel held above belonged to the scene that has just been left.
  DebugMenuPanel::current->TogglePunchPractice();
  // Two frames, as the way back goes through the router before the level is open.
  ctx.Frames(2);
  EXPECT_EQ(SceneManager::GetActiveScene().name, "Level1") << "the router opens the saved level";
}

// Two hands without a scene: targets, handles and the handler made in code.
struct Hands {
  TestContext ctx;
  RecordPositionOverTime* left = nullptr;
  RecordPositionOverTime* right = nullptr;
  LeftRightHandler* handler = nullptr;
  Hands() {
    // Made before the hands, because Hand() stores the handler in each recorder.
    handler = GameObject::Create("Hands")->AddComponent<LeftRightHandler>();
    left = Hand("Left");
    right = Hand("Right");
    handler->left = left;
    handler->right = right;
  }
  RecordPositionOverTime* Hand(const std::string& name) {
    GameObject* go = GameObject::Create(name + "Target");
    auto* c = go->AddComponent<PositionConstraint>();
    auto* rec = go->AddComponent<RecordPositionOverTime>();
    rec->positionConstraint = c;
    rec->ik = GameObject::Create(name + "Handle")->AddComponent<IKControlPoint>();
    // Recorder and handle point at each other: the release arrives at the handle and has to end
    // the recording here.
    rec->ik->rec = rec;
    rec->lrHandler = handler;
    rec->timeToRecord = 0.1f;
    rec->punchSpeed = 100.0f;  // each point in one step
    return rec;
  }
  // One drag event a frame with the target at `p`.
  void Drag(RecordPositionOverTime* h, std::vector<Vector3> points) {
    for (Vector3 p : points) {
      h->transform()->SetLocalPosition(p);
      ctx.Frames(1);
      // Record runs after the frame, so each sample is one frame later than the one before.
      h->Record();
    }
  }
};

TEST(RecordPositionOverTime, RecordingEndsOnReleaseOrOnTheFirstDragPastItsTime) {
  Hands h;
  // Two events span far less than 0.1 s, so it is the release that ends this recording.
  h.Drag(h.right, {{0, 0, 0}, {0, 0, 1}});
  h.right->ik->OnRelease();
  EXPECT_EQ(h.right->positions.size(), 2u) << "released early: the samples so far";
  EXPECT_FALSE(h.right->ik->gameObject()->activeSelf());
  EXPECT_EQ(h.handler->readyHands(), 1);

  // 0.1 s at 1/60 s a frame: seven samples, and the eighth event ends it.
  h.Drag(h.left, std::vector<Vector3>(7, {1, 0, 0}));
  // The seventh event comes six frames after the first, exactly 0.1 s, and still counts. The
  // eighth comes at 7/60 s, about 0.117, and is past the time.
  EXPECT_EQ(h.left->positions.size(), 7u);
  EXPECT_TRUE(h.left->ik->gameObject()->activeSelf());
  h.Drag(h.left, {{5, 5, 5}});
  // The drag that ends the recording is not stored, so the far point (5, 5, 5) leaves no trace in
  // the path.
  EXPECT_EQ(h.left->positions.size(), 7u);
  EXPECT_FALSE(h.left->ik->gameObject()->activeSelf());
  EXPECT_EQ(h.left->transform()->localPosition(), Vector3(1, 0, 0)) << "back on its first point";
  EXPECT_EQ(h.handler->readyHands(), 2);
  // The order of the turns does not depend on the order in which the hands were recorded.
  EXPECT_TRUE(h.right->IsInvoking("PlayBack")) << "the right hand first, though the left finished last";
  EXPECT_FALSE(h.left->IsInvoking());
}

TEST(RecordPositionOverTime, EachTurnRunsThePathAndBackToItsStartThenTheOtherHandGoes) {
  Hands h;
  h.Drag(h.right, {{0, 0, 0}, {0, 0, 1}});  // a path of exactly two points
  h.right->ik->OnRelease();
  h.Drag(h.left, {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}});
  h.left->ik->OnRelease();
  std::string seen;
  for (int i = 0; i < 40; ++i) {
    h.ctx.Frames(1);
    const float rz = h.right->transform()->localPosition().z, ly = h.left->transform()->localPosition().y;
    // Exact zeros: a hand that is waiting stands precisely on its first point.
    ASSERT_TRUE(rz == 0 || ly == 0) << "one hand at a time, frame " << i;
    // Names the point a hand stands on; home and anything between points give an empty name and
    // are not noted.
    const char* at = rz == 1 ? "R1 " : ly == 1 ? "L1 " : ly == 2 ? "L2 " : "";
    // Names are three characters long, so a name found at size - 3 is already the last one and is
    // not repeated while the hand rests there. On an empty string the search finds nothing and the
    // name is added.
    if (*at && seen.rfind(at) != seen.size() - 3) seen += at;
  }
  // Point 0 between the turns: each hand is home before the other starts.
  EXPECT_EQ(seen.substr(0, 18), "R1 L1 L2 R1 L1 L2 ");
  // Replaying leaves the recorded path as it was.
  EXPECT_EQ(h.right->positions.size(), 2u);
}

TEST(RecordPositionOverTime, AHandWithTooShortAPathPassesItsTurnOn) {
  Hands h;
  // The release still counts the hand as done, so the handler can start although this path is
  // empty.
  h.right->ik->OnRelease();  // a tap: no sample at all
  h.Drag(h.left, {{0, 0, 0}, {0, 1, 0}});
  h.left->ik->OnRelease();
  EXPECT_TRUE(h.right->positions.empty());
  int leftOut = 0;
  for (int i = 0; i < 30; ++i) {
    h.ctx.Frames(1);
    // Adds one for each frame in which the left hand is out.
    leftOut += h.left->transform()->localPosition().y > 0.5f;
  }
  EXPECT_GE(leftOut, 2) << "the left hand still punches, over and over";
}

}  // namespace
}  // namespace endzone::test
