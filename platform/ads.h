// Ads: the publisher's advert service as the game sees it.
//
// Owns nothing of the game. The service shows rewarded videos, interstitials,
// the rate-us prompt and the privacy screens, and announces the banner
// height in pixels. Who calls it: the store, the HUD, the player controller,
// the kick minigame, the privacy panel and the banner backdrop, always
// through AdsServiceHost::Ads().
//
// Callbacks (a video's result, an advert closed, banner heights) arrive on the
// main thread in a later frame than the request, never inside the call that
// asked. A callback may arrive after the asking object is gone: capture a
// Ref<T>, not `this`. Calls never block and never throw.
//
// Here the service is a local stand-in (platform/services/local_ads.h), chosen
// by --ads; tests put a recording fake in its place (tests/support/).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine.h"
#include "platform/services/notification.h"

namespace endzone {

class AdsService {
 public:
  virtual ~AdsService() = default;

  virtual bool HasInternetConnection() = 0;
  virtual bool IsRewardedVideoReady() = 0;
  // `onResult(true)` when the video was watched to the end and the reward is
  // earned; false when closed early, unavailable or failed. Returns whether
  // the video was shown at all (callers may ignore it: the callback comes
  // either way).
  virtual bool PlayRewardedVideo(std::string_view location, std::function<void(bool)> onResult) = 0;
  // `onClosed` comes once the advert is gone, or at once (next frame) when
  // there is none to show.
  virtual void PlayInterstitial(std::string_view location, std::function<void()> onClosed) = 0;
  virtual void OpenRateUsPrompt() = 0;
  // Whether the consent screen must be offered to this user.
  virtual bool NeedsPrivacySettingsButton() = 0;
  virtual void OpenPrivacySettings(std::function<void()> onClosed = {}) = 0;
  virtual void OpenPrivacyPolicy() = 0;
  virtual void OpenTermsOfUse() = 0;
  // The build's adverts are switched off altogether (--ads off): the game's
  // advert switch follows it, hiding the banner backdrop and the privacy
  // buttons.
  virtual bool AdvertsOff() { return false; }

  // The banner's height in pixels: once when the service starts in the main
  // scene, and again whenever the window size changes it.
  Notification<int> BannerHeightChanged;

  // Puts `service` in place of the engine's one (tests' fakes do this
  // themselves); null puts the engine's back. Returns the one it replaced.
  static AdsService* Override(AdsService* service);
};

// The scene object through which the game reaches the ads service. Place one
// in the main scene. It counts from the moment it exists, even while its
// object is inactive (the advert switch deactivates it when adverts are off,
// yet the game still asks it whether the device is online and whether a
// video is ready); a destroyed host counts as absent. The first live host
// wins; later ones stay passive.
class AdsServiceHost final : public Component {
 public:
  AdsServiceHost();
  ~AdsServiceHost() override;

  // The live host; null when none exists.
  static AdsServiceHost* Instance();
  // The service: the engine's through a live host, a test's fake whether or
  // not a host exists, otherwise a null service that is offline, has no
  // video ready and answers every request with "nothing shown".
  static AdsService& Ads();
};

// The local stand-in's open screen, which the game draws (ui/PublisherOverlay)
// and clicks. An overlay is plain state; one is open at a time.
enum class OverlayKind { RewardedVideo, Interstitial, RateUs, PrivacySettings, PrivacyPolicy, TermsOfUse };
std::string_view OverlayKindName(OverlayKind kind);

struct OverlayButton {
  std::string id;  // "close", "notnow", "star1".."star5"
  std::string label;
};

struct Overlay {
  OverlayKind kind = OverlayKind::Interstitial;
  std::string location;  // the advert location; empty for the prompt and screens
  std::string title;
  std::string body;
  float secondsLeft = 0.0f;  // a rewarded video's countdown; 0 once over or when none
  bool rewardEarned = false;
  std::vector<OverlayButton> buttons;
};

namespace AdsOverlay {
// The open overlay of the live engine's stand-in; null when none.
const Overlay* Current();
// A click on one of its buttons; false when there is no such button. The
// overlay's callback follows at the next frame's start.
bool Press(std::string_view buttonId);
}  // namespace AdsOverlay

}  // namespace endzone
