/*
 * Keeps integers by key in memory and saves them to an SQLite file from a background thread. Reads
 * are answered from the map alone; a change updates the map at once and is then queued, or staged
 * until the outermost Transaction ends. The writer takes all that is queued as one SQLite
 * transaction and puts a failed batch back for another try. Changes reach the disk only after Open
 * has checked the file, read it and started the writer; without that the store works from memory.
 * Close gives the writer a limited time to finish, joins it and then closes the connection.
 */
#include "platform/store.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/engine/log.h"

namespace endzone {
namespace fs = std::filesystem;

namespace {
// Not owned. The destructor clears it only when it still points at the store being destroyed, so
// ending an old store leaves a newer current one in place.
KeyValueStore* g_current = nullptr;
using Clock = std::chrono::steady_clock;

// Adds the time from its making to its end to `sum`.
struct CallerTime {
  explicit CallerTime(double* sum) : sum_(sum), start_(Clock::now()) {}
  ~CallerTime() { *sum_ += std::chrono::duration<double>(Clock::now() - start_).count(); }
  double* sum_;
  Clock::time_point start_;
};

// What the game could have written under `key`: a 32-bit integer in its range.
// Empty when it is, else what the value is, for the log line.
std::string Unexpected(sqlite3_stmt* row, std::string_view key, std::span<const KeyValueStore::Range> expected) {
  // SQLite lets an INTEGER column hold text, bytes or fractions, so the stored type is checked
  // before the number is read; column 1 is `value` in TryOpen's SELECT.
  switch (sqlite3_column_type(row, 1)) {
    case SQLITE_INTEGER:
      break;
    case SQLITE_TEXT:
      return "text";
    case SQLITE_BLOB:
      return "bytes";
    case SQLITE_NULL:
      return "nothing (NULL)";
    default:
      return "a fraction";
  }
  const sqlite3_int64 v = sqlite3_column_int64(row, 1);
  // Read as 64 bits first, so a value such as 3000000000 is caught here and not cut down to some
  // other int.
  if (v < INT32_MIN || v > INT32_MAX) return std::to_string(v) + ", beyond 32 bits";
  // A key without a range passes on the 32-bit check alone. With a range of 0 to 10, a stored 11
  // returns "11, outside 0 to 10".
  for (const KeyValueStore::Range& r : expected)
    if (r.key == key && (v < r.min || v > r.max))
      return std::to_string(v) + ", outside " + std::to_string(r.min) + " to " + std::to_string(r.max);
  return {};
}
}  // namespace

// The writer owns the connection once the file is open: every statement on
// it runs on its thread, and the main thread only hands it changes.
struct KeyValueStore::Writer {
  using Batch = std::map<std::string, std::optional<int>, std::less<>>;
  // Stays null until TryOpen hands the connection over in its last steps. Until then destroying a
  // Writer only finalizes its statements, and the connection is still the store's to close.
  sqlite3* db = nullptr;
  std::string path;
  sqlite3_stmt* put = nullptr;
  sqlite3_stmt* del = nullptr;
  // Held while `pending`, `writing` and `stop` pass between the threads. Pump lets go of it during
  // the SQLite work, so with a thread running a SetInt waits for a map insert and not for the
  // disk.
  std::mutex m;
  // `wake` tells the writer there is work or that it must stop; `settled` tells Flush that a try
  // has ended, well or badly.
  std::condition_variable wake, settled;
  // The latest change for each key, with an empty optional meaning delete. Setting a key five
  // times before the writer wakes costs one statement.
  Batch pending;
  bool writing = false;  // a batch is taken and not settled yet
  bool stop = false;
  // Has a meaning only once `stop` is set; both are written under the same lock in Close.
  Clock::time_point stopBy;
  // The two `told` flags are never cleared, so a file that fails on and off logs one failure and
  // one recovery, not one for each retry.
  bool failing = false, toldFailure = false, toldRecovery = false;
  std::string why;
  // Chooses how a change is handed over: true wakes the thread, false runs Pump on the caller.
  bool threaded = false;
  std::thread thread;

