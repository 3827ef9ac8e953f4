/*
 * Holds start-up until the remote configuration has arrived, failed or run out of time, and turns
 * its text values into typed ones. Awake claims the single instance and subscribes to the fetch;
 * Start handles a fetch that is already done or begins a once-a-second poll. These routes all end
 * in MarkReady, which notifies listeners a single time. The getters do not check for readiness:
 * they hand the service's current text to the parsers, which fall back to the caller's default.
 */
#include "flow/RemoteConfigHelper.h"

#include <charconv>
#include <cmath>

#include "platform/analytics.h"
#include "platform/registration.h"

namespace endzone {

bool RemoteConfigHelper::isRemoteReady = false;
Notification<bool> RemoteConfigHelper::OnRemoteReady;
Ref<RemoteConfigHelper> RemoteConfigHelper::Instance;

void RemoteConfigHelper::Awake() {
  // A duplicate leaves before it subscribes, so it neither replaces Instance nor reacts to the
  // fetch.
  if (Instance && Instance.get() != this) {
    Object::Destroy(this);
    return;
  }
  Instance = this;
  Object::DontDestroyOnLoad(gameObject());
  AnalyticsService::Get().RemoteConfigFetched.Subscribe([this](bool ok) { OnRemoteConfigReady(ok); }, this);
}

void RemoteConfigHelper::Start() {
  // A fetch that finished before we subscribed would leave the game waiting
  // in the loader scene for a notification that already came.
  if (Instance.get() != this) return;
  if (AnalyticsService::Get().IsRemoteConfigFetched()) {
    MarkReady();
    return;
  }
  // The service may never report (no network, a stalled fetch): without a
  // time-out the game would sit on the loader card for ever.
  TimeOutRemoteConfig(RemoteTimeOut);
}

void RemoteConfigHelper::MarkReady() {
  if (isRemoteReady) return;
  // Set before notifying, so a listener that reads the flag sees true and a nested call returns at
  // the guard.
  isRemoteReady = true;
  OnRemoteReady.Notify(isRemoteReady);
}

// The result is ignored because a failed fetch must release start-up too.
void RemoteConfigHelper::OnRemoteConfigReady(bool /*isReady*/) {
  MarkReady();
}

void RemoteConfigHelper::TimeOutRemoteConfig(float remainingTime) {
  StartCoroutine(TimeOut(remainingTime));
}

// Each step starts a fresh coroutine with one second less. From 5 it waits five times and gives up
// at 0; from 2.5 it waits at 2.5, 1.5 and 0.5, so about three seconds in all.
Task RemoteConfigHelper::TimeOut(float remainingTime) {
  if (AnalyticsService::Get().IsRemoteConfigFetched()) {
    MarkReady();
  } else if (remainingTime > 0.0f) {
    co_await WaitSeconds(1.0f);
    TimeOutRemoteConfig(remainingTime - 1.0f);
  } else {
    // A notification may already have marked ready while this countdown ran on; then no time-out
    // is logged.
    if (!isRemoteReady)
      Debug::Log("RemoteConfigHelper: the remote configuration fetch timed out after ", RemoteTimeOut,
                 " s; going on with the defaults");
    MarkReady();
  }
  co_await NextFrame();
}

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// from_chars takes a '-' but not a '+'.
std::string_view DropPlus(std::string_view s) {
  // "+5" becomes "5", but "+-5" and a lone "+" keep their sign so that from_chars rejects them.
  if (s.size() > 1 && s[0] == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
  return s;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

int RemoteConfigHelper::ParseInt(std::string_view text, int defaultVal) {
  std::string_view s = DropPlus(Trim(text));
  if (s.empty()) return defaultVal;
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be consumed and fit an int: "12abc", "2.5" and "3000000000" all give the
  // default.
  return ec == std::errc() && end == s.data() + s.size() ? v : defaultVal;
}

float RemoteConfigHelper::ParseFloat(std::string_view text, float defaultVal) {
  std::string_view s = DropPlus(Trim(text));
  if (s.empty()) return defaultVal;
  // Decimal digits only: no hex, and no "inf" or "nan" reaching gameplay.
  for (char c : s)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return defaultVal;
  float v = 0.0f;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // "1e3" reads as 1000, while "1e50" is out of range for a float and gives the default.
  return ec == std::errc() && end == s.data() + s.size() && std::isfinite(v) ? v : defaultVal;
}

bool RemoteConfigHelper::ParseBool(std::string_view text, bool defaultVal) {
  std::string_view s = Trim(text);
  if (EqualsIgnoringCase(s, "true")) return true;
  if (EqualsIgnoringCase(s, "false")) return false;
  if (text == "1") return true;
  if (text == "0") return false;
  return defaultVal;
}

int RemoteConfigHelper::GetInt(std::string_view key, int defaultVal) {
  return ParseInt(AnalyticsService::Get().GetRemoteString(key), defaultVal);
}

bool RemoteConfigHelper::GetBool(std::string_view key, bool defaultVal) {
  return ParseBool(AnalyticsService::Get().GetRemoteString(key), defaultVal);
}

float RemoteConfigHelper::GetFloat(std::string_view key, float defaultVal) {
  return ParseFloat(AnalyticsService::Get().GetRemoteString(key), defaultVal);
}

std::string RemoteConfigHelper::GetString(std::string_view key, std::string defaultVal) {
  std::string s = AnalyticsService::Get().GetRemoteString(key);
  // Text is returned untrimmed, and an empty remote value cannot be told from a missing one.
  return s.empty() ? defaultVal : s;
}

ENDZONE_REGISTER(RemoteConfigHelper, t) {
  t.Field("RemoteTimeOut", &RemoteConfigHelper::RemoteTimeOut,
          "seconds start-up waits for the remote configuration before going on with the defaults");
  t.Op("OnRemoteConfigReady", &RemoteConfigHelper::OnRemoteConfigReady);
  t.Op("TimeOutRemoteConfig", &RemoteConfigHelper::TimeOutRemoteConfig);
}

}  // namespace endzone
