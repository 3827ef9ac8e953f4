/*
 * Keeps the saved integers in a map that answers every read, and copies each write through to an
 * SQLite table when one is open. Open checks the file, loads it into the map and prepares the two
 * write statements; while those are null, writes reach memory only. Transaction groups writes by
 * counting its nesting on the store, and the outermost one begins and commits.
 */
#include "platform/store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/engine/log.h"

namespace endzone {
namespace fs = std::filesystem;

namespace {
KeyValueStore* g_current = nullptr;
}

KeyValueStore::~KeyValueStore() {
  Close();
  if (g_current == this) g_current = nullptr;
}

KeyValueStore* KeyValueStore::Current() {
  return g_current;
}
void KeyValueStore::SetCurrent(KeyValueStore* store) {
  g_current = store;
}

// A variable set to an empty string counts as unset. With neither set, the result is relative to
// the working directory.
std::string KeyValueStore::DefaultDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/endzone";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/endzone";
  return ".endzone";
}

void KeyValueStore::Close() {
  // Statements go before the connection, because sqlite3_close refuses while any is unfinalized.
  // Finalizing null does nothing, so Close may run twice or after a half-finished TryOpen.
  sqlite3_finalize(put_);
  sqlite3_finalize(del_);
  put_ = del_ = nullptr;
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
}

KeyValueStore::OpenResult KeyValueStore::TryOpen(std::string* why) {
  values_.clear();
  int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  auto fail = [&](const char* what, int code) {
    // The low byte is the primary code, so extended codes count too: 517 (SQLITE_BUSY_SNAPSHOT) &
    // 0xff is 5, SQLITE_BUSY.
    const int primary = code & 0xff;
    const bool locked = primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
    if (locked)
      *why = "another program holds the save locked";
    else
      *why = std::string(what) + ": " + (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code));
    // Comes after the message is built, since sqlite3_errmsg reads from the open connection.
    Close();
    return locked ? OpenResult::kLocked : OpenResult::kBroken;
  };
  // SQLite opens files lazily, so success here does not prove the file is a database; the
  // statements below find that out.
  if (rc != SQLITE_OK) return fail("cannot open", rc);
  // Another copy of the game may be writing: give it time to finish.
  sqlite3_busy_timeout(db_, 2000);
  // FULL: a write is on the disk when SetInt returns.
  if ((rc = sqlite3_exec(db_, "PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr)) != SQLITE_OK)
    return fail("cannot read", rc);
  sqlite3_stmt* check = nullptr;
  if ((rc = sqlite3_prepare_v2(db_, "PRAGMA quick_check;", -1, &check, nullptr)) != SQLITE_OK)
    return fail("not a save file", rc);
  rc = sqlite3_step(check);
  // Copied into a string now, as finalizing the statement frees the column text.
  std::string verdict = rc == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(check, 0)) : "";
  sqlite3_finalize(check);
  if (rc != SQLITE_ROW) return fail("damaged", rc);
  if (verdict != "ok") {
    // The check's own words, its first finding only: which page is broken
    // and how. It opens with a "*** in database main ***" heading line.
    if (verdict.rfind("***", 0) == 0 && verdict.find('\n') != std::string::npos)
      verdict.erase(0, verdict.find('\n') + 1);
    verdict = verdict.substr(0, verdict.find('\n'));
    *why = "damaged: " + verdict;
    Close();
    return OpenResult::kBroken;
  }
  if ((rc = sqlite3_exec(db_, "CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL);",
                         nullptr, nullptr, nullptr)) != SQLITE_OK)
    return fail("cannot write", rc);
  sqlite3_stmt* all = nullptr;
  if ((rc = sqlite3_prepare_v2(db_, "SELECT key, value FROM kv;", -1, &all, nullptr)) != SQLITE_OK)
    return fail("not a save file", rc);
  while ((rc = sqlite3_step(all)) == SQLITE_ROW) {
    const unsigned char* k = sqlite3_column_text(all, 0);
    sqlite3_int64 v = sqlite3_column_int64(all, 1);
    // Out of range reads as the nearest value that fits, never wrapped.
    if (k) values_[reinterpret_cast<const char*>(k)] = int(std::clamp<sqlite3_int64>(v, INT32_MIN, INT32_MAX));
  }
  sqlite3_finalize(all);
  // Only SQLITE_DONE means every row was read. After another code the map may hold part of a save,
  // which must not pass for a whole one.
  if (rc != SQLITE_DONE) return fail("damaged", rc);
  // Prepared once and reused by each SetInt and DeleteKey. ?2 appears twice, so one bound value
  // serves both the insert and the update.
  if ((rc =
           sqlite3_prepare_v2(db_, "INSERT INTO kv(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value=?2;",
                              -1, &put_, nullptr)) != SQLITE_OK ||
      (rc = sqlite3_prepare_v2(db_, "DELETE FROM kv WHERE key=?1;", -1, &del_, nullptr)) != SQLITE_OK)
    return fail("cannot write", rc);
  return OpenResult::kOk;
}

void KeyValueStore::MoveAside() {
  std::error_code ec;
  for (int n = 1; n < 1000; ++n) {
    std::string aside = path_ + ".corrupt-" + std::to_string(n);
    // The first free number is taken, so copies kept earlier are not overwritten.
    if (fs::exists(aside, ec)) continue;
    fs::rename(path_, aside, ec);
    // SQLite's side files take the same new name: left behind, they would sit beside the fresh
    // save.db as if they belonged to it.
    for (const char* side : {"-journal", "-wal", "-shm"})
      if (fs::exists(path_ + side, ec)) fs::rename(path_ + side, aside + side, ec);
    if (!ec) Debug::LogWarning(path_, ": kept the damaged save as ", aside);
    return;
  }
}

void KeyValueStore::Open(const std::string& dir) {
  Close();
  dir_ = dir;
  path_ = dir + "/save.db";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    Debug::LogError(dir, ": cannot create the data directory (", ec.message(), "); saves stay in memory this run");
    return;
  }
  std::string why;
  OpenResult r = TryOpen(&why);
  if (r == OpenResult::kOk) return;
  if (r == OpenResult::kLocked) {
    // Not damage: the file is someone's good save. Leave it alone.
    Debug::LogError(path_, ": ", why, "; playing from memory this run, the file is left as it is");
    return;
  }
  Debug::LogError(path_, ": ", why, "; starting a fresh save");
  MoveAside();
  // With the old file moved aside, this attempt creates an empty one. A second failure has already
  // closed the connection, which leaves the store in memory.
  if (TryOpen(&why) != OpenResult::kOk) Debug::LogError(path_, ": ", why, "; saves stay in memory this run");
}