  ~Writer() {
    // Statements go first: sqlite3_close refuses a connection that still has unfinalized ones. All
    // three calls accept null, which a half-built Writer relies on.
    sqlite3_finalize(put);
    sqlite3_finalize(del);
    sqlite3_close(db);
  }

  // One transaction for the whole batch: a Transaction's writes are never split.
  bool Write(const Batch& batch) {
    auto fail = [&] {
      // The message is copied before the ROLLBACK, which would replace it. Autocommit is off only
      // while a transaction is open, so a failed BEGIN skips the rollback and a failed COMMIT that
      // left its transaction open gets one.
      why = sqlite3_errmsg(db);
      if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
      return false;
    };
    // IMMEDIATE takes the write lock at the start, so a file held by another program fails here,
    // before any row is touched.
    if (sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) != SQLITE_OK) return fail();
    for (const auto& [key, value] : batch) {
      sqlite3_stmt* st = value ? put : del;
      // SQLITE_STATIC makes SQLite use the key's own bytes without a copy. That holds because the
      // batch outlives the step and the binding is cleared right after it.
      sqlite3_bind_text(st, 1, key.data(), int(key.size()), SQLITE_STATIC);
      if (value) sqlite3_bind_int64(st, 2, *value);
      const int rc = sqlite3_step(st);
      // The step's result is kept first, then the statement is reset on success and failure alike,
      // so it is ready for the next key and does not stay active into the COMMIT or ROLLBACK.
      sqlite3_reset(st);
      sqlite3_clear_bindings(st);
      if (rc != SQLITE_DONE) return fail();
    }
    if (sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) return fail();
    return true;
  }

  // Takes what is pending and tries once; called with `lk` held.
  bool Pump(std::unique_lock<std::mutex>& lk) {
    Batch batch = std::move(pending);
    // A moved-from map is valid but its contents are unspecified; the clear makes it surely empty
    // for changes that arrive during the write.
    pending.clear();
    // Without this flag Flush would see an empty `pending` during the write and report values as
    // saved too early.
    writing = true;
    lk.unlock();
    const bool ok = Write(batch);
    lk.lock();
    writing = false;
    if (ok) {
      if (failing && !toldRecovery) Debug::LogWarning(path, ": saving works again; every value is on disk");
      toldRecovery = toldRecovery || failing;
      failing = false;
    } else {
      // Newer changes made meanwhile win over the batch's.
      pending.merge(batch);
      if (!toldFailure)
        Debug::LogError(path, ": could not save (", why,
                        "); the game keeps the values and writes them when the file can be written again");
      toldFailure = failing = true;
    }
    settled.notify_all();
    return ok;
  }

  // The thread's loop, which holds the lock except while it waits or Pump writes. It ends when
  // `stop` is set and nothing is pending, or when the closing time runs out after a failed try.
  void Run() {
    std::unique_lock<std::mutex> lk(m);
    auto backoff = std::chrono::milliseconds(50);
    for (;;) {
      wake.wait(lk, [&] { return stop || !pending.empty(); });
      // Reached with nothing pending only when `stop` is set, since the wait above ends for one or
      // the other.
      if (pending.empty()) return;
      if (Pump(lk)) {
        backoff = std::chrono::milliseconds(50);
        continue;
      }
      // Tested after a try, never before one, so changes pending at Close get at least one attempt
      // even with no time allowed.
      if (stop && Clock::now() >= stopBy) {
        Debug::LogError(path, ": ", pending.size(), " changed values were not saved (", why, ")");
        pending.clear();
        settled.notify_all();
        return;
      }
      // The file is busy or failing: try again soon, less often the longer it lasts.
      // Closing, it tries often to the end of its time.
      wake.wait_for(lk, stop ? std::chrono::milliseconds(50) : backoff, [&] { return stop && Clock::now() >= stopBy; });
      // Waits grow 50, 100, 200, 400, 800, then 1000 ms, and a success sets them back to 50. A new
      // change does not cut a wait short, because the condition above looks only at the closing
      // time.
      backoff = std::min(backoff * 2, std::chrono::milliseconds(1000));
    }
  }
};

