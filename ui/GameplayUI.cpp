#include "ui/GameplayUI.h"

#include "flow/DataContainer.h"
#include "platform/engine/type_builder.h"

namespace endzone {

Ref<GameplayUI> GameplayUI::inst;

namespace {
void SetActiveIf(const Ref<GameObject>& go, bool on) {
  if (GameObject* g = go.get()) g->SetActive(on);
}
// Rewrites `out` in place so a label refresh keeps its buffer.
void WriteLabel(std::string& out, const char* prefix, int value) {
  out.clear();
  out.append(prefix);
  AppendText(out, value);
}
}  // namespace

void GameplayUI::Awake() {
  if (inst && inst.get() != this) {
    Object::Destroy(gameObject());
    return;
  }
  inst = this;
}

void GameplayUI::Start() {
  if (inst.get() != this) return;  // a duplicate on its way out
  if (DataContainer* store = DataContainer::inst) store->InitDataContainer();
}

void GameplayUI::ChangeScore() {
  if (DataContainer* store = DataContainer::inst) WriteLabel(scoreText_, "SCORE: ", store->GetScore());
}

void GameplayUI::ChangeRecord() {
  if (!hasRecordLabel) return;
  if (DataContainer* store = DataContainer::inst) WriteLabel(recordText_, "Best: ", store->GetRecord());
}

void GameplayUI::ChangeLevel() {
  if (DataContainer* store = DataContainer::inst) WriteLabel(levelText_, "LEVEL: ", store->GetLevel());
}

void GameplayUI::ShowGameplay() {
  SetActiveIf(gameplayPopup, true);
  SetActiveIf(joystick, true);
  SetActiveIf(losePopup, false);
  SetActiveIf(revivePopup, false);
  SetActiveIf(kickPop, false);
}

void GameplayUI::ProgressBarFill(float _percent) {
  if (_percent < 0.0f) _percent = 0.0f;
  else if (_percent > 1.0f) _percent = 1.0f;
  fill_ = _percent;
}

void GameplayUI::ShowWorldText(std::string_view _text, Transform* /*_target*/, bool /*_needOffset*/) { worldText_ = _text; }
void GameplayUI::ShowWin() { SetActiveIf(joystick, false); SetActiveIf(winPopup, true); }
void GameplayUI::ShowKO() { SetActiveIf(joystick, false); SetActiveIf(losePopup, true); }
void GameplayUI::ShowRevive() { SetActiveIf(joystick, false); SetActiveIf(revivePopup, true); }

ENDZONE_REGISTER(GameplayUI, t) {
  t.Field("losePopup", &GameplayUI::losePopup);
  t.Field("revivePopup", &GameplayUI::revivePopup);
  t.Field("winPopup", &GameplayUI::winPopup);
  t.Field("gameplayPopup", &GameplayUI::gameplayPopup);
  t.Field("joystick", &GameplayUI::joystick);
  t.Field("tapToContinuePop", &GameplayUI::tapToContinuePop);
  t.Field("kickPop", &GameplayUI::kickPop);
  t.Field("tutorialPop", &GameplayUI::tutorialPop);
  t.Field("defendPop", &GameplayUI::defendPop);
  t.Field("hasRecordLabel", &GameplayUI::hasRecordLabel);
  t.Op("ChangeScore", &GameplayUI::ChangeScore);
  t.Op("ChangeRecord", &GameplayUI::ChangeRecord);
  t.Op("ChangeLevel", &GameplayUI::ChangeLevel);
  t.Op("ShowGameplay", &GameplayUI::ShowGameplay);
  t.Op("ProgressBarFill", &GameplayUI::ProgressBarFill);
  t.Op("ShowWin", &GameplayUI::ShowWin);
  t.Op("ShowKO", &GameplayUI::ShowKO);
  t.Op("ShowRevive", &GameplayUI::ShowRevive);
}

}  // namespace endzone
