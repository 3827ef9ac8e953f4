/*
 * Turns reports into JSON lines appended to a file, and loads remote text values once a set delay
 * has passed. Every report method funnels into Report, which opens the file on first use, builds
 * one object and writes it straight to the descriptor. A failed open or write sets fileFailed_,
 * and later reports are then dropped without another log line until Configure names a different
 * events file. The remote side is separate: Configure starts the wait, Tick ends it, and
 * subscribers are notified whether or not values were read.
 */
#include "platform/services/local_analytics.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/json.h"
#include "platform/store.h"

namespace endzone {

LocalAnalyticsService::~LocalAnalyticsService() {
  CloseFile();
}

// The events file is closed only when its name changes, so other settings can change while reports
// go on into the same open file. The remote side always starts over: old values are dropped and
// IsRemoteConfigFetched is false again until Tick ends the new wait.
void LocalAnalyticsService::Configure(const ServiceSettings& settings, int64_t nowTicks) {
  if (settings.eventsFile != settings_.eventsFile) {
    CloseFile();
    path_.clear();
    // A new name deserves a new try, even if the former file could not be opened or written.
    fileFailed_ = false;
  }
  settings_ = settings;
  remote_.clear();
  fetched_ = false;
  fetching_ = true;
  // A negative delay counts as 0, which makes the fetch due at the first Tick from nowTicks on.
  fetchDue_ = nowTicks + detail::SecondsToTicks(std::max(0.0f, settings.remoteDelaySeconds));
}

// ---------------------------------------------------------------------------
// Reports

void LocalAnalyticsService::ReportMissionStarted(int32_t missionId, const AnalyticsParams& params) {
  Report("MissionStarted", &missionId, params);
}
void LocalAnalyticsService::ReportMissionCompleted(int32_t missionId, const AnalyticsParams& params) {
  Report("MissionCompleted", &missionId, params);
}
void LocalAnalyticsService::ReportMissionFailed(int32_t missionId, const AnalyticsParams& params) {
  Report("MissionFailed", &missionId, params);
}
void LocalAnalyticsService::ReportCustomEvent(int targetFlags, std::string_view eventName,
                                              const AnalyticsParams& params, bool timed, bool internal) {
  Report("CustomEvent", nullptr, params, eventName, targetFlags, timed, internal);
}
void LocalAnalyticsService::ReportProgressionStarted(int32_t missionId, const AnalyticsParams& params) {
  Report("ProgressionStarted", &missionId, params);
}
void LocalAnalyticsService::ReportProgressionCompleted(const AnalyticsParams& params) {
  Report("ProgressionCompleted", nullptr, params);
}

namespace {
// Converts one parameter by trying each alternative in turn, calling itself for the contents of
// dictionaries and arrays. A dictionary or array whose storage pointer is null becomes {} or [],
// and a value matching none of the types becomes null.
Json ToJson(const ParamValue& value) {
  const ParamVariant& v = value.base();
  if (const auto* t = std::get_if<std::string>(&v)) return *t;
  if (const auto* i = std::get_if<int32_t>(&v)) return *i;
  if (const auto* b = std::get_if<bool>(&v)) return *b;
  if (const auto* d = std::get_if<ParamDict>(&v)) {
    Json o = Json::object();
    if (d->entries)
      for (const auto& [key, inner] : *d->entries) o[key] = ToJson(inner);
    return o;
  }
  if (const auto* a = std::get_if<ParamArray>(&v)) {
    Json list = Json::array();
    if (a->items)
      for (const ParamValue& inner : *a->items) list.push_back(ToJson(inner));
    return list;
  }
  return nullptr;
}
}  // namespace

// missionId is a pointer so that "no mission" differs from mission 0: null leaves the key out,
// while 0 is written as a number. The last four arguments reach the line for a CustomEvent only.
void LocalAnalyticsService::Report(std::string_view kind, const int32_t* missionId, const AnalyticsParams& params,
                                   std::string_view eventName, int targets, bool timed, bool internal) {
  if (!OpenFile()) return;
  Json line = Json::object();
  line["report"] = kind;
  if (missionId) line["mission"] = *missionId;
  if (kind == "CustomEvent") {
    line["event"] = eventName;
    line["targets"] = targets;
    line["timed"] = timed;
    line["internal"] = internal;
  }
  Json p = Json::object();
  for (const auto& [key, value] : params) p[key] = ToJson(value);
  line["params"] = std::move(p);
  line["time"] = Engine::Current() ? Time::time() : 0.0f;
  line["frame"] = Engine::Current() ? Time::frameCount() : 0;
  // Text from the game may hold broken UTF-8; the line must stay JSON.
  std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
  // The newline belongs to the same buffer, so a report and its end normally go out in one write.
  text.push_back('\n');
  const char* p0 = text.data();
  size_t left = text.size();
  // write may take only part of the buffer. With 120 bytes to go and 100 accepted, p0 moves on by
  // 100 and the loop writes the remaining 20. A call interrupted by a signal is simply repeated.
  while (left > 0) {
    ssize_t n = ::write(fd_, p0, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The message is built before CloseFile, because close may overwrite errno.
      Debug::LogError(path_, ": cannot append a report (", std::strerror(errno), "); reports are not written");
      CloseFile();
      fileFailed_ = true;
      return;
    }
    p0 += n;
    left -= size_t(n);
  }
}

// Returns true when fd_ is ready for appending. The path is settled once and kept in path_, so a
// default picked for the first report stays in use even if the current store changes later.
bool LocalAnalyticsService::OpenFile() {
  if (fd_ >= 0) return true;
  if (fileFailed_) return false;
  if (path_.empty()) {
    if (!settings_.eventsFile.empty()) {
      path_ = settings_.eventsFile;
    } else if (KeyValueStore* store = KeyValueStore::Current(); store && !store->path().empty()) {
      // The default sits beside the save file: a store at /data/save.db gives /data/events.jsonl.
      path_ = (std::filesystem::path(store->path()).parent_path() / "events.jsonl").string();
    } else {
      Debug::LogWarning("Analytics: no data directory and no --events file; reports are not written");
      fileFailed_ = true;
      return false;
    }
  }
  fd_ = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    Debug::LogError(path_, ": cannot open the events file (", std::strerror(errno), "); reports are not written");
    fileFailed_ = true;
    return false;
  }
  // A line cut short by a crash of an older run would spoil the next one
  // (read access is for this look back only).
  off_t size = ::lseek(fd_, 0, SEEK_END);
  // Starts as a newline so that an empty file, or one whose last byte cannot be read, gets nothing
  // added. In a 100-byte file the byte at offset 99 is checked, and if it isn't a newline one is
  // appended, leaving the cut line alone on its own row.
  char last = '\n';
  if (size > 0 && ::pread(fd_, &last, 1, size - 1) == 1 && last != '\n') {
    if (::write(fd_, "\n", 1) != 1) {
      Debug::LogError(path_, ": cannot append a report (", std::strerror(errno), "); reports are not written");
      CloseFile();
      fileFailed_ = true;
      return false;
    }
  }
  return true;
}