KeyValueStore::KeyValueStore() = default;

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

std::string KeyValueStore::DefaultDataDir() {
  // An empty variable counts as unset. XDG_DATA_HOME=/data gives /data/endzone; with neither
  // variable set the result is a folder relative to the working directory.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/endzone";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/endzone";
  return ".endzone";
}

// Ends either state of the store: with a writer, the connection is the writer's and goes with it;
// without one, as when TryOpen fails halfway, `db_` is closed directly. Calling it on a closed
// store does nothing more than clear the staged changes.
void KeyValueStore::Close(double seconds) {
  if (writer_) {
    Writer& w = *writer_;
    {
      std::lock_guard<std::mutex> lk(w.m);
      // Set under the lock so the writer cannot check its condition, miss the flag and then go to
      // sleep past the wake-up.
      w.stop = true;
      w.stopBy = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }
    w.wake.notify_all();
    if (w.thread.joinable()) {
      // The join must come before the Writer is destroyed, as the thread uses its statements,
      // mutex and connection to the end.
      w.thread.join();
    } else {
      // No thread in this build: the last tries happen here.
      std::unique_lock<std::mutex> lk(w.m);
      while (!w.pending.empty() && !w.Pump(lk) && Clock::now() < w.stopBy)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (!w.pending.empty())
        Debug::LogError(path_, ": ", w.pending.size(), " changed values were not saved (", w.why, ")");
    }
    writer_.reset();  // closes the connection
    db_ = nullptr;
  }
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
  // Changes of a Transaction still open at this point are dropped; only committed ones were
  // offered to the writer above.
  staged_.clear();
  transactionDepth_ = 0;
}

