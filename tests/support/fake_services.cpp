/*
 * Stands in for the ad and analytics services for as long as each fake lives: construction
 * installs it through Override and keeps what was there, destruction puts that back. A call on
 * either fake is logged first and then answered from public fields the test sets. Ad callbacks
 * wait in two queues, run oldest first by the test or by a task posted to the engine. Analytics
 * reports are kept with their arguments, while queries leave just their name in the call log.
 */
#include "tests/support/fake_services.h"

#include <algorithm>

#include "platform/services.h"

namespace endzone::test {

FakeAds::FakeAds() : previous_(AdsService::Override(this)) {}
FakeAds::~FakeAds() {
  // Fakes of one service must be destroyed in reverse order of creation, or this would reinstall
  // one that is already gone.
  AdsService::Override(previous_);
}

int FakeAds::Count(std::string_view op) const {
  return int(std::count_if(calls.begin(), calls.end(), [&](const AdsCall& c) { return c.op == op; }));
}

bool FakeAds::FinishRewarded(bool earned) {
  if (rewarded_.empty()) return false;
  // The callback leaves the queue before it runs, so it can ask for another video without
  // disturbing the function being executed, and the pending count no longer includes it.
  auto cb = std::move(rewarded_.front());
  rewarded_.erase(rewarded_.begin());
  // A request made without a callback still counts as finished and returns true.
  if (cb) cb(earned);
  return true;
}

bool FakeAds::FinishClosed() {
  if (closed_.empty()) return false;
  auto cb = std::move(closed_.front());
  closed_.erase(closed_.begin());
  if (cb) cb();
  return true;
}

// Answers through the engine's frame start, like the real service.
void FakeAds::AnswerLater() {
  // With no current system nothing is posted, and the callbacks stay queued for the test to
  // finish.
  ServicesSystem* system = ServicesSystem::Current();
  if (!system) return;
  // The task holds a bare pointer to the fake, so the fake must outlive it.
  system->Post([this] {
    // The flag is read when the task runs, not when it was posted. The loop also answers requests
    // its callbacks add; if two requests posted two tasks, the second finds the queue empty.
    if (answerRewarded)
      while (FinishRewarded(*answerRewarded)) {
      }
    if (answerClosed)
      while (FinishClosed()) {
      }
  });
}

bool FakeAds::HasInternetConnection() {
  calls.push_back({"HasInternetConnection", {}});
  return online;
}
bool FakeAds::IsRewardedVideoReady() {
  calls.push_back({"IsRewardedVideoReady", {}});
  return rewardedReady;
}
bool FakeAds::PlayRewardedVideo(std::string_view location, std::function<void(bool)> onResult) {
  calls.push_back({"PlayRewardedVideo", std::string(location)});
  // Queued even when rewardedReady is false; that flag affects just the return value.
  rewarded_.push_back(std::move(onResult));
  if (answerRewarded) AnswerLater();
  return rewardedReady;
}
void FakeAds::PlayInterstitial(std::string_view location, std::function<void()> onClosed) {
  calls.push_back({"PlayInterstitial", std::string(location)});
  closed_.push_back(std::move(onClosed));
  if (answerClosed) AnswerLater();
}
void FakeAds::OpenRateUsPrompt() {
  calls.push_back({"OpenRateUsPrompt", {}});
}
bool FakeAds::NeedsPrivacySettingsButton() {
  calls.push_back({"NeedsPrivacySettingsButton", {}});
  return needsPrivacyButton;
}
void FakeAds::OpenPrivacySettings(std::function<void()> onClosed) {
  calls.push_back({"OpenPrivacySettings", {}});
  // Shares the queue with interstitials, so FinishClosed ends whichever was asked for first.
  closed_.push_back(std::move(onClosed));
  if (answerClosed) AnswerLater();
}
void FakeAds::OpenPrivacyPolicy() {
  calls.push_back({"OpenPrivacyPolicy", {}});
}
void FakeAds::OpenTermsOfUse() {
  calls.push_back({"OpenTermsOfUse", {}});
}

// ---------------------------------------------------------------------------

FakeAnalytics::FakeAnalytics() : previous_(AnalyticsService::Override(this)) {}
FakeAnalytics::~FakeAnalytics() {
  AnalyticsService::Override(previous_);
}

int FakeAnalytics::Count(std::string_view kind) const {
  // Kinds lack the operation's prefix: "MissionStarted" here, "ReportMissionStarted" in calls.
  return int(std::count_if(reports.begin(), reports.end(), [&](const Report& r) { return r.kind == kind; }));
}

void FakeAnalytics::FinishFetch(bool success) {
  // Set before the notification, so a listener that queries sees true, even for a failed fetch.
  fetched = true;
  RemoteConfigFetched.Notify(success);
}

void FakeAnalytics::ReportMissionStarted(int32_t missionId, const AnalyticsParams& params) {
  calls.push_back("ReportMissionStarted");
  reports.push_back({"MissionStarted", missionId, {}, 0, false, false, params});
}
void FakeAnalytics::ReportMissionCompleted(int32_t missionId, const AnalyticsParams& params) {
  calls.push_back("ReportMissionCompleted");
  reports.push_back({"MissionCompleted", missionId, {}, 0, false, false, params});
}
void FakeAnalytics::ReportMissionFailed(int32_t missionId, const AnalyticsParams& params) {
  calls.push_back("ReportMissionFailed");
  reports.push_back({"MissionFailed", missionId, {}, 0, false, false, params});
}
void FakeAnalytics::ReportCustomEvent(int targetFlags, std::string_view eventName, const AnalyticsParams& params,
                                      bool timed, bool internal) {
  calls.push_back("ReportCustomEvent");
  reports.push_back({"CustomEvent", 0, std::string(eventName), targetFlags, timed, internal, params});
}
void FakeAnalytics::ReportProgressionStarted(int32_t missionId, const AnalyticsParams& params) {
  calls.push_back("ReportProgressionStarted");
  reports.push_back({"ProgressionStarted", missionId, {}, 0, false, false, params});
}
void FakeAnalytics::ReportProgressionCompleted(const AnalyticsParams& params) {
  calls.push_back("ReportProgressionCompleted");
  reports.push_back({"ProgressionCompleted", 0, {}, 0, false, false, params});
}
bool FakeAnalytics::IsRemoteConfigFetched() {
  calls.push_back("IsRemoteConfigFetched");
  return fetched;
}
std::string FakeAnalytics::GetRemoteString(std::string_view key) {
  calls.push_back("GetRemoteString");
  // The map's transparent comparison takes the string_view as it is. An absent key reads the same
  // as one set to an empty string.
  auto it = remote.find(key);
  return it != remote.end() ? it->second : std::string();
}

}  // namespace endzone::test
