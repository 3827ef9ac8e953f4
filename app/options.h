// The command line. Each flag is one row of the table in options.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace endzone {

struct Options {
  bool help = false;
  bool headless = false;
  std::string scene;  // name or build index; empty = a player's launch
  uint64_t seed = 1;
  double seconds = -1;  // run length; <0 = until the game quits
  int64_t frames = -1;
  std::string dataDir;
  std::string logFile;
  bool verbose = false;
  std::string reportFile;
  std::string contentDir;  // holds scenes/ and assets/
  // The publisher's services (local stand-in).
  std::string ads = "on";           // on | off | unready | offline
  std::string adsAnswer = "watch";  // watch | close
  std::string eventsFile;           // empty: events.jsonl in the data directory
  std::string remoteConfig;
  double remoteDelay = 0;
  bool remoteFail = false;
  std::string dumpPhysics;  // JSON lines of body positions per physics step
  std::string screenshotFile;
  double screenshotAt = 0;  // game seconds
  int64_t benchFrames = -1;
  std::string inputFile;
  bool autopilot = false;
  bool mute = false;
  std::string audioOut;   // headless: the mixed sound as a WAV file
  std::string videoFile;  // headless: the frames and the sound as an MP4, through ffmpeg
};

// 0 when fine; otherwise 2 with the one line to print in `error`.
int ParseOptions(const std::vector<std::string>& args, Options& out, std::string* error);
std::string UsageText();

}  // namespace endzone
