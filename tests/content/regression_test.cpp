// Content files that once crashed the game, hung it or let it run broken
// without a word. Each case in tests/fixtures/regressions/<case>/ holds the
// broken files at their place in the content tree and a case.json:
//   {"scene": "Level13" (or null: the start-up chain), "says": "text of the line it must print",
//    "seconds": game seconds to run (3 when left out)}
// The case is laid over a copy of the shipped content and run headless as a
// player would run it; it must end on its own, without a signal, saying what
// it was told to say, with no body's position turned into NaN.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/json.h"
#include "tests/test_context.h"

namespace endzone::test {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> Cases() {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(FixtureDir() + "/regressions"))
    if (e.is_directory()) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class ContentRegression : public ::testing::TestWithParam<std::string> {};

TEST_P(ContentRegression, EndsOnItsOwnAndSaysWhatIsWrong) {
  const fs::path source = fs::path(FixtureDir()) / "regressions" / GetParam();
  JsonDocument testCase;
  std::string error;
  ASSERT_TRUE(testCase.Load((source / "case.json").string(), "case.json", &error)) << error;
  TempDir dir;
  const fs::path content = dir.file("content");
  fs::create_directories(content);
  for (const char* part : {"scenes", "assets"})
    fs::copy(fs::path(ENDZONE_CONTENT_DIR) / part, content / part, fs::copy_options::recursive);
  for (const auto& e : fs::recursive_directory_iterator(source)) {
    if (!e.is_regular_file() || e.path().filename() == "case.json") continue;
    const fs::path to = content / fs::relative(e.path(), source);
    fs::create_directories(to.parent_path());
    fs::copy_file(e.path(), to, fs::copy_options::overwrite_existing);
  }
  const Json& scene = testCase.root()["scene"];
  const std::string seconds = testCase.root().contains("seconds") ? testCase.root()["seconds"].dump() : "3";
  std::string cmd = std::string("timeout -s KILL 120 ") + ENDZONE_BINARY + " --headless --autopilot --seconds " +
                    seconds + " --content " + content.string() + " --data-dir " + dir.file("data") + " --log " +
                    dir.file("log") + " --dump-physics " + dir.file("dump") +
                    (scene.is_string() ? " --scene " + scene.get<std::string>() : std::string()) + " 2>" +
                    dir.file("err") + " >/dev/null";
  const int rc = std::system(cmd.c_str());
  const std::string said = Slurp(dir.file("err")) + Slurp(dir.file("log"));
  ASSERT_TRUE(WIFEXITED(rc)) << GetParam() << ": ended by a signal\n" << said;
  EXPECT_NE(WEXITSTATUS(rc), 137) << GetParam() << ": out of time";
  EXPECT_NE(said.find(testCase.root()["says"].get<std::string>()), std::string::npos) << GetParam() << ":\n" << said;
  const std::string dump = Slurp(dir.file("dump"));
  EXPECT_EQ(dump.find("nan"), std::string::npos) << GetParam() << ": a body's position is NaN";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ContentRegression, ::testing::ValuesIn(Cases()), [](const auto& info) {
  std::string n = info.param;
  for (char& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
});

}  // namespace
}  // namespace endzone::test
