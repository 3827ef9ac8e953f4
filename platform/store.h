// KeyValueStore: the game's saves, 32-bit integers by text key, on SQLite.
//
// Lives in the data directory (--data-dir, else $XDG_DATA_HOME/endzone, else
// ~/.local/share/endzone) as "save.db". A missing key reads as 0. Reads come
// from memory; the file is read once at open. Writes change memory at once
// and reach the file from a writer thread, in order, each commit durable
// (synchronous=FULL): the caller never waits on the disk or on a lock. When
// another program holds the file (a second copy of the game, a backup, a
// database browser reading it) the writer keeps the changes and retries
// until it lets go; the first such failure of the run is logged once, and
// the first success after it once more. A corrupt or unreadable file is
// reported in one log line, moved aside as "save.db.corrupt-N" (never
// deleted) and replaced by a fresh one; the game keeps running. A value the
// game never writes (not a 32-bit integer, or outside the range the game
// gives for its key) is left out and the file copied aside the same way,
// in one line. When even a fresh file cannot be made, or the file is locked
// when it is opened, the store keeps values in memory and says so.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace endzone {

class KeyValueStore {
 public:
  KeyValueStore();
  ~KeyValueStore();
  KeyValueStore(const KeyValueStore&) = delete;
  KeyValueStore& operator=(const KeyValueStore&) = delete;

  // What the game writes under a key; a stored value outside it is set aside.
  struct Range {
    std::string_view key;
    int min, max;
  };

  // Opens (or creates) dir/save.db, creating dir as needed.
  void Open(const std::string& dir, std::span<const Range> expected = {});
  // Waits for the writer to write what is pending, at most `seconds`, and
  // stops it; values written later stay in memory.
  void Close(double seconds = 2.0);
  // Waits at most `seconds` for every change made so far to be on disk.
  bool Flush(double seconds);
  // Time the callers spent inside the store since it opened, in seconds:
  // what a frame pays for its saves.
  double callerSeconds() const { return callerSeconds_; }
  const std::string& path() const { return path_; }
  bool persistent() const { return db_ != nullptr; }

  int GetInt(std::string_view key) const;
  bool HasKey(std::string_view key) const;
  void SetInt(std::string_view key, int value);
  void DeleteKey(std::string_view key);

  // Writes made while one is alive are committed together when the last one
  // ends, so a kill never leaves half of them on disk.
  class Transaction {
   public:
    explicit Transaction(KeyValueStore* store);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

   private:
    KeyValueStore* store_;
  };

  // The store the game uses; null until the app (or a test) installs one.
  static KeyValueStore* Current();
  static void SetCurrent(KeyValueStore* store);

  // The default data directory for this user.
  static std::string DefaultDataDir();

 private:
  enum class OpenResult { kOk, kLocked, kBroken };
  struct Writer;
  OpenResult TryOpen(std::string* why, std::span<const Range> expected);
  void MoveAside();
  std::string CopyAside();
  void StartWriter();
  void Queue(std::string_view key, const int* value);
  void Commit();

  std::string dir_;
  std::string path_;
  sqlite3* db_ = nullptr;
  std::unique_ptr<Writer> writer_;
  std::map<std::string, int, std::less<>> values_;
  std::map<std::string, std::optional<int>, std::less<>> staged_;  // inside a Transaction
  int transactionDepth_ = 0;
  double callerSeconds_ = 0;
};

}  // namespace endzone
