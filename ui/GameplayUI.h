// GameplayUI: the level's heads-up display. The first live instance wins; a
// later one removes its own object. Its first frame starts the store.
//
// For now it holds what its labels and progress bar would show; the canvas
// widgets (text labels, the image fill, the label animations) take these
// values over once the UI kind is in.
#pragma once

#include <string>
#include <string_view>

#include "platform/engine.h"

namespace endzone {

class GameplayUI : public Component {
 public:
  Ref<GameObject> losePopup;
  Ref<GameObject> revivePopup;
  Ref<GameObject> winPopup;
  Ref<GameObject> gameplayPopup;
  Ref<GameObject> joystick;
  Ref<GameObject> tapToContinuePop;
  Ref<GameObject> kickPop;
  Ref<GameObject> tutorialPop;
  Ref<GameObject> defendPop;
  // The best-score label is optional in a scene.
  bool hasRecordLabel = true;

  static Ref<GameplayUI> inst;

  // Labels from the store: "SCORE: ", "Best: ", "LEVEL: " and the number.
  void ChangeScore();
  void ChangeRecord();
  void ChangeLevel();
  // Back to play: gameplay group and joystick on, lose, revive and kick off.
  void ShowGameplay();
  // The image fill clamps to 0..1 (a NaN stays NaN, as the fill keeps it).
  void ProgressBarFill(float _percent);
  void ShowWorldText(std::string_view _text, Transform* _target, bool _needOffset);
  void ShowWin();
  void ShowKO();
  void ShowRevive();
  const std::string& worldText() const { return worldText_; }

  const std::string& scoreText() const { return scoreText_; }
  const std::string& recordText() const { return recordText_; }
  const std::string& levelText() const { return levelText_; }
  float progressFillAmount() const { return fill_; }

 protected:
  void Awake() override;
  void Start() override;

 private:
  std::string scoreText_;
  std::string recordText_;
  std::string levelText_;
  float fill_ = 0.0f;
  std::string worldText_;
};

}  // namespace endzone
