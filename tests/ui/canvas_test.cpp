/*
 * Runs a headless canvas from the render_small fixture and checks clicks, image fill and the
 * placement of rectangles. CanvasTest loads the scene and finds the counter on HUD; its tests then
 * feed input through a script or a raw pointer, step time with ctx, and read the counter, the log
 * or the screen rectangles. Input has to be set before the frames that are to act on it. The tests
 * outside CanvasTest build what they need themselves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/joystick.h"
#include "platform/rendering.h"
#include "platform/ui.h"
#include "tests/test_context.h"
#include "tests/ui/click_counter.h"

namespace endzone {
namespace {

class CanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Screen::SetHeadlessSize(1280, 720);
    ctx.LoadFixture("render_small");
    counter = GameObject::Find("HUD")->GetComponent<test::ClickCounter>();
    ASSERT_NE(counter, nullptr);
  }
  // The screen size is static and outlives the fixture, so the tests that resize it must not pass
  // their size on to the next one.
  void TearDown() override { Screen::SetHeadlessSize(1280, 720); }
  // ASSERT_TRUE returns only from this helper. A test whose script is rejected records the failure
  // and carries on.
  void Script(const std::string& json) {
    std::string error;
    ASSERT_TRUE(Input::LoadScriptText(json, "script.json", &error)) << error;
  }
  test::TestContext ctx;
  test::ClickCounter* counter = nullptr;
};

TEST_F(CanvasTest, ScriptedClickCallsTheOperationOnce) {
  Script(R"({"events": [{"at": 0.1, "click": "HUD/Play"}]})");
  ctx.Seconds(0.5);
  EXPECT_EQ(counter->hits, 1);
  EXPECT_EQ(UI::selectedObject(), GameObject::Find("HUD/Play"));
}

TEST_F(CanvasTest, ClickOnAnInactivePopupsButtonDoesNothing) {
  Script(R"({"events": [{"at": 0.1, "click": "HUD/Popup/Ok"}]})");
  ctx.Seconds(0.5);
  EXPECT_EQ(counter->hits, 0);
  // The same click once the popup shows lands.
  UI::FindUiObject("HUD/Popup")->SetActive(true);
  // Event times count from the start of the run, not from the load of the script: 0.5 s have
  // passed, so 0.6 falls in the next window, which ends at 1.0.
  Script(R"({"events": [{"at": 0.6, "click": "HUD/Popup/Ok"}]})");
  ctx.Seconds(0.5);
  EXPECT_EQ(counter->hits, 1);
}

// A scripted click that cannot work says why, as a player would see it.
TEST(ScriptedClick, ThatCannotLandSaysWhy) {
  struct Case {
    const char* name;
    std::function<void()> setUp;
    const char* says;
  } cases[] = {
      {"hidden", [] {}, "input script: \"HUD/Popup/Ok\" is hidden; the click does nothing"},
      {"disabled", [] { GameObject::Find("HUD/Play")->GetComponent<Button>()->interactable = false; },
       "input script: \"HUD/Play\" is disabled; the click does nothing"},
      {"covered",
       [] {
         GameObject* curtain = GameObject::Create("Curtain");
         curtain->transform()->SetParent(GameObject::Find("HUD")->transform(), false);
         RectTransform* r = curtain->AddComponent<RectTransform>();
         // Anchors from 0 to 1 with no size delta stretch the curtain over all of HUD, and so over
         // Play.
         r->anchorMin = {0, 0};
         r->anchorMax = {1, 1};
         r->sizeDelta = {0, 0};
         curtain->AddComponent<Image>();
       },
       "input script: \"HUD/Play\" is covered by 'Curtain'; the click lands there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh context, so a disabled button or a curtain does not carry over into
    // the next.
    test::TestContext ctx;
    ctx.LoadFixture("render_small");
    c.setUp();
    std::string error;
    std::string target = std::string(c.name) == "hidden" ? "HUD/Popup/Ok" : "HUD/Play";
    // The raw string ends with the quote that opens the target path; the plain literal after it
    // closes that quote and the brackets.
    ASSERT_TRUE(Input::LoadScriptText(R"({"events": [{"at": 0.1, "click": ")" + target + "\"}]}", "s.json", &error));
    ctx.Seconds(0.5);
    EXPECT_TRUE(ctx.log().Contains(c.says));
    EXPECT_EQ(GameObject::Find("HUD")->GetComponent<test::ClickCounter>()->hits, 0);
  }
}

TEST_F(CanvasTest, ReleaseAwayFromTheButtonIsNoClick) {
  Vector2 c = GameObject::Find("HUD/Play")->GetComponent<RectTransform>()->screenRect().center();
  Input::SetPointer(c, true);
  ctx.Frames(2);
  EXPECT_TRUE(GameObject::Find("HUD/Play")->GetComponent<Button>()->pressed());
  // The release, not the press, decides the click: Play was held down, but the pointer comes up
  // outside it.
  Input::SetPointer({10, 700}, false);
  ctx.Frames(1);
  EXPECT_EQ(counter->hits, 0);
}

TEST_F(CanvasTest, BrokenBindingIsReportedNotCalled) {
  Button* b = GameObject::Find("HUD/Play")->GetComponent<Button>();
  b->operation = "NoSuchOperation";
  // The operation is looked up by name at the time of the click, so renaming it on a live button
  // is enough to break the binding. Click() reports that by returning false.
  EXPECT_FALSE(b->Click());
  EXPECT_TRUE(ctx.log().Contains("Button 'Play': ClickCounter has no operation \"NoSuchOperation\""));
  EXPECT_EQ(counter->hits, 0);
}

TEST(ImageFill, IsClampedToZeroOne) {
  struct Case {
    // NaN fails every ordered comparison, so a clamp must handle it on purpose; here it has to
    // come out as 0.
    float in, out;
  } cases[] = {{-0.2f, 0.0f}, {1.3f, 1.0f}, {0.25f, 0.25f}, {NAN, 0.0f}};
  Image img;
  for (const Case& c : cases) {
    img.SetFillAmount(c.in);
    EXPECT_EQ(float(img.fillAmount), c.out) << c.in;
    img.fillAmount = c.in;  // a plain write clamps as well
    EXPECT_EQ(float(img.fillAmount), c.out) << c.in;
  }
}

TEST_F(CanvasTest, WorldPointProjectedIntoTheCanvasLandsTheRectangleOnIt) {
  // The reference size, the same shape at 1.5 times, and a square, where width and height scale by
  // different ratios (0.625 and 1.11) and a mix-up of the axes would show.
  for (Vector2 size : {Vector2{1280, 720}, Vector2{1920, 1080}, Vector2{800, 800}}) {
    Screen::SetHeadlessSize(int(size.x), int(size.y));
    Camera* cam = Camera::main();
    RectTransform* canvasRect = GameObject::Find("HUD")->GetComponent<RectTransform>();
    if (!canvasRect) canvasRect = GameObject::Find("HUD")->AddComponent<RectTransform>();
    RectTransform* label = GameObject::Find("HUD/Label")->GetComponent<RectTransform>();
    Vector3 world{1.5f, 1.8f, 4.0f};
    Vector2 screen = RectTransformUtility::WorldToScreenPoint(cam, world);
    Vector2 local;
    ASSERT_TRUE(RectTransformUtility::ScreenPointToLocalPointInRectangle(canvasRect, screen, cam, local));
    label->SetLocalPosition(local);
    Vector2 at = label->screenPivot();
    EXPECT_NEAR(at.x, screen.x, 0.01f) << size.x;
    EXPECT_NEAR(at.y, screen.y, 0.01f) << size.x;
    // The way back from local to screen must undo the conversion above, to within a hundredth of a
    // pixel.
    EXPECT_NEAR((RectTransformUtility::LocalPointToScreenPoint(canvasRect, local) - screen).magnitude(), 0, 0.01f);
    Vector3 p = cam->WorldToScreenPoint(world);
    EXPECT_NEAR(p.x, screen.x, 1e-3f);
  }
}

TEST_F(CanvasTest, AnchorsFollowTheScreenAndSizesScaleWithIt) {
  RectTransform* bar = GameObject::Find("HUD/Bar")->GetComponent<RectTransform>();
  ScreenRect r = bar->screenRect();
  EXPECT_FLOAT_EQ(r.x, 40);
  EXPECT_FLOAT_EQ(r.width, 400);
  Screen::SetHeadlessSize(2560, 1440);  // twice the reference: everything doubles
  r = bar->screenRect();
  EXPECT_FLOAT_EQ(r.x, 80);
  EXPECT_FLOAT_EQ(r.y, 80);
  EXPECT_FLOAT_EQ(r.width, 800);
  RectTransform* label = GameObject::Find("HUD/Label")->GetComponent<RectTransform>();
  ScreenRect l = label->screenRect();
  // The 40 pixels are a gap of 20 canvas units at scale 2.
  EXPECT_FLOAT_EQ(l.y + l.height, 1440 - 40);  // hangs from the top edge
  EXPECT_FLOAT_EQ(l.center().x, 1280);
}

}  // namespace
}  // namespace endzone
