/*
 * Checks the reports and remote values that pass through the analytics service, first with the
 * local one, which appends each report to a file as a line of JSON and reads remote values from
 * another file. Tests that change its paths pass a ServiceSettings to Configure, act through
 * AnalyticsService::Get(), then look at the file, the log or a callback's result. Answers that
 * come later are reached by stepping the TestContext's frames. The remaining tests cover the
 * subscriber list behind the callbacks, the fakes that take the services' place, and the parameter
 * list that reports carry.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>

#include "platform/analytics.h"
#include "platform/json.h"
#include "platform/services.h"
#include "platform/services/local_analytics.h"
#include "tests/support/fake_services.h"
#include "tests/test_context.h"

namespace endzone {
namespace {

using test::TestContext;

// A file that cannot be opened gives an empty list, so callers check the size before they index
// into it.
std::vector<Json> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<Json> out;
  std::string line;
  while (std::getline(in, line)) out.push_back(Json::parse(line));  // throws on a broken line
  return out;
}

// Replaces whatever the file held. The stream is a temporary, closed at the end of the statement,
// so the text is on disk before a service is pointed at it.
void Write(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

TEST(LocalAnalytics, EventsFileKeepsReportsInOrderWithTheirTypes) {
  TestContext ctx;
  // These frames give the first report a time to check: three at 1/60 s make 0.05 s.
  ctx.Frames(3);
  AnalyticsService& a = AnalyticsService::Get();
  a.ReportMissionStarted(7, {{"missionStartedType", "new"}, {"online", 1}});
  a.ReportCustomEvent(AnalyticsTarget::Analytics, "rvClicked",
                      {{"location", "RevivePopup"}, {"lastMissionID", 7}, {"adReady", 1}}, false, false);
  // One frame passes here so that the third report carries a higher frame number than the first.
  ctx.Frames(1);
  a.ReportMissionFailed(7, {{"missionStartedType", "retry"}, {"online", 0}, {"progressID", 3}, {"throwOption", true}});
  a.ReportProgressionCompleted({});
  a.ReportProgressionStarted(8, {{"nested", AnalyticsParams{{"a", 1}, {"b", AnalyticsParams{}}}},
                                 {"list", std::vector<ParamValue>{1, "x", false, std::vector<ParamValue>{}}},
                                 {"none", std::monostate{}}});

  std::string path = ctx.dataDir().file("events.jsonl");
  EXPECT_EQ(ServicesSystem::Current()->analytics().eventsPath(), path) << "beside save.db by default";
  // The service is still running when the file is read, so its reports must have reached the disk
  // by now, not wait for shutdown.
  std::vector<Json> lines = ReadLines(path);
  ASSERT_EQ(lines.size(), 5u);

  EXPECT_EQ(lines[0]["report"], "MissionStarted");
  EXPECT_EQ(lines[0]["mission"], 7);
  // Comparing the dumped text checks key order and value types as well as values: a flag sent as
  // the integer 1 must not come back as true.
  EXPECT_EQ(lines[0]["params"].dump(), R"({"missionStartedType":"new","online":1})");
  EXPECT_FLOAT_EQ(lines[0]["time"].get<float>(), 3.0f / 60.0f);

  EXPECT_EQ(lines[1]["report"], "CustomEvent");
  EXPECT_EQ(lines[1]["event"], "rvClicked");
  EXPECT_EQ(lines[1]["targets"], 4);
  EXPECT_EQ(lines[1]["timed"], false);
  EXPECT_EQ(lines[1]["params"].dump(), R"({"location":"RevivePopup","lastMissionID":7,"adReady":1})");

  EXPECT_EQ(lines[2]["params"].dump(),
            R"({"missionStartedType":"retry","online":0,"progressID":3,"throwOption":true})");
  EXPECT_TRUE(lines[2]["params"]["throwOption"].is_boolean());
  EXPECT_TRUE(lines[2]["params"]["online"].is_number_integer());
  EXPECT_GT(lines[2]["frame"].get<int>(), lines[0]["frame"].get<int>());

  EXPECT_EQ(lines[3]["report"], "ProgressionCompleted");
  EXPECT_FALSE(lines[3].contains("mission"));

  // Nested dictionaries and lists keep their shape; a null value is null.
  EXPECT_EQ(lines[4]["params"].dump(), R"({"nested":{"a":1,"b":{}},"list":[1,"x",false,[]],"none":null})");
}

TEST(LocalAnalytics, EventsFileAppendsAfterALineCutShortAndReportsAnUnwritablePath) {
  TestContext ctx;
  std::string path = ctx.dataDir().file("mine.jsonl");
  // The second line has no newline at its end, so a report appended directly would be glued to the
  // fragment and the third getline below would find nothing.
  Write(path, "{\"report\":\"MissionStarted\",\"mission\":1}\n{\"report\":\"Missi");  // killed mid-line
  ServiceSettings s;
  s.eventsFile = path;
  ServicesSystem::Current()->Configure(s);
  AnalyticsService::Get().ReportMissionCompleted(2, {{"throwOption", false}});
  std::ifstream in(path);
  std::string first, cut, added;
  std::getline(in, first);
  std::getline(in, cut);
  std::getline(in, added);
  ASSERT_FALSE(added.empty()) << first << "\n" << cut;
  EXPECT_EQ(Json::parse(added)["mission"], 2) << "the new report starts on a line of its own";

  // The folders do not exist, so opening fails. Two reports follow but one log line is expected:
  // the failure is told once, not per report.
  s.eventsFile = ctx.dataDir().file("no/such/dir/events.jsonl");
  ServicesSystem::Current()->Configure(s);
  AnalyticsService::Get().ReportMissionCompleted(3, {});
  AnalyticsService::Get().ReportMissionCompleted(4, {});
  EXPECT_EQ(ctx.log().Count("events.jsonl: cannot open the events file"), 1);
}

TEST(LocalAnalytics, RemoteConfigArrivesAfterTheDelayWhateverTheFile) {
  struct Case {
    const char* name;
    const char* text;  // null: no such file
    bool fail;
    bool success;
    const char* logLine;  // the one line expected, or null
  };
  const Case cases[] = {
      {"good.json", R"({"kickBar": "fast", "_intKey": "12"})", false, true, nullptr},
      {"missing.json", nullptr, false, false, "missing.json: cannot open the file; going on without remote values"},
      {"broken.json", "{\n  \"kickBar\": \"fast\",\n  oops\n}", false, false, "broken.json:3:"},
      {"number.json", "{\n  \"_intKey\": 12\n}", false, false, "number.json:2: the value of \"_intKey\" must be text"},
      {"list.json", "[\"a\"]", false, false, "list.json:1: the remote configuration must be an object"},
      {"good.json", R"({"kickBar": "fast"})", true, false, "fetch failed (--remote-fail)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestContext ctx;
    std::string path = ctx.dataDir().file(c.name);
    if (c.text) Write(path, c.text);
    ServiceSettings s;
    s.remoteConfigFile = path;
    s.remoteDelaySeconds = 0.5f;
    s.remoteFail = c.fail;
    ServicesSystem::Current()->Configure(s);

    AnalyticsService& a = AnalyticsService::Get();
    std::optional<bool> fetched;
    a.RemoteConfigFetched.Subscribe([&](bool ok) { fetched = ok; });
    ctx.Seconds(0.4);
    EXPECT_FALSE(fetched);
    EXPECT_FALSE(a.IsRemoteConfigFetched());
    ctx.Seconds(0.2);
    // This asks whether an answer came at all; the answer itself is compared next.
    ASSERT_TRUE(fetched);
    EXPECT_EQ(*fetched, c.success);
    EXPECT_TRUE(a.IsRemoteConfigFetched());
    EXPECT_EQ(a.GetRemoteString("kickBar"), c.success ? "fast" : "");
    EXPECT_EQ(a.GetRemoteString("nothing"), "");
    if (c.success) {
      EXPECT_EQ(a.GetRemoteString("_intKey"), "12");
    }
    if (c.logLine) {
      EXPECT_EQ(ctx.log().Count(c.logLine), 1) << ::testing::PrintToString(ctx.log().lines());
      // Counting the bare file name catches a second message about the same file in other words.
      EXPECT_EQ(ctx.log().Count(c.name), 1) << "one line";
    }
  }
}

TEST(LocalAnalytics, NoRemoteFileFetchesEmptyInTheFirstFrameQuietly) {
  TestContext ctx;
  std::optional<bool> fetched;
  AnalyticsService::Get().RemoteConfigFetched.Subscribe([&](bool ok) { fetched = ok; });
  EXPECT_FALSE(fetched);
  ctx.Frames(1);
  EXPECT_EQ(fetched, true);
  EXPECT_TRUE(ctx.log().lines().empty()) << ::testing::PrintToString(ctx.log().lines());
}

// In the first round "first" removes "second" before its turn and adds a "late" that must wait for
// the next round, leaving "first 1" and "owned 1". In the second round "first" removes the same id
// again, which must do no harm, and adds another "late"; only the earlier one hears 2, hence the
// count of 1.
TEST(Notification, SubscribersMayLeaveAndJoinWhileNotifiedAndLapseWithTheirOwner) {
  TestContext ctx;
  Notification<int> n;
  std::vector<std::string> heard;
  uint32_t second = 0;
  n.Subscribe([&](int v) {
    heard.push_back("first " + std::to_string(v));
    n.Unsubscribe(second);
    n.Subscribe([&](int w) { heard.push_back("late " + std::to_string(w)); });
  });
  second = n.Subscribe([&](int v) { heard.push_back("second " + std::to_string(v)); });
  GameObject* go = GameObject::Create("owner");
  n.Subscribe([&](int v) { heard.push_back("owned " + std::to_string(v)); }, go->transform());

  n.Notify(1);
  EXPECT_EQ(heard, (std::vector<std::string>{"first 1", "owned 1"}));
  Object::Destroy(go);
  // A frame passes before the next Notify, so nothing is claimed here about an owner destroyed
  // within the same frame.
  ctx.Frames(1);
  heard.clear();
  n.Notify(2);
  EXPECT_EQ(heard[0], "first 2");
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "late 2"), 1);
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "owned 2"), 0);
}

// Constructing a fake is enough to put it behind the static accessors. A rewarded video stays
// pending until FinishRewarded, unless answerRewarded is set: then the answer comes in the next
// frame, not inside the call.
TEST(FakeServices, StandInForTheEngineAndAnswerWhenTold) {
  TestContext ctx;
  test::FakeAds ads;
  test::FakeAnalytics analytics;
  ads.rewardedReady = false;
  EXPECT_FALSE(AdsServiceHost::Ads().IsRewardedVideoReady()) << "no host needed";
  std::optional<bool> result;
  AdsServiceHost::Ads().PlayRewardedVideo("KickPopup", [&](bool e) { result = e; });
  EXPECT_EQ(ads.pendingRewarded(), 1);
  EXPECT_TRUE(ads.FinishRewarded(true));
  EXPECT_EQ(result, true);

  ads.answerRewarded = false;
  // Without the reset the true from the first video would still be here and pass for an early
  // answer.
  result.reset();
  AdsServiceHost::Ads().PlayRewardedVideo("RevivePopup", [&](bool e) { result = e; });
  EXPECT_FALSE(result);
  ctx.Frames(1);
  EXPECT_EQ(result, false);
  ASSERT_EQ(ads.Count("PlayRewardedVideo"), 2);
  EXPECT_EQ(ads.calls.back().location, "RevivePopup");

  AnalyticsService::Get().ReportMissionStarted(3, {{"online", 1}});
  ASSERT_EQ(analytics.reports.size(), 1u);
  EXPECT_EQ(analytics.reports[0].params, (AnalyticsParams{{"online", 1}}));
  EXPECT_NE(analytics.reports[0].params, (AnalyticsParams{{"online", true}})) << "types count";
  std::optional<bool> fetched;
  AnalyticsService::Get().RemoteConfigFetched.Subscribe([&](bool ok) { fetched = ok; });
  analytics.FinishFetch(false);
  EXPECT_EQ(fetched, false);
}

// The first value stays, even when the second is of another type. Reading it with std::get also
// shows that a string literal is stored as text, since another alternative would throw.
TEST(AnalyticsParams, DuplicateKeyIsRefused) {
  AnalyticsParams p;
  EXPECT_TRUE(p.Add("missionName", "Level 3"));
  EXPECT_FALSE(p.Add("missionName", 3));
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(std::get<std::string>(*p.Find("missionName")), "Level 3");
}

}  // namespace
}  // namespace endzone
