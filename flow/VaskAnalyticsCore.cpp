/*
 * Logs each report, then passes it to AnalyticsService. Custom events go straight through, while
 * mission reports are rebuilt in the shared firebaseParameters. MissionStarted stores the id and
 * name that MissionComplete reads back, so it has to be called first.
 */
#include "flow/VaskAnalyticsCore.h"

#include "flow/JsonUtils.h"
#include "platform/engine.h"

namespace endzone::VaskAnalyticsNamespace {

AnalyticsParams VaskAnalyticsCore::firebaseParameters;
int32_t VaskAnalyticsCore::_missionID = 0;
std::string VaskAnalyticsCore::_missionName;

void VaskAnalyticsCore::SendCustomEvent(std::string_view eventName, const AnalyticsParams& eventParams) {
  Debug::Log("<color=#21FF16><b>VK_DEBUG_EVENT:: ", eventName,
             " </b></color>, eventParams = ", JsonUtils::ToJsonString(eventParams));
  // Goes to the Analytics target alone, neither timed nor internal.
  AnalyticsService::Get().ReportCustomEvent(AnalyticsTarget::Analytics, eventName, eventParams, false, false);
}

// Null means nothing to add and succeeds. A clash stops the loop with earlier entries already
// added; the callers then send nothing, and their next Clear removes the leftovers.
bool VaskAnalyticsCore::Merge(const AnalyticsParams* additionalParams) {
  if (!additionalParams) return true;
  for (const auto& [key, value] : *additionalParams)
    if (!firebaseParameters.Add(key, value)) {
      Debug::LogError("VaskAnalyticsCore: the parameter \"", key, "\" is given twice; the report is not sent");
      return false;
    }
  return true;
}

void VaskAnalyticsCore::MissionStarted(int32_t missionID, std::string_view missionName,
                                       std::string_view /*missionType*/, std::string_view /*missionStartedType*/,
                                       const AnalyticsParams* additionalParams) {
  // Stored before the merge can fail, so completion still has the right name when the start report
  // was dropped.
  _missionID = missionID;
  _missionName = std::string(missionName);
  Debug::Log("<color=#21FF16><b>VK_DEBUG_EVENT:: MissionStarted </b></color> missionID = ", missionID,
             ", missionName = ", missionName, ", additionalParams = ", JsonUtils::ToJsonString(additionalParams));
  firebaseParameters.Clear();
  firebaseParameters.Add("missionName", _missionName);
  if (!Merge(additionalParams)) return;
  AnalyticsService::Get().ReportProgressionStarted(missionID, firebaseParameters);
}

// Without an earlier start, the id is 0 and the name empty. The id appears only in the log; the
// report carries the name.
void VaskAnalyticsCore::MissionComplete(const AnalyticsParams* additionalParams) {
  Debug::Log("<color=#21FF16><b>VK_DEBUG_EVENT:: MissionComplete </b></color> missionID = ", _missionID,
             ", missionName = ", _missionName, ", additionalParams = ", JsonUtils::ToJsonString(additionalParams));
  firebaseParameters.Clear();
  firebaseParameters.Add("missionName", _missionName);
  if (!Merge(additionalParams)) return;
  AnalyticsService::Get().ReportProgressionCompleted(firebaseParameters);
}

}  // namespace endzone::VaskAnalyticsNamespace
