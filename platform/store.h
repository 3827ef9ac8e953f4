// KeyValueStore: the game's saves, 32-bit integers by text key, on SQLite.
//
// Lives in the data directory (--data-dir, else $XDG_DATA_HOME/endzone, else
// ~/.local/share/endzone) as "save.db". Every write is committed before the
// call returns. A missing key reads as 0. A corrupt or unreadable file is
// reported in one log line, moved aside as "save.db.corrupt-N" (never
// deleted) and replaced by a fresh one; the game keeps running. When even a
// fresh file cannot be made the store keeps values in memory and says so.
// A save that another process holds locked is not damaged: the store waits
// a little, then plays from memory and leaves the file as it is. Stored
// numbers beyond 32 bits read as the nearest 32-bit value, never wrapped.
// Reads come from memory; the file is read once at open.
#pragma once

#include <map>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace endzone {

class KeyValueStore {
 public:
  KeyValueStore() = default;
  ~KeyValueStore();
  KeyValueStore(const KeyValueStore&) = delete;
  KeyValueStore& operator=(const KeyValueStore&) = delete;

  // Opens (or creates) dir/save.db, creating dir as needed.
  void Open(const std::string& dir);
  void Close();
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
  OpenResult TryOpen(std::string* why);
  void MoveAside();
  void Exec(const char* sql);

  std::string dir_;
  std::string path_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* put_ = nullptr;
  sqlite3_stmt* del_ = nullptr;
  std::map<std::string, int, std::less<>> values_;
  int transactionDepth_ = 0;
};

}  // namespace endzone
