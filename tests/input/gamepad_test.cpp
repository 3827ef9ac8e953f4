// The gamepad and the keyboard's popup navigation, fed as input scripts feed
// them: the stick and A on the on-screen joystick, the D-pad, Tab, the arrows,
// A and Return on the popups' buttons.
#include <gtest/gtest.h>

#include <vector>

#include "flow/ContainerData.h"
#include "flow/UASetAds.h"
#include "platform/joystick.h"
#include "platform/json.h"
#include "platform/services.h"
#include "platform/services/local_ads.h"
#include "tests/player/player_world.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_services.h"
#include "tests/test_context.h"
#include "ui/GameplayUI.h"

namespace endzone {
namespace {

// Builds a whole pad state, not a change to one: a button left out of `held` is up, so going from
// Pad(s, {A}) to Pad(s) lets A go.
GamepadState Pad(Vector2 stick, std::initializer_list<GamepadButton> held = {}) {
  GamepadState p;
  p.leftStick = stick;
  for (GamepadButton b : held) p.Set(b, true);
  return p;
}

// The player's joystick on a canvas, as the HUD has it: the lower screen.
struct PadWorld : test::PlayerWorld {
  // The size is fixed first because the tests press at pixel positions. With a zero sizeDelta the
  // joystick's area is just the rectangle between its anchors: the full 1280 px across and the
  // lower 0.78 * 720 = 561.6 px, so a press at (400, 200) falls inside it.
  PadWorld() {
    Screen::SetHeadlessSize(1280, 720);
    GameObject* canvas = GameObject::Create("PadCanvas");
    canvas->AddComponent<Canvas>();
    canvas->AddComponent<RectTransform>();
    GameObject* joy = stick->gameObject();
    joy->transform()->SetParent(canvas->transform(), false);
    RectTransform* area = joy->AddComponent<RectTransform>();
    area->anchorMin = {0, 0};
    area->anchorMax = {1, 0.78f};
    area->sizeDelta = {0, 0};
    RectTransform* bg = background->AddComponent<RectTransform>();
    // Half of this width is the full push: 100 px from the point of the press reads as 1.0 on an
    // axis.
    bg->sizeDelta = {200, 200};
    stick->background = bg;
  }
};

// One stretch of pad input. The state is set once and then holds for `seconds`, so a step that
// leaves `a` out lets A go if the step before held it.
struct Step {
  Vector2 stick;
  bool a = false;
  double seconds = 0.5;
};
struct StickCase {
  const char* name;
  std::vector<Step> steps;
  Vector2 runs;  // the way the runner goes in the last step (x, z); zero: he stands
  int passes;    // passes asked for by the end
  bool held;     // the joystick held at the end
};
void PrintTo(const StickCase& c, std::ostream* os) {
  *os << c.name;
}

class GamepadStick : public ::testing::TestWithParam<StickCase> {};

// Plays the steps one after another and then judges two different things: the movement of the last
// step alone, and the passes counted over the whole case.
TEST_P(GamepadStick, MovesTheRunnerAsTheFingerDoesAndPassesOnTheSameRelease) {
  const StickCase& c = GetParam();
  PadWorld w;
  Vector3 before = w.position();
  for (const Step& s : c.steps) {
    // Taken again at each step, so that `moved` covers the last one only. "stick right" pushes for
    // 1.5 s and then for 0.5 s more, and only the 0.5 s is measured; a turn at the start cannot
    // spoil the direction.
    before = w.position();
    // Both branches spell out the list type because a bare braced list cannot be an operand of ?:.
    Input::SetGamepad(Pad(s.stick, s.a ? std::initializer_list<GamepadButton>{GamepadButton::A}
                                       : std::initializer_list<GamepadButton>{}));
    w.ctx.Seconds(s.seconds);
  }
  const Vector3 moved = w.position() - before;
  // The field lies in x and z, so the runner's z becomes the y of the flat vector and his height
  // is left out.
  const Vector2 flat{moved.x, moved.z};
  if (c.runs == Vector2::zero()) {
    EXPECT_LT(flat.magnitude(), 0.05f) << "moved " << flat.x << "," << flat.y;
  } else {
    // Stops the test here if he hardly moved, since the direction of a vector near zero would tell
    // nothing.
    ASSERT_GT(flat.magnitude(), 0.5f);
    // Both vectors have length one, so the dot product is the cosine of the angle between them:
    // 0.95 allows about 18 degrees either way. Only the direction of `runs` counts, which is why
    // {-1, -1} can stand for a push of {-0.7, -0.7}.
    EXPECT_GT(Vector2::Dot(flat.normalized(), c.runs.normalized()), 0.95f) << "moved " << flat.x << "," << flat.y;
  }
  EXPECT_EQ(w.player->ballThrowRequests(), c.passes);
  EXPECT_EQ(w.stick->held(), c.held);
  EXPECT_EQ(w.background->activeSelf(), c.held) << "the on-screen joystick shows while the pad holds it";
}

// The pass cases differ in when the last hold ends. Stick up and A for 0.5 s, stick centred with A
// for 0.3 s, then A up: the joystick is let go once, after a run, and that makes one pass. Without
// the last step A still holds it, so no pass is asked for and `held` stays true. The names are
// sentences, and CaseName turns them into names for gtest, which does not take spaces there.
INSTANTIATE_TEST_SUITE_P(
    Pushes, GamepadStick,
    ::testing::Values(
        StickCase{"stick up runs up the field", {{{0, 1}, false, 1.0}}, {0, 1}, 0, true},
        StickCase{"stick right runs right", {{{1, 0}, false, 1.5}, {{1, 0}, false, 0.5}}, {1, 0}, 0, true},
        StickCase{"stick down left runs that way",
                  {{{-0.7f, -0.7f}, false, 2.0}, {{-0.7f, -0.7f}, false, 0.5}},
                  {-1, -1},
                  0,
                  true},
        StickCase{"a stick back at rest after a run passes", {{{0, 1}}, {{0, 0}}}, {0, 0}, 1, false},
        StickCase{"drift inside the rest zone is no push", {{{0.1f, 0.1f}, false, 1.0}}, {0, 0}, 0, false},
        StickCase{
            "A held keeps the finger down: stopping asks no pass", {{{0, 1}, true}, {{0, 0}, true}}, {0, 0}, 0, true},
        StickCase{
            "A released after a run passes", {{{0, 1}, true}, {{0, 0}, true, 0.3}, {{0, 0}, false}}, {0, 0}, 1, false},
        StickCase{"A tapped without a run passes nothing", {{{0, 0}, true, 0.3}, {{0, 0}, false}}, {0, 0}, 0, false}),
    [](const auto& info) { return test::CaseName(info.param.name); });

// The mouse takes the joystick first, and the pad then pushes another way with A down. The pushes
// are at right angles, so the vertical axis tells whose is read: 1 for the mouse, 0 for the pad.
TEST(GamepadStick, LeavesAJoystickTheMouseHoldsAlone) {
  PadWorld w;
  Input::SetPointer({400, 200}, true);
  w.ctx.Frames(2);
  ASSERT_TRUE(w.stick->held());
  Input::SetGamepad(Pad({1, 0}, {GamepadButton::A}));
  // 100 px above the press, which is half the background's width and so a full push up.
  Input::SetPointer({400, 300}, true);
  w.ctx.Frames(2);
  EXPECT_NEAR(w.stick->Vertical(), 1.0f, 0.01f) << "the mouse's push, not the pad's";
  // Both are let go before the last check, since a pad still pushed could hold the joystick by
  // itself.
  Input::SetGamepad({});
  Input::SetPointer({400, 300}, false);
  w.ctx.Frames(2);
  EXPECT_FALSE(w.stick->held());
}

// The HUD prefab's popups in a small level.
struct PopupWorld {
  // Declared before the fakes, so it is built before them and destroyed after them. The directory
  // passed is the parent of the tests' own, which fits scene paths that begin with "tests/".
  test::TestContext ctx{1, std::string(ENDZONE_TEST_DIR) + "/.."};
  test::FakeAds ads;
  test::FakeAnalytics analytics;

