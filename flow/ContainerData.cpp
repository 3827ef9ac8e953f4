/*
 * Keeps the level context within reach through a static reference and turns its values into the
 * words and numbers that reports use. DataContainer reads and changes it around each level load,
 * and builds one itself when none exists.
 */
#include "flow/ContainerData.h"

#include "platform/registration.h"
#include "ui/GameplayUI.h"

namespace endzone {

Ref<ContainerData> ContainerData::inst;

// The latest instance to wake takes over the reference, with no check for an earlier one.
void ContainerData::Awake() {
  inst = this;
}

std::string_view ContainerData::IsNewLevel() const {
  return levelType == LevelType::newLevel ? "new" : "retry";
}

int ContainerData::GetProgressID() const {
  GameplayUI* ui = GameplayUI::inst;
  return ui ? ProgressIDForFill(ui->progressFillAmount()) : 0;
}

// Limits belong to the bucket above: 0.33 gives 2, 0.5 gives 4 and 0.82 gives 6. Negative fills
// land in 1 and fills over 1 in 6.
int ContainerData::ProgressIDForFill(float f) {
  // Strict "less than", first match; NaN matches none of them.
  if (f < 0.17f) return 1;
  if (f < 0.34f) return 2;
  if (f < 0.5f) return 3;
  if (f < 0.67f) return 4;
  if (f < 0.82f) return 5;
  // Spelled out rather than left as a plain return, because NaN has to fall through to 0.
  if (f >= 0.82f) return 6;
  return 0;
}

// DataContainer::ShowInterAd compares this text with "NextLevel", so a changed spelling alters
// when adverts play as well as what is reported.
std::string_view ContainerData::ConditionName(Condition c) {
  switch (c) {
    case Condition::None:
      return "None";
    case Condition::NextLevel:
      return "NextLevel";
    case Condition::RetryLevelNoRevive:
      return "RetryLevelNoRevive";
    case Condition::RefuseToRevive:
      return "RefuseToRevive";
    case Condition::RewardedVideoCancel:
      return "RewardedVideoCancel";
  }
  // Reached by a number outside the enum, which a cast can produce.
  return "None";
}

using Condition = ContainerData::Condition;
using LevelType = ContainerData::LevelType;
// Names and numbers repeat the enum in the header; a new condition needs an entry here and a case
// in ConditionName.
ENDZONE_ENUM(
    Condition,
    {{"None", 0}, {"NextLevel", 1}, {"RetryLevelNoRevive", 2}, {"RefuseToRevive", 3}, {"RewardedVideoCancel", 4}})
ENDZONE_ENUM(LevelType, {{"newLevel", 0}, {"retryLevel", 1}})

ENDZONE_REGISTER(ContainerData, t) {
  t.Field("condition", &ContainerData::condition,
          "how the last attempt ended (None, NextLevel, RetryLevelNoRevive, RefuseToRevive, RewardedVideoCancel); "
          "steers the next level entry and names the advert location");
  t.Field("watchedKickRewardedAd", &ContainerData::watchedKickRewardedAd,
          "the kick minigame's rewarded video granted its reward; cleared by a level entry that takes the interstitial "
          "branch; no decision reads it");
  t.Field("previousLevel", &ContainerData::previousLevel, "the level number last loaded in this process; 0 none yet");
  t.Op("ResetData", &ContainerData::ResetData);
  t.Op("SetNewLevel", &ContainerData::SetNewLevel);
  t.Op("SetThrowOnThisLevel", &ContainerData::SetThrowOnThisLevel);
}

}  // namespace endzone
