/*
 * Drives the HUD: it writes the labels, switches between the play group and the popups, and
 * carries the player from a win to the kick or the defence offer. Scores, records and levels are
 * read from the data container, and the run's condition is passed on through ContainerData.
 * ShowWin advances the stored level, and ShowKick then chooses by that new value, so the win must
 * come first. The top row is refitted in LateUpdate when the screen size or one of its texts has
 * changed.
 */
#include "ui/GameplayUI.h"

#include <algorithm>

#include "flow/ContainerData.h"
#include "flow/DataContainer.h"
#include "flow/SceneContract.h"
#include "flow/UASetAds.h"
#include "platform/ads.h"
#include "platform/analytics.h"
#include "platform/registration.h"
#include "platform/rendering.h"
#include "ui/RewardedKickMinigame.h"

namespace endzone {

Ref<GameplayUI> GameplayUI::inst;

namespace {
constexpr const char* kDefenceLocation = "DefenseOfferPopup";
constexpr const char* kWorldTextRest = "Idle";  // the world text controller's state between texts

// An unset reference is skipped, here and in the helpers below, so a scene may leave out widgets
// it does not have.
void SetActiveIf(const Ref<GameObject>& go, bool on) {
  if (GameObject* g = go.get()) g->SetActive(on);
}
void PlayIf(const Ref<Animator>& a, std::string_view state) {
  if (Animator* an = a.get()) an->Play(state);
}
// Rewrites the label in place so a refresh keeps its buffer.
void WriteLabel(const Ref<Text>& label, const char* prefix, int value) {
  Text* t = label.get();
  if (!t) return;
  t->text.clear();
  t->text.append(prefix);
  AppendText(t->text, value);
}
// The empty string is static because a reference to it is returned and must outlive the call.
const std::string& TextOf(const Ref<Text>& label) {
  static const std::string empty;
  Text* t = label.get();
  return t ? t->text : empty;
}
// Without a store this gives 1, which leads ShowKick to the kick and not to the defence offer.
int StoredLevel() {
  DataContainer* store = DataContainer::inst;
  return store ? store->GetLevel() : 1;
}
// The events sent from here follow a win that has already advanced the stored level, so one is
// taken off to name the level just played: with 4 stored, 3 is sent.
void SendEvent(std::string_view name, std::string_view location) {
  if (DataContainer* store = DataContainer::inst) store->SendAnalyticsEvent(name, location, store->GetLevel() - 1);
}
// Shared by every defence offer; holds no state, so a late answer after the
// scene has gone still does the right thing.
void OnDefenceVideo(bool earned) {
  if (!earned) return;  // the offer stays on screen
  SendEvent("rvWatched", kDefenceLocation);
  SceneManager::LoadSceneAsync(kDefenceBuildIndex);
}
}  // namespace

// Destroying the duplicate does not end this method, so its own world text is still cleared, and
// Start has to check again which instance is the live one.
void GameplayUI::Awake() {
  if (inst && inst.get() != this) {
    Object::Destroy(gameObject());
  } else {
    inst = this;
  }
  if (Text* t = worldText.get()) t->text.clear();
}

void GameplayUI::LateUpdate() {
  LayOutTopRow();
}

// The top row is laid out for a wide screen: the score and the best score
// at the left, the level and under it the progress bar centred. On a narrow
// one (a phone held upright) a long score would run into the level and the
// best score under the bar, so the score is drawn smaller and the bar sits
// below the best score. Fitted again when the screen or a text changes.
void GameplayUI::LayOutTopRow() {
  // The three names below are references to the labels' own text or to this empty string, so a
  // frame without changes copies no text. Copies are taken only when a refit is due.
  const std::string none;
  const std::string& s = score ? score->text : none;
  const std::string& l = level ? level->text : none;
  const std::string& r = record ? record->text : none;
  if (Screen::width() == fittedW_ && Screen::height() == fittedH_ && s == fittedScore_ && l == fittedLevel_ &&
      r == fittedRecord_)
    return;
  fittedW_ = Screen::width();
  fittedH_ = Screen::height();
  fittedScore_ = s;
  fittedLevel_ = l;
  fittedRecord_ = r;
  KeepScoreClearOfLevel();
  KeepBarClearOfRecord();
}

namespace {
constexpr float kTopRowGap = 6;  // canvas units between two things of the top row
}  // namespace

void GameplayUI::KeepScoreClearOfLevel() {
  Text* sc = score.get();
  const Text* lv = level.get();
  const RectTransform* sr = sc ? sc->GetComponent<RectTransform>() : nullptr;
  const RectTransform* lr = lv ? lv->GetComponent<RectTransform>() : nullptr;
  const Canvas* c = sr ? sr->canvas() : nullptr;
  if (!c || !lr) return;
  // The designed size is taken once, and later fits measure from it and not from the size last
  // drawn. Otherwise each fit would shrink an already shrunken score, and a shorter text could not
  // grow back.
  if (scoreFont_ <= 0) scoreFont_ = sc->fontSize;
  const float px = std::max(1e-3f, c->scaleFactor());
  const ScreenRect a = sr->screenRect(), b = lr->screenRect();
  // The level text is centred in its rectangle, so its left end is the centre less half the
  // measured width. With the centre at 640 and a width of 200, that is 540.
  const float levelLeft = b.center().x - 0.5f * UI::TextWidth(lv->text, lv->fontSize * px);
  const float room = levelLeft - kTopRowGap * px - a.x;
  // Measured at the designed size. With room 514, width 600 and font 40, the score is drawn at 40
  // * 514 * 0.98 / 600, about 33.6. With an empty text or no room at all the designed size is
  // kept.
  const float wide = UI::TextWidth(sc->text, scoreFont_ * px);
  // A shade under the room: the size drawn comes from the nearest baked font.
  sc->fontSize = wide > room * 0.98f && wide > 0 && room > 0 ? scoreFont_ * room * 0.98f / wide : scoreFont_;
}

void GameplayUI::KeepBarClearOfRecord() {
  Image* fill = progressBarFill.get();
  Text* rec = record.get();
  // The bar is found as the parent of its fill image, so moving the fill elsewhere in the
  // hierarchy would move the wrong object.
  Transform* barT = fill ? fill->transform()->parent() : nullptr;
  RectTransform* bar = barT ? barT->GetComponent<RectTransform>() : nullptr;
  const RectTransform* recRect = rec ? rec->GetComponent<RectTransform>() : nullptr;
  Canvas* c = bar ? bar->canvas() : nullptr;
  if (!c || !recRect) return;
  // The designed position is remembered once and put back before anything is measured. Without
  // that, each refit would start from the last lowered place, and the bar could not return when
  // the record gets shorter.
  if (!homeKnown_) barHome_ = bar->anchoredPosition, homeKnown_ = true;
  bar->anchoredPosition = barHome_;
  // The floor keeps the division by px below from dividing by zero.
  const float px = std::max(1e-3f, c->scaleFactor());
  const ScreenRect b = bar->screenRect(), r = recRect->screenRect();
  const float textRight = r.x + UI::TextWidth(rec->text, rec->fontSize * px);
  // The bar may stay if it starts far enough to the right of the record's text, or if the two do
  // not overlap in height. The text's measured width is used, not its rectangle, which may be
  // wider.
  const bool side = b.x >= textRight + kTopRowGap * px;
  const bool apart = b.y >= r.y + r.height || b.y + b.height <= r.y;
  if (side || apart) return;
  // Brings the bar's top to one gap under the record's bottom. With px 2, a bar from 600 to 620
  // and a record starting at 590, the drop is 30 / 2 + 6 = 21 units, or 42 pixels: the top comes
  // to 578, which is 12 pixels, or 6 units, below the record.
  bar->anchoredPosition.y -= (b.y + b.height - r.y) / px + kTopRowGap;
}

void GameplayUI::Start() {
  if (inst.get() != this) return;  // a duplicate on its way out
  if (DataContainer* store = DataContainer::inst) store->InitDataContainer();
}

void GameplayUI::ShowWorldText(std::string_view _text, const Transform* _target, bool _needOffset) {
  // While a text is still rising a new one is dropped entirely, so the running text keeps its
  // words and its place.
  if (Animator* a = world.get(); a && a->GetCurrentStateName(0) == "Play") return;
  Text* label = worldText.get();
  if (label) label->SetText(_text);
  if (_target) {
    Canvas* cv = canvas.get();
    const Camera* cam = cv ? cv->camera() : Camera::main();
    Vector2 screen = RectTransformUtility::WorldToScreenPoint(cam, _target->position());
    Vector2 local;
    if (RectTransform* canvasRect = cv ? cv->GetComponent<RectTransform>() : nullptr) {
      RectTransformUtility::ScreenPointToLocalPointInRectangle(canvasRect, screen, cam, local);
    } else {
      // A canvas spans the screen: its rectangle's pivot is the centre.
      const float scale = cv ? cv->scaleFactor() : 1.0f;
      // On a 1280 by 720 screen at scale 2, the point (840, 460) lies (200, 100) from the centre,
      // which gives (100, 50) in canvas units. The offset, when asked for, then lifts it to (100,
      // 110).
      local = (screen - Vector2{Screen::width() * 0.5f, Screen::height() * 0.5f}) / scale;
    }
    const Vector2 offset = _needOffset ? Vector2{0, 60} : Vector2{0, 0};
    if (RectTransform* r = worldTxtRect.get()) r->SetLocalPosition(local + offset);
  }
  if (label && _text == "K.O.") label->color = Color{1, 0, 0, 1};
  PlayIf(world, "Play");
}

// Borrows the level label, so the level number is gone from the screen until ChangeLevel writes it
// again.
void GameplayUI::ShowShoutOut(const std::string& _text) {
  if (Text* t = level.get()) t->SetText(_text);
  PlayIf(lvl, "Play");
}

void GameplayUI::ShowKO() {
  SetActiveIf(gameplayPopup, false);
  SetActiveIf(joystick, false);
  SetActiveIf(losePopup, true);
  SetActiveIf(kickPop, false);
}

void GameplayUI::ShowRevive() {
  SetActiveIf(gameplayPopup, false);
  SetActiveIf(joystick, false);
  SetActiveIf(losePopup, false);
  SetActiveIf(revivePopup, true);
  SetActiveIf(kickPop, false);
}

void GameplayUI::ShowGameplay() {
  SetActiveIf(gameplayPopup, true);
  SetActiveIf(joystick, true);
  SetActiveIf(losePopup, false);
  SetActiveIf(revivePopup, false);
  SetActiveIf(kickPop, false);
}

void GameplayUI::ShowKick() {
  SetActiveIf(gameplayPopup, false);
  SetActiveIf(joystick, false);
  SetActiveIf(losePopup, false);
  SetActiveIf(revivePopup, false);
  SetActiveIf(winPopup, false);
  // The win has already advanced the level: 4, 8, 12... follow 3, 7, 11...
  if (StoredLevel() % 4 != 0) {
    // Scheduled by name, so the string has to follow any renaming of DelayedKickShow.
    Invoke("DelayedKickShow", 0.1f);
    SetActiveIf(tutorialPop, false);
  } else {
    SetActiveIf(defendPop, true);
    SendEvent("rvImpression", kDefenceLocation);
  }
}

// The popup is activated before the minigame is asked to set itself up. If there is no minigame
// instance, the popup still shows and the impression is still sent.
void GameplayUI::DelayedKickShow() {
  SetActiveIf(kickPop, true);
  SendEvent("rvImpression", "KickPopup");
  if (RewardedKickMinigame* kick = RewardedKickMinigame::inst) kick->Invoke("SetUpKick", 0.0f);
}

void GameplayUI::PlayDefendLevel() {
  DataContainer* store = DataContainer::inst;
  // A new record is saved before the scene is left, on both of the ways out below. An equal score
  // writes nothing.
  if (store && store->GetScore() > store->GetRecord()) {
    store->SetRecord(store->GetScore());
    store->SaveRecord();
  }
  AdsService& ads = AdsServiceHost::Ads();
  // Offline or with adverts switched off, the defence level opens without a video. Otherwise it
  // loads from OnDefenceVideo, and only if the reward was earned.
  if (!ads.HasInternetConnection() || !UASetAds::_adsEnabled) {
    SceneManager::LoadSceneAsync(kDefenceBuildIndex);
    return;
  }
  SendEvent("rvClicked", kDefenceLocation);
  ads.PlayRewardedVideo(kDefenceLocation, &OnDefenceVideo);
}

// Runs both after the level and again after the kick. The first part only dresses the popup and
// may be repeated; the counting at the end must happen once per win, and the early return on a
// completed kick guards it.
void GameplayUI::ShowWin() {
  SetActiveIf(gameplayPopup, false);
  SetActiveIf(joystick, false);
  SetActiveIf(winPopup, true);
  // The popup hides the HUD's own score, so it shows the score itself.
  if (DataContainer* store = DataContainer::inst) WriteLabel(winScore, "SCORE: ", store->GetScore());
  // A world text hidden with the play group would finish its rise after the
  // kick, over the field: the popup puts it to rest, unseen.
  if (Animator* a = world.get(); a && a->HasState(kWorldTextRest)) a->Play(kWorldTextRest);
  // The alpha is cleared as well, so the text is hidden even when the animator is missing or has
  // no rest state.
  if (Text* t = worldText.get()) t->SetAlpha(0.0f);

  AdsService& ads = AdsServiceHost::Ads();
  const bool online = ads.HasInternetConnection();
  // Without a video to offer, the plain win button replaces the one that leads to the kick. When a
  // video is ready, both stay as they were.
  if (!ads.IsRewardedVideoReady() || !online) {
    if (GameObject* win = winPopup.get()) {
      if (Transform* b = win->transform()->Find("FullscreenButtonWin")) b->gameObject()->SetActive(true);
      if (Transform* b = win->transform()->Find("FullscreenButtonGoKick")) b->gameObject()->SetActive(false);
    }
  }

  GameObject* kickObj = kickPop.get();
  RewardedKickMinigame* kick = kickObj ? kickObj->GetComponent<RewardedKickMinigame>() : nullptr;
  // This comes after the choice above on purpose: it switches off both buttons, including one just
  // switched on, and leaves the next-level button.
  if (kick && kick->complete) {
    // After the kick only the way on is left: offering it again would
    // multiply the same score once more.
    if (GameObject* win = winPopup.get())
      for (const char* name : {"FullscreenButtonWin", "FullscreenButtonGoKick"})
        if (Transform* b = win->transform()->Find(name)) b->gameObject()->SetActive(false);
    if (GameObject* win = winPopup.get())
      if (Transform* b = win->transform()->Find("ButtonNextLevel")) b->gameObject()->SetActive(true);
    return;  // the level was already counted
  }

  DataContainer* store = DataContainer::inst;
  if (!store) return;
  // Read before the level is advanced, so the report and previousLevel both name the level just
  // finished. For a win on 3, 3 is reported and 4 is stored, and ShowKick then picks the defence
  // offer.
  const int played = store->GetLevel();
  ContainerData* ctx = ContainerData::inst;
  AnalyticsParams p;
  // The type must be read before SetNewLevel below, or a level won on a retry would be reported as
  // new. Without a ContainerData the report falls back to "new" and no throw option.
  p.Add("missionStartedType", std::string(ctx ? ctx->IsNewLevel() : std::string_view("new")));
  p.Add("online", int32_t(online ? 1 : 0));
  p.Add("throwOption", ctx ? ctx->GetThrowOnThisLevel() : false);
  AnalyticsService::Get().ReportMissionCompleted(played, p);

  // Only the hand-over depends on ContainerData; the level is advanced and saved without it too.
  if (ctx) {
    ctx->SetNewLevel(ContainerData::LevelType::newLevel);
    ctx->previousLevel = played;
    ctx->condition = ContainerData::Condition::NextLevel;
  }
  // The last level there is stays the last: a wrap would take progress back.
  store->SetLevel(played == INT32_MAX ? played : played + 1, false);
  store->SaveLevel();
}

void GameplayUI::FadeInOut() {
  PlayIf(fadeinout, "UIFadeInOut");
}

void GameplayUI::TapToContinuePop() {
  SetActiveIf(tapToContinuePop, false);
  // The condition is set before the interstitial is asked for, so the request is made as a
  // NextLevel.
  if (ContainerData* ctx = ContainerData::inst) ctx->condition = ContainerData::Condition::NextLevel;
  if (DataContainer* store = DataContainer::inst) store->ShowInterAd();
}

void GameplayUI::RetryLevel() {
  // The loss was reported when it happened (PlayerLost, PlayerDefenseLost);
  // the attempt that follows is still a retry.
  if (ContainerData* ctx = ContainerData::inst) ctx->SetNewLevel(ContainerData::LevelType::retryLevel);
  // The retry mark is set just above, before the level is reset, so the new attempt starts with it
  // in place.
  if (DataContainer* store = DataContainer::inst) store->ResetLevel(false);
}

// Writes the score on the HUD and on the win popup together, so the two cannot show different
// numbers.
void GameplayUI::ChangeScore() {
  DataContainer* store = DataContainer::inst;
  if (!store) return;
  WriteLabel(score, "SCORE: ", store->GetScore());
  WriteLabel(winScore, "SCORE: ", store->GetScore());
  PlayIf(scr, "Play");
}

void GameplayUI::ChangeRecord() {
  DataContainer* store = DataContainer::inst;
  // Without a record label there is nothing to announce, so the shared score animation is not
  // played either.
  if (!record || !store) return;
  WriteLabel(record, "Best: ", store->GetRecord());
  PlayIf(scr, "Play");
}

void GameplayUI::ChangeLevel() {
  DataContainer* store = DataContainer::inst;
  if (!store) return;
  WriteLabel(level, "LEVEL: ", store->GetLevel());
  PlayIf(lvl, "Play");
}

// Values outside the range are clamped, so 1.2 fills the bar and -0.1 empties it. The clamped
// share is kept in fill_ even when there is no image to show it.
void GameplayUI::ProgressBarFill(float _percent) {
  if (_percent < 0.0f)
    _percent = 0.0f;
  else if (_percent > 1.0f)
    _percent = 1.0f;
  fill_ = _percent;
  if (Image* img = progressBarFill.get()) img->SetFillAmount(_percent);
}

// Returns a reference to the label's live text, not a copy, so what the caller sees changes with
// the next write. The same holds for the two accessors below.
const std::string& GameplayUI::scoreText() const {
  return TextOf(score);
}
const std::string& GameplayUI::recordText() const {
  return TextOf(record);
}
const std::string& GameplayUI::levelText() const {
  return TextOf(level);
}

ENDZONE_REGISTER(GameplayUI, t) {
  t.Field("level", &GameplayUI::level, "the level label (LEVEL: n), also used for shout-outs");
  t.Field("worldText", &GameplayUI::worldText, "the text that rises over a world point (+1000, K.O.)");
  t.Field("score", &GameplayUI::score, "the score label (SCORE: n)");
  t.Field("record", &GameplayUI::record, "the best-score label (Best: n); optional");
  t.Field("worldTxtRect", &GameplayUI::worldTxtRect, "the world text's rectangle, placed over the target's projection");
  t.Field("canvas", &GameplayUI::canvas, "the HUD's canvas, for projecting world points onto it");
  t.Field("world", &GameplayUI::world, "the world text's animator, whose Play state makes it rise");
  t.Field("lvl", &GameplayUI::lvl, "the level label's animator, played on a change or a shout-out");
  t.Field("scr", &GameplayUI::scr, "the score labels' animator, played on a change; optional");
  t.Field("progressBarFill", &GameplayUI::progressBarFill,
          "the progress bar's fill image: 0-1, the share of the way to the finish line");
  t.Field("losePopup", &GameplayUI::losePopup, "the knock-out popup");
  t.Field("revivePopup", &GameplayUI::revivePopup, "the revive offer popup");
  t.Field("winPopup", &GameplayUI::winPopup, "the win popup");
  t.Field("gameplayPopup", &GameplayUI::gameplayPopup, "the in-play HUD group, hidden under any popup");
  t.Field("joystick", &GameplayUI::joystick, "the joystick's object, hidden under any popup");
  t.Field("tapToContinuePop", &GameplayUI::tapToContinuePop, "the tap-to-continue popup shown with the rate-us prompt");
  t.Field("kickPop", &GameplayUI::kickPop, "the rewarded kick minigame popup");
  t.Field("tutorialPop", &GameplayUI::tutorialPop, "the tutorial hint, hidden when the kick popup comes");
  t.Field("defendPop", &GameplayUI::defendPop, "the defence level offer, shown instead of the kick every fourth level");
  t.Field("fadeinout", &GameplayUI::fadeinout, "the screen fade's animator (UIFadeInOut)");
  t.Field("winScore", &GameplayUI::winScore, "the score on the win popup (SCORE: n); optional");
  t.Op("ShowShoutOut", &GameplayUI::ShowShoutOut);
  t.Op("ShowKO", &GameplayUI::ShowKO);
  t.Op("ShowRevive", &GameplayUI::ShowRevive);
  t.Op("ShowGameplay", &GameplayUI::ShowGameplay);
  t.Op("ShowKick", &GameplayUI::ShowKick, "the kick popup, or every fourth stored level the defence offer");
  t.Op("DelayedKickShow", &GameplayUI::DelayedKickShow);
  t.Op("PlayDefendLevel", &GameplayUI::PlayDefendLevel);
  t.Op("ShowWin", &GameplayUI::ShowWin, "the win popup; the first call of a scene also counts and saves the level");
  t.Op("FadeInOut", &GameplayUI::FadeInOut);
  t.Op("TapToContinuePop", &GameplayUI::TapToContinuePop,
       "closes the tap-to-continue popup and asks for the interstitial as a NextLevel");
  t.Op("RetryLevel", &GameplayUI::RetryLevel,
       "the lose popup's retry: the same scene again, as a retry; the loss is already reported");
  t.Op("ChangeScore", &GameplayUI::ChangeScore);
  t.Op("ChangeRecord", &GameplayUI::ChangeRecord);
  t.Op("ChangeLevel", &GameplayUI::ChangeLevel);
  t.Op("ProgressBarFill", &GameplayUI::ProgressBarFill,
       "sets the progress bar to this share (0-1) of the way to the finish line");
}

}  // namespace endzone
