// The save store: values, durability across reopen, damaged files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <climits>
#include <fstream>

#include "platform/engine/log.h"
#include "platform/store.h"
#include "tests/test_context.h"

namespace endzone::test {
namespace {

TEST(StoreTest, MissingKeysReadZeroAndValuesSurviveAReopen) {
  TempDir dir;
  {
    // The scope closes the first store, so the values below must come from the file.
    KeyValueStore s;
    s.Open(dir.path());
    EXPECT_TRUE(s.persistent());
    EXPECT_EQ(s.GetInt("Level"), 0);
    EXPECT_FALSE(s.HasKey("Level"));
    s.SetInt("Level", 7);
    // Written as a subtraction because 2147483648 does not fit an int, and the minus sign is
    // applied only after the literal has its type.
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
void PrintTo(const DamageCase& c, std::ostream* os) {
  *os << c.what;
}

class DamagedStoreTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedStoreTest, IsReportedKeptAsideAndReplaced) {
  TempDir dir;
  {
    // Binary mode keeps line ends as they are for the byte comparison below, and the scope closes
    // the file before the store opens it.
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
  // A second store reads the value back, which shows that the replacement is a working file and
  // not just memory.
  KeyValueStore again;
  again.Open(dir.path());
  EXPECT_EQ(again.GetInt("Level"), 2);
}

// Builds 100 bytes, the length of an SQLite header: 15 characters and a zero byte that pass as the
// format's mark, then 84 bytes of nonsense. The zero is pushed separately because building a
// string from a literal stops at its end.
std::string TruncatedDatabase() {
  std::string header = "SQLite format 3";
  header.push_back('\0');
  return header + std::string(84, '\x7f');
}

// The names go by index and cover two cases; a third would also be called "Header" and clash.
INSTANTIATE_TEST_SUITE_P(Damage, DamagedStoreTest,
                         ::testing::Values(DamageCase{"text", "this is not a database at all, just text\n"},
                                           DamageCase{"garbage header", TruncatedDatabase()}),
                         [](const auto& info) { return info.index == 0 ? "Text" : "Header"; });

TEST(StoreTest, AnUnwritableDirectoryKeepsValuesInMemory) {
  TempDir dir;
  std::ofstream(dir.file("blocker")) << "a file where the directory should be";
  LogCapture log;
  KeyValueStore s;
  // A plain file stands where a folder is needed, so the directory cannot be made whatever rights
  // the user running the test has.
  s.Open(dir.file("blocker") + "/inside");
  EXPECT_FALSE(s.persistent());
  EXPECT_TRUE(log.Contains("saves stay in memory this run"));
  s.SetInt("Level", 4);
  EXPECT_EQ(s.GetInt("Level"), 4);
}

// Writes a value the game never could (beyond 32 bits) straight into a save.
void WriteRaw(const std::string& file, const char* key, sqlite3_int64 value) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // The table is made only if absent, so repeated calls can add keys to one file. Its layout has
  // to agree with what the store expects.
  sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL);", nullptr,
               nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO kv VALUES(?1, ?2);", -1, &st, nullptr);
  sqlite3_bind_text(st, 1, key, -1, SQLITE_TRANSIENT);
  sqlite3_bind_int64(st, 2, value);
  EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
  // The statement goes first: sqlite3_close refuses to close a connection that still has one open.
  sqlite3_finalize(st);
  sqlite3_close(db);
}

TEST(StoreTest, NumbersBeyondThirtyTwoBitsReadAsTheNearestNeverWrapped) {
  TempDir dir;
  // The cast comes before the shift, as a 32-bit int cannot be shifted by 40. Cut to 32 bits, 2^40
  // would read as 0 and 2^32 + 1 as a believable 1; both must read as INT_MAX.
  WriteRaw(dir.file("save.db"), "Level", sqlite3_int64(1) << 40);
  WriteRaw(dir.file("save.db"), "Score", -(sqlite3_int64(1) << 40));
  WriteRaw(dir.file("save.db"), "Record", (sqlite3_int64(1) << 32) + 1);
  KeyValueStore s;
  s.Open(dir.path());
  EXPECT_EQ(s.GetInt("Level"), INT_MAX);
  EXPECT_EQ(s.GetInt("Score"), INT_MIN);
  EXPECT_EQ(s.GetInt("Record"), INT_MAX);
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
  // EXCLUSIVE takes the lock at once, where a plain BEGIN would wait for the first access and
  // leave the file free.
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
  // Nothing was written in this transaction; ending it only releases the lock, so that the last
  // store can open the file.
  sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_FALSE(std::filesystem::exists(dir.file("save.db.corrupt-1"))) << "a locked save is not set aside";
  KeyValueStore after;
  after.Open(dir.path());
  // The 2 set while the file was locked stayed in memory, so the earlier 9 is still there.
  EXPECT_EQ(after.GetInt("Level"), 9) << "the save is as it was";
}

TEST(StoreTest, ADamagedPageIsNamedInTheMessage) {
  TempDir dir;
  {
    KeyValueStore s;
    s.Open(dir.path());
    // Declared after the store, so it ends first, while the store is still open. The padded keys
    // come to over 100,000 bytes, enough for the file to reach well past the page damaged below.
    KeyValueStore::Transaction many(&s);
    for (int i = 0; i < 2000; ++i) s.SetInt("key number " + std::to_string(i) + std::string(40, 'x'), i);
  }
  {
    // Scribble over the middle of the file: a page of the table's tree.
    std::fstream f(dir.file("save.db"), std::ios::binary | std::ios::in | std::ios::out);
    // With pages of 4096 bytes counted from 1, offset 20480 begins page 6, the one expected in the
    // message. The 600 bytes from 20490 end at 21090, inside that page. Opening for both reading
    // and writing keeps the rest of the file.
    f.seekp(4096 * 5 + 10);
    f << std::string(600, '\xa5');
  }
  LogCapture log;
  KeyValueStore s;
  s.Open(dir.path());
  EXPECT_TRUE(log.Contains("damaged")) << log.Count("save.db");
  // "not an error" is SQLite's text for a call that succeeded. An integrity check returns its
  // findings as rows, so the message has to come from those and not from the connection's last
  // error.
  EXPECT_FALSE(log.Contains("not an error"));
  EXPECT_TRUE(log.Contains("page 6")) << "the check's own words: which page, what is wrong";
  EXPECT_FALSE(log.Contains("***"));
  EXPECT_TRUE(std::filesystem::exists(dir.file("save.db.corrupt-1")));
}

}  // namespace
}  // namespace endzone::test
