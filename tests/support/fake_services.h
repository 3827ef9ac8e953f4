// Recording fakes of the publisher's services for tests of game code.
//
//   FakeAds ads;                 // in place of the engine's until it goes
//   ads.rewardedReady = false;   // answers as the test says
//   ... run the game code ...
//   EXPECT_EQ(ads.Count("PlayRewardedVideo"), 1);
//   ads.FinishRewarded(true);    // the pending video's callback, now
//
// Every call is recorded in order. Callbacks wait until the test finishes
// them, unless `answerRewarded` / `answerClosed` say to answer by themselves
// at the next frame's start, as the real service would. Notifications are
// the test's to send: ads.BannerHeightChanged.Notify(90),
// analytics.FinishFetch(). The fakes answer whether or not the scene has an
// AdsServiceHost.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ads.h"
#include "platform/analytics.h"

namespace endzone::test {

struct AdsCall {
  std::string op;        // the operation's name, e.g. "PlayInterstitial"
  std::string location;  // for the two advert requests
};

class FakeAds final : public AdsService {
 public:
  FakeAds();
  ~FakeAds() override;

  bool online = true;
  bool rewardedReady = true;
  bool needsPrivacyButton = false;
  // Set: pending rewarded videos answer with this flag at the next frame.
  std::optional<bool> answerRewarded;
  // True: interstitials and the privacy screen close at the next frame.
  bool answerClosed = false;

  std::vector<AdsCall> calls;
  int Count(std::string_view op) const;

  // Runs the oldest pending callback; false when none is pending.
  bool FinishRewarded(bool earned);
  bool FinishClosed();
  int pendingRewarded() const { return int(rewarded_.size()); }
  int pendingClosed() const { return int(closed_.size()); }

  bool HasInternetConnection() override;
  bool IsRewardedVideoReady() override;
  bool PlayRewardedVideo(std::string_view location, std::function<void(bool)> onResult) override;
  void PlayInterstitial(std::string_view location, std::function<void()> onClosed) override;
  void OpenRateUsPrompt() override;
  bool NeedsPrivacySettingsButton() override;
  void OpenPrivacySettings(std::function<void()> onClosed = {}) override;
  void OpenPrivacyPolicy() override;
  void OpenTermsOfUse() override;

 private:
  void AnswerLater();
  std::vector<std::function<void(bool)>> rewarded_;
  std::vector<std::function<void()>> closed_;
  AdsService* previous_ = nullptr;
};

struct Report {
  std::string kind;  // "MissionStarted", ..., "CustomEvent", "ProgressionCompleted"
  int32_t missionId = 0;
  std::string eventName;
  int targets = 0;
  bool timed = false;
  bool internal = false;
  AnalyticsParams params;
};

class FakeAnalytics final : public AnalyticsService {
 public:
  FakeAnalytics();
  ~FakeAnalytics() override;

  bool fetched = false;
  std::map<std::string, std::string, std::less<>> remote;

  std::vector<Report> reports;
  std::vector<std::string> calls;          // every operation's name, queries included
  int Count(std::string_view kind) const;  // reports of a kind

  // The fetch ends now: marks it fetched and notifies RemoteConfigFetched.
  void FinishFetch(bool success = true);

  void ReportMissionStarted(int32_t missionId, const AnalyticsParams& params) override;
  void ReportMissionCompleted(int32_t missionId, const AnalyticsParams& params) override;
  void ReportMissionFailed(int32_t missionId, const AnalyticsParams& params) override;
  void ReportCustomEvent(int targetFlags, std::string_view eventName, const AnalyticsParams& params, bool timed,
                         bool internal) override;
  void ReportProgressionStarted(int32_t missionId, const AnalyticsParams& params) override;
  void ReportProgressionCompleted(const AnalyticsParams& params) override;
  bool IsRemoteConfigFetched() override;
  std::string GetRemoteString(std::string_view key) override;

 private:
  AnalyticsService* previous_ = nullptr;
};

}  // namespace endzone::test
