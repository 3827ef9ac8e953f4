// The analytics helper and the text form of report parameters.
#include <gtest/gtest.h>

#include "flow/JsonUtils.h"
#include "flow/VaskAnalyticsCore.h"
#include "tests/flow/flow_world.h"

namespace endzone::test {
namespace {

using VaskAnalyticsNamespace::VaskAnalyticsCore;

// The expected texts fix the layout rules: plain values in a dictionary are quoted, nested
// dictionaries and lists are written bare, and plain list elements lose their quotes. Booleans
// come out as True and False. Spacing is compared too, so a changed blank fails these rows.
TEST(JsonUtils, WritesEveryValueQuotedAndNothingEscaped) {
  struct Case {
    const char* what;
    const AnalyticsParams* params;
    const char* text;
  };
  // With no entries the opening "{ " and the closing " }" meet, which gives the two spaces in "{
  // }"; a null pointer gives the word NULL instead.
  const AnalyticsParams empty;
  const AnalyticsParams mixed{
      {"location", "KickPopup"}, {"lastMissionID", int32_t(-3)}, {"throwOption", false}, {"adReady", true}};
  const AnalyticsParams raw{{"say \"hi\"", "back\\slash"}};
  const AnalyticsParams nested{{"level", int32_t(7)},
                               {"ad", AnalyticsParams{{"ready", true}, {"tries", int32_t(2)}}},
                               {"none", std::monostate{}}};
  // A null element still gets its separator, so "ids" ends in "False,  ]" with an empty place
  // before the bracket.
  const AnalyticsParams lists{
      {"ids", std::vector<ParamValue>{int32_t(1), "two", false, std::monostate{}}},
      {"empty", std::vector<ParamValue>{}},
      {"deep", std::vector<ParamValue>{AnalyticsParams{{"k", "v"}}, std::vector<ParamValue>{int32_t(3)}}},
      {"inDict", AnalyticsParams{{"list", std::vector<ParamValue>{"a"}}, {"empty", AnalyticsParams{}}}}};
  const Case cases[] = {
      {"null", nullptr, "NULL"},
      {"empty", &empty, "{  }"},
      {"mixed", &mixed,
       "{ \"location\": \"KickPopup\", \"lastMissionID\": \"-3\", \"throwOption\": \"False\", \"adReady\": \"True\" }"},
      {"unescaped", &raw, "{ \"say \"hi\"\": \"back\\slash\" }"},
      {"nested dictionary bare, null as nothing", &nested,
       "{ \"level\": \"7\", \"ad\": { \"ready\": \"True\", \"tries\": \"2\" }, \"none\": \"\" }"},
      {"lists bare, their plain elements unquoted", &lists,
       "{ \"ids\": [ 1, two, False,  ], \"empty\": [  ], \"deep\": [ { \"k\": \"v\" }, [ 3 ] ], "
       "\"inDict\": { \"list\": [ a ], \"empty\": {  } } }"},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonUtils::ToJsonString(c.params), c.text) << c.what;
}

TEST(VaskAnalyticsCore, CustomEventIsLoggedAndForwardedToTheAnalyticsTarget) {
  FlowWorld w;
  VaskAnalyticsCore::SendCustomEvent("rvWatched", AnalyticsParams{{"location", "KickPopup"}});
  // Fatal on purpose: with no report recorded, reports[0] below would read past the end of an
  // empty vector.
  ASSERT_EQ(w.analytics.reports.size(), 1u);
  const Report& r = w.analytics.reports[0];
  EXPECT_EQ(r.kind, "CustomEvent");
  EXPECT_EQ(r.eventName, "rvWatched");
  EXPECT_EQ(r.targets, 4);
  EXPECT_FALSE(r.timed);
  EXPECT_FALSE(r.internal);
  EXPECT_TRUE(w.ctx.log().Contains(
      "<color=#21FF16><b>VK_DEBUG_EVENT:: rvWatched </b></color>, eventParams = { \"location\": \"KickPopup\" }"));
}

TEST(VaskAnalyticsCore, MissionReportsPutTheNameFirstAndRefuseASecondOne) {
  FlowWorld w;
  AnalyticsParams extra{{"online", int32_t(1)}};
  VaskAnalyticsCore::MissionStarted(9, "Level 9", "main", "new", &extra);
  // MissionComplete is given neither number nor name. It repeats those of the MissionStarted
  // before it, so the log line shows 9 and "Level 9", and the null pointer adds no further
  // parameters.
  VaskAnalyticsCore::MissionComplete(nullptr);
  ASSERT_EQ(w.analytics.reports.size(), 2u);
  EXPECT_EQ(w.analytics.reports[0].kind, "ProgressionStarted");
  EXPECT_EQ(w.analytics.reports[0].missionId, 9);
  EXPECT_EQ(w.analytics.reports[0].params, (AnalyticsParams{{"missionName", "Level 9"}, {"online", int32_t(1)}}));
  EXPECT_EQ(w.analytics.reports[1].kind, "ProgressionCompleted");
  EXPECT_EQ(w.analytics.reports[1].params, (AnalyticsParams{{"missionName", "Level 9"}}));
  EXPECT_TRUE(
      w.ctx.log().Contains("VK_DEBUG_EVENT:: MissionComplete </b></color> missionID = 9, missionName = "
                           "Level 9, additionalParams = NULL"));

  // Both calls put in missionName themselves, so a caller's own missionName would make the key
  // appear twice. Each call then logs one line and sends nothing, which leaves the count at the
  // two reports from above.
  AnalyticsParams clash{{"missionName", "other"}};
  VaskAnalyticsCore::MissionStarted(10, "Level 10", "main", "new", &clash);
  VaskAnalyticsCore::MissionComplete(&clash);
  EXPECT_EQ(w.analytics.reports.size(), 2u) << "neither report goes out";
  EXPECT_EQ(w.ctx.log().Count("\"missionName\" is given twice"), 2);
}

}  // namespace
}  // namespace endzone::test
