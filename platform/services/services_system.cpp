#include "platform/services.h"

#include "platform/registration.h"
#include "platform/services/local_ads.h"
#include "platform/services/local_analytics.h"

namespace endzone {

// Compares with the names AdsModeName gives, so the spellings live in one place and both
// directions agree. The match is exact, and out keeps its value when the text is unknown.
bool ParseAdsMode(std::string_view text, AdsMode& out) {
  for (AdsMode m : {AdsMode::On, AdsMode::Off, AdsMode::Unready, AdsMode::Offline})
    if (text == AdsModeName(m)) {
      out = m;
      return true;
    }
  return false;
}

std::string_view AdsModeName(AdsMode mode) {
  switch (mode) {
    case AdsMode::On:
      return "on";
    case AdsMode::Off:
      return "off";
    case AdsMode::Unready:
      return "unready";
    case AdsMode::Offline:
      return "offline";
  }
  return "on";
}

// As with ParseAdsMode, out is left alone when the text matches nothing.
bool ParseAdsAnswer(std::string_view text, AdsAnswer& out) {
  if (text == "watch")
    out = AdsAnswer::Watch;
  else if (text == "close")
    out = AdsAnswer::Close;
  else if (text == "wait")
    out = AdsAnswer::Wait;
  else
    return false;
  return true;
}

// ---------------------------------------------------------------------------
// The services the game reaches

namespace {

// Set by the constructor of the latest ServicesSystem and cleared by its destructor. The overrides
// below belong to whoever installed them and must outlive their use here.
ServicesSystem* g_system = nullptr;
AdsService* g_adsOverride = nullptr;
AnalyticsService* g_analyticsOverride = nullptr;

// No host in the scene: nothing to show, and every request still gets its
// answer in a later frame so no caller waits forever.
class NullAds final : public AdsService {
 public:
  bool HasInternetConnection() override { return false; }
  bool IsRewardedVideoReady() override { return false; }
  bool PlayRewardedVideo(std::string_view location, std::function<void(bool)> onResult) override {
    Note("rewarded video", location);
    // Posted instead of called, so the caller has its false return value before the callback runs.
    // The lambda supplies the "no reward" argument, since the queue holds callbacks without
    // parameters.
    if (onResult && g_system) g_system->Post([cb = std::move(onResult)] { cb(false); });
    return false;
  }
  void PlayInterstitial(std::string_view location, std::function<void()> onClosed) override {
    Note("interstitial", location);
    if (onClosed && g_system) g_system->Post(std::move(onClosed));
  }
  void OpenRateUsPrompt() override { Note("rate-us prompt", {}); }
  bool NeedsPrivacySettingsButton() override { return false; }
  void OpenPrivacySettings(std::function<void()> onClosed) override {
    Note("privacy settings", {});
    if (onClosed && g_system) g_system->Post(std::move(onClosed));
  }
  void OpenPrivacyPolicy() override { Note("privacy policy", {}); }
  void OpenTermsOfUse() override { Note("terms of use", {}); }