  // The order matters: the build list, the Main object and the stored level have to be in place
  // before the scene loads, because the popups' content depends on the level.
  explicit PopupWorld(int storedLevel = 4) {
    Screen::SetHeadlessSize(1280, 720);
    // Each index holds the same scene, so a click that goes on to another level in this range
    // loads the same HUD again.
    ctx.engine().SetBuildList(std::vector<std::string>(17, "tests/fixtures/scenes/hud_level.json"));
    UASetAds::_adsEnabled = true;
    GameObject* main = GameObject::Create("Main");
    main->AddComponent<ContainerData>();
    main->AddComponent<AdsServiceHost>();
    // Without this the load below would destroy Main, and the container and the adverts' host with
    // it.
    Object::DontDestroyOnLoad(main);
    ctx.store().SetInt("Level", storedLevel);  // 4: the kick's place holds the defence offer
    std::string error;
    // EXPECT and not ASSERT, because gtest's fatal checks return from the function and cannot be
    // used in a constructor.
    EXPECT_TRUE(ctx.engine().LoadSceneNow(1, &error)) << error;
    ctx.Frames(1);
  }
  // Plays the script for `seconds`; the buttons clicked, by name, in order.
  std::vector<std::string> Play(const std::string& events, double seconds) {
    // Script times count from the engine's start, while the cases count from the call of Play.
    // Each event is therefore moved on by the present time: with 1.25 s gone, an event at 0.2 is
    // loaded as 1.45.
    const double now = double(ctx.engine().time().unscaledTime) / kTicksPerSecond;
    Json script = Json::parse(R"({"events": )" + events + "}");
    for (Json& e : script["events"]) e["at"] = now + e["at"].get<double>();
    std::string error;
    EXPECT_TRUE(Input::LoadScriptText(script.dump(), "nav.json", &error)) << error;
    std::vector<std::string> clicked;
    int clicks = UI::clickCount();
    // A press clicks the button selected as it lets go; the click may
    // load the next scene at once.
    std::string selected;
    // Runs frame by frame at 60 a second (1.5 s is 90 frames), because the click count has to be
    // compared after each one to tell which button a click belongs to.
    for (int i = 0; i < int(seconds * 60); ++i) {
      ctx.Frames(1);
      // `selected` still holds the name from the end of the frame before. Asking now would be too
      // late, as the click may have closed the popup. Two clicks within one frame would be noted
      // as one.
      if (UI::clickCount() != clicks) clicked.push_back(selected);
      clicks = UI::clickCount();
      Component* b = UI::selectedPopupControl();
      // The name is copied and the pointer not kept, because a scene load in the next frame may
      // destroy the object. With nothing selected the name is empty.
      selected = b ? b->gameObject()->name : "";
    }
    return clicked;
  }
};

struct NavCase {
  const char* name;
  const char* popup;   // shown by GameplayUI's operation of that name
  const char* events;  // a script's events, times from the popup on
  const char* clicks;  // the button it presses
};
void PrintTo(const NavCase& c, std::ostream* os) {
  *os << c.name;
}

class PopupNavigation : public ::testing::TestWithParam<NavCase> {};

// A pad's button pressed at `down` and let go at `up` (seconds).
#define PAD(down, up, b) \
  R"({"at": )" #down R"(, "gamepad": {"buttons": [")" b R"("]}}, {"at": )" #up R"(, "gamepad": {}})"

// Opens the popup by its operation's name, then plays the events. Their times start when Play is
// called, 1.2 s after the popup opened, so the late give-up button can already be reached.
TEST_P(PopupNavigation, SelectsAndPressesTheRightButton) {
  const NavCase& c = GetParam();
  PopupWorld w;
  ASSERT_TRUE(GameplayUI::inst->CallOperation(c.popup));
  w.ctx.Seconds(1.2);  // the revive popup's give-up shows after 1 s
  ASSERT_NE(UI::selectedPopupControl(), nullptr) << "a popup's buttons are up";
  // The whole list is compared, so a second click fails the test as much as a wrong button does.
  // The events end by 0.7 s, which leaves the rest of the 1.5 s for an unwanted click to show
  // itself.
  EXPECT_EQ(w.Play(c.events, 1.5), std::vector<std::string>{c.clicks});
}

// On the revive popup the selection starts on ButtonRevive with ButtonNoThanks after it. Down
// twice goes to the second and round to the first again; Up, or Tab with Shift, goes back from the
// first and so lands on the last. PAD joins its arguments into the JSON text, so the button has to
// be a string literal. Shift is given with "down" true and false to stay held across the Tab,
// while the keys without "down" are short taps.
INSTANTIATE_TEST_SUITE_P(
    Popups, PopupNavigation,
    ::testing::Values(NavCase{"revive A presses the first", "ShowRevive", "[" PAD(0.2, 0.3, "A") "]", "ButtonRevive"},
                      NavCase{"revive down A gives up", "ShowRevive",
                              "[" PAD(0.2, 0.3, "DpadDown") ", " PAD(0.4, 0.5, "A") "]", "ButtonNoThanks"},
                      NavCase{"revive down down wraps to the first", "ShowRevive",
                              "[" PAD(0.2, 0.3, "DpadDown") ", " PAD(0.4, 0.5, "DpadDown") ", " PAD(0.6, 0.7, "A") "]",
                              "ButtonRevive"},
                      NavCase{"revive up wraps to the last", "ShowRevive",
                              "[" PAD(0.2, 0.3, "DpadUp") ", " PAD(0.4, 0.5, "A") "]", "ButtonNoThanks"},
                      NavCase{"defence offer right A skips", "ShowKick",
                              "[" PAD(0.2, 0.3, "DpadRight") ", " PAD(0.4, 0.5, "A") "]", "ButtonSkipDefense"},
                      NavCase{"win down A still goes to the kick", "ShowWin",
                              "[" PAD(0.2, 0.3, "DpadDown") ", " PAD(0.4, 0.5, "A") "]", "FullscreenButtonGoKick"},
                      NavCase{"revive Tab Return gives up", "ShowRevive",
                              R"([{"at": 0.2, "key": "Tab"}, {"at": 0.4, "key": "Return"}])", "ButtonNoThanks"},
                      NavCase{"revive Down Up Return revives", "ShowRevive",
                              R"([{"at": 0.2, "key": "Down"}, {"at": 0.3, "key": "Up"}, {"at": 0.4, "key": "Return"}])",
                              "ButtonRevive"},
                      NavCase{"revive Shift Tab goes back", "ShowRevive",
                              R"([{"at": 0.1, "key": "Left Shift", "down": true}, {"at": 0.2, "key": "Tab"},
                    {"at": 0.3, "key": "Left Shift", "down": false}, {"at": 0.4, "key": "Return"}])",
                              "ButtonNoThanks"},
                      NavCase{"defence offer Right Return skips", "ShowKick",
                              R"([{"at": 0.2, "key": "Right"}, {"at": 0.4, "key": "Return"}])", "ButtonSkipDefense"}),
    [](const auto& info) { return test::CaseName(info.param.name); });

