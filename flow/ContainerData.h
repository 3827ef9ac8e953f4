// ContainerData: the level context that outlives level scenes. It remembers
// how the last attempt ended, whether the running one is new or a retry, the
// throw option, the last level loaded and whether the kick video was watched.
// Nothing here is saved; every launch starts fresh.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/engine.h"

namespace endzone {

class ContainerData : public Component {
 public:
  // How the last attempt ended. The names leave the game as advert
  // locations: keep ConditionName in step.
  enum class Condition : int32_t {
    None = 0,
    NextLevel = 1,
    RetryLevelNoRevive = 2,
    RefuseToRevive = 3,
    RewardedVideoCancel = 4,
  };
  enum class LevelType : int32_t { newLevel = 0, retryLevel = 1 };

  Condition condition = Condition::None;
  bool watchedKickRewardedAd = false;
  int previousLevel = 0;  // 0: no level loaded yet in this process

  // The instance created last.
  static Ref<ContainerData> inst;

  void ResetData() { throwOnThisLevel = false; }
  void SetNewLevel(LevelType _value) { levelType = _value; }
  LevelType GetLevelType() const { return levelType; }
  // "new" for newLevel, "retry" for anything else.
  std::string_view IsNewLevel() const;
  void SetThrowOnThisLevel(bool _value) { throwOnThisLevel = _value; }
  bool GetThrowOnThisLevel() const { return throwOnThisLevel; }
  // The progress bucket of the HUD's progress bar: 1..6, 0 for a fill that
  // is not a number or when there is no HUD.
  int GetProgressID() const;

  static int ProgressIDForFill(float fill);
  static std::string_view ConditionName(Condition c);

 protected:
  void Awake() override;

 private:
  LevelType levelType = LevelType::newLevel;
  bool throwOnThisLevel = false;
};

}  // namespace endzone
