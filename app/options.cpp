#include "app/options.h"

#include "platform/services.h"

#include <charconv>
#include <functional>

namespace endzone {
namespace {

struct Flag {
  const char* name;
  const char* arg;  // nullptr: takes no value
  const char* help;
  std::function<std::string(Options&, const std::string&)> set;  // returns an error or ""
};

template <class T>
bool ParseNumber(const std::string& s, T& out) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

const std::vector<Flag>& Flags() {
  static const std::vector<Flag> flags = {
      {"--help", nullptr, "print this help and exit",
       [](Options& o, const std::string&) {
         o.help = true;
         return std::string();
       }},
      {"--headless", nullptr, "no window: fixed 1/60 s frames, deterministic for a seed",
       [](Options& o, const std::string&) {
         o.headless = true;
         return std::string();
       }},
      {"--scene", "NAME|INDEX", "start in this scene instead of the loader",
       [](Options& o, const std::string& v) {
         o.scene = v;
         return v.empty() ? std::string("needs a scene name or build index") : std::string();
       }},
      {"--seed", "N", "seed of the random generator (default 1)",
       [](Options& o, const std::string& v) {
         return ParseNumber(v, o.seed) ? std::string() : "expects a whole number, got \"" + v + "\"";
       }},
      {"--seconds", "S", "stop after S seconds of game time",
       [](Options& o, const std::string& v) {
         return ParseNumber(v, o.seconds) && o.seconds >= 0 ? std::string() : "expects seconds >= 0, got \"" + v + "\"";
       }},
      {"--frames", "N", "stop after N frames",
       [](Options& o, const std::string& v) {
         return ParseNumber(v, o.frames) && o.frames >= 0 ? std::string()
                                                          : "expects a frame count >= 0, got \"" + v + "\"";
       }},
      {"--data-dir", "DIR", "where saves live (default $XDG_DATA_HOME/endzone)",
       [](Options& o, const std::string& v) {
         o.dataDir = v;
         return v.empty() ? std::string("needs a directory") : std::string();
       }},
      {"--log", "FILE", "write the engine log to FILE",
       [](Options& o, const std::string& v) {
         o.logFile = v;
         return v.empty() ? std::string("needs a file") : std::string();
       }},
      {"--verbose", nullptr, "also print the log on stderr",
       [](Options& o, const std::string&) {
         o.verbose = true;
         return std::string();
       }},
      {"--report", "FILE", "write a JSON summary of the run at exit",
       [](Options& o, const std::string& v) {
         o.reportFile = v;
         return v.empty() ? std::string("needs a file") : std::string();
       }},
      {"--dump-physics", "FILE", "write every body's position per physics step to FILE (JSON lines)",
       [](Options& o, const std::string& v) {
         o.dumpPhysics = v;
         return v.empty() ? std::string("needs a file") : std::string();
       }},
      {"--screenshot", "FILE", "write a PNG of the frame at the time --at gives (window or off-screen)",
       [](Options& o, const std::string& v) {
         o.screenshotFile = v;
         return v.empty() ? std::string("needs a file") : std::string();
       }},
      {"--at", "S", "game time of the --screenshot in seconds (default 0: the first frame)",
       [](Options& o, const std::string& v) {
         return ParseNumber(v, o.screenshotAt) && o.screenshotAt >= 0 ? std::string()
                                                                      : "expects seconds >= 0, got \"" + v + "\"";
       }},
      {"--bench-frames", "N", "render N frames, print frame-time percentiles and exit",
       [](Options& o, const std::string& v) {
         return ParseNumber(v, o.benchFrames) && o.benchFrames > 0 ? std::string()
                                                                   : "expects a frame count > 0, got \"" + v + "\"";
       }},
      {"--autopilot", nullptr, "the built-in player plays, through the same joystick and buttons",
       [](Options& o, const std::string&) {
         o.autopilot = true;
         return std::string();
       }},
      {"--input", "FILE", "replay a JSON input script (joystick, finger, clicks, keys at game times)",
       [](Options& o, const std::string& v) {
         o.inputFile = v;
         return v.empty() ? std::string("needs a file") : std::string();
       }},
      {"--mute", nullptr, "no sound (an --audio-out file is silence)",
       [](Options& o, const std::string&) {
         o.mute = true;
         return std::string();
       }},
      {"--audio-out", "FILE", "headless: write the mixed sound of the run to FILE (16-bit stereo WAV)",
       [](Options& o, const std::string& v) {
         o.audioOut = v;
         return v.empty() ? std::string("needs a file") : std::string();
       }},
      {"--video", "FILE", "headless: render the run at 30 fps with its sound into FILE (MP4, needs ffmpeg)",
       [](Options& o, const std::string& v) {
         o.videoFile = v;
         return v.empty() ? std::string("needs a file") : std::string();
       }},
      {"--content", "DIR", "where scenes/ and assets/ are (default: the source tree)",
       [](Options& o, const std::string& v) {
         o.contentDir = v;
         return v.empty() ? std::string("needs a directory") : std::string();
       }},
      {"--ads", "on|off|unready|offline", "adverts: shown, switched off, none ready, or no connection (default on)",
       [](Options& o, const std::string& v) {
         AdsMode m;
         o.ads = v;
         return ParseAdsMode(v, m) ? std::string() : "expects on, off, unready or offline, got \"" + v + "\"";
       }},
      {"--ads-answer", "watch|close",
       "how adverts answer headless: watched to the end, or closed early (default watch)",
       [](Options& o, const std::string& v) {
         AdsAnswer a;
         o.adsAnswer = v;
         return ParseAdsAnswer(v, a) ? std::string() : "expects watch or close, got \"" + v + "\"";
       }},
      {"--events", "FILE", "append analytics reports to FILE (default events.jsonl in the data directory)",
       [](Options& o, const std::string& v) {
         o.eventsFile = v;
         return v.empty() ? std::string("needs a file") : std::string();
       }},
      {"--remote-config", "FILE", "remote configuration: a JSON object of text values",
       [](Options& o, const std::string& v) {
         o.remoteConfig = v;
         return v.empty() ? std::string("needs a file") : std::string();
       }},
      {"--remote-delay", "S", "seconds before the remote configuration arrives (default 0)",
       [](Options& o, const std::string& v) {
         return ParseNumber(v, o.remoteDelay) && o.remoteDelay >= 0 ? std::string()
                                                                    : "expects seconds >= 0, got \"" + v + "\"";
       }},
      {"--remote-fail", nullptr, "the remote configuration fetch fails (after --remote-delay)",
       [](Options& o, const std::string&) {
         o.remoteFail = true;
         return std::string();
       }},
  };
  return flags;
}

}  // namespace

int ParseOptions(const std::vector<std::string>& args, Options& out, std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    std::string value;
    bool inlineValue = false;
    if (size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
      inlineValue = true;
    }
    const Flag* flag = nullptr;
    for (const Flag& f : Flags())
      if (a == f.name) flag = &f;
    if (!flag) {
      *error = "unknown option '" + args[i] + "' (see --help)";
      return 2;
    }
    if (flag->arg && !inlineValue) {
      if (i + 1 >= args.size()) {
        *error = std::string(flag->name) + " needs a value: " + flag->arg;
        return 2;
      }
      value = args[++i];
    } else if (!flag->arg && inlineValue) {
      *error = std::string(flag->name) + " takes no value";
      return 2;
    }
    std::string why = flag->set(out, value);
    if (!why.empty()) {
      *error = std::string(flag->name) + " " + why;
      return 2;
    }
  }
  if ((!out.audioOut.empty() || !out.videoFile.empty()) && !out.headless) {
    *error = std::string(out.audioOut.empty() ? "--video" : "--audio-out") + " needs --headless";
    return 2;
  }
  if (out.seconds >= 0 && out.frames >= 0) {
    *error = "--seconds and --frames cannot be used together";
    return 2;
  }
  return 0;
}

std::string UsageText() {
  std::string s = "Usage: endzone [options]\n\nOptions:\n";
  for (const Flag& f : Flags()) {
    std::string left = std::string("  ") + f.name + (f.arg ? std::string(" ") + f.arg : "");
    if (left.size() < 28)
      left.resize(28, ' ');
    else
      left += "  ";
    s += left + f.help + "\n";
  }
  return s;
}

}  // namespace endzone