// The popup itself is the first control here, and a tap on it asks for a video instead of clicking
// a button. The two passes therefore expect opposite results: A alone gives no click and one
// video, Down and then A gives one click and no video.
TEST(PopupNavigation, OnTheKickPopupATapsToKickUntilTheDpadGoesToGiveUp) {
  for (bool giveUp : {false, true}) {
    SCOPED_TRACE(giveUp ? "give up" : "kick");
    // A new world for each pass, so the fake's count of videos starts from nothing. Level 3 is
    // stored in place of the default 4, whose kick brings the defence offer.
    PopupWorld w(3);
    GameplayUI::inst->ShowKick();
    w.ctx.Seconds(giveUp ? 3.3 : 0.3);  // its give-up shows after 3 s
    ASSERT_NE(UI::selectedPopupControl(), nullptr);
    EXPECT_EQ(UI::selectedPopupControl()->gameObject()->name, "KickPopup") << "the tap comes first";
    const std::vector<std::string> clicks =
        w.Play(giveUp ? "[" PAD(0.1, 0.2, "DpadDown") ", " PAD(0.3, 0.4, "A") "]" : "[" PAD(0.1, 0.2, "A") "]", 0.6);
    // An empty list is right for the kick: the tap does not raise UI::clickCount(), so only the
    // video request below shows that it arrived.
    EXPECT_EQ(clicks, giveUp ? std::vector<std::string>{"ButtonKickGiveUp"} : std::vector<std::string>{});
    EXPECT_EQ(w.ads.Count("PlayRewardedVideo"), giveUp ? 0 : 1) << "the tap asks for the kick's video";
  }
}

