// The local ads service: adverts, the rate-us prompt and the privacy screens
// as overlays, one open at a time, that the UI draws and clicks.
//
// An overlay is plain state (kind, title, body, seconds left, buttons). The
// UI reads overlay() every frame and calls Press(button id) on a click.
//
// Headless answers (ServiceSettings::autoAnswer), counted in unscaled time
// from the frame of the request, checked at the start of each later frame:
//   rewarded video  watch: plays its 5 s countdown, then closes with the reward
//                   close: the close button at 1 s, no reward
//   interstitial    closes at 2 s
//   rate-us prompt  watch: five stars at 2 s; close: "not now" at 2 s
//   privacy screens close at 2 s
// With --ads-answer wait they stay up until pressed.
// Requests that cannot be served (offline, no video, adverts off, another
// overlay open) answer "nothing shown" at the start of the next frame.
// Each overlay's opening and closing is one plain log line ("Ads: ...").
#pragma once

#include <string>
#include <vector>

#include "platform/ads.h"
#include "platform/services.h"

namespace endzone {

class LocalAdsService final : public AdsService {
 public:
  static constexpr float kRewardedSeconds = 5.0f;
  static constexpr float kCloseEarlySeconds = 1.0f;
  static constexpr float kScreenSeconds = 2.0f;  // interstitial, prompt, privacy screens

  explicit LocalAdsService(ServicesSystem& system) : system_(system) {}

  void Configure(const ServiceSettings& settings) { settings_ = settings; }

  bool HasInternetConnection() override;
  bool IsRewardedVideoReady() override;
  bool PlayRewardedVideo(std::string_view location, std::function<void(bool)> onResult) override;
  void PlayInterstitial(std::string_view location, std::function<void()> onClosed) override;
  void OpenRateUsPrompt() override;
  bool NeedsPrivacySettingsButton() override;
  void OpenPrivacySettings(std::function<void()> onClosed = {}) override;
  void OpenPrivacyPolicy() override;
  void OpenTermsOfUse() override;
  bool AdvertsOff() override { return settings_.ads == AdsMode::Off; }

  // The open overlay; null when none.
  const Overlay* overlay() const { return open_ ? &overlay_ : nullptr; }
  // A click on one of the open overlay's buttons; false when there is no
  // such button. The overlay's callback follows at the next frame's start.
  bool Press(std::string_view buttonId);

  // The window's size in pixels; a banner height it changes is announced at
  // the next frame's start. Default 1280x720.
  void SetScreenSize(int width, int height);
  // Banner height for the current screen: 50 px per 720 px of the short
  // side, at least 50; 0 with adverts off.
  int bannerHeight() const;

  // At each frame's start: counts the overlay down, answers it when due,
  // announces the banner once a host exists and whenever its height changes.
  void Tick(int64_t nowTicks, bool hostExists);

 private:
  void Open(OverlayKind kind, std::string_view location, float answerSeconds);
  void Close(std::string_view how);
  bool Refuse(std::string_view what, std::string_view location);

  ServicesSystem& system_;
  ServiceSettings settings_;
  Overlay overlay_;
  bool open_ = false;
  int64_t openedAt_ = 0;
  int64_t rewardAt_ = 0;
  int64_t answerAt_ = 0;
  std::function<void(bool)> onResult_;
  std::function<void()> onClosed_;
  int width_ = 1280, height_ = 720;
  int announcedHeight_ = -1;
};

}  // namespace endzone
