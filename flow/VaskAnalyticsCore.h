// VaskAnalyticsCore: logs a custom event and forwards it to the analytics
// service; a second route for mission reports that the game does not take.
// Static state only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/analytics.h"

namespace endzone::VaskAnalyticsNamespace {

class VaskAnalyticsCore {
 public:
  // Reused for every mission report forwarded.
  static AnalyticsParams firebaseParameters;
  static int32_t _missionID;
  static std::string _missionName;

  static void SendCustomEvent(std::string_view eventName, const AnalyticsParams& eventParams);
  // An additional "missionName" clashes with the one added first: the report
  // is dropped with an error line.
  static void MissionStarted(int32_t missionID, std::string_view missionName, std::string_view missionType,
                             std::string_view missionStartedType, const AnalyticsParams* additionalParams);
  static void MissionComplete(const AnalyticsParams* additionalParams);

 private:
  static bool Merge(const AnalyticsParams* additionalParams);
};

}  // namespace endzone::VaskAnalyticsNamespace
