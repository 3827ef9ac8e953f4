// The command line. Each flag is one row of the table in options.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace endzone {

struct Options {
  bool help = false;
  bool version = false;
  bool headless = false;
  std::string scene;  // name or build index; empty = a player's launch
  uint64_t seed = 1;
  bool seedSet = false;  // a recorded script brings its own seed otherwise
  double seconds = -1;   // run length; <0 = until the game quits
  int64_t frames = -1;
  std::string dataDir;   // empty: the player's own (in the window) or a fresh scratch one (headless)
  std::string saveFrom;  // headless: the scratch store starts as a copy of this folder's save
  std::string logFile;
  bool verbose = false;
  std::string reportFile;
  std::string contentDir;  // holds scenes/ and assets/
  // The publisher's services (local stand-in).
  std::string ads = "on";           // on | off | unready | offline
  std::string adsAnswer = "watch";  // watch | close
  bool adsConsentNeeded = true;     // --ads-consent needed | not-needed
  std::string eventsFile;           // empty: events.jsonl in the data directory
  std::string remoteConfig;
  double remoteDelay = 0;
  bool remoteFail = false;
  std::string dumpPhysics;  // JSON lines of body positions per physics step
  int threads = 0;          // that share the physics step; 0: two when it may run on two cores
  std::string screenshotFile;
  double screenshotAt = 0;  // game seconds
  bool screenshotAtSet = false;
  int64_t benchFrames = -1;
  std::string inputFile;
  bool autopilot = false;
  std::string autopilotSkill = "expert";  // expert | casual | novice
  bool untilOutcome = false;              // stop at the first level won or lost
  std::string recordFile;
  bool describe = false;
  bool mute = false;
  std::vector<std::string> given;  // the flags named on the command line
  std::string audioOut;            // headless: the mixed sound as a WAV file
  std::string videoFile;           // headless: the frames and the sound as an MP4, through ffmpeg
  int width = 1280;                // the window, or the off-screen picture
  int height = 720;
};

// The smallest and largest --size: below this the HUD's texts are not
// readable; above it an off-screen picture costs more memory than a run needs.
inline constexpr int kMinSide = 240, kMaxSide = 7680;

// The longest time a flag or script takes: game time counts integer ticks,
// which would overflow a little beyond 2.5e12 s.
inline constexpr double kMaxSeconds = 1e9;
// As many frames as --seconds allows at 60 a second: game time stays in ticks.
inline constexpr int64_t kMaxFrames = int64_t(kMaxSeconds) * 60;
// Each measured frame keeps its time until the end: a million is 8 MB and
// four and a half hours at 60 a second.
inline constexpr int64_t kMaxBenchFrames = 1'000'000;

// 0 when fine; otherwise 2 with the one line to print in `error`.
int ParseOptions(const std::vector<std::string>& args, Options& out, std::string* error);
std::string UsageText();
// "endzone 0.9.0 (commit abc1234)": the build's version, and its commit where known.
std::string VersionText();
// Headless with nothing that ends the run: it plays until interrupted.
bool RunsUntilInterrupted(const Options& options);
// Checks every file and folder the options name, before anything runs:
// outputs writable, inputs readable, folders present. 0, or 2 with the line.
int CheckPaths(const Options& options, std::string* error);
// The valid name closest to a wrong one (spelling, case), or "" when none is close.
std::string NearestName(std::string_view wrong, const std::vector<std::string>& valid);

}  // namespace endzone