// The revive popup stays open beneath a waiting interstitial. A and Return would each press its
// selected button if they got through, so an empty list of clicks shows that they did not.
TEST(PopupNavigation, NothingUnderThePublishersScreenIsPressed) {
  PopupWorld w;
  GameplayUI::inst->ShowRevive();
  w.ctx.Frames(2);
  ServiceSettings waits;
  waits.answer = AdsAnswer::Wait;
  ServicesSystem::Current()->Configure(waits);
  ServicesSystem::Current()->ads().PlayInterstitial("Test", [] {});
  w.ctx.Frames(1);
  // Checked before the presses: with no advert open they would reach the popup, and the failure
  // would point at the wrong cause.
  ASSERT_NE(AdsOverlay::Current(), nullptr);
  EXPECT_TRUE(w.Play("[" PAD(0.1, 0.2, "A") R"(, {"at": 0.3, "key": "Return"}])", 0.6).empty());
}

// Tab comes first in the script so that, if it did select one of the HUD's buttons, the Return and
// the A after it would click that button and fill the list.
TEST(PopupNavigation, NoSelectionWhileTheJoystickSteersAndArrowsStillSteer) {
  PopupWorld w;
  ASSERT_NE(UI::FindUiObject("HUD/Joystick"), nullptr);
  EXPECT_EQ(UI::selectedPopupControl(), nullptr) << "the HUD's settings button is no popup";
  std::vector<Component*> controls;
  UI::PopupControls(controls);
  EXPECT_TRUE(controls.empty());
  EXPECT_TRUE(w.Play(R"([{"at": 0.1, "key": "Tab"}, {"at": 0.2, "key": "Return"}, {"at": 0.3, "gamepad":
      {"buttons": ["A"]}}, {"at": 0.4, "gamepad": {}}])",
                     0.6)
                  .empty());
  // With no popup to navigate, the arrow goes to the joystick and gives its full 1.0.
  Input::SetKey("Up", true);
  w.ctx.Frames(1);
  EXPECT_EQ(Object::FindObjectOfType<VirtualJoystick>()->Vertical(), 1.0f);
}

