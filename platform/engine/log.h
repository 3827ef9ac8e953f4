// Log: the engine log as plain lines.
//
// Lines go to the log file (--log), to stderr with --verbose, and to any
// capture a test installs. No timestamps: two runs with the same seed write
// identical logs. Formatting happens only when a line is written.
#pragma once

#include <charconv>
#include <concepts>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace endzone {

enum class LogLevel { Info, Warning, Error };

// Appends the text form of each value: strings as they are, integers in
// decimal, floats in their shortest exact form, booleans as True/False.
inline void AppendText(std::string& out, std::string_view v) {
  out.append(v);
}
inline void AppendText(std::string& out, const char* v) {
  out.append(v);
}
inline void AppendText(std::string& out, const std::string& v) {
  out.append(v);
}
inline void AppendText(std::string& out, char v) {
  out.push_back(v);
}
inline void AppendText(std::string& out, bool v) {
  out.append(v ? "True" : "False");
}
template <std::integral T>
void AppendText(std::string& out, T v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}
template <std::floating_point T>
void AppendText(std::string& out, T v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}
template <class... A>
std::string StrCat(const A&... args) {
  std::string s;
  (AppendText(s, args), ...);
  return s;
}

namespace Debug {
void Write(LogLevel level, std::string_view line);

template <class... A>
void Log(const A&... args) {
  Write(LogLevel::Info, StrCat(args...));
}
template <class... A>
void LogWarning(const A&... args) {
  Write(LogLevel::Warning, StrCat(args...));
}
template <class... A>
void LogError(const A&... args) {
  Write(LogLevel::Error, StrCat(args...));
}
}  // namespace Debug

// Where lines go. One global configuration: the app sets it from the command
// line, tests capture it.
namespace LogSinks {
// Opens (truncates) the log file; false when it cannot (the caller says so).
bool OpenFile(const std::string& path);
void CloseFile();
void SetVerbose(bool toStderr);
// Lines are handed to the capture as written ("Warning: "/"Error: " prefixed).
void SetCapture(std::function<void(std::string_view)> capture);
}  // namespace LogSinks

// Test helper: collects every line while alive.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  const std::vector<std::string>& lines() const { return lines_; }
  bool Contains(std::string_view needle) const;
  int Count(std::string_view needle) const;
  void Clear() { lines_.clear(); }

 private:
  std::vector<std::string> lines_;
};

}  // namespace endzone
