/*
 * Delivers each log line to the log file, stderr and an installed capture, whichever of them
 * apply. Debug::Write reads one shared Sinks record, which the LogSinks functions change, and a
 * mutex keeps lines from two threads from mixing. LogCapture installs itself as the capture and
 * keeps the lines in memory for searching.
 */
#include "platform/engine/log.h"

#include <cstdio>
#include <mutex>
#include <vector>

namespace endzone {
namespace {
struct Sinks {
  std::FILE* file = nullptr;
  bool verbose = false;
  std::function<void(std::string_view)> capture;
};
Sinks& sinks() {
  static Sinks s;
  return s;
}
std::string_view Prefix(LogLevel level) {
  switch (level) {
    case LogLevel::Warning:
      return "Warning: ";
    case LogLevel::Error:
      return "Error: ";
    default:
      return "";
  }
}
}  // namespace

void Debug::Write(LogLevel level, std::string_view line) {
  // The save's writer thread logs too.
  static std::mutex m;
  // Held until the capture returns, so a capture must not log: the mutex is not recursive.
  std::lock_guard<std::mutex> lock(m);
  Sinks& s = sinks();
  std::string_view prefix = Prefix(level);
  if (s.file) {
    std::fwrite(prefix.data(), 1, prefix.size(), s.file);
    std::fwrite(line.data(), 1, line.size(), s.file);
    std::fputc('\n', s.file);
    std::fflush(s.file);
  }
  // Errors always reach the terminal: a player launching from a shell sees
  // them, in the same "endzone: what is wrong" form as a command-line error.
  if (s.verbose || level == LogLevel::Error) {
    std::string_view shown = level == LogLevel::Error ? std::string_view("endzone: ") : prefix;
    // The views need not end in a zero byte, so %.*s is given each length.
    std::fprintf(stderr, "%.*s%.*s\n", int(shown.size()), shown.data(), int(line.size()), line.data());
  }
  if (s.capture) {
    std::string full;
    full.reserve(prefix.size() + line.size());
    full.append(prefix).append(line);
    s.capture(full);
  }
}

bool LogSinks::OpenFile(const std::string& path) {
  CloseFile();
  sinks().file = std::fopen(path.c_str(), "w");
  return sinks().file != nullptr;
}
void LogSinks::CloseFile() {
  if (sinks().file) std::fclose(sinks().file);
  sinks().file = nullptr;
}
void LogSinks::SetVerbose(bool v) {
  sinks().verbose = v;
}
void LogSinks::SetCapture(std::function<void(std::string_view)> c) {
  sinks().capture = std::move(c);
}

LogCapture::LogCapture() {
  // The lambda holds this, so the object must stay at its address until the destructor removes the
  // capture.
  LogSinks::SetCapture([this](std::string_view l) { lines_.emplace_back(l); });
}
LogCapture::~LogCapture() {
  LogSinks::SetCapture(nullptr);
}
bool LogCapture::Contains(std::string_view needle) const {
  return Count(needle) > 0;
}
// A line that holds the needle twice counts once.
int LogCapture::Count(std::string_view needle) const {
  int n = 0;
  for (const auto& l : lines_)
    if (l.find(needle) != std::string::npos) ++n;
  return n;
}

}  // namespace endzone