// May be called with no file open. Resetting fd_ to -1 is what lets OpenFile open the path again.
void LocalAnalyticsService::CloseFile() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// ---------------------------------------------------------------------------
// Remote configuration

std::string LocalAnalyticsService::GetRemoteString(std::string_view key) {
  // An unknown key and a stored empty text both give an empty string, as does every key before the
  // fetch has ended.
  auto it = remote_.find(key);
  return it == remote_.end() ? std::string() : it->second;
}

// Checks every value before copying the first, so a bad entry leaves the caller's map untouched.
// values may be null to only check a file; error must not be, since it is written on failure.
bool ReadRemoteConfigFile(const std::string& file, std::map<std::string, std::string>* values, std::string* error) {
  JsonDocument doc;
  if (!doc.Load(file, file, error)) return false;
  if (!doc.root().is_object()) {
    *error = doc.Where(doc.root()) + ": the remote configuration must be an object of text values";
    return false;
  }
  for (const auto& [key, value] : doc.root().items()) {
    if (!value.is_string()) {
      *error = doc.Where(value) + ": the value of \"" + key + "\" must be text (write it in double quotes)";
      return false;
    }
  }
  if (values)
    for (const auto& [key, value] : doc.root().items()) (*values)[key] = value.get<std::string>();
  return true;
}

bool LocalAnalyticsService::ReadRemoteConfig(std::string* error) {
  std::map<std::string, std::string> values;
  if (!ReadRemoteConfigFile(settings_.remoteConfigFile, &values, error)) return false;
  for (auto& [key, value] : values) remote_[key] = std::move(value);
  return true;
}

// Ends a pending fetch at most once per Configure. With no file named and no forced failure, the
// fetch succeeds with no values.
void LocalAnalyticsService::Tick(int64_t nowTicks) {
  if (!fetching_ || nowTicks < fetchDue_) return;
  // Cleared before the notification, so a handler that calls Configure starts a new fetch that
  // this call doesn't cancel.
  fetching_ = false;
  bool ok = true;
  if (settings_.remoteFail) {
    ok = false;
    const std::string& file = settings_.remoteConfigFile;
    Debug::LogWarning(file.empty() ? "remote configuration" : file,
                      ": fetch failed (--remote-fail); going on without remote values");
  } else if (!settings_.remoteConfigFile.empty()) {
    std::string error;
    ok = ReadRemoteConfig(&error);
    if (!ok) Debug::LogError(error, "; going on without remote values");
  }
  // Set on failure too: it says the fetch is over, not that values arrived. It precedes Notify so
  // that handlers already see the final state and can read the values.
  fetched_ = true;
  RemoteConfigFetched.Notify(ok);
}

}  // namespace endzone
