// RemoteConfigHelper: the loader scene's wrapper around the remote
// configuration. It announces once that the configuration is ready (fetched,
// failed or timed out) and reads typed values from it. The first live
// instance wins; a later one removes itself.
#pragma once

#include <string>
#include <string_view>

#include "platform/analytics.h"
#include "platform/engine.h"

namespace endzone {

class RemoteConfigHelper : public Component {
 public:
  // How long start-up waits for the fetch before going on without it.
  float RemoteTimeOut = 5.0f;

  static bool isRemoteReady;
  static Notification<bool> OnRemoteReady;
  static Ref<RemoteConfigHelper> Instance;

  void OnRemoteConfigReady(bool isReady);
  static bool IsRemoteReady() { return isRemoteReady; }
  // Checks the fetch once a second for `remainingTime` seconds, then takes
  // the configuration as ready anyway.
  void TimeOutRemoteConfig(float remainingTime);

  // Typed reads; the default for a missing, empty or unreadable value.
  // Numbers are read in the C locale: '.' is the decimal point.
  static int GetInt(std::string_view key, int defaultVal);
  static bool GetBool(std::string_view key, bool defaultVal);
  static float GetFloat(std::string_view key, float defaultVal);
  static std::string GetString(std::string_view key, std::string defaultVal);

  // The parsing rules of the getters, on the text itself.
  static int ParseInt(std::string_view text, int defaultVal);
  static bool ParseBool(std::string_view text, bool defaultVal);
  static float ParseFloat(std::string_view text, float defaultVal);

 protected:
  void Awake() override;
  void Start() override;

 private:
  Task TimeOut(float remainingTime);
  // Ready is announced once: a second announcement would load the main
  // scene a second time.
  static void MarkReady();
};

}  // namespace endzone