// Waits until all queued changes are written, and returns false when time runs out first. Without
// a writer there is nothing to wait for and it returns true. Changes staged in an open Transaction
// are not counted.
bool KeyValueStore::Flush(double seconds) {
  if (!writer_) return true;
  Writer& w = *writer_;
  const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  std::unique_lock<std::mutex> lk(w.m);
  if (!w.thread.joinable()) {
    while (!w.pending.empty() && !w.Pump(lk) && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return w.pending.empty();
  }
  return w.settled.wait_until(lk, until, [&] { return w.pending.empty() && !w.writing; });
}

// Opens, checks and reads the file, and leaves `writer_` set only on kOk. Each failure closes the
// connection again, so Open can move the file and call this a second time. Locked is told apart
// from broken because only a broken file may be moved.
KeyValueStore::OpenResult KeyValueStore::TryOpen(std::string* why, std::span<const Range> expected) {
  values_.clear();
  int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  auto fail = [&](const char* what, int code) {
    // Extended codes keep the primary one in the low byte: SQLITE_BUSY_SNAPSHOT, 517, becomes 5,
    // which is SQLITE_BUSY.
    const int primary = code & 0xff;
    const bool locked = primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
    if (locked)
      *why = "another program holds the save locked";
    else
      *why = std::string(what) + ": " + (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code));
    Close();
    return locked ? OpenResult::kLocked : OpenResult::kBroken;
  };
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
  // The text belongs to the statement, so it is copied before the finalize below.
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
  // The CREATE above leaves an existing `kv` table as it is, so this prepare is also where a table
  // without these two columns shows up.
  if ((rc = sqlite3_prepare_v2(db_, "SELECT key, value FROM kv;", -1, &all, nullptr)) != SQLITE_OK)
    return fail("not a save file", rc);
  std::vector<std::string> strange;  // keys holding what the game never wrote
  std::string first;
  while ((rc = sqlite3_step(all)) == SQLITE_ROW) {
    const unsigned char* k = sqlite3_column_text(all, 0);
    // A string cannot be built from null; such a row is skipped and stays in the file.
    if (!k) continue;
    std::string key = reinterpret_cast<const char*>(k);
    std::string what = Unexpected(all, key, expected);
    if (what.empty()) {
      // The cast loses nothing, since Unexpected has already checked the value against 32 bits.
      values_[key] = int(sqlite3_column_int64(all, 1));
      continue;
    }
    if (strange.empty()) first = "\"" + key + "\" holds " + what;
    strange.push_back(std::move(key));
  }
  sqlite3_finalize(all);
  if (rc != SQLITE_DONE) return fail("damaged", rc);
  auto writer = std::make_unique<Writer>();
  if ((rc =
           sqlite3_prepare_v2(db_, "INSERT INTO kv(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value=?2;",
                              -1, &writer->put, nullptr)) != SQLITE_OK ||
      (rc = sqlite3_prepare_v2(db_, "DELETE FROM kv WHERE key=?1;", -1, &writer->del, nullptr)) != SQLITE_OK) {
    writer.reset();  // its statements go before the connection closes
    return fail("cannot write", rc);
  }
  if (!strange.empty()) {
    // Not the game's: keep the whole file as it was before the value goes.
    std::string aside = CopyAside();
    if (aside.empty()) {
      writer.reset();
      return fail("cannot keep a copy", SQLITE_CANTOPEN);
    }
    Debug::LogError(path_, ": ", first,
                    strange.size() > 1 ? " (and " + std::to_string(strange.size() - 1) + " more)" : "",
                    ", which the game never saves; kept the save as ", aside, " and left ",
                    strange.size() > 1 ? "them" : "it", " out");
  }
  writer->db = db_;
  writer->path = path_;
  writer_ = std::move(writer);
  // Deletes the odd keys with the writer's first batch. No lock is needed yet, as the thread
  // starts later in StartWriter.
  for (const std::string& key : strange) writer_->pending.emplace(key, std::nullopt);
  return OpenResult::kOk;
}