 private:
  static void Note(std::string_view what, std::string_view location) {
    Debug::Log("Ads: ", what, location.empty() ? "" : " at ", location, " not shown: no AdsServiceHost in the scene");
  }
};

// Used when there is neither an override nor a system. Reports vanish without a log line, and the
// remote configuration never counts as fetched.
class NullAnalytics final : public AnalyticsService {
 public:
  void ReportMissionStarted(int32_t, const AnalyticsParams&) override {}
  void ReportMissionCompleted(int32_t, const AnalyticsParams&) override {}
  void ReportMissionFailed(int32_t, const AnalyticsParams&) override {}
  void ReportCustomEvent(int, std::string_view, const AnalyticsParams&, bool, bool) override {}
  void ReportProgressionStarted(int32_t, const AnalyticsParams&) override {}
  void ReportProgressionCompleted(const AnalyticsParams&) override {}
  bool IsRemoteConfigFetched() override { return false; }
  std::string GetRemoteString(std::string_view) override { return {}; }
};

NullAds& NullAdsService() {
  static NullAds s;
  return s;
}
NullAnalytics& NullAnalyticsService() {
  static NullAnalytics s;
  return s;
}

// Raw pointers in order of construction. Each host adds itself in its constructor and removes
// itself in its destructor, so no entry outlives its host.
std::vector<class AdsServiceHost*>& Hosts() {
  static std::vector<AdsServiceHost*> hosts;
  return hosts;
}

}  // namespace

// Returns the previous override so that the caller can put it back later; null removes the
// override.
AdsService* AdsService::Override(AdsService* service) {
  return std::exchange(g_adsOverride, service);
}

AnalyticsService* AnalyticsService::Override(AnalyticsService* service) {
  return std::exchange(g_analyticsOverride, service);
}

AnalyticsService& AnalyticsService::Get() {
  if (g_analyticsOverride) return *g_analyticsOverride;
  if (g_system) return g_system->analytics();
  return NullAnalyticsService();
}

// Counted from construction, not Awake: an object that starts inactive, or is
// deactivated before its components wake, still has a host.
AdsServiceHost::AdsServiceHost() {
  Hosts().push_back(this);
}
AdsServiceHost::~AdsServiceHost() {
  std::erase(Hosts(), this);
}

// Gives the oldest host still usable. One that has no game object, or whose object is already
// marked destroyed, is passed over although it is still in the list.
AdsServiceHost* AdsServiceHost::Instance() {
  for (AdsServiceHost* h : Hosts())
    if (h->gameObject() && !h->gameObject()->destroyed()) return h;
  return nullptr;
}

// Decided anew on each call, so the answer changes as hosts come and go. An override applies even
// with no host in the scene.
AdsService& AdsServiceHost::Ads() {
  if (g_adsOverride) return *g_adsOverride;
  if (g_system && Instance()) return g_system->ads();
  return NullAdsService();
}

ENDZONE_REGISTER(AdsServiceHost, t) {
  (void)t;
}

// ---------------------------------------------------------------------------
// The system

ServicesSystem::ServicesSystem()
    : ads_(std::make_unique<LocalAdsService>(*this)), analytics_(std::make_unique<LocalAnalyticsService>()) {
  g_system = this;
  // BeginFrame swaps the two lists and clears them without giving up their storage, so up to 16
  // callbacks a frame need no growth of either.
  posted_.reserve(16);
  running_.reserve(16);
  Configure(ServiceSettings{});
}

ServicesSystem::~ServicesSystem() {
  // A newer system may have taken the pointer over, and destroying the older one must not unset
  // it.
  if (g_system == this) g_system = nullptr;
}

ServicesSystem* ServicesSystem::Current() {
  return g_system;
}

// Unscaled engine time in ticks, or 0 without an engine. Configure and BeginFrame both use it, so
// a delay is set and checked on the same clock.
int64_t ServicesSystem::Now() {
  Engine* e = Engine::Current();
  return e ? e->time().unscaledTime : 0;
}

// Also restarts the remote fetch, even when only advert settings differ, because the analytics
// service starts over on each Configure.
void ServicesSystem::Configure(const ServiceSettings& settings) {
  settings_ = settings;
  ads_->Configure(settings);
  analytics_->Configure(settings, Now());
}

void ServicesSystem::Post(std::function<void()> callback) {
  posted_.push_back(std::move(callback));
}

// Both services get the same instant. They tick before the swap, so a callback posted during a
// Tick still runs in this frame.
void ServicesSystem::BeginFrame() {
  const int64_t now = Now();
  ads_->Tick(now, AdsServiceHost::Instance() != nullptr);
  analytics_->Tick(now);
  // Callbacks posted by these callbacks wait for the next frame.
  running_.swap(posted_);
  // Post adds to posted_ while this loop walks running_, so a callback may post another without
  // disturbing the iteration.
  for (auto& callback : running_) callback();
  // Frees what the callbacks captured and leaves an empty list for the next swap; otherwise the
  // old callbacks would return to posted_ and run again.
  running_.clear();
}

ENDZONE_SYSTEM(ServicesSystem, SystemOrder::Services);

}  // namespace endzone
