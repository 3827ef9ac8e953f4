// The local stand-in for the publisher's services and the system that drives
// it: settings from the command line, the engine's ads and analytics
// services, and the queue that hands callbacks over at the start of a frame.
//
// Owns: the stand-in services (one set per engine). Time: unscaled seconds,
// so a paused game still counts an advert down. Who calls it: the runner
// (Configure, before the first scene), the window (screen size), the UI
// (overlays), tests. Never calls back inside a request; never blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine.h"

namespace endzone {

class LocalAdsService;
class LocalAnalyticsService;

// --ads: on (online, videos ready), off (no adverts at all; online),
// unready (online, no video to show), offline (no connection, no video).
enum class AdsMode { On, Off, Unready, Offline };
// --ads-answer: how an overlay answers by itself in a headless run; Wait:
// it does not, and stays up until pressed (an input script's "overlay").
enum class AdsAnswer { Watch, Close, Wait };

bool ParseAdsMode(std::string_view text, AdsMode& out);
bool ParseAdsAnswer(std::string_view text, AdsAnswer& out);
std::string_view AdsModeName(AdsMode mode);

// Reads a remote configuration file: a JSON object of text values. False
// with "file:line: what" when it is unreadable or of another shape.
bool ReadRemoteConfigFile(const std::string& path, std::map<std::string, std::string>* values, std::string* error);

struct ServiceSettings {
  AdsMode ads = AdsMode::On;
  AdsAnswer answer = AdsAnswer::Watch;
  // Overlays answer by themselves after their time (headless runs). Off, they
  // wait for LocalAdsService::Press.
  bool autoAnswer = true;
  bool needsPrivacyButton = true;
  std::string eventsFile;        // empty: events.jsonl beside the save (save.db)
  std::string remoteConfigFile;  // empty: no remote values, the fetch succeeds empty
  float remoteDelaySeconds = 0.0f;
  bool remoteFail = false;
};

class ServicesSystem final : public System {
 public:
  ServicesSystem();
  ~ServicesSystem() override;

  // The live engine's; null without an engine.
  static ServicesSystem* Current();

  // Applies new settings and starts the remote fetch again from now.
  void Configure(const ServiceSettings& settings);
  const ServiceSettings& settings() const { return settings_; }

  LocalAdsService& ads() { return *ads_; }
  LocalAnalyticsService& analytics() { return *analytics_; }

  // Runs `callback` at the start of the next frame, before any component.
  void Post(std::function<void()> callback);

  // Overlays and the remote fetch move on, then the due callbacks run.
  void BeginFrame() override;

  // Unscaled engine time in ticks, the services' clock.
  static int64_t Now();

 private:
  ServiceSettings settings_;
  std::unique_ptr<LocalAdsService> ads_;
  std::unique_ptr<LocalAnalyticsService> analytics_;
  std::vector<std::function<void()>> posted_;
  std::vector<std::function<void()>> running_;
};

}  // namespace endzone
