// The save store: values, durability across reopen, damaged files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <thread>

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

TEST(StoreTest, WritesReachTheDiskWithoutTheCallerWaitingForIt) {
  TempDir dir;
  KeyValueStore writer;
  writer.Open(dir.path());
  writer.SetInt("Level", 3);
  EXPECT_EQ(writer.GetInt("Level"), 3) << "memory has it at once";
  ASSERT_TRUE(writer.Flush(5.0));
  // A second reader sees it while the writer is still open.
  KeyValueStore reader;
  reader.Open(dir.path());
  EXPECT_EQ(reader.GetInt("Level"), 3);
}

struct DamageCase {
  const char* what;
  std::string bytes;
};
void PrintTo(const DamageCase& c, std::ostream* os) {
  *os << c.what;
}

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
  ASSERT_TRUE(s.Flush(5.0));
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

// Runs SQL on a save as another program would.
void Sql(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// Values the game never writes: the file is kept whole as it was, the value
// left out, the rest of the save played on; the next open finds nothing odd.
TEST(StoreTest, AValueTheGameNeverSavesIsSetAsideWithTheFileKept) {
  struct Case {
    const char* what;
    const char* sql;  // the value of "Level"
    const char* said;
  };
  const KeyValueStore::Range ranges[] = {{"Level", 0, INT_MAX}, {"Volume", 0, 100}};
  for (const Case& c :
       {Case{"negative", "-5", "-5, outside 0 to 2147483647"}, Case{"smallest", "-2147483648", "-2147483648, outside"},
        Case{"beyond 32 bits", "-4611686018427387904", "beyond 32 bits"},
        Case{"huge", "1099511627776", "beyond 32 bits"}, Case{"text", "'seven'", "holds text"},
        Case{"bytes", "x'0102'", "holds bytes"}, Case{"null", "NULL", "NULL"}, Case{"fraction", "2.5", "a fraction"}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Sql(dir.file("save.db"), std::string("CREATE TABLE kv (key TEXT PRIMARY KEY NOT NULL, value INTEGER);"
                                         "INSERT INTO kv VALUES('Score', 40), ('Level', ") +
                                 c.sql + ");");
    LogCapture log;
    {
      KeyValueStore s;
      s.Open(dir.path(), ranges);
      ASSERT_TRUE(s.Flush(5.0));
      EXPECT_TRUE(s.persistent());
      EXPECT_EQ(log.Count("save.db"), 1) << "one line";
      EXPECT_TRUE(log.Contains("\"Level\" holds"));
      EXPECT_TRUE(log.Contains(c.said));
      EXPECT_TRUE(log.Contains("kept the save as " + dir.file("save.db.corrupt-1")));
      EXPECT_FALSE(s.HasKey("Level"));
      EXPECT_EQ(s.GetInt("Score"), 40) << "the rest of the save plays on";
    }
    sqlite3* kept = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("save.db.corrupt-1").c_str(), &kept), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(kept, "SELECT quote(value) FROM kv WHERE key='Level';", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW) << "the copy holds the value as it was";
    EXPECT_STRCASEEQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), c.sql);
    sqlite3_finalize(st);
    sqlite3_close(kept);
    KeyValueStore again;
    again.Open(dir.path(), ranges);
    EXPECT_EQ(log.Count("save.db"), 1) << "the value is gone from the live file";
    EXPECT_EQ(again.GetInt("Score"), 40);
  }
}

TEST(StoreTest, ALockedSaveIsLeftAsItIsAndTheGamePlaysFromMemory) {
  TempDir dir;
  {
    KeyValueStore first;
    first.Open(dir.path());
    first.SetInt("Level", 9);
  }
  // Another copy of the game in the middle of a write holds the lock.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(dir.file("save.db").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
  LogCapture log;
  {
    KeyValueStore s;
    s.Open(dir.path());
    EXPECT_FALSE(s.persistent());
    EXPECT_TRUE(log.Contains("locked")) << "the line says why";
    EXPECT_TRUE(log.Contains("playing from memory"));
    EXPECT_FALSE(log.Contains("damaged"));
    EXPECT_FALSE(log.Contains("fresh save"));
    s.SetInt("Level", 2);
    EXPECT_EQ(s.GetInt("Level"), 2) << "the game plays on";
  }
  sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_FALSE(std::filesystem::exists(dir.file("save.db.corrupt-1"))) << "a locked save is not set aside";
  KeyValueStore after;
  after.Open(dir.path());
  EXPECT_EQ(after.GetInt("Level"), 9) << "the save is as it was";
}