// Copies through SQLite's backup calls from the open connection and returns the new file's name,
// or an empty string on failure. Names run from .corrupt-1 to .corrupt-999, and only the first
// free one is tried.
std::string KeyValueStore::CopyAside() {
  std::error_code ec;
  for (int n = 1; n < 1000; ++n) {
    std::string aside = path_ + ".corrupt-" + std::to_string(n);
    if (fs::exists(aside, ec)) continue;
    sqlite3* copy = nullptr;
    bool ok = sqlite3_open_v2(aside.c_str(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK;
    if (sqlite3_backup* b = ok ? sqlite3_backup_init(copy, "main", db_, "main") : nullptr) {
      // -1 copies all pages in a single step, so anything but SQLITE_DONE means the copy is not
      // whole.
      ok = sqlite3_backup_step(b, -1) == SQLITE_DONE;
      sqlite3_backup_finish(b);
    } else {
      ok = false;
    }
    sqlite3_close(copy);
    return ok ? aside : std::string();
  }
  return {};
}

// Renames the file, so it must run with the connection closed, which a failed TryOpen has seen to.
void KeyValueStore::MoveAside() {
  std::error_code ec;
  for (int n = 1; n < 1000; ++n) {
    std::string aside = path_ + ".corrupt-" + std::to_string(n);
    if (fs::exists(aside, ec)) continue;
    fs::rename(path_, aside, ec);
    // SQLite finds these files by the database's name. A journal left behind would be taken as
    // belonging to the fresh save, so they move under the new name together.
    for (const char* side : {"-journal", "-wal", "-shm"})
      if (fs::exists(path_ + side, ec)) fs::rename(path_ + side, aside + side, ec);
    if (!ec) Debug::LogWarning(path_, ": kept the damaged save as ", aside);
    return;
  }
}

void KeyValueStore::Open(const std::string& dir, std::span<const Range> expected) {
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
  OpenResult r = TryOpen(&why, expected);
  if (r == OpenResult::kOk) return StartWriter();
  if (r == OpenResult::kLocked) {
    // Not damage: the file is someone's good save. Leave it alone.
    Debug::LogError(path_, ": ", why, "; playing from memory this run, the file is left as it is");
    return;
  }
  Debug::LogError(path_, ": ", why, "; starting a fresh save");
  MoveAside();
  // The old file is out of the way, so this normally creates an empty one. If it fails too,
  // `writer_` stays null and Queue drops each change after the map has taken it.
  if (TryOpen(&why, expected) != OpenResult::kOk)
    return Debug::LogError(path_, ": ", why, "; saves stay in memory this run");
  StartWriter();
}

void KeyValueStore::StartWriter() {
  Writer& w = *writer_;
  // The writer's own waits are short: it retries, and nobody waits on it but Close.
  sqlite3_busy_timeout(db_, 100);
  try {
    // The thread holds a plain reference. It stays good because the Writer sits on the heap and
    // Close joins the thread before destroying it.
    w.thread = std::thread([&w] { w.Run(); });
    w.threaded = true;
  } catch (const std::system_error&) {
    // A build without threads: writes are tried on the caller, never waiting.
    sqlite3_busy_timeout(db_, 0);
  }
  if (!w.pending.empty()) w.wake.notify_all();
}

// A missing key reads as 0, the same as a stored 0; HasKey tells the two apart. The writer never
// touches `values_`, so no lock is taken.
int KeyValueStore::GetInt(std::string_view key) const {
  auto it = values_.find(key);
  return it == values_.end() ? 0 : it->second;
}

bool KeyValueStore::HasKey(std::string_view key) const {
  return values_.find(key) != values_.end();
}

// A null `value` means delete. Inside a Transaction the change goes to `staged_`, out of the
// writer's reach, while GetInt already sees it in the map.
void KeyValueStore::Queue(std::string_view key, const int* value) {
  if (!writer_) return;
  std::optional<int> change = value ? std::optional<int>(*value) : std::nullopt;
  if (transactionDepth_ > 0) {
    staged_.insert_or_assign(std::string(key), change);
    return;
  }
  Writer& w = *writer_;
  std::unique_lock<std::mutex> lk(w.m);
  w.pending.insert_or_assign(std::string(key), change);
  if (w.threaded)
    w.wake.notify_one();
  else
    w.Pump(lk);
}

void KeyValueStore::Commit() {
  if (!writer_ || staged_.empty()) return;
  Writer& w = *writer_;
  // One lock covers the whole move, so the writer takes all of the Transaction's changes in one
  // batch or none of them yet.
  std::unique_lock<std::mutex> lk(w.m);
  for (auto& [key, change] : staged_) w.pending.insert_or_assign(key, change);
  staged_.clear();
  if (w.threaded)
    w.wake.notify_one();
  else
    w.Pump(lk);
}

void KeyValueStore::SetInt(std::string_view key, int value) {
  CallerTime t(&callerSeconds_);
  if (auto it = values_.find(key); it != values_.end())
    it->second = value;
  else
    values_.emplace(std::string(key), value);
  Queue(key, &value);
}

void KeyValueStore::DeleteKey(std::string_view key) {
  CallerTime t(&callerSeconds_);
  auto it = values_.find(key);
  if (it != values_.end()) values_.erase(it);
  Queue(key, nullptr);
}

KeyValueStore::Transaction::Transaction(KeyValueStore* store) : store_(store) {
  if (store_) ++store_->transactionDepth_;
}

KeyValueStore::Transaction::~Transaction() {
  // Nested Transactions join the outer one: with two open, ending the inner takes the depth from 2
  // to 1 and returns, and ending the outer reaches 0 and commits. A null store makes the object do
  // nothing.
  if (!store_ || --store_->transactionDepth_ > 0) return;
  CallerTime t(&store_->callerSeconds_);
  store_->Commit();
}

}  // namespace endzone
