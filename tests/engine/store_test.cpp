// The save store: values, durability across reopen, damaged files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/engine/log.h"
#include "platform/store.h"
#include "tests/test_context.h"

namespace endzone::test {
namespace {

TEST(StoreTest, MissingKeysReadZeroAndValuesSurviveAReopen) {
  TempDir dir;
  {
    KeyValueStore s;
    s.Open(dir.path());
    EXPECT_TRUE(s.persistent());
    EXPECT_EQ(s.GetInt("Level"), 0);
    EXPECT_FALSE(s.HasKey("Level"));
    s.SetInt("Level", 7);
    s.SetInt("Record", -2147483647 - 1);
    s.SetInt("Score", 2147483647);
    s.SetInt("Level", 8);
    s.SetInt("Gone", 1);
    s.DeleteKey("Gone");
  }
  KeyValueStore s;
  s.Open(dir.path());
  EXPECT_EQ(s.GetInt("Level"), 8);
  EXPECT_EQ(s.GetInt("Record"), -2147483647 - 1);
  EXPECT_EQ(s.GetInt("Score"), 2147483647);
  EXPECT_FALSE(s.HasKey("Gone"));
}

TEST(StoreTest, WritesAreOnDiskBeforeTheCallReturns) {
  TempDir dir;
  KeyValueStore writer;
  writer.Open(dir.path());
  writer.SetInt("Level", 3);
  // A second reader sees it while the writer is still open: nothing waits in a buffer.
  KeyValueStore reader;
  reader.Open(dir.path());
  EXPECT_EQ(reader.GetInt("Level"), 3);
}

struct DamageCase {
  const char* what;
  std::string bytes;
};

class DamagedStoreTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedStoreTest, IsReportedKeptAsideAndReplaced) {
  TempDir dir;
  {
    std::ofstream out(dir.file("save.db"), std::ios::binary);
    out << GetParam().bytes;
  }
  LogCapture log;
  KeyValueStore s;
  s.Open(dir.path());
  EXPECT_TRUE(s.persistent());
  EXPECT_EQ(log.Count("save.db"), 2) << "one line for the damage, one for where it went";
  EXPECT_TRUE(log.Contains("starting a fresh save"));
  EXPECT_TRUE(std::filesystem::exists(dir.file("save.db.corrupt-1")));
  std::ifstream kept(dir.file("save.db.corrupt-1"), std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, GetParam().bytes) << "the damaged file is kept as it was";
  s.SetInt("Level", 2);
  KeyValueStore again;
  again.Open(dir.path());
  EXPECT_EQ(again.GetInt("Level"), 2);
}

std::string TruncatedDatabase() {
  std::string header = "SQLite format 3";
  header.push_back('\0');
  return header + std::string(84, '\x7f');
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedStoreTest,
                         ::testing::Values(DamageCase{"text", "this is not a database at all, just text\n"},
                                           DamageCase{"garbage header", TruncatedDatabase()}),
                         [](const auto& info) { return info.index == 0 ? "Text" : "Header"; });

TEST(StoreTest, AnUnwritableDirectoryKeepsValuesInMemory) {
  TempDir dir;
  std::ofstream(dir.file("blocker")) << "a file where the directory should be";
  LogCapture log;
  KeyValueStore s;
  s.Open(dir.file("blocker") + "/inside");
  EXPECT_FALSE(s.persistent());
  EXPECT_TRUE(log.Contains("saves stay in memory this run"));
  s.SetInt("Level", 4);
  EXPECT_EQ(s.GetInt("Level"), 4);
}

}  // namespace
}  // namespace endzone::test
