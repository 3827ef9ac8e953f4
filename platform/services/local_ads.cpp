/*
 * Stands in for adverts, prompts and legal pages with one overlay at a time, held as plain state
 * rather than drawn here. A request is either refused or goes through Open, which fills in the
 * overlay and its deadlines. Tick then moves it on against the services' clock, and Press, from a
 * player or from Tick itself, leads to Close. Results go out through ServicesSystem's queue, so a
 * caller's callback does not run inside its own request. The open flag guards the stored
 * callbacks: requests test it before they store a new one.
 */
#include "platform/services/local_ads.h"

#include <algorithm>
#include <cmath>

#include "platform/joystick.h"

namespace endzone {

std::string_view OverlayKindName(OverlayKind kind) {
  switch (kind) {
    case OverlayKind::RewardedVideo:
      return "rewarded video";
    case OverlayKind::Interstitial:
      return "interstitial";
    case OverlayKind::RateUs:
      return "rate-us prompt";
    case OverlayKind::PrivacySettings:
      return "privacy settings";
    case OverlayKind::PrivacyPolicy:
      return "privacy policy";
    case OverlayKind::TermsOfUse:
      return "terms of use";
  }
  return "overlay";
}

namespace {
// The leading " at " is part of the result, so a log line without a location has no gap or
// dangling word.
std::string At(std::string_view location) {
  return location.empty() ? std::string() : StrCat(" at ", location);
}
}  // namespace

bool LocalAdsService::HasInternetConnection() {
  // AdsMode::Off still counts as connected; only Offline does not.
  return settings_.ads != AdsMode::Offline;
}

bool LocalAdsService::IsRewardedVideoReady() {
  return settings_.ads == AdsMode::On;
}

bool LocalAdsService::NeedsPrivacySettingsButton() {
  return settings_.needsPrivacyButton;
}

// Why an advert cannot be shown now; empty when it can.
static std::string_view Unavailable(AdsMode mode, bool busy) {
  // The mode is judged before the busy flag, so "another overlay is open" is reported only when
  // adverts could otherwise be shown.
  switch (mode) {
    case AdsMode::Off:
      return "adverts are off";
    case AdsMode::Offline:
      return "offline";
    case AdsMode::Unready:
      return "no advert ready";
    case AdsMode::On:
      break;
  }
  return busy ? "another overlay is open" : "";
}

bool LocalAdsService::PlayRewardedVideo(std::string_view location, std::function<void(bool)> onResult) {
  std::string_view why = Unavailable(settings_.ads, open_);
  if (!why.empty()) {
    Debug::Log("Ads: rewarded video", At(location), " not shown: ", why);
    // A refused caller hears twice: false is returned now, and the callback gets false later from
    // the queue. The callback of an overlay already open is left untouched.
    if (onResult) system_.Post([cb = std::move(onResult)] { cb(false); });
    return false;
  }
  onResult_ = std::move(onResult);
  // With Watch the automatic answer falls due at the same moment as the reward, and Tick grants
  // the reward first, so the result is true.
  Open(OverlayKind::RewardedVideo, location,
       settings_.answer == AdsAnswer::Watch ? kRewardedSeconds : kCloseEarlySeconds);
  return true;
}

void LocalAdsService::PlayInterstitial(std::string_view location, std::function<void()> onClosed) {
  std::string_view why = Unavailable(settings_.ads, open_);
  if (!why.empty()) {
    Debug::Log("Ads: interstitial", At(location), " not shown: ", why);
    // The closed callback runs even when nothing was shown, so a caller waiting on it to carry on
    // is not left hanging.
    if (onClosed) system_.Post(std::move(onClosed));
    return;
  }
  onClosed_ = std::move(onClosed);
  Open(OverlayKind::Interstitial, location, kScreenSeconds);
}

// Looks only at the open flag, not at the adverts mode, so prompts and legal pages open even when
// adverts are off or offline.
bool LocalAdsService::Refuse(std::string_view what, std::string_view location) {
  if (!open_) return false;
  Debug::Log("Ads: ", what, At(location), " not shown: another overlay is open");
  return true;
}

void LocalAdsService::OpenRateUsPrompt() {
  if (!Refuse("rate-us prompt", {})) Open(OverlayKind::RateUs, {}, kScreenSeconds);
}

void LocalAdsService::OpenPrivacySettings(std::function<void()> onClosed) {
  if (Refuse("privacy settings", {})) {
    if (onClosed) system_.Post(std::move(onClosed));
    return;
  }
  onClosed_ = std::move(onClosed);
  Open(OverlayKind::PrivacySettings, {}, kScreenSeconds);
}

void LocalAdsService::OpenPrivacyPolicy() {
  if (!Refuse("privacy policy", {})) Open(OverlayKind::PrivacyPolicy, {}, kScreenSeconds);
}

void LocalAdsService::OpenTermsOfUse() {
  if (!Refuse("terms of use", {})) Open(OverlayKind::TermsOfUse, {}, kScreenSeconds);
}

void LocalAdsService::Open(OverlayKind kind, std::string_view location, float answerSeconds) {
  // Starting from a fresh Overlay drops the last one's earned reward, countdown and buttons.
  overlay_ = Overlay{};
  overlay_.kind = kind;
  overlay_.location = std::string(location);
  overlay_.buttons.push_back({"close", "Close"});
  switch (kind) {
    case OverlayKind::RewardedVideo:
      overlay_.title = "Rewarded video";
      overlay_.body = "A short advert. Watch it to the end to earn your reward; closing it early earns nothing.";
      overlay_.secondsLeft = kRewardedSeconds;
      break;
    case OverlayKind::Interstitial:
      overlay_.title = "Advertisement";
      overlay_.body = "An advert between levels.";
      break;
    case OverlayKind::RateUs:
      overlay_.title = "Enjoying the game?";
      overlay_.body = "Tap a star to rate it.";
      overlay_.buttons.clear();
      // The ids run from star1 to star5 and the labels from 1 to 5. Press reads the number back
      // out of the id, and Tick presses "star5" by name, so the ids must change together.
      for (int i = 1; i <= 5; ++i) overlay_.buttons.push_back({StrCat("star", i), StrCat(i)});
      overlay_.buttons.push_back({"notnow", "Not now"});
      break;
    case OverlayKind::PrivacySettings:
      overlay_.title = "Privacy settings";
      overlay_.body =
          "Choose whether adverts may be personalised. This local build shows no real adverts and shares "
          "nothing, so there is nothing to change here.";
      break;
    case OverlayKind::PrivacyPolicy:
      overlay_.title = "Privacy policy";
      overlay_.body =
          "This build collects nothing and sends nothing. Game reports are written to a file on this "
          "computer (events.jsonl in the data directory) and stay there.";
      break;
    case OverlayKind::TermsOfUse:
      overlay_.title = "Terms of use";
      overlay_.body = "Play for fun. The adverts in this build are stand-ins and cost nothing.";
      break;
  }
  open_ = true;
  openedAt_ = ServicesSystem::Now();
  // Set for every kind, but Tick reads it only for a rewarded video.
  rewardAt_ = openedAt_ + detail::SecondsToTicks(kRewardedSeconds);
  answerAt_ = openedAt_ + detail::SecondsToTicks(answerSeconds);
  if (kind == OverlayKind::RewardedVideo)
    Debug::Log("Ads: rewarded video opened", At(location), " (", kRewardedSeconds, " s)");
  else
    Debug::Log("Ads: ", OverlayKindName(kind), " opened", At(location));
}

bool LocalAdsService::Press(std::string_view buttonId) {
  if (!open_) return false;
  // An id that is not among the current buttons is turned down and the overlay stays open.
  bool known = std::any_of(overlay_.buttons.begin(), overlay_.buttons.end(),
                           [&](const OverlayButton& b) { return b.id == buttonId; });
  if (!known) return false;
  if (overlay_.kind == OverlayKind::RewardedVideo) {
    Close(overlay_.rewardEarned ? "reward earned" : "closed early, no reward");
  } else if (overlay_.kind == OverlayKind::RateUs) {
    // Skips the four letters of "star": "star4" is logged as "4 stars".
    Close(buttonId == "notnow" ? std::string("not now") : StrCat(buttonId.substr(4), " stars"));
  } else {
    Close("");
  }
  return true;
}

void LocalAdsService::Close(std::string_view how) {
  open_ = false;
  Debug::Log("Ads: ", OverlayKindName(overlay_.kind), " closed", At(overlay_.location), how.empty() ? "" : ": ", how);
  if (overlay_.kind == OverlayKind::RewardedVideo) {
    // The reward flag is copied into the callback now, because by the time it runs another Open
    // may have replaced the overlay.
    if (onResult_) system_.Post([cb = std::move(onResult_), earned = overlay_.rewardEarned] { cb(earned); });
  } else if (onClosed_) {
    system_.Post(std::move(onClosed_));
  }
  // A moved-from std::function has an unspecified state, so both are emptied here; otherwise a
  // later overlay that stores no callback could post a stale one.
  onResult_ = nullptr;
  onClosed_ = nullptr;
}

void LocalAdsService::SetScreenSize(int width, int height) {
  // At least one pixel each way, so a minimised window gives no zero or negative size.
  width_ = std::max(1, width);
  height_ = std::max(1, height);
}

int LocalAdsService::bannerHeight() const {
  if (settings_.ads == AdsMode::Off) return 0;
  int shortSide = std::min(width_, height_);
  // Scales with the shorter side, never below 50: a 1920 by 1080 screen gives 50 * 1080 / 720 =
  // 75, while a short side of 360 works out at 25 and is raised to 50.
  return std::max(50, int(std::lround(50.0 * shortSide / 720.0)));
}

void LocalAdsService::Tick(int64_t now, bool hostExists) {
  // Without a host the announced height stays as it was, so a change is held back until a Tick
  // that has one. Comparing heights catches a new adverts mode as well as a new screen size.
  if (hostExists && bannerHeight() != announcedHeight_) {
    announcedHeight_ = bannerHeight();
    BannerHeightChanged.Notify(announcedHeight_);
  }
  if (!open_) return;
  if (overlay_.kind == OverlayKind::RewardedVideo) {
    overlay_.secondsLeft = float(double(std::max<int64_t>(0, rewardAt_ - now)) / kTicksPerSecond);
    // Must come before the automatic answer below, which may close the video in this same call and
    // report the flag as it stands.
    if (!overlay_.rewardEarned && now >= rewardAt_) {
      overlay_.rewardEarned = true;
      overlay_.body = "Reward earned. You can close the video.";
    }
  }
  if (!settings_.autoAnswer || settings_.answer == AdsAnswer::Wait || now < answerAt_) return;
  switch (overlay_.kind) {
    case OverlayKind::RateUs:
      // Watch stands for the favourable answer, here five stars; Close declines.
      Press(settings_.answer == AdsAnswer::Watch ? "star5" : "notnow");
      break;
    default:
      Press("close");
      break;
  }
}

namespace AdsOverlay {
const Overlay* Current() {
  ServicesSystem* services = ServicesSystem::Current();
  return services ? services->ads().overlay() : nullptr;
}
bool Press(std::string_view buttonId) {
  ServicesSystem* services = ServicesSystem::Current();
  // Only a press that was accepted is recorded. Tick's automatic answers call the service's own
  // Press and so leave no record.
  if (!services || !services->ads().Press(buttonId)) return false;
  Input::RecordOverlayPress(buttonId);
  return true;
}
}  // namespace AdsOverlay

}  // namespace endzone
