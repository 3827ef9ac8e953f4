// Analytics: the publisher's reporting and remote-configuration service as
// the game sees it.
//
// Owns nothing of the game. Takes mission, progression and custom reports
// (a mission id, a parameter list) and holds the remote configuration: text
// values by key, fetched once at start-up. Who calls it: the store, the HUD,
// the player controller, the analytics helper and the remote-configuration
// wrapper, through AnalyticsService::Get().
//
// Reports never wait for a connection and never block. RemoteConfigFetched
// comes once, on the main thread, in a frame after start-up, successful or
// not; subscribe while your scene loads.
//
// Here the service is a local stand-in (platform/services/local_analytics.h):
// reports go to a JSON-lines file. Tests put a recording fake in its place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/services/notification.h"

namespace endzone {

class AnalyticsParams;
struct ParamValue;

// A nested dictionary or a list of values inside a report's parameters.
// Shared and immutable once made, so copying a report copies no tree; equal
// when their contents are.
struct ParamDict {
  std::shared_ptr<const AnalyticsParams> entries;
  bool operator==(const ParamDict& o) const;
};
struct ParamArray {
  std::shared_ptr<const std::vector<ParamValue>> items;
  bool operator==(const ParamArray& o) const;
};

// A parameter value: text, a 32-bit integer, a boolean, nothing (null), a
// nested dictionary or a list. The type is part of the report: 1 and true are
// different values. The game's own reports send only the first three.
using ParamVariant = std::variant<std::string, int32_t, bool, std::monostate, ParamDict, ParamArray>;
struct ParamValue : ParamVariant {
  using ParamVariant::ParamVariant;
  ParamValue(const char* text) : ParamVariant(std::string(text)) {}
  ParamValue(AnalyticsParams dict);
  ParamValue(std::vector<ParamValue> list);
  const ParamVariant& base() const { return *this; }
};

// Parameters of a report: text keys, each once, in the order added.
class AnalyticsParams {
 public:
  using Entry = std::pair<std::string, ParamValue>;

  AnalyticsParams() = default;
  AnalyticsParams(std::initializer_list<Entry> entries) {
    for (const Entry& e : entries) Add(e.first, e.second);
  }

  // False (and nothing added) when the key is already there.
  bool Add(std::string key, ParamValue value) {
    if (Find(key)) return false;
    entries_.emplace_back(std::move(key), std::move(value));
    return true;
  }
  bool Add(std::string key, const char* text) { return Add(std::move(key), ParamValue(std::string(text))); }
  const ParamValue* Find(std::string_view key) const {
    for (const Entry& e : entries_)
      if (e.first == key) return &e.second;
    return nullptr;
  }
  void Clear() { entries_.clear(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  bool operator==(const AnalyticsParams&) const = default;

 private:
  std::vector<Entry> entries_;
};

inline ParamValue::ParamValue(AnalyticsParams dict)
    : ParamVariant(ParamDict{std::make_shared<const AnalyticsParams>(std::move(dict))}) {}
inline ParamValue::ParamValue(std::vector<ParamValue> list)
    : ParamVariant(ParamArray{std::make_shared<const std::vector<ParamValue>>(std::move(list))}) {}
inline bool ParamDict::operator==(const ParamDict& o) const {
  return entries == o.entries || (entries && o.entries && *entries == *o.entries);
}
inline bool ParamArray::operator==(const ParamArray& o) const {
  return items == o.items || (items && o.items && *items == *o.items);
}

// Target flags of a custom event: which of the service's back ends get it.
namespace AnalyticsTarget {
inline constexpr int Publisher = 1;
inline constexpr int Attribution = 2;
inline constexpr int Analytics = 4;  // the analytics back end; the game's custom events go here
}  // namespace AnalyticsTarget

class AnalyticsService {
 public:
  virtual ~AnalyticsService() = default;

  virtual void ReportMissionStarted(int32_t missionId, const AnalyticsParams& params) = 0;
  virtual void ReportMissionCompleted(int32_t missionId, const AnalyticsParams& params) = 0;
  virtual void ReportMissionFailed(int32_t missionId, const AnalyticsParams& params) = 0;
  virtual void ReportCustomEvent(int targetFlags, std::string_view eventName, const AnalyticsParams& params, bool timed,
                                 bool internal) = 0;
  virtual void ReportProgressionStarted(int32_t missionId, const AnalyticsParams& params) = 0;
  virtual void ReportProgressionCompleted(const AnalyticsParams& params) = 0;

  // True once the fetch has finished, whether or not it succeeded.
  virtual bool IsRemoteConfigFetched() = 0;
  // The remote value of `key`; empty when missing or not fetched.
  virtual std::string GetRemoteString(std::string_view key) = 0;

  // The fetch finished: true when it brought values, false when it failed.
  Notification<bool> RemoteConfigFetched;

  // The service the game talks to: a test's fake, else the engine's, else
  // (no engine) a null service that drops reports and has no values.
  static AnalyticsService& Get();
  // Puts `service` in place of the engine's one (tests' fakes do this
  // themselves); null puts the engine's back. Returns the one it replaced.
  static AnalyticsService* Override(AnalyticsService* service);
};

}  // namespace endzone