int KeyValueStore::GetInt(std::string_view key) const {
  auto it = values_.find(key);
  return it == values_.end() ? 0 : it->second;
}

bool KeyValueStore::HasKey(std::string_view key) const {
  return values_.find(key) != values_.end();
}

void KeyValueStore::SetInt(std::string_view key, int value) {
  // Memory first, so the new value reads back this run even if the disk write fails.
  values_[std::string(key)] = value;
  if (!put_) return;
  sqlite3_bind_text(put_, 1, key.data(), int(key.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(put_, 2, value);
  int rc = sqlite3_step(put_);
  // A statement must be reset after a step before it can be bound again.
  sqlite3_reset(put_);
  if (rc != SQLITE_DONE) Debug::LogError(path_, ": could not save \"", key, "\": ", sqlite3_errmsg(db_));
}

void KeyValueStore::DeleteKey(std::string_view key) {
  auto it = values_.find(key);
  if (it != values_.end()) values_.erase(it);
  if (!del_) return;
  sqlite3_bind_text(del_, 1, key.data(), int(key.size()), SQLITE_TRANSIENT);
  int rc = sqlite3_step(del_);
  sqlite3_reset(del_);
  if (rc != SQLITE_DONE) Debug::LogError(path_, ": could not delete \"", key, "\": ", sqlite3_errmsg(db_));
}

void KeyValueStore::Exec(const char* sql) {
  if (!db_) return;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
    Debug::LogError(path_, ": could not save (", sql, "): ", sqlite3_errmsg(db_));
}

KeyValueStore::Transaction::Transaction(KeyValueStore* store) : store_(store) {
  // Nested twice, the depth goes 1, 2, 1, 0, with BEGIN at the first step and COMMIT at the last.
  // IMMEDIATE takes the write lock now, so a clash with another process shows here and not midway
  // through the writes.
  if (store_ && store_->transactionDepth_++ == 0) store_->Exec("BEGIN IMMEDIATE;");
}

KeyValueStore::Transaction::~Transaction() {
  // The depth is lowered before db_ is checked, so the count stays balanced in a memory-only
  // store.
  if (!store_ || --store_->transactionDepth_ > 0 || !store_->db_) return;
  if (sqlite3_get_autocommit(store_->db_)) return;  // BEGIN failed: each write went on its own
  if (sqlite3_exec(store_->db_, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) {
    Debug::LogError(store_->path_, ": could not save: ", sqlite3_errmsg(store_->db_));
    // A failed COMMIT can leave the transaction open; ending it lets later writes commit on their
    // own again.
    sqlite3_exec(store_->db_, "ROLLBACK;", nullptr, nullptr, nullptr);
  }
}

}  // namespace endzone