TEST(StoreTest, ADamagedPageIsNamedInTheMessage) {
  TempDir dir;
  {
    KeyValueStore s;
    s.Open(dir.path());
    KeyValueStore::Transaction many(&s);
    for (int i = 0; i < 2000; ++i) s.SetInt("key number " + std::to_string(i) + std::string(40, 'x'), i);
  }
  {
    // Scribble over the middle of the file: a page of the table's tree.
    std::fstream f(dir.file("save.db"), std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(4096 * 5 + 10);
    f << std::string(600, '\xa5');
  }
  LogCapture log;
  KeyValueStore s;
  s.Open(dir.path());
  EXPECT_TRUE(log.Contains("damaged")) << log.Count("save.db");
  EXPECT_FALSE(log.Contains("not an error"));
  EXPECT_TRUE(log.Contains("page 6")) << "the check's own words: which page, what is wrong";
  EXPECT_FALSE(log.Contains("***"));
  EXPECT_TRUE(std::filesystem::exists(dir.file("save.db.corrupt-1")));
}

// A database browser or backup holds a read transaction on the save while the
// game saves every second: the frames never wait on it, and when it lets go
// every value reaches the disk. (The hold is 1.5 s of wall time and the
// game's seconds run faster than that: the same shape as a ten-second hold.)
TEST(StoreTest, AReaderHoldingTheFileNeverStallsAFrameAndLosesNothing) {
  TestContext ctx;
  ctx.store().SetInt("Saves", 0);
  ASSERT_TRUE(ctx.store().Flush(5.0));
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(ctx.dataDir().file("save.db").c_str(), &reader), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM kv;", nullptr, nullptr, nullptr), SQLITE_OK);
  struct Saver : Component {
    float next = 1;
    int saves = 0;
    void Update() override {
      if (Time::time() < next) return;
      next += 1;
      KeyValueStore::Transaction both(KeyValueStore::Current());
      KeyValueStore::Current()->SetInt("Saves", ++saves);
      KeyValueStore::Current()->SetInt("Score", saves * 10);
    }
  };
  Saver* saver = GameObject::Create("saver")->AddComponent<Saver>();
  double longest = 0;
  const auto release = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < release) {
    const double before = ctx.store().callerSeconds();
    ctx.Frames(1);
    longest = std::max(longest, ctx.store().callerSeconds() - before);
    // Empty frames run far ahead of real time: past a few hundred saves the
    // rest of the hold is paced.
    if (saver->saves < 300) continue;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(saver->saves, 10);
  RecordProperty("longestFrameStoreMicroseconds", std::to_string(int(longest * 1e6)));
  EXPECT_LT(longest, 0.020) << "the longest a frame spent in the store, in seconds";
  sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(reader);
  ASSERT_TRUE(ctx.store().Flush(10.0));
  EXPECT_EQ(ctx.log().Count("could not save"), 1) << "once a run";
  EXPECT_EQ(ctx.log().Count("saving works again"), 1);
  KeyValueStore check;
  check.Open(ctx.dataDir().path());
  EXPECT_EQ(check.GetInt("Saves"), saver->saves) << "every value is on disk";
  EXPECT_EQ(check.GetInt("Score"), saver->saves * 10);
}

// Closing while a reader still holds the file: the writer tries to the end of
// its time, then says in one line what it could not write; memory had it.
TEST(StoreTest, ClosingWhileAReaderHoldsTheFileSaysWhatWasNotWritten) {
  TempDir dir;
  LogCapture log;
  KeyValueStore s;
  s.Open(dir.path());
  s.SetInt("Level", 1);
  ASSERT_TRUE(s.Flush(5.0));
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(dir.file("save.db").c_str(), &reader), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM kv;", nullptr, nullptr, nullptr), SQLITE_OK);
  s.SetInt("Level", 2);
  s.SetInt("Score", 30);
  EXPECT_FALSE(s.Flush(0.3));
  s.Close(0.3);
  EXPECT_EQ(log.Count("2 changed values were not saved"), 1);
  EXPECT_EQ(log.Count("could not save"), 1);
  sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(reader);
  KeyValueStore after;
  after.Open(dir.path());
  EXPECT_EQ(after.GetInt("Level"), 1) << "the file is as the last good write left it";
}

}  // namespace
}  // namespace endzone::test
