/*
 * Feeds the on-screen joystick, the input scripts and the queue of window events, and checks what
 * the game then reads from them. Input comes in by three ways: state set directly, script text,
 * and queued events as a window delivers them. The usual order is to feed, run a frame, and only
 * then read, because a frame is what takes the input in. The joystick tests share a fixture that
 * loads a small scene, while the others make their own context. The recording tests join the ways
 * together: what was recorded live is played back as a script and has to give the same result.
 */
#include <gtest/gtest.h>

#include "platform/ads.h"
#include "platform/joystick.h"
#include "platform/json.h"
#include "platform/rendering.h"
#include "platform/services.h"
#include "platform/services/local_ads.h"
#include "tests/test_context.h"

namespace endzone {
namespace {

class JoystickTest : public ::testing::Test {
 protected:
  // The screen size comes before the scene, as the tests count in its pixels. The background is
  // inactive at this point, and the look-up by path finds it all the same. A failed ASSERT here
  // keeps gtest from running the test's body, so `stick` is not null there.
  void SetUp() override {
    Screen::SetHeadlessSize(1280, 720);
    ctx.LoadFixture("render_small");
    stick = Object::FindObjectOfType<VirtualJoystick>();
    ASSERT_NE(stick, nullptr);
    background = UI::FindUiObject("HUD/Joystick/Background");
    handle = UI::FindUiObject("HUD/Joystick/Background/Handle")->GetComponent<RectTransform>();
  }
  // A failed ASSERT returns from this helper only: the test is marked as failed, but its body goes
  // on.
  void Script(const std::string& json) {
    std::string error;
    ASSERT_TRUE(Input::LoadScriptText(json, "drag.json", &error)) << error;
  }
  test::TestContext ctx;
  // The three pointers are borrowed from the scene that `ctx` holds and are good only while it
  // stays loaded.
  VirtualJoystick* stick = nullptr;
  GameObject* background = nullptr;
  RectTransform* handle = nullptr;
};

// The drag lasts from 0.1 to 0.5 s. The first look, at 0.3 s, falls inside it and the second, at
// 0.6 s, after the release. The handle is checked by sign alone, since its distance in pixels
// depends on the background's size.
TEST_F(JoystickTest, ScriptedDragGivesItsValuesAndShowsTheBackgroundWhileHeld) {
  EXPECT_FALSE(background->activeSelf());
  Script(R"({"events": [{"at": 0.1, "joystick": [0.6, -0.3]}, {"at": 0.5, "joystick": "release"}]})");
  ctx.Seconds(0.3);
  EXPECT_TRUE(background->activeSelf());
  EXPECT_NEAR(stick->Horizontal(), 0.6f, 0.01f);
  EXPECT_NEAR(stick->Vertical(), -0.3f, 0.01f);
  EXPECT_GT(handle->anchoredPosition.x, 0);
  EXPECT_LT(handle->anchoredPosition.y, 0);
  ctx.Seconds(0.3);
  EXPECT_FALSE(background->activeSelf());
  EXPECT_EQ(stick->input(), Vector2::zero());
  EXPECT_EQ(handle->anchoredPosition, Vector2::zero());
}

// Pushes are given in units of the joystick's radius. {3, 4} is 5 long and is cut to length 1
// along the same direction, giving {0.6, 0.8}; 0.05 lies in the dead zone and reads as 0.
TEST_F(JoystickTest, PushBeyondTheRangeIsCutToOneAndInsideTheDeadZoneToZero) {
  struct Case {
    Vector2 push, expect;
  } cases[] = {{{3, 4}, {0.6f, 0.8f}}, {{0.05f, 0}, {0, 0}}, {{0, 1}, {0, 1}}};
  for (const Case& c : cases) {
    Input::Reset();
    Vector2 origin{300, 150};
    Input::SetPointer(origin, true);
    // The press needs a frame of its own, because the point where it lands becomes the centre.
    // Moved within the same frame, the pointer would seem to have been pressed at the far point,
    // with no push at all.
    ctx.Frames(1);
    // A full push is half the background's width, with the width counted up to 200 at most. At a
    // radius of 100, the push {3, 4} takes the pointer from (300, 150) to (600, 550).
    float r = std::min(background->GetComponent<RectTransform>()->screenRect().width, 200.0f) * 0.5f;
    Input::SetPointer(origin + c.push * r, true);
    ctx.Frames(1);
    EXPECT_NEAR(stick->Horizontal(), c.expect.x, 1e-3f) << c.push.x << "," << c.push.y;
    EXPECT_NEAR(stick->Vertical(), c.expect.y, 1e-3f) << c.push.x << "," << c.push.y;
    EXPECT_TRUE(background->activeSelf());  // held, even inside the dead zone
    Input::SetPointer(origin, false);
    ctx.Frames(1);
  }
}

// The script never lets go, so only the operation can bring the stick to zero. No frame runs
// between the call and the checks, which shows that it acts at once. Unlike a real release, it
// leaves the background showing.
TEST_F(JoystickTest, ProgrammaticReleaseZeroesInputAndHandleButLeavesTheBackground) {
  Script(R"({"events": [{"at": 0.0, "joystick": [0.0, 1.0]}]})");
  ctx.Seconds(0.2);
  ASSERT_NEAR(stick->Vertical(), 1.0f, 0.01f);
  ASSERT_TRUE(stick->CallOperation("ArtificalPointerUpEvent"));
  EXPECT_EQ(stick->input(), Vector2::zero());
  EXPECT_EQ(handle->anchoredPosition, Vector2::zero());
  EXPECT_TRUE(background->activeSelf());
}

// Takes one letter and one arrow to show that both sets of keys steer. Each axis gets its full
// 1.0, so a diagonal by keys is about 1.41 long and is not cut to 1 as a finger's push is.
TEST_F(JoystickTest, KeysSteerWhileNoFingerHoldsIt) {
  Input::SetKey("D", true);
  Input::SetKey("Up", true);
  ctx.Frames(1);
  EXPECT_EQ(stick->Horizontal(), 1.0f);
  EXPECT_EQ(stick->Vertical(), 1.0f);
  EXPECT_EQ(Input::GetAxisRaw("Horizontal"), 1.0f);
  EXPECT_FALSE(background->activeSelf());
}

TEST_F(JoystickTest, PressesOutsideItsAreaAreNotItsOwn) {
  // y counts from the bottom, so 650 of 720 is near the top.
  Input::SetPointer({640, 650}, true);  // upper half: not the joystick's rectangle
  ctx.Frames(2);
  EXPECT_FALSE(stick->held());
  EXPECT_FALSE(background->activeSelf());
}

TEST(InputScript, KeyTapIsDownForOneFrameAndPointerIsInScreenFractions) {
  test::TestContext ctx;
  std::string error;
  ASSERT_TRUE(Input::LoadScriptText(
      R"({"events": [{"at": 0.05, "key": "Space"}, {"at": 0.05, "finger": "down", "pos": [0.25, 0.5]}]})", "k.json",
      &error))
      << error;
  int downFrames = 0, heldFrames = 0;
  // Twenty frames are a third of a second, well past the events at 0.05. A key event without
  // "hold" or "down" is a tap of one frame, so both sums end at 1; the finger has no "up" event
  // and is still down afterwards.
  for (int i = 0; i < 20; ++i) {
    ctx.Frames(1);
    downFrames += Input::GetKeyDown("Space");
    heldFrames += Input::GetKey("Space");
  }
  EXPECT_EQ(downFrames, 1);
  EXPECT_EQ(heldFrames, 1);
  EXPECT_TRUE(Input::GetMouseButton(0));
  EXPECT_NEAR(Input::mousePosition().x, 0.25f * Screen::width(), 0.01f);
  EXPECT_NEAR(Input::mousePosition().y, 0.5f * Screen::height(), 0.01f);
}

TEST(InputScript, BrokenScriptsAreReportedWithFileAndLine) {
  test::TestContext ctx;
  struct Case {
    const char* text;
    const char* expect;
  } cases[] = {
      {"{\"events\": [\n{\"at\": 1, \"key\": \"Hyper\"}]}", "bad.json:2: unknown key \"Hyper\""},
      {"{\"events\": [\n{\"key\": \"Space\"}]}", "bad.json:2: an event needs \"at\""},
      {"{\"events\": [\n{\"at\": 1, \"finger\": \"down\"}]}", "bad.json:2: a finger event needs \"pos\""},
      {"{\"events\": [\n{\"at\": 1, \"joystick\": [1]}]}", "bad.json:2: \"joystick\" is [x, y]"},
      {"{\"events\": [\n{\"at\": 1, \"wave\": true}]}", "bad.json:2: an event needs one of"},
      {"{\"events\": 3}", "bad.json:1: an input script is"},
      // Times beyond what the tick counter holds, and pushes beyond the stick.
      {"{\"events\": [\n{\"at\": 1e308, \"key\": \"Space\"}]}",
       "bad.json:2: an event needs \"at\": seconds from 0 to 1e9"},
      {"{\"events\": [\n{\"at\": 1, \"key\": \"Space\", \"hold\": 1e300}]}", "bad.json:2: \"hold\" is seconds"},
      {"{\"events\": [\n{\"at\": 1, \"joystick\": [50, -50]}]}", "bad.json:2: \"joystick\" is [x, y] (each -1..1)"},
      {"{\"events\": [\n{\"frame\": -1, \"key\": \"Space\", \"down\": true}]}",
       "bad.json:2: \"frame\" is a frame number"},
      {"{\"events\": [\n{\"frame\": 3, \"click\": \"Play\"}]}", "bad.json:2: only finger, key, scroll and overlay"},
      {"{\"events\": [\n{\"at\": 1, \"overlay\": 5}]}", "bad.json:2: \"overlay\" names a button"},
      {"{\"frameTicks\": [60000, -1], \"events\": []}", "bad.json:1: a frame length is a whole number"},
      {"{\"events\": [", "bad.json:1"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(Input::LoadScriptText(c.text, "bad.json", &error)) << c.text;
    EXPECT_NE(error.find(c.expect), std::string::npos) << "got: " << error;
  }
  std::string error;
  // A file that cannot be read has no line to name, so the whole message is compared.
  EXPECT_FALSE(Input::LoadScript("/nonexistent/input.json", &error));
  EXPECT_EQ(error, "/nonexistent/input.json: cannot read the input script");
}

// The advert service's screens are no canvas objects: a script presses their
// buttons by id, and says when there is nothing to press.
TEST(InputScript, AnOverlayEventPressesTheOpenScreensButton) {
  test::TestContext ctx;
  ServiceSettings waits;
  waits.answer = AdsAnswer::Wait;
  ServicesSystem::Current()->Configure(waits);
  bool closed = false;
  ServicesSystem::Current()->ads().PlayInterstitial("Test", [&] { closed = true; });
  std::string error;
  ASSERT_TRUE(Input::LoadScriptText(
      R"({"events": [{"at": 0.5, "overlay": "star5"}, {"at": 3, "overlay": "close"}, {"at": 3.5, "overlay": "close"}]})",
      "ads.json", &error))
      << error;
  // Stops at 2.5 s, when only the press at 0.5 has been made, on a button this screen does not
  // have. The next stop, at 3.1 s, is past the first "close", which shuts the screen and runs the
  // callback; the last, at 3.7 s, is past the second, which finds nothing open.
  ctx.Seconds(2.5);
  ASSERT_NE(AdsOverlay::Current(), nullptr) << "a waiting interstitial stays up past its 2 s";
  EXPECT_TRUE(ctx.log().Contains("the interstitial has no button \"star5\""));
  ctx.Seconds(0.6);
  EXPECT_EQ(AdsOverlay::Current(), nullptr);
  EXPECT_TRUE(closed);
  ctx.Seconds(0.6);
  EXPECT_TRUE(ctx.log().Contains("no publisher's screen is open to press \"close\""));
}

// A person's press on the publisher's screen, made while a frame is drawn,
// is recorded for the next frame; replayed, it closes the screen at the
// same frame, and the same frame's callback follows.
TEST(WindowEvents, APressOnThePublishersScreenIsRecordedAndReplayed) {
  // Runs the same scene live or from a script: a non-null `recorded` means live, and receives the
  // events; null means that `script` is replayed. Returns the frame in which the screen closed, or
  // -1 if it stayed open for all 200.
  auto play = [](const std::string& script, std::string* recorded) {
    test::TestContext ctx;
    ServiceSettings waits;
    waits.autoAnswer = false;
    ServicesSystem::Current()->Configure(waits);
    int closedAt = -1;
    ServicesSystem::Current()->ads().PlayInterstitial("Test", [&] { closedAt = Time::frameCount(); });
    std::string error;
    if (recorded) {
      Input::StartRecording();
    } else {
      EXPECT_TRUE(Input::LoadScriptText(script, "rec.json", &error)) << error;
    }
    for (int i = 0; i < 200 && closedAt < 0; ++i) {
      // Update and render are called separately so that the press can be made between them, after
      // the frame's input has been taken.
      ctx.engine().UpdateFrame(kTicksPerSecond / 60);
      // What the game's overlay does when the person's click lands, as it draws.
      if (recorded && i == 150) {
        EXPECT_TRUE(AdsOverlay::Press("close"));
      }
      ctx.engine().RenderFrame();
    }
    if (recorded) *recorded = Input::RecordedEventsJson();
    return closedAt;
  };
  std::string recorded;
  const int live = play("", &recorded);
  EXPECT_EQ(Json::parse(recorded), Json::parse(R"([{"frame": 151, "overlay": "close"}])"));
  // The recording is a bare list of events, so it is wrapped in an object to make a script.
  EXPECT_EQ(play("{\"events\": " + recorded + "}", nullptr), live);
  EXPECT_GT(live, 150);
}

// Window events arrive between frames; the frame after them must see each one.
TEST(WindowEvents, APressAndReleaseInsideOneFrameIsSeenAsAPress) {
  test::TestContext ctx;
  ctx.Frames(1);
  Input::QueueKey("F1", true);
  Input::QueueKey("F1", false);
  Input::QueueMouseButton(true);
  Input::QueueMouseButton(false);
  ctx.Frames(1);
  EXPECT_TRUE(Input::GetKeyDown("F1"));
  EXPECT_TRUE(Input::GetKey("F1"));
  EXPECT_TRUE(Input::GetMouseButtonDown(0));
  ctx.Frames(1);
  EXPECT_TRUE(Input::GetKeyUp("F1"));
  EXPECT_FALSE(Input::GetKey("F1"));
  EXPECT_TRUE(Input::GetMouseButtonUp(0));
  ctx.Frames(1);
  EXPECT_FALSE(Input::GetKeyUp("F1"));
  EXPECT_FALSE(Input::GetMouseButton(0));
}

TEST(WindowEvents, ComeInTheOrderTheyHappened) {
  test::TestContext ctx;
  // Two taps of one key in a frame: two presses over the next frames, none lost.
  for (int i = 0; i < 2; ++i) {
    Input::QueueKey("Space", true);
    Input::QueueKey("Space", false);
  }
  Input::QueueCursor({100, 200});
  Input::QueueScroll(1.5f);
  int presses = 0;
  // Two taps are four changes of one key, at one a frame, so six frames are enough to see both
  // presses.
  for (int i = 0; i < 6; ++i) {
    ctx.Frames(1);
    presses += Input::GetKeyDown("Space");
  }
  EXPECT_EQ(presses, 2);
  EXPECT_EQ(Input::mousePosition().x, 100);
  EXPECT_EQ(Input::mousePosition().y, 200);
}

TEST(WindowEvents, ARecordingReplaysFrameForFrame) {
  std::string recorded;
  std::vector<int> seen;
  {
    test::TestContext ctx;
    // Started before the first frame, so that the recorded frame numbers also hold for the replay,
    // which begins with a new context.
    Input::StartRecording();
    ctx.Frames(2);
    Input::QueueCursor({640, 360});
    Input::QueueMouseButton(true);
    Input::QueueKey("W", true);
    Input::QueueKey("W", false);
    ctx.Frames(1);
    Input::QueueCursor({700, 360});
    ctx.Frames(1);
    Input::QueueMouseButton(false);
    for (int i = 0; i < 4; ++i) {
      ctx.Frames(1);
      // Packs three readings into one number that can be compared: the key adds 1, the button 2,
      // and the cursor's x four times its value. With both up and x at 700 it is 2800; with the
      // button still down it would be 2802.
      seen.push_back(Input::GetKey("W") * 1 + Input::GetMouseButton(0) * 2 + int(Input::mousePosition().x) * 4);
    }
    recorded = Input::RecordedEventsJson();
  }
  test::TestContext ctx;
  std::string error;
  ASSERT_TRUE(Input::LoadScriptText("{\"events\": " + recorded + "}", "rec.json", &error)) << error << recorded;
  // Skips the frames that the live run made before it began to note its readings: 2, then 1, then
  // 1.
  ctx.Frames(4);
  std::vector<int> replayed;
  for (int i = 0; i < 4; ++i) {
    ctx.Frames(1);
    replayed.push_back(Input::GetKey("W") * 1 + Input::GetMouseButton(0) * 2 + int(Input::mousePosition().x) * 4);
  }
  EXPECT_EQ(replayed, seen) << recorded;
}

}  // namespace
}  // namespace endzone
