/*
 * Turns the command line into an Options value and refuses combinations and paths that could not
 * work. One table holds each flag's name, value form, help and setter; parsing, spelling
 * suggestions and the usage text all read it, so a new row reaches all three. ParseOptions checks
 * single values and then combinations without touching the file system. CheckPaths looks at the
 * disk using the filled Options, so it belongs after a successful parse. Both return 0, or 2 with
 * one message in *error.
 */
#include "app/options.h"

#include "app/autopilot_skill.h"
#include "app/version.h"
#include "platform/services.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>

namespace endzone {
namespace {

// One row of the option table. `arg` does two jobs: it is the placeholder shown in the usage text,
// and its being null or not decides whether the parser looks for a value. `set` returns only the
// reason, since the parser puts the flag's name in front of it.
struct Flag {
  const char* name;
  const char* arg;  // nullptr: takes no value
  const char* help;
  std::function<std::string(Options&, const std::string&)> set;  // returns an error or ""
  bool optionalArg = false;  // the value may be left out (the next word is taken unless it is a flag)
};

// Succeeds only when the whole text is one number that fits T: "12x", " 12", "+12" and "" all
// fail. With "12x" the 12 has already been written to `out` when false comes back, so a caller
// must not use `out` after a failure.
template <class T>
bool ParseNumber(const std::string& s, T& out) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Game times are counted in integer ticks; beyond this they would overflow.
std::string ParseSeconds(const std::string& v, double& out) {
  // from_chars also reads "inf" and "nan" as numbers, hence the finite test beside the range.
  if (ParseNumber(v, out) && std::isfinite(out) && out >= 0 && out <= kMaxSeconds) return "";
  return "expects seconds from 0 to 1e9, got \"" + v + "\"";
}

// Splits at the first 'x', so "1280x720x2" leaves "720x2" for the height and is refused. Both
// sides are parsed into locals and `w` and `h` are written together at the end, so a bad size
// leaves them as they were.
std::string ParseSize(const std::string& v, int& w, int& h) {
  const size_t x = v.find('x');
  int pw = 0, ph = 0;
  if (x == std::string::npos || !ParseNumber(v.substr(0, x), pw) || !ParseNumber(v.substr(x + 1), ph))
    return "expects WIDTHxHEIGHT in pixels, like 1280x720, got \"" + v + "\"";
  if (pw < kMinSide || ph < kMinSide || pw > kMaxSide || ph > kMaxSide)
    return "expects each side from " + std::to_string(kMinSide) + " to " + std::to_string(kMaxSide) +
           " pixels, got \"" + v + "\"";
  w = pw;
  h = ph;
  return "";
}

// An empty value gets this far when it is written out, as in `--log=`. It has to be refused here
// because the path checks take an empty string to mean that the flag was not given.
std::string NeedsValue(const std::string& v, std::string& out, const char* what) {
  out = v;
  return v.empty() ? std::string("needs ") + what : std::string();
}

// Built on the first call and kept for the life of the program. ParseOptions holds pointers to the
// rows and tells a repeated flag by its address, so the table must stay one unchanging object
// rather than be returned by value.
const std::vector<Flag>& Flags() {
  static const std::vector<Flag> flags = {
      {"--help", nullptr, "print this help and exit",
       [](Options& o, const std::string&) {
         o.help = true;
         return std::string();
       }},
      {"--version", nullptr, "print the version and exit",
       [](Options& o, const std::string&) {
         o.version = true;
         return std::string();
       }},
      {"--headless", nullptr, "no window: fixed 1/60 s frames, deterministic for a seed",
       [](Options& o, const std::string&) {
         o.headless = true;
         return std::string();
       }},
      {"--scene", "NAME|INDEX|FILE",
       "start in this scene (a name, a build index or a scene file) instead of the loader",
       [](Options& o, const std::string& v) {
         o.scene = v;
         return v.empty() ? std::string("needs a scene name or build index") : std::string();
       }},
      {"--seed", "N", "seed of the random generator (default 1)",
       [](Options& o, const std::string& v) {
         // Kept apart from the number so that an explicit `--seed 1` can be told from the default
         // of 1.
         o.seedSet = true;
         return ParseNumber(v, o.seed) ? std::string() : "expects a whole number, got \"" + v + "\"";
       }},
      {"--seconds", "S", "stop after S seconds of game time",
       [](Options& o, const std::string& v) { return ParseSeconds(v, o.seconds); }},
      {"--frames", "N", "stop after N frames",
       [](Options& o, const std::string& v) {
         // Negative counts must be refused here: the checks further down read a negative `frames`
         // as "no limit given". Zero is a real limit and passes.
         return ParseNumber(v, o.frames) && o.frames >= 0 && o.frames <= kMaxFrames
                    ? std::string()
                    : "expects a frame count from 0 to " + std::to_string(kMaxFrames) + ", got \"" + v + "\"";
       }},
      {"--data-dir", "DIR",
       "where saves live (default $XDG_DATA_HOME/endzone; headless: a scratch folder removed at exit)",
       [](Options& o, const std::string& v) { return NeedsValue(v, o.dataDir, "a directory"); }},
      {"--save-from", "DIR", "headless: the scratch save starts as a copy of DIR's save.db",
       [](Options& o, const std::string& v) { return NeedsValue(v, o.saveFrom, "a directory"); }},
      {"--log", "FILE", "write the engine log to FILE",
       [](Options& o, const std::string& v) { return NeedsValue(v, o.logFile, "a file"); }},
      {"--verbose", nullptr, "also print the log on stderr",
       [](Options& o, const std::string&) {
         o.verbose = true;
         return std::string();
       }},
      {"--report", "FILE", "write a JSON summary of the run at exit",
       [](Options& o, const std::string& v) { return NeedsValue(v, o.reportFile, "a file"); }},
      {"--dump-physics", "FILE", "write every body's position per physics step to FILE (JSON lines)",
       [](Options& o, const std::string& v) { return NeedsValue(v, o.dumpPhysics, "a file"); }},
      {"--threads", "N", "threads that share the physics step: 1 or 2 (default 2 when it may run on two cores)",
       [](Options& o, const std::string& v) {
         return ParseNumber(v, o.threads) && (o.threads == 1 || o.threads == 2) ? std::string()
                                                                                : "expects 1 or 2, got \"" + v + "\"";
       }},
      {"--screenshot", "FILE", "write a PNG of the frame at the time --at gives (window or off-screen)",
       [](Options& o, const std::string& v) { return NeedsValue(v, o.screenshotFile, "a file"); }},
      {"--at", "S", "game time of the --screenshot in seconds (default 0: the first frame)",
       [](Options& o, const std::string& v) {
         // Remembered separately because `--at 0` equals the default time, yet must still be
         // refused when there is no --screenshot.
         o.screenshotAtSet = true;
         return ParseSeconds(v, o.screenshotAt);
       }},
      {"--bench-frames", "N", "render N frames, print frame-time percentiles and exit",
       [](Options& o, const std::string& v) {
         return ParseNumber(v, o.benchFrames) && o.benchFrames > 0 && o.benchFrames <= kMaxBenchFrames
                    ? std::string()
                    : "expects a frame count from 1 to " + std::to_string(kMaxBenchFrames) + ", got \"" + v + "\"";
       }},
      {"--autopilot", SkillNames(),
       "the built-in player plays, through the same joystick and buttons, as an expert (the default) or weaker",
       [](Options& o, const std::string& v) {
         o.autopilot = true;
         // No value, whether left out or written as `--autopilot=`, switches the autopilot on and
         // leaves the skill already in the options untouched. A name is stored only after
         // SkillNamed knows it.
         if (v.empty()) return std::string();
         if (!SkillNamed(v)) return "expects " + std::string(SkillNames()) + ", got \"" + v + "\"";
         o.autopilotSkill = v;
         return std::string();
       },
       true},
      {"--until-outcome", nullptr, "stop once the first level played is won or lost (its popup shows)",
       [](Options& o, const std::string&) {
         o.untilOutcome = true;
         return std::string();
       }},
      {"--input", "FILE", "replay a JSON input script (joystick, finger, clicks, keys, gamepad at times or frames)",
       [](Options& o, const std::string& v) { return NeedsValue(v, o.inputFile, "a file"); }},
      {"--mute", nullptr, "no sound (an --audio-out file is silence)",
       [](Options& o, const std::string&) {
         o.mute = true;
         return std::string();
       }},
      {"--audio-out", "FILE", "headless: write the mixed sound of the run to FILE (16-bit stereo WAV)",
       [](Options& o, const std::string& v) { return NeedsValue(v, o.audioOut, "a file"); }},
      {"--video", "FILE", "headless: render the run at 30 fps with its sound into FILE (MP4, needs ffmpeg)",
       [](Options& o, const std::string& v) { return NeedsValue(v, o.videoFile, "a file"); }},
      {"--size", "WxH", "the window's size, or the off-screen picture's headless (default 1280x720)",
       [](Options& o, const std::string& v) { return ParseSize(v, o.width, o.height); }},
      {"--content", "DIR",
       "where scenes/ and assets/ are (default: ../share/endzone beside the binary, else the source tree)",
       [](Options& o, const std::string& v) { return NeedsValue(v, o.contentDir, "a directory"); }},
      {"--ads", "on|off|unready|offline", "adverts: shown, switched off, none ready, or no connection (default on)",
       [](Options& o, const std::string& v) {
         // The parsed mode is used only to check the word and is then dropped; the options keep
         // the text, so whoever needs the mode parses it again. --ads-answer below works the same
         // way.
         AdsMode m;
         o.ads = v;
         return ParseAdsMode(v, m) ? std::string() : "expects on, off, unready or offline, got \"" + v + "\"";
       }},
      {"--ads-answer", "watch|close|wait",
       "how adverts answer headless: watched to the end, closed early, or not at all, left to the input script "
       "(default watch)",
       [](Options& o, const std::string& v) {
         AdsAnswer a;
         o.adsAnswer = v;
         return ParseAdsAnswer(v, a) ? std::string() : "expects watch, close or wait, got \"" + v + "\"";
       }},
      {"--ads-consent", "needed|not-needed",
       "whether the advert service asks for its privacy-settings button (default needed), else policy and terms",
       [](Options& o, const std::string& v) {
         // Both words are checked before the comparison below; otherwise a misspelt "needed" would
         // quietly count as "not-needed".
         if (v != "needed" && v != "not-needed") return "expects needed or not-needed, got \"" + v + "\"";
         o.adsConsentNeeded = v == "needed";
         return std::string();
       }},
      {"--events", "FILE", "append analytics reports to FILE (default events.jsonl in the data directory)",
       [](Options& o, const std::string& v) { return NeedsValue(v, o.eventsFile, "a file"); }},
      {"--remote-config", "FILE", "remote configuration: a JSON object of text values",
       [](Options& o, const std::string& v) { return NeedsValue(v, o.remoteConfig, "a file"); }},
      {"--remote-delay", "S", "seconds before the remote configuration arrives (default 0)",
       [](Options& o, const std::string& v) { return ParseSeconds(v, o.remoteDelay); }},
      {"--remote-fail", nullptr, "the remote configuration fetch fails (after --remote-delay)",
       [](Options& o, const std::string&) {
         o.remoteFail = true;
         return std::string();
       }},
      {"--record", "FILE", "write what you play in the window as an input script that --input replays",
       [](Options& o, const std::string& v) { return NeedsValue(v, o.recordFile, "a file"); }},
      {"--describe", nullptr, "print every component with its fields and operations, and the built-in names",
       [](Options& o, const std::string&) {
         o.describe = true;
         return std::string();
       }},
  };
  return flags;
}

}  // namespace

// Reads the arguments from left to right and stops at the first problem. On failure `out` already
// holds the flags read so far, and perhaps the value that was refused, so it should be used only
// when 0 comes back.
int ParseOptions(const std::vector<std::string>& args, Options& out, std::string* error) {
  std::vector<const Flag*> seen;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i] == "-h" ? "--help" : args[i];
    std::string value;
    bool inlineValue = false;
    // Cuts at the first '=' only, so `--log=a=b.txt` is the flag `--log` with the value `a=b.txt`.
    // A word that does not begin with "--" is left whole. The value must be taken before `a` is
    // shortened.
    if (size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
      inlineValue = true;
    }
    const Flag* flag = nullptr;
    std::vector<std::string> names;
    // Walks the whole table even after a match, because the same pass gathers the names for a
    // spelling suggestion.
    for (const Flag& f : Flags()) {
      if (a == f.name) flag = &f;
      names.push_back(f.name);
    }
    if (!flag) {
      std::string near = NearestName(a, names);
      *error =
          "unknown option '" + args[i] + "' (" + (near.empty() ? "" : "did you mean " + near + "? ") + "see --help)";
      return 2;
    }
    // A second value would silently win over the first.
    if (std::find(seen.begin(), seen.end(), flag) != seen.end()) {
      *error = std::string(flag->name) + " is given twice";
      return 2;
    }
    seen.push_back(flag);
    out.given.push_back(flag->name);
    // An optional value is taken from the next word only if that word does not begin with '-'.
    // `--autopilot casual` uses up two words, while `--autopilot --mute` leaves `--mute` to the
    // next round with an empty value here. A value that does begin with '-' has to be attached
    // with '='.
    if (flag->arg && flag->optionalArg && !inlineValue) {
      if (i + 1 < args.size() && args[i + 1].rfind("-", 0) != 0) value = args[++i];
    } else if (flag->arg && !inlineValue) {
      if (i + 1 >= args.size()) {
        *error = std::string(flag->name) + " needs a value: " + flag->arg;
        return 2;
      }
      // A required value is taken whatever it looks like, so `--seconds -1` reaches the setter and
      // gets its message about the range. Moving `i` on keeps the value from being read as a flag.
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
  // Combinations are judged once all flags are in, so the order on the command line does not
  // matter. Each row pairs a condition, worked out here from the final values, with its message,
  // and the first true row is the one reported. The `>= 0` tests depend on a limit that was not
  // given being negative.
  struct Clash {
    bool both;
    const char* what;
  } clashes[] = {
      {out.seconds >= 0 && out.frames >= 0, "--seconds and --frames cannot be used together"},
      {!out.audioOut.empty() && !out.headless, "--audio-out needs --headless"},
      {!out.videoFile.empty() && !out.headless, "--video needs --headless"},
      {out.autopilot && !out.inputFile.empty(), "--autopilot and --input cannot be used together"},
      {out.screenshotAtSet && out.screenshotFile.empty(), "--at needs --screenshot FILE"},
      {!out.saveFrom.empty() && !out.headless, "--save-from starts a headless run's scratch save; add --headless"},
      {!out.saveFrom.empty() && !out.dataDir.empty(), "--save-from and --data-dir cannot be used together"},
      {!out.recordFile.empty() && out.headless, "--record records a game played in the window; drop --headless"},
      {!out.recordFile.empty() && (out.autopilot || !out.inputFile.empty()),
       "--record records a person playing; it cannot be used with --autopilot or --input"},
  };
  for (const Clash& c : clashes)
    if (c.both) {
      *error = c.what;
      return 2;
    }
  return 0;
}

namespace {

// Counts the single-letter insertions, deletions and replacements that turn one text into the
// other, ignoring case: "--sed" and "--seed" are 1 apart. One row of the usual table is enough:
// before round i, row[j] is the distance from the first i-1 letters of `a` to the first j of `b`.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // The old row[j] is saved before it is overwritten, because the next column needs it as its
      // diagonal.
      size_t up = row[j];
      bool same =
          std::tolower(static_cast<unsigned char>(a[i - 1])) == std::tolower(static_cast<unsigned char>(b[j - 1]));
      // The three choices are dropping a letter of `a`, adding one of `b`, and pairing the two
      // letters, which is free when they match.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (same ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

// The error_code form does not throw on a file-system error; a path that is missing or cannot be
// looked up just counts as no folder.
bool IsFolder(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// Permission bits do not tell root that /proc or a read-only disk refuses a
// file: making one and taking it away again does. "" when it can be done.
std::string TryWriteIn(const std::string& dir) {
  // mkstemp writes the unique ending over the X's in place, so it needs this writable copy, and it
  // creates a new file rather than opening one that exists.
  std::string probe = dir + "/.endzone-probe-XXXXXX";
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  ::unlink(probe.c_str());
  return "";
}

// The folder a path would be made in: the path itself or its nearest
// existing ancestor. Empty when that ancestor is not a folder.
std::string NearestExisting(const std::string& path, std::string* blocker) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Made absolute first, so that climbing from a relative path such as "saves/one" passes through
  // the current folder and on towards the root.
  fs::path p = fs::absolute(path, ec);
  while (!p.empty() && !fs::exists(p, ec)) {
    // The root is its own parent; without this test the climb would never end if even the root
    // could not be found.
    if (p == p.parent_path()) break;
    p = p.parent_path();
  }
  if (!IsFolder(p.string())) {
    *blocker = p.string();
    return "";
  }
  return p.string();
}

// What a file's name says it holds must be what the flag writes.
std::string CheckKind(const char* flag, const std::string& path, std::initializer_list<const char*> kinds) {
  // The extension keeps its dot, so `kinds` must be written like ".png". Lowering the case lets
  // "SHOT.PNG" pass, and a name without an extension gives "", which matches none of the kinds.
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  std::string list;
  for (const char* k : kinds) {
    if (ext == k) return "";
    list += (list.empty() ? "" : " or ") + std::string(k);
  }
  return std::string(flag) + " " + path + ": writes " + list + " files only; give the file that ending";
}

// Looks for the program as a shell would, folder by folder, and runs nothing. If PATH is not set,
// two usual folders stand in for it.
bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  // `<=` lets a trailing colon count: "/bin:" gives "/bin" and then, with start equal to the size,
  // one last empty entry. An empty entry means the current folder.
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    if (::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// An output file must be writable now, not found broken when the run ends.
// Streams (the log, events, the physics dump) may also go to a device such
// as /dev/null; whole files are written beside and renamed into place, so
// they must be plain files.
std::string CheckOutput(const char* flag, const std::string& path, bool stream) {
  namespace fs = std::filesystem;
  const std::string prefix = std::string(flag) + " " + path + ": ";
  std::error_code ec;
  // status follows symbolic links, so the target is what gets judged. A path that does not exist
  // matches none of the branches below and goes straight on to the folder check.
  const fs::file_status st = fs::status(path, ec);
  if (fs::is_directory(st)) return prefix + "is a folder, not a file";
  if (fs::is_regular_file(st)) {
    if (::access(path.c_str(), W_OK) != 0) return prefix + "cannot write the file (" + std::strerror(errno) + ")";
  } else if (fs::exists(st)) {
    if (!stream) return prefix + "is not a plain file";
    // A pipe is written when its reader comes; a device is tried with one
    // byte, the only way to learn that /dev/full is full.
    if (!fs::is_fifo(st)) {
      // Append mode, so that opening the target to test it does not empty it.
      FILE* f = std::fopen(path.c_str(), "a");
      if (!f) return prefix + "cannot write there (" + std::strerror(errno) + ")";
      // fputc may only fill the buffer; the flush is what makes the device accept or refuse the
      // byte.
      bool ok = std::fputc('\n', f) != EOF && std::fflush(f) == 0;
      // Saved at once because fclose may change errno before the message is built.
      int err = errno;
      std::fclose(f);
      if (!ok) return prefix + "cannot write there (" + std::strerror(err) + ")";
    }
  }
  std::string dir = fs::path(path).parent_path().string();
  // A bare file name such as "run.json" has no parent part and is made in the current folder.
  if (dir.empty()) dir = ".";
  if (!IsFolder(dir)) return prefix + "no such folder " + dir;
  if (std::string why = TryWriteIn(dir); !why.empty()) return prefix + "cannot write in " + dir + " (" + why + ")";
  return "";
}

std::string CheckInput(const char* flag, const std::string& path) {
  const std::string prefix = std::string(flag) + " " + path + ": ";
  // Asked first because a folder can pass the read test below.
  if (IsFolder(path)) return prefix + "is a folder, not a file";
  if (::access(path.c_str(), R_OK) != 0) return prefix + "cannot read the file (" + std::strerror(errno) + ")";
  return "";
}

}  // namespace

// Gives the closest valid name, or "" when none is close enough to be worth suggesting. On equal
// distances the earlier name stays, so the order of `valid` matters.
std::string NearestName(std::string_view wrong, const std::vector<std::string>& valid) {
  std::string best;
  // Starts one above the largest distance allowed, as the test below is strict. That allowance is
  // a third of the length but at least 2: the 5 characters of "--sed" allow 2 edits, and a
  // 12-character word allows 4.
  size_t bestDistance = std::max<size_t>(2, wrong.size() / 3) + 1;
  for (const std::string& v : valid)
    if (size_t d = EditDistance(wrong, v); d < bestDistance) bestDistance = d, best = v;
  return best;
}

// Runs every check that applies and then reports the first problem in the order they were added.
// The checks can leave "" in the list for a path that passed, so a filled list does not mean
// failure. They touch the disk: probe files are made and removed again.
int CheckPaths(const Options& o, std::string* error) {
  std::vector<std::string> problems;
  // An empty path means the flag was not given, so there is nothing to check.
  auto out = [&](const char* flag, const std::string& path, bool stream) {
    if (!path.empty()) problems.push_back(CheckOutput(flag, path, stream));
  };
  out("--log", o.logFile, true);
  out("--events", o.eventsFile, true);
  out("--dump-physics", o.dumpPhysics, true);
  out("--report", o.reportFile, false);
  out("--screenshot", o.screenshotFile, false);
  out("--record", o.recordFile, false);
  out("--audio-out", o.audioOut, true);
  out("--video", o.videoFile, true);
  if (!o.screenshotFile.empty()) problems.push_back(CheckKind("--screenshot", o.screenshotFile, {".png"}));
  if (!o.audioOut.empty()) problems.push_back(CheckKind("--audio-out", o.audioOut, {".wav"}));
  if (!o.videoFile.empty()) problems.push_back(CheckKind("--video", o.videoFile, {".mp4"}));
  if (!o.videoFile.empty() && !OnPath("ffmpeg"))
    problems.push_back("--video needs ffmpeg, which is not installed (Debian package ffmpeg)");
  if (!o.inputFile.empty()) problems.push_back(CheckInput("--input", o.inputFile));
  if (!o.remoteConfig.empty()) problems.push_back(CheckInput("--remote-config", o.remoteConfig));
  if (!o.contentDir.empty()) {
    // The folder is tested before its contents so that a mistyped path is reported as a missing
    // folder, not as one without scenes/build.json.
    if (!IsFolder(o.contentDir))
      problems.push_back("--content " + o.contentDir + ": no such folder");
    else if (::access((o.contentDir + "/scenes/build.json").c_str(), F_OK) != 0)
      problems.push_back("--content " + o.contentDir + ": the folder has no scenes/build.json");
  }
  if (!o.saveFrom.empty()) {
    if (!IsFolder(o.saveFrom))
      problems.push_back("--save-from " + o.saveFrom + ": no such folder");
    else
      problems.push_back(CheckInput("--save-from", o.saveFrom + "/save.db"));
  }
  if (!o.dataDir.empty()) {
    // The folder is made when the save opens; whether it can be is known now.
    std::string blocker;
    // With `--data-dir /tmp/a/b` and only /tmp there, the probe is made in /tmp, where the first
    // new folder would go. If /tmp/a is a plain file, the climb stops at it and the message names
    // it.
    const std::string base = NearestExisting(o.dataDir, &blocker);
    if (base.empty())
      problems.push_back("--data-dir " + o.dataDir + ": " + blocker + " is a file, not a folder");
    else if (std::string why = TryWriteIn(base); !why.empty())
      problems.push_back("--data-dir " + o.dataDir + ": cannot write in " + base + " (" + why + ")");
  }
  for (const std::string& p : problems)
    if (!p.empty()) {
      *error = p;
      return 2;
    }
  return 0;
}

// True for a headless run given none of the options listed here. A negative count or time means
// that the limit was not given, so `--frames 0` counts as a limit.
bool RunsUntilInterrupted(const Options& o) {
  return o.headless && o.seconds < 0 && o.frames < 0 && !o.untilOutcome && o.inputFile.empty() &&
         o.screenshotFile.empty() && o.benchFrames < 0 && !o.describe;
}

std::string VersionText() {
  std::string s = std::string("endzone ") + ENDZONE_VERSION;
  // The commit is left out when the build defines it as an empty string. The macro must still be
  // defined as a string for this to compile.
  if (std::string_view(ENDZONE_COMMIT).size() > 0) s += std::string(" (commit ") + ENDZONE_COMMIT + ")";
  return s + "\n";
}

// Builds the help from the table in the order of its rows, with brackets around a value that may
// be left out.
std::string UsageText() {
  std::string s = "Usage: endzone [options]\n\nOptions:\n";
  for (const Flag& f : Flags()) {
    std::string left = std::string("  ") + f.name +
                       (f.arg ? std::string(f.optionalArg ? " [" : " ") + f.arg + (f.optionalArg ? "]" : "") : "");
    // Help starts at column 28: "  --seed N" has 10 characters and gets 18 spaces. A longer left
    // part, such as the 36 characters of --autopilot with its skills, gets two spaces instead,
    // since resizing to 28 would cut it short.
    if (left.size() < 28)
      left.resize(28, ' ');
    else
      left += "  ";
    s += left + f.help + "\n";
  }
  return s;
}

}  // namespace endzone
