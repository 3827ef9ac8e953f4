/*
 * Tests the service flags in two stages: the parser alone, judged by its return code and exact
 * error text, then a whole headless run, judged by what reaches the log. Each case starts from
 * fresh Options, so nothing carries over from one to the next.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/options.h"
#include "app/runner.h"
#include "platform/services.h"
#include "tests/test_context.h"

namespace endzone {
namespace {

TEST(ServiceFlags, ParseOrSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    const char* error;  // null: fine
  };
  const Case cases[] = {
      {{"--ads", "unready", "--ads-answer", "close", "--remote-delay", "1.5", "--remote-fail"}, nullptr},
      {{"--ads=offline", "--events", "e.jsonl", "--remote-config", "r.json"}, nullptr},
      {{"--ads", "sometimes"}, "--ads expects on, off, unready or offline, got \"sometimes\""},
      {{"--ads-answer", "skip"}, "--ads-answer expects watch, close or wait, got \"skip\""},
      {{"--remote-delay", "-1"}, "--remote-delay expects seconds from 0 to 1e9, got \"-1\""},
      {{"--remote-delay", "soon"}, "--remote-delay expects seconds from 0 to 1e9, got \"soon\""},
      {{"--remote-config"}, "--remote-config needs a value: FILE"},
      {{"--remote-fail=yes"}, "--remote-fail takes no value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Options o;
    std::string error;
    EXPECT_EQ(ParseOptions(c.args, o, &error), c.error ? 2 : 0);
    EXPECT_EQ(error, c.error ? c.error : "");
  }
  // The table above checks only the status and the message; this parse checks that the values land
  // in their fields.
  Options o;
  std::string error;
  ParseOptions({"--ads", "unready", "--remote-delay", "1.5", "--remote-fail"}, o, &error);
  EXPECT_EQ(o.ads, "unready");
  EXPECT_DOUBLE_EQ(o.remoteDelay, 1.5);
  EXPECT_TRUE(o.remoteFail);
}

// The runner hands the flags to the services before the first scene.
TEST(ServiceFlags, RunnerConfiguresTheRemoteFetch) {
  struct Case {
    int64_t frames;
    bool reported;
  };
  // At 60 frames a second, 30 frames are 0.5 s, short of the 1.0 s delay set below, while 90
  // frames are 1.5 s and pass it.
  for (const Case& c : {Case{30, false}, Case{90, true}}) {
    test::TempDir dir;
    LogCapture log;
    Options o;
    o.headless = true;
    o.frames = c.frames;
    o.dataDir = dir.path();
    o.remoteConfig = dir.file("remote.json");
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before the run opens it.
    std::ofstream(o.remoteConfig) << "{\"a\": \"1\"}\n";
    // A failing fetch, so its arrival shows in the log.
    o.remoteFail = true;
    o.remoteDelay = 1.0;
    EXPECT_EQ(RunGame(o), 0);
    EXPECT_EQ(log.Count("fetch failed"), c.reported ? 1 : 0) << c.frames << " frames";
  }
}

}  // namespace
}  // namespace endzone
