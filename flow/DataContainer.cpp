/*
 * Holds score, record and level for the running scene, mirrors them to the key-value store and the
 * HUD, and decides what is loaded, reported and advertised between attempts. An attempt that ends
 * writes its outcome into ContainerData and then loads a scene; LoadLevel in the next scene reads
 * that outcome to choose between the rating prompt, an interstitial and neither. The outcome
 * therefore has to be set before the load. Calls to the HUD, player and store are guarded, so the
 * values still change when one of them is absent.
 */
#include "flow/DataContainer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "flow/ContainerData.h"
#include "flow/SceneContract.h"
#include "flow/UASetAds.h"
#include "flow/VaskAnalyticsCore.h"
#include "platform/ads.h"
#include "platform/registration.h"
#include "platform/store.h"
#include "platform/ui.h"
#include "player/PlayerTrigger.h"
#include "ui/GameplayUI.h"

namespace endzone {

Ref<DataContainer> DataContainer::inst;

namespace {

// No store reads as 0, which LoadLevel turns into level 1.
int StoredInt(std::string_view key) {
  KeyValueStore* s = KeyValueStore::Current();
  return s ? s->GetInt(key) : 0;
}
// Adds in 64 bits and clamps, so a huge score sticks at the limit instead of wrapping negative:
// 2147483000 + 1250 gives 2147483647.
int SaturatingAdd(int a, int b) {
  int64_t sum = int64_t(a) + int64_t(b);
  return int(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}
void StoreInt(std::string_view key, int value) {
  if (KeyValueStore* s = KeyValueStore::Current()) s->SetInt(key, value);
}

// A host that exists but sits inactive counts as off, and LoadLevel then reports no mission start.
bool AdsHostActive() {
  AdsServiceHost* host = AdsServiceHost::Instance();
  return host && host->gameObject()->activeInHierarchy();
}

bool IsRateUsLevel(int level) {
  return level == 5 || level == 11 || level == 21;
}

// The tagged label may sit inactive until the count-up shows it, and the
// engine's tag search sees active objects only.
GameObject* FindTaggedEvenInactive(std::string_view tag) {
  if (GameObject* go = GameObject::FindWithTag(tag)) return go;
  // Second pass over the engine's whole object list, skipping destroyed objects and those that
  // belong to no scene.
  for (const auto& go : Engine::Get().objects())
    if (go && !go->destroyed() && go->scene() && go->CompareTag(tag)) return go.get();
  return nullptr;
}

}  // namespace

void DataContainer::Awake() {
  inst = this;
}

// The score is not written here; AddScore and ResetScore save it as they change it.
void DataContainer::OnDisable() {
  SaveRecord();
  SaveLevel();
}

// Returns a reference, so callers need no null check. The component made below registers itself in
// Awake, and later calls find it.
ContainerData& DataContainer::Context() {
  if (ContainerData* c = ContainerData::inst) return *c;
  // A level opened without the main scene: give it a fresh context, and the
  // advert switch and ads host the main scene would have left, so the flow
  // and the publisher's offers still run.
  Debug::LogWarning("DataContainer: no ContainerData is loaded; a fresh one is made");
  GameObject* go = GameObject::Create("ContainerData");
  Object::DontDestroyOnLoad(go);
  // An existing host is left alone, so the fallback does not create a second one.
  if (!AdsServiceHost::Instance()) {
    GameObject* ads = GameObject::Create("AdsSwitch");
    Object::DontDestroyOnLoad(ads);
    ads->AddComponent<UASetAds>();
    GameObject* host = GameObject::Create("AdsServiceHost");
    Object::DontDestroyOnLoad(host);
    host->AddComponent<AdsServiceHost>();
  }
  return *go->AddComponent<ContainerData>();
}

void DataContainer::InitDataContainer() {
  LoadRecord();
  LoadLevel();
}

void DataContainer::AddScore(int _score) {
  // Score and record go to disk together: a kill between them would leave
  // a saved score above the saved record.
  KeyValueStore::Transaction together(KeyValueStore::Current());
  score = SaturatingAdd(score, _score);
  if (GameplayUI* ui = GameplayUI::inst) ui->ChangeScore();
  SaveScore();
  // Strictly greater: equalling the record writes nothing.
  if (score > record) {
    SetRecord(score);
    SaveRecord();
  }
}

void DataContainer::SetScore(int _score) {
  score = _score;
  if (GameplayUI* ui = GameplayUI::inst) ui->ChangeScore();
}

void DataContainer::ResetScore() {
  score = 0;
  if (GameplayUI* ui = GameplayUI::inst) ui->ChangeScore();
  SaveScore();
}

void DataContainer::SetRecord(int _record) {
  record = _record;
  if (GameplayUI* ui = GameplayUI::inst) ui->ChangeRecord();
  SaveRecord();
}

void DataContainer::SetLevel(int _level, bool changeLevelUI) {
  // Zero, the value an unset key reads as, becomes level 1.
  level = _level == 0 ? 1 : _level;
  if (changeLevelUI)
    if (GameplayUI* ui = GameplayUI::inst) ui->ChangeLevel();
}

void DataContainer::SaveScore() {
  StoreInt("Score", score);
}
void DataContainer::SaveRecord() {
  StoreInt("Record", record);
}
void DataContainer::SaveLevel() {
  StoreInt("Level", level);
}
// A save edited or damaged out of range reads as the nearest valid value.
void DataContainer::LoadScore() {
  SetScore(std::max(0, StoredInt("Score")));
}
void DataContainer::LoadRecord() {
  // SetRecord saves as well, so a damaged negative record is also corrected in the store.
  SetRecord(std::max(0, StoredInt("Record")));
}

// The change stays in memory until something saves it; OnDisable writes the level, so level 1
// reaches the store then.
void DataContainer::DropStatsOnLose() {
  score = 0;
  level = 1;
  Debug::Log("Drop stats");
}

// Reads the level type at the moment of the call, so callers set new or retry first. Progress and
// the throw option are added for failures alone.
AnalyticsParams DataContainer::MissionParams(bool failure) {
  ContainerData& ctx = Context();
  AnalyticsParams p;
  p.Add("missionStartedType", std::string(ctx.IsNewLevel()));
  p.Add("online", int32_t(AdsServiceHost::Ads().HasInternetConnection() ? 1 : 0));
  if (failure) {
    p.Add("progressID", int32_t(ctx.GetProgressID()));
    p.Add("throwOption", ctx.GetThrowOnThisLevel());
  }
  return p;
}

void DataContainer::LoadLevel() {
  SetLevel(std::max(1, StoredInt("Level")), true);
  Debug::Log("OnLevelWasLoaded : ", level);
  ContainerData& ctx = Context();

  if (AdsHostActive()) {
    // Has to precede the report, which would otherwise call the attempt after a declined revive by
    // the type left from before.
    if (ctx.condition == ContainerData::Condition::RefuseToRevive)
      ctx.SetNewLevel(ContainerData::LevelType::retryLevel);
    AnalyticsService::Get().ReportMissionStarted(level, MissionParams(false));
  }

  ctx.ResetData();

  // True when this process has already loaded a lower level. Going from 4 to 5 progresses;
  // retrying 5 does not, nor does the first load after launch, when previousLevel is 0.
  const bool progressed = ctx.previousLevel >= 1 && ctx.previousLevel < level;
  if (IsRateUsLevel(level) && progressed) {
    if (GameplayUI* ui = GameplayUI::inst)
      if (GameObject* pop = ui->tapToContinuePop.get()) pop->SetActive(true);
    // The rating prompt takes the place of the interstitial: the advert branch is the else of this
    // one.
    AdsServiceHost::Ads().OpenRateUsPrompt();
  } else if (progressed || (ctx.condition != ContainerData::Condition::None &&
                            ctx.condition != ContainerData::Condition::NextLevel)) {
    // A retry gets here through its condition even though the level number has not moved.
    if (SceneManager::GetActiveScene().buildIndex != kDefenceBuildIndex) ShowInterAd();
    ctx.watchedKickRewardedAd = false;
  }

  // Comes last because the comparison above needs the old value.
  ctx.previousLevel = level;
}

void DataContainer::ShowInterAd() {
  std::string_view name = ContainerData::ConditionName(Context().condition);
  // A level reached with the condition at NextLevel passes the caller's test by progress, yet is
  // stopped here.
  if (UASetAds::_adsEnabled && level != 5 && name != "NextLevel") {
    Debug::Log("LOCATION :: ", name);
    AdsServiceHost::Ads().PlayInterstitial(name, [] {});
  } else {
    Debug::Log("skip Inter", name);
  }
}

// Takes both numbers as arguments and touches no state. With 20 scenes, active index 19 gives 20,
// which is past the end, so kRepeatFirstBuildIndex is returned.
int DataContainer::NextBuildIndex(int activeIndex, int count) {
  int next = activeIndex + 1;
  // The defence level is played only when its offer is taken (it loads by
  // index); the way on from the level before it, the offer's SKIP, passes it.
  if (next == kDefenceBuildIndex) ++next;
  return next < count ? next : kRepeatFirstBuildIndex;
}

void DataContainer::NextLevel() {
  // AddScore keeps the record current, but the count-up goes through SetScore, which leaves it
  // alone; points won that way enter the record here.
  if (score > record) {
    SetRecord(score);
    SaveRecord();
  }
  const int active = SceneManager::GetActiveScene().buildIndex;
  // This value is for the log line; the scene loaded comes from NextBuildIndex, which also wraps
  // at the end.
  const int next = active + 1 == kDefenceBuildIndex ? active + 2 : active + 1;
  // Loading replaces the scenes, so one level scene is loaded at a time.
  const int loaded = SceneManager::GetActiveScene().isLoaded ? 1 : 0;
  Debug::Log(next, "; count ", loaded);
  SceneManager::LoadScene(NextBuildIndex(active, SceneManager::sceneCountInBuildSettings()));
}

void DataContainer::ResetLevel(bool _sendMissionFailed) {
  if (_sendMissionFailed) {
    // Set before MissionParams runs, so the failure itself is reported as a retry.
    Context().SetNewLevel(ContainerData::LevelType::retryLevel);
    Debug::Log("Brisk logevent 2");
    AnalyticsService::Get().ReportMissionFailed(level, MissionParams(true));
  }
  // The reloaded scene reads its level from the store, so the current one has to be there first.
  SaveLevel();
  SceneManager::LoadScene(SceneManager::GetActiveScene().buildIndex);
}

void DataContainer::RefuseFromRewardedVideo() {
  // LoadLevel in the reloaded scene sees this condition, marks the attempt as a retry and may show
  // an interstitial under this name.
  Context().condition = ContainerData::Condition::RefuseToRevive;
  ResetLevel(false);
}

void DataContainer::Revive() {
  if (UASetAds::_adsEnabled) {
    // A second tap while the video is up would ask for a second video.
    if (revivePending_) return;
    revivePending_ = true;
    SendAnalyticsEvent("rvClicked", "RevivePopup", level);
    // The video can outlast this object. The callback holds a reference it checks on return, not a
    // bare this.
    Ref<DataContainer> self(this);
    AdsServiceHost::Ads().PlayRewardedVideo("RevivePopup", [self](bool earned) {
      if (DataContainer* store = self.get()) store->OnReviveVideo(earned);
    });
    return;
  }
  // Without adverts the revive happens at once, and no clicked, watched or mission event is sent.
  if (GameplayUI* ui = GameplayUI::inst) ui->ShowGameplay();
  if (PlayerTrigger* player = PlayerTrigger::instance) player->Revive();
  Context().SetNewLevel(ContainerData::LevelType::retryLevel);
}

void DataContainer::OnReviveVideo(bool earned) {
  // Cleared for either result, so another revive can be asked for later.
  revivePending_ = false;
  ContainerData& ctx = Context();
  if (earned) {
    SendAnalyticsEvent("rvWatched", "RevivePopup", level);
    if (GameplayUI* ui = GameplayUI::inst) ui->ShowGameplay();
    if (PlayerTrigger* player = PlayerTrigger::instance) player->Revive();
    // Precedes the report below, which then describes the continued run as a retry.
    ctx.SetNewLevel(ContainerData::LevelType::retryLevel);
    AnalyticsService::Get().ReportMissionStarted(level, MissionParams(false));
  } else {
    ctx.SetNewLevel(ContainerData::LevelType::retryLevel);
    // Must be in place before ResetLevel loads the scene; LoadLevel then treats the cancelled
    // video as grounds for an interstitial.
    ctx.condition = ContainerData::Condition::RewardedVideoCancel;
    ResetLevel(false);
  }
}

void DataContainer::SendAnalyticsEvent(std::string_view eventName, std::string_view locationName, int missionID) {
  AnalyticsParams p;
  p.Add("location", std::string(locationName));
  p.Add("lastMissionID", int32_t(missionID));
  // An impression asks the service whether a video is ready, while a click is reported as ready
  // without asking. Other events carry no adReady.
  if (eventName == "rvImpression") p.Add("adReady", int32_t(AdsServiceHost::Ads().IsRewardedVideoReady() ? 1 : 0));
  if (eventName == "rvClicked") p.Add("adReady", int32_t(1));
  Debug::Log("EVENT::", eventName, " :: ", locationName, " :: ", missionID);
  VaskAnalyticsNamespace::VaskAnalyticsCore::SendCustomEvent(eventName, p);
}

// Set m_bonus before calling: it is the total the score climbs to, not an amount added to it.
void DataContainer::InvokeScoreAnimation(float _seconds) {
  m_seconds = _seconds;
  Debug::Log(m_bonus);
  StartCoroutine(ScoreCountUp());
}

Task DataContainer::ScoreCountUp() {
  GameObject* found = FindTaggedEvenInactive("bonusPointsText");
  if (!found) {
    Debug::LogError("DataContainer: no object tagged \"bonusPointsText\" for the score count-up");
    co_return;
  }
  // The label can be destroyed during a wait between steps, so it is held by reference and looked
  // up again on each pass.
  Ref<GameObject> label(found);
  found->SetActive(true);
  countingUp_ = true;

  int running = score;
  // Keeps the starting score so that the kick's points can be taken back.
  m_initScore = score;
  float shown = 0.0f;
  // From 250 to 500 the score goes 350, 450, 500 while the label reads 100, 200, 250. A target at
  // or below the score skips the loop.
  while (running < m_bonus) {
    int next = int(std::nearbyint(Mathf::MoveTowards(float(running), float(m_bonus), 100.0f)));
    // Above 2^24 a float cannot hold every target: never stall below it.
    if (next <= running) next = m_bonus;
    running = next;
    // Updates the HUD without saving, so the steps of the animation do not reach the store.
    SetScore(running);
    shown = Mathf::MoveTowards(shown, float(m_bonus - m_initScore), 100.0f);
    bonusText_.clear();
    bonusText_.append("+ ");
    AppendText(bonusText_, shown);
    bonusText_.append(" POINTS!");
    if (GameObject* shownOn = label.get())
      if (Text* text = shownOn->GetComponent<Text>()) text->SetText(bonusText_);
    co_await WaitSeconds(0.035f);
  }
  // Leaves countingUp_ set for one more frame after the last step.
  co_await NextFrame();
  countingUp_ = false;
}

ENDZONE_REGISTER(DataContainer, t) {
  t.Field("m_seconds", &DataContainer::m_seconds, "seconds passed with the last count-up request; nothing reads it");
  t.Field("m_bonus", &DataContainer::m_bonus, "score the count-up after a kick counts to, in points");
  t.Field("m_initScore", &DataContainer::m_initScore,
          "score in points when the count-up began, restored when the kick video grants no reward");
  t.Op("InitDataContainer", &DataContainer::InitDataContainer);
  t.Op("RaiseCombo", &DataContainer::RaiseCombo);
  t.Op("ResetCombo", &DataContainer::ResetCombo);
  t.Op("AddScore", &DataContainer::AddScore,
       "adds the points, shows and saves them; a new best score is shown and saved at once");
  t.Op("SetScore", &DataContainer::SetScore, "shows the points without saving; never touches the best score");
  t.Op("ResetScore", &DataContainer::ResetScore);
  t.Op("SetRecord", &DataContainer::SetRecord);
  t.Op("SaveScore", &DataContainer::SaveScore);
  t.Op("SaveRecord", &DataContainer::SaveRecord);
  t.Op("SaveLevel", &DataContainer::SaveLevel);
  t.Op("LoadScore", &DataContainer::LoadScore);
  t.Op("LoadRecord", &DataContainer::LoadRecord);
  t.Op("LoadLevel", &DataContainer::LoadLevel);
  t.Op("DropStatsOnLose", &DataContainer::DropStatsOnLose, "score 0 and level 1, without saving or refreshing the HUD");
  // The 8 in this text is typed in, while NextBuildIndex uses kRepeatFirstBuildIndex; keep the two
  // in step.
  t.Op("NextLevel", &DataContainer::NextLevel, "loads the next scene by build index, wrapping to 8 after the last");
  t.Op("ResetLevel", &DataContainer::ResetLevel, "loads the same scene again; true reports the failure");
  t.Op("RefuseFromRewardedVideo", &DataContainer::RefuseFromRewardedVideo,
       "the revive declined: the same scene again, as RefuseToRevive");
  t.Op("Revive", &DataContainer::Revive, "through a rewarded video when adverts are on, else at once");
  t.Op("ShowInterAd", &DataContainer::ShowInterAd,
       "the interstitial advert, unless adverts are off, the level is 5 or the condition is NextLevel");
  t.Op("InvokeScoreAnimation", &DataContainer::InvokeScoreAnimation,
       "counts the score up to `m_bonus` in steps of 100 every 0.035 s");
}

}  // namespace endzone
