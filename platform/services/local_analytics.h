// The local analytics service: reports appended to a JSON-lines file, remote
// values read from a JSON file.
//
// Each report is one line, written with a single append and no buffering, so
// the file stays valid JSON lines even if the game is killed:
//   {"report":"MissionFailed","mission":7,"params":{"missionStartedType":"new",
//    "online":1,"progressID":3,"throwOption":false},"time":12.5,"frame":750}
// "report" is MissionStarted, MissionCompleted, MissionFailed, CustomEvent
// (with "event", "targets", "timed", "internal"), ProgressionStarted or
// ProgressionCompleted (no "mission"). "params" keeps the order and the
// types the game gave; "time" is game time in seconds.
//
// The remote configuration is a JSON object of text values. It is read when
// the fetch ends (--remote-delay after start-up, in the first frame at or
// after it); a missing or malformed file is one log line naming the file,
// and RemoteConfigFetched(false) follows all the same.
#pragma once

#include <map>
#include <string>

#include "platform/analytics.h"
#include "platform/services.h"

namespace endzone {

class LocalAnalyticsService final : public AnalyticsService {
 public:
  LocalAnalyticsService() = default;
  ~LocalAnalyticsService() override;

  // Takes the settings and starts the remote fetch again from `nowTicks`.
  void Configure(const ServiceSettings& settings, int64_t nowTicks);

  void ReportMissionStarted(int32_t missionId, const AnalyticsParams& params) override;
  void ReportMissionCompleted(int32_t missionId, const AnalyticsParams& params) override;
  void ReportMissionFailed(int32_t missionId, const AnalyticsParams& params) override;
  void ReportCustomEvent(int targetFlags, std::string_view eventName, const AnalyticsParams& params, bool timed,
                         bool internal) override;
  void ReportProgressionStarted(int32_t missionId, const AnalyticsParams& params) override;
  void ReportProgressionCompleted(const AnalyticsParams& params) override;
  bool IsRemoteConfigFetched() override { return fetched_; }
  std::string GetRemoteString(std::string_view key) override;

  // Where reports go; empty until the first report picks the default.
  const std::string& eventsPath() const { return path_; }

  // Ends the fetch once it is due.
  void Tick(int64_t nowTicks);

 private:
  void Report(std::string_view kind, const int32_t* missionId, const AnalyticsParams& params,
              std::string_view eventName = {}, int targets = 0, bool timed = false, bool internal = false);
  bool OpenFile();
  void CloseFile();
  bool ReadRemoteConfig(std::string* error);

  ServiceSettings settings_;
  std::string path_;
  int fd_ = -1;
  bool fileFailed_ = false;
  std::map<std::string, std::string, std::less<>> remote_;
  int64_t fetchDue_ = 0;
  bool fetching_ = false;
  bool fetched_ = false;
};

}  // namespace endzone