// A button is clicked when A is let go, so an A held since before the popup opened could click on
// its release. The count is taken with A still down, just before that release. The last check
// shows that the popup is still up with its first button selected.
TEST(PopupNavigation, AHeldIntoAPopupPressesNothingUntilPressedAgain) {
  PopupWorld w;
  Input::SetGamepad(Pad({0, 1}, {GamepadButton::A}));
  w.ctx.Frames(3);
  GameplayUI::inst->ShowRevive();
  w.ctx.Frames(3);
  const int clicks = UI::clickCount();
  Input::SetGamepad({});
  w.ctx.Frames(3);
  EXPECT_EQ(UI::clickCount(), clicks) << "the run's A is no press on the popup";
  EXPECT_EQ(UI::selectedObject(), UI::FindUiObject("HUD/RevivePopup/ButtonRevive"));
}

TEST(GamepadScript, BrokenGamepadEventsAreReportedWithFileAndLine) {
  test::TestContext ctx;
  struct Case {
    const char* event;
    const char* expect;
  } cases[] = {
      {R"("gamepad": [0, 1])", "pad.json:1: \"gamepad\" is {\"leftStick\""},
      {R"("gamepad": {"leftStick": [0, 2]})", "\"leftStick\" is [x, y], each -1..1"},
      {R"("gamepad": {"leftStick": "up"})", "\"leftStick\" is [x, y], each -1..1"},
      {R"("gamepad": {"buttons": ["Select"]})", "unknown gamepad button \"Select\" (A, B,"},
      {R"("gamepad": {"buttons": "A"})", "\"buttons\" is a list of button names"},
      {R"("gamepad": {"stick": [0, 1]})", "unknown key \"stick\" in \"gamepad\""},
  };
  for (const Case& c : cases) {
    std::string error;
    // The std::string comes first so that + joins strings; two character pointers cannot be added.
    EXPECT_FALSE(Input::LoadScriptText(std::string(R"({"events": [{"at": 0, )") + c.event + "}]}", "pad.json", &error))
        << c.event;
    EXPECT_NE(error.find(c.expect), std::string::npos) << c.event << " -> " << error;
    // The report has to stay on one line.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

TEST(GamepadScript, AStateHoldsUntilTheNextAndStartIsEscape) {
  test::TestContext ctx;
  std::string error;
  ASSERT_TRUE(Input::LoadScriptText(R"({"events": [
      {"at": 0.1, "gamepad": {"leftStick": [0.5, -0.5], "buttons": ["Start", "B"]}},
      {"at": 0.3, "gamepad": {"buttons": ["B"]}}]})",
                                    "pad.json", &error))
      << error;
  int startDowns = 0, escapeDowns = 0;
  // Fifteen frames are 0.25 s: past the event at 0.1 but short of the one at 0.3. Start stays held
  // over many of them, so a sum of 1 shows that the press is reported in its first frame only, for
  // the pad's button and for Escape alike.
  for (int i = 0; i < 15; ++i) {
    ctx.Frames(1);
    startDowns += Input::GetGamepadButtonDown(GamepadButton::Start);
    escapeDowns += Input::GetKeyDown("Escape");
  }
  EXPECT_EQ(startDowns, 1);
  EXPECT_EQ(escapeDowns, 1);
  EXPECT_TRUE(Input::gamepad().Held(GamepadButton::Start));
  EXPECT_NEAR(Input::gamepad().leftStick.x, 0.5f, 1e-6f);
  EXPECT_NEAR(Input::gamepad().leftStick.y, -0.5f, 1e-6f);
  // Goes on to about 0.55 s, past the second state. That one replaces the first as a whole: B is
  // named again and stays held, while Start and the stick are left out and return to rest.
  ctx.Seconds(0.3);
  EXPECT_FALSE(Input::gamepad().Held(GamepadButton::Start));
  EXPECT_FALSE(Input::GetKey("Escape"));
  EXPECT_TRUE(Input::gamepad().Held(GamepadButton::B));
  EXPECT_EQ(Input::gamepad().leftStick, Vector2::zero()) << "a state left without a stick is centred";
  EXPECT_FALSE(Input::gamepadConnected()) << "no window, no pad read";
}

