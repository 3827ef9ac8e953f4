// DataContainer: the score, level number, best score and combo, their saves
// ("Score", "Record", "Level"), and the moves between attempts: entering a
// level, the next scene, a retry, a revive, the interstitial gate and the
// score count-up after a kick. The instance created last wins.
#pragma once

#include <string>
#include <string_view>

#include "platform/analytics.h"
#include "platform/engine.h"

namespace endzone {

class ContainerData;

class DataContainer : public Component {
 public:
  float m_seconds = 0.0f;  // the last count-up's duration; nothing reads it
  int m_bonus = 0;         // the count-up's target score
  int m_initScore = 0;     // the score when the count-up began

  static Ref<DataContainer> inst;

  // The HUD's first frame: the record, then the level entry.
  void InitDataContainer();

  int GetScore() const { return score; }
  int GetLevel() const { return level; }
  int GetRecord() const { return record; }
  int GetCombo() const { return combo; }
  void RaiseCombo() { ++combo; }
  void ResetCombo() { combo = 0; }

  // Adds, shows and saves; a new best score is shown and saved at once.
  void AddScore(int _score);
  // Shows without saving; never touches the record.
  void SetScore(int _score);
  void ResetScore();
  void SetRecord(int _record);
  // 0 becomes 1.
  void SetLevel(int _level, bool changeLevelUI);
  void SaveScore();
  void SaveRecord();
  void SaveLevel();
  void LoadScore();
  void LoadRecord();
  // The level entry: label, mission-started report, rate-us or interstitial.
  void LoadLevel();
  void DropStatsOnLose();

  // The next scene by build index, wrapping to 8 after the last one.
  void NextLevel();
  // The same scene again; with `_sendMissionFailed` the failure is reported.
  void ResetLevel(bool _sendMissionFailed);
  void RefuseFromRewardedVideo();
  // Through a rewarded video when adverts are on, else at once.
  void Revive();
  void ShowInterAd();

  // Counts the score up to m_bonus in steps of 100 every 0.035 s.
  void InvokeScoreAnimation(float _seconds);
  void SendAnalyticsEvent(std::string_view eventName, std::string_view locationName, int missionID);

  // The count-up's label text as last written, and whether it still runs.
  const std::string& bonusText() const { return bonusText_; }
  bool countingUp() const { return countingUp_; }

  // Build index NextLevel goes to from `activeIndex` in a build of `count`.
  static int NextBuildIndex(int activeIndex, int count);

 protected:
  void Awake() override;
  void OnDisable() override;

  int score = 0;
  int level = 0;
  int combo = 0;
  int record = 0;

 private:
  ContainerData& Context();
  void OnReviveVideo(bool earned);
  // "missionStartedType", "online" and, for a failure, "progressID" and
  // "throwOption".
  AnalyticsParams MissionParams(bool failure);
  Task ScoreCountUp();

  std::string bonusText_;
  bool countingUp_ = false;
  bool revivePending_ = false;
};

}  // namespace endzone
