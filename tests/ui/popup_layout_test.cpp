// The HUD's popups at every window size, through a real start-up (the main
// scene's banner backdrop, level 1's HUD): each lies on the screen, clear of
// the banner, its texts inside their rectangles and off the panel's sides,
// and the run hint does not show through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "flow/BackgroundController.h"
#include "flow/RemoteConfigHelper.h"
#include "platform/rendering.h"
#include "platform/services.h"
#include "platform/ui.h"
#include "tests/test_context.h"
#include "ui/GameplayUI.h"
#include "ui/PausePanel.h"
#include "ui/PopupLayout.h"

namespace endzone::test {
namespace {

// Starts the game from its main scene, then changes the headless window's size and measures where
// the popups, their texts and the top row end up. A layout is fitted during a frame, so each
// change of size or visibility is followed by Frames(1) before anything is measured. One running
// game goes through several sizes, which also shows that a layout undoes its earlier changes. Two
// units meet here: screenRect gives window pixels, while margins, font sizes and anchored
// positions are canvas units, joined by the canvas's scaleFactor. Heights grow upwards, so a
// rectangle's top is y + height.
struct Launched {
  TestContext ctx{1, std::string(ENDZONE_TEST_DIR) + "/.."};
  explicit Launched(AdsMode mode) {
    Screen::SetHeadlessSize(1280, 720);
    // A static flag: cleared so that an earlier test's configuration does not count for this
    // launch.
    RemoteConfigHelper::isRemoteReady = false;
    ServiceSettings s;
    s.ads = mode;
    s.autoAnswer = false;
    s.eventsFile = ctx.dataDir().file("events.jsonl");
    ServicesSystem::Current()->Configure(s);
    std::string error;
    EXPECT_TRUE(ctx.engine().LoadBuildList(&error)) << error;
    EXPECT_TRUE(ctx.engine().LoadSceneFile("scenes/MainScene.json", &error)) << error;
    // Time for the main scene to hand over to level 1, whose HUD the tests look up.
    ctx.Frames(3);
  }
  // The window size is shared by the whole process, so the next test gets the usual one back.
  ~Launched() { Screen::SetHeadlessSize(1280, 720); }
};

// True when r lies within in, give or take the slack on each side. With in starting at x = 10, an
// r at 9.6 passes and one at 9.4 does not.
bool Inside(const ScreenRect& in, const ScreenRect& r, float slack = 0.5f) {
  return r.x >= in.x - slack && r.y >= in.y - slack && r.x + r.width <= in.x + in.width + slack &&
         r.y + r.height <= in.y + in.height + slack;
}
std::string Describe(const ScreenRect& r) {
  return std::to_string(int(r.x)) + "," + std::to_string(int(r.y)) + " " + std::to_string(int(r.width)) + "x" +
         std::to_string(int(r.height));
}
// Every control a popup can show, shown at once: a button the flow switches
// on later (NO THANKS, NEXT LEVEL, the privacy buttons) must fit as well.
void ShowAll(Transform* t) {
  for (int i = 0; i < t->childCount(); ++i) {
    t->GetChild(i)->gameObject()->SetActive(true);
    ShowAll(t->GetChild(i));
  }
}
void Restore(const std::vector<std::pair<GameObject*, bool>>& was) {
  for (const auto& [go, on] : was) go->SetActive(on);
}
// Stores activeSelf, not activeInHierarchy: the popup is still hidden at this point, so the latter
// would be false for each child and Restore would leave them all off.
void Remember(Transform* t, std::vector<std::pair<GameObject*, bool>>& was) {
  for (int i = 0; i < t->childCount(); ++i) {
    was.push_back({t->GetChild(i)->gameObject(), t->GetChild(i)->gameObject()->activeSelf()});
    Remember(t->GetChild(i), was);
  }
}

constexpr const char* kPopups[] = {"HUD/LosePopup",     "HUD/RevivePopup",   "HUD/WinPopup", "HUD/DefenseOffer",
                                   "HUD/SettingsPopup", "HUD/TapToContinue", "HUD/KickPopup"};

TEST(PopupLayout, EveryPopupFitsTheScreenAboveTheBannerAtEverySize) {
  Launched game(AdsMode::On);
  ASSERT_TRUE(GameplayUI::inst) << "level 1 is running";
  BackgroundController* banner = BackgroundController::Instance;
  ASSERT_TRUE(banner && banner->backdrop()->activeInHierarchy());
  Text* hint = GameplayUI::inst->tutorialPop->GetComponent<Text>();
  ASSERT_TRUE(hint->enabled()) << "the run hint shows before the first run";

  struct Size {
    int w, h;
  };
  // Wide, upright and very low windows, so that both a lack of width and a lack of height are met.
  const Size sizes[] = {{640, 360}, {1280, 720}, {2560, 1440}, {720, 1280}, {1500, 420}, {2560, 1080}};
  for (const Size& s : sizes) {
    Screen::SetHeadlessSize(s.w, s.h);
    for (const char* path : kPopups) {
      SCOPED_TRACE(std::string(path) + " at " + std::to_string(s.w) + "x" + std::to_string(s.h));
      GameObject* popup = UI::FindUiObject(path);
      ASSERT_NE(popup, nullptr);
      std::vector<std::pair<GameObject*, bool>> was;
      // Before ShowAll, which overwrites the states recorded here.
      Remember(popup->transform(), was);
      ShowAll(popup->transform());
      popup->SetActive(true);
      game.ctx.Frames(1);
      EXPECT_FALSE(hint->enabled()) << "the run hint shows through the popup";

      const ScreenRect bannerRect = banner->rect()->screenRect();
      // The banner lies along the bottom, so its top edge is where the popup's room begins.
      const float bannerTop = bannerRect.y + bannerRect.height;
      EXPECT_GT(bannerTop, 0.0f);
      const PopupLayout* layout = popup->GetComponent<PopupLayout>();
      ASSERT_NE(layout, nullptr);
      const float px = popup->GetComponent<RectTransform>()->canvas()->scaleFactor();
      const float margin = layout->margin * px;
      // The room a popup may use, in pixels. In a 640x360 window with a margin of 10 and a banner
      // reaching up to 50, it starts at 10,60 and measures 620x290.
      const ScreenRect free{margin, bannerTop + margin, s.w - 2 * margin, s.h - bannerTop - 2 * margin};
      const Transform* panel = popup->transform()->Find("Panel");
      // A popup without a Panel child is measured against the free room, and its texts skip the
      // check against the panel's sides.
      const ScreenRect panelRect = panel ? panel->GetComponent<RectTransform>()->screenRect() : free;
      // The panel shrinks with the popup, so the margin inside it is scaled by fitScale too; the
      // outer margin above is not.
      const float inset = layout->margin * layout->fitScale() * px;
      const ScreenRect textRoom{panelRect.x + inset, panelRect.y, panelRect.width - 2 * inset, panelRect.height};
      std::vector<RectTransform*> rects;
      popup->GetComponentsInChildren(rects);
      for (RectTransform* r : rects) {
        // The search returns the popup's own rectangle as well, which is not one of its controls.
        if (r->gameObject() == popup) continue;
        const ScreenRect sr = r->screenRect();
        const std::string& name = r->gameObject()->name;
        // A rectangle anchored from its parent's left edge to its right takes the parent's width
        // and may run past the margins. It skips the position check, but its text is still
        // measured.
        const bool stretched = r->anchorMin.x == 0 && r->anchorMax.x == 1;
        if (!stretched) {
          EXPECT_TRUE(Inside(free, sr)) << name << " at " << Describe(sr) << " leaves " << Describe(free);
        }
        const Text* t = r->GetComponent<Text>();
        if (!t || t->text.empty()) continue;
        // The drawn width in pixels: the font size is in canvas units and is scaled first.
        const float wide = UI::TextWidth(t->text, t->fontSize * px);
        EXPECT_LE(wide, sr.width + 0.5f) << name << " \"" << t->text << "\" runs past its rectangle";
        if (panel) {
          EXPECT_LE(wide, textRoom.width + 0.5f) << name << " \"" << t->text << "\" nears the panel's sides";
        }
        // At least 12 pixels on the screen. With a canvas scale of 0.5 that means a font size of
        // 24 or more.
        EXPECT_GE(t->fontSize, 12.0f / px) << name << " is shrunk past reading";
      }
      // Hidden and put back before the next popup, so that the hint's return is down to this one
      // and no two popups overlap.
      popup->SetActive(false);
      Restore(was);
      game.ctx.Frames(1);
      EXPECT_TRUE(hint->enabled()) << "the hint is back once the popup has gone";
    }
  }
}

// At the size it was laid out for, a popup is drawn as the scene says; a
// window too low for it shrinks it, and one large enough brings it back.
TEST(PopupLayout, ShrinksOnlyWhenTheScreenIsTooSmallAndComesBack) {
  Launched game(AdsMode::Off);
  GameObject* popup = UI::FindUiObject("HUD/LosePopup");
  ASSERT_NE(popup, nullptr);
  popup->SetActive(true);
  game.ctx.Frames(1);
  const PopupLayout& layout = *popup->GetComponent<PopupLayout>();
  EXPECT_FLOAT_EQ(layout.fitScale(), 1.0f);
  EXPECT_FLOAT_EQ(layout.lift(), 0.0f) << "adverts off: no banner to keep clear of";
  const RectTransform* retry = popup->transform()->Find("ButtonRetry")->GetComponent<RectTransform>();
  // The scene's own position, the reference for the two later sizes.
  EXPECT_FLOAT_EQ(retry->anchoredPosition.y, -110.0f);

  Screen::SetHeadlessSize(1500, 420);
  game.ctx.Frames(1);
  EXPECT_LT(layout.fitScale(), 1.0f);
  // Positions shrink along with the sizes: at a fit scale of 0.5 the button would sit at -55.
  EXPECT_NEAR(retry->anchoredPosition.y, -110.0f * layout.fitScale(), 1e-3f);

  Screen::SetHeadlessSize(1280, 720);
  game.ctx.Frames(1);
  EXPECT_FLOAT_EQ(layout.fitScale(), 1.0f);
  EXPECT_FLOAT_EQ(retry->anchoredPosition.y, -110.0f);
  // Width and position return to the scene's exact numbers, so the fit works from the original
  // layout and does not pile up over changes of size.
  EXPECT_FLOAT_EQ(retry->sizeDelta.x, 460.0f);
}

// The pause panel is a popup too: over the HUD, fitted above the banner,
// the run hint hidden while it shows.
TEST(PopupLayout, ThePausePanelHidesTheHintAndFitsAboveTheBanner) {
  Launched game(AdsMode::On);
  PausePanel* pause = PausePanel::Create();
  ASSERT_NE(pause, nullptr);
  Text* hint = GameplayUI::inst->tutorialPop->GetComponent<Text>();
  // The window is already low when the panel opens, so it has to fit from its first frame.
  Screen::SetHeadlessSize(1500, 420);
  pause->Pause();
  game.ctx.Frames(1);
  EXPECT_FALSE(hint->enabled());
  const ScreenRect banner = BackgroundController::Instance->rect()->screenRect();
  const ScreenRect panel = UI::FindUiObject("PauseButtons")->GetComponent<RectTransform>()->screenRect();
  EXPECT_GE(panel.y, banner.y + banner.height) << Describe(panel);
  // 420 is the window's height: the panel may not run off the top.
  EXPECT_LE(panel.y + panel.height, 420.0f) << Describe(panel);
  pause->Resume();
  game.ctx.Frames(1);
  EXPECT_TRUE(hint->enabled());
}

// The top row is laid out for a wide screen: the score and the best score
// at the left, the level and the progress bar centred. On a phone held
// upright a long score is drawn smaller rather than into the level, and the
// bar moves below the best score rather than over it; both go back when
// there is room.
TEST(PopupLayout, TheTopRowKeepsItsTextsApart) {
  Launched game(AdsMode::Off);
  GameplayUI* ui = GameplayUI::inst;
  ASSERT_TRUE(ui && ui->record && ui->progressBarFill && ui->score && ui->level);
  Text* record = ui->record.get();
  Text* score = ui->score.get();
  const Text* level = ui->level.get();
  // The fill's parent is the whole bar, and that is the object that moves.
  RectTransform* bar = ui->progressBarFill->transform()->parent()->GetComponent<RectTransform>();
  // Taken at 1280x720 before any text or size has changed; later positions and font sizes are
  // compared with these.
  const float home = bar->anchoredPosition.y, scoreFont = score->fontSize;
  struct Size {
    int w, h;
    bool moves;
  };
  // The wide size stands first and last, so the final round checks the way back from a narrow
  // phone. 720x1280 is upright but still has room for the short score.
  const Size sizes[] = {{1280, 720, false}, {412, 915, true}, {720, 1280, false}, {360, 800, true}, {1280, 720, false}};
  for (const char* best : {"Best: 0", "Best: 123450"}) {
    record->text = best;
    score->text = std::string(best) == "Best: 0" ? "SCORE: 0" : "SCORE: 123450";
    for (const Size& s : sizes) {
      SCOPED_TRACE(std::string(best) + " at " + std::to_string(s.w) + "x" + std::to_string(s.h));
      Screen::SetHeadlessSize(s.w, s.h);
      game.ctx.Frames(1);
      const float px = bar->canvas()->scaleFactor();
      const ScreenRect b = bar->screenRect(), r = record->GetComponent<RectTransform>()->screenRect();
      const float textRight = r.x + UI::TextWidth(record->text, record->fontSize * px);
      // The bar is clear of the best score either by starting to the right of its text or by
      // having its top at or under the bottom of its rectangle.
      const bool side = b.x >= textRight, below = b.y + b.height <= r.y;
      EXPECT_TRUE(side || below) << "bar " << Describe(b) << ", score's text to " << int(textRight) << " in "
                                 << Describe(r);
      // Below, but near: at most 20 canvas units between the score's bottom and the bar's top.
      EXPECT_GE(b.y + b.height, r.y - 20 * px) << "the bar strays far below the score";
      const ScreenRect sr = score->GetComponent<RectTransform>()->screenRect();
      const ScreenRect lr = level->GetComponent<RectTransform>()->screenRect();
      const float scoreRight = sr.x + UI::TextWidth(score->text, score->fontSize * px);
      // The level's text is centred, so its left end is half its width from the middle: centre 200
      // and width 80 give 160. The score's text starts at its rectangle's left edge instead.
      const float levelLeft = lr.center().x - 0.5f * UI::TextWidth(level->text, level->fontSize * px);
      EXPECT_LT(scoreRight, levelLeft) << "\"" << score->text << "\" runs into \"" << level->text << "\"";
      EXPECT_GE(score->fontSize, 0.5f * scoreFont) << "the score is shrunk past reading";
      // Moving and shrinking are demanded for the long score on the two narrow phones, and staying
      // put for the short score where there is room. The other pairings need only keep the texts
      // apart.
      if (std::string(best) == "Best: 123450" && s.moves) {
        EXPECT_LT(bar->anchoredPosition.y, home);
        EXPECT_LT(score->fontSize, scoreFont);
      }
      if (!s.moves && std::string(best) == "Best: 0") {
        EXPECT_FLOAT_EQ(bar->anchoredPosition.y, home);
        EXPECT_FLOAT_EQ(score->fontSize, scoreFont);
      }
    }
  }
}

TEST(PopupLayout, TextWidthGrowsWithTheTextAndItsSize) {
  const float one = UI::TextWidth("DEFEND", 40);
  EXPECT_GT(one, 40.0f);
  // Twice the font size gives about twice the width; a tenth of the width is allowed for rounding.
  EXPECT_NEAR(UI::TextWidth("DEFEND", 80), 2 * one, one * 0.1f);
  EXPECT_GT(UI::TextWidth("DEFEND YOUR END ZONE!", 40), 2 * one);
  EXPECT_EQ(UI::TextWidth("", 40), 0.0f);
}

}  // namespace
}  // namespace endzone::test
