// GameplayUI: the level's heads-up display and its popups. The first live
// instance wins; a later one removes its own object. Its first frame starts
// the store, which then refreshes the labels.
#pragma once

#include <string>
#include <string_view>

#include "platform/animation.h"
#include "platform/engine.h"
#include "platform/ui.h"

namespace endzone {

class GameplayUI : public Component {
 public:
  Ref<Text> level;
  Ref<Text> worldText;
  Ref<Text> score;
  Ref<Text> record;  // optional
  Ref<RectTransform> worldTxtRect;
  Ref<Canvas> canvas;
  Ref<Animator> world;
  Ref<Animator> lvl;
  Ref<Animator> scr;  // optional
  Ref<Image> progressBarFill;
  Ref<GameObject> losePopup;
  Ref<GameObject> revivePopup;
  Ref<GameObject> winPopup;
  Ref<GameObject> gameplayPopup;
  Ref<GameObject> joystick;
  Ref<GameObject> tapToContinuePop;
  Ref<GameObject> kickPop;
  Ref<GameObject> tutorialPop;
  Ref<GameObject> defendPop;
  Ref<Animator> fadeinout;
  Ref<Text> winScore;  // optional: the score on the win popup, "SCORE: " and the score

  static Ref<GameplayUI> inst;

  // Dropped while the previous world text still plays. Placed once, over
  // the target's projection; "K.O." turns the text red for good.
  void ShowWorldText(std::string_view _text, const Transform* _target, bool _needOffset);
  void ShowShoutOut(const std::string& _text);
  void ShowKO();
  void ShowRevive();
  void ShowGameplay();
  // The kick popup, or on every fourth stored level the defence offer.
  void ShowKick();
  void DelayedKickShow();
  void PlayDefendLevel();
  // Win popup; the first call of a scene also counts and saves the level.
  void ShowWin();
  void FadeInOut();
  void TapToContinuePop();
  // The lose popup's retry: the same scene again; the loss is already reported.
  void RetryLevel();

  // Labels from the store: "SCORE: " (on the HUD and the win popup), "Best: ",
  // "LEVEL: " and the number.
  void ChangeScore();
  void ChangeRecord();
  void ChangeLevel();
  // The image fill clamps to 0..1; the amount kept here keeps a NaN, which
  // the progress bucket reads as "no progress known".
  void ProgressBarFill(float _percent);

  const std::string& scoreText() const;
  const std::string& recordText() const;
  const std::string& levelText() const;
  float progressFillAmount() const { return fill_; }

 protected:
  void Awake() override;
  void Start() override;
  void LateUpdate() override;

 private:
  void LayOutTopRow();
  void KeepScoreClearOfLevel();
  void KeepBarClearOfRecord();

  float fill_ = 0.0f;
  // Where the scene put the progress bar and how big it made the score,
  // and what the top row was last fitted to.
  bool homeKnown_ = false;
  Vector2 barHome_;
  float scoreFont_ = 0;
  int fittedW_ = 0, fittedH_ = 0;
  std::string fittedScore_, fittedLevel_, fittedRecord_;
};

}  // namespace endzone