TEST(GamepadScript, ARecordedStateAtAFrameIsThereFromThatFrameOn) {
  test::TestContext ctx;
  std::string error;
  ASSERT_TRUE(Input::LoadScriptText(
      R"({"frameTicks": [60000, 60000, 60000, 60000, 60000, 60000, 60000, 60000, 60000, 60000], "events": [{"frame": 5, "gamepad": {"leftStick": [-1, 0], "buttons": ["A", "DpadLeft"]}}]})",
      "rec.json", &error))
      << error;
  // The counter has already moved on when Frames returns, so the frame just run is frameCount - 1.
  // The loop ends with the counter at 5 and frame 5 still to come, which the next call runs.
  while (ctx.engine().time().frameCount < 5) {
    ctx.Frames(1);
    // `buttons` is compared as a whole, so zero means that no button is held, not only that A is
    // up.
    EXPECT_EQ(Input::gamepad().buttons, 0) << "frame " << ctx.engine().time().frameCount - 1;
  }
  ctx.Frames(1);  // frame 5
  EXPECT_TRUE(Input::GetGamepadButtonDown(GamepadButton::A));
  EXPECT_TRUE(Input::gamepad().Held(GamepadButton::DpadLeft));
  EXPECT_EQ(Input::gamepad().leftStick, (Vector2{-1, 0}));
}

}  // namespace
}  // namespace endzone
