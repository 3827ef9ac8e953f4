// Headless runs of levels for the measuring programs (bench/ground,
// bench/lying): each run is a child process of its own, as a run of the game
// binary is, so no run inherits another's statics and the figures are the
// game's. A child's standard output goes to a scratch file; the parent reads
// the files back in run order, up to `jobs` children at a time.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "app/options.h"
#include "app/runner.h"
#include "platform/engine.h"

namespace endzone::bench {

struct LevelRun {
  int level = 1, seed = 1;
};

struct RunSettings {
  int firstLevel = 1, lastLevel = 15, firstSeed = 1, lastSeed = 5, jobs = 1;
  double seconds = 60;
  std::vector<LevelRun> Runs() const {
    std::vector<LevelRun> out;
    for (int l = firstLevel; l <= lastLevel; ++l)
      for (int s = firstSeed; s <= lastSeed; ++s) out.push_back({l, s});
    return out;
  }
  // Takes --levels A-B, --seeds A-B, --seconds S and --jobs N; false when
  // `flag` is none of them or its value is wrong.
  bool Take(const std::string& flag, const char* value, bool& known) {
    known = true;
    auto range = [&](int& lo, int& hi) {
      return std::sscanf(value, "%d-%d", &lo, &hi) == 2 || (std::sscanf(value, "%d", &lo) == 1 && (hi = lo, true));
    };
    if (flag == "--levels") return range(firstLevel, lastLevel);
    if (flag == "--seeds") return range(firstSeed, lastSeed);
    if (flag == "--seconds") return (seconds = std::atof(value)) > 0;
    if (flag == "--jobs") return (jobs = std::atoi(value)) > 0;
    known = false;
    return false;
  }
};

// The options of `endzone --headless --scene LevelN --seed S --ads off
// --seconds T --mute` with a scratch data directory; the caller adds the
// player (autopilot or input script).
inline Options HeadlessOptions(const LevelRun& run, double seconds, const std::string& dataDir) {
  Options o;
  o.headless = true;
  o.scene = "Level" + std::to_string(run.level);
  o.seed = uint64_t(run.seed);
  o.seedSet = true;
  o.ads = "off";
  o.seconds = seconds;
  o.dataDir = dataDir;
  o.mute = true;
  return o;
}

// `child(run, dataDir)` runs in the child with stdout going to its file and
// returns the child's exit code; `parent(run, lines, ok)` gets that output.
template <class Child, class Parent>
void ForEachRun(const std::vector<LevelRun>& runs, int jobs, Child child, Parent parent) {
  const std::string scratch =
      (std::filesystem::temp_directory_path() / ("level-runs-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(scratch);
  std::vector<pid_t> pids(runs.size(), 0);
  auto file = [&](size_t i) { return scratch + "/" + std::to_string(i) + ".txt"; };
  size_t next = 0;
  int running = 0;
  for (size_t done = 0; done < runs.size(); ++done) {
    while (running < jobs && next < runs.size()) {
      const size_t i = next++;
      pids[i] = fork();
      if (pids[i] == 0) {
        if (!std::freopen(file(i).c_str(), "w", stdout)) std::_Exit(3);
        const std::string data = file(i) + ".data";
        std::filesystem::create_directories(data);
        LogSinks::SetVerbose(false);
        const int rc = child(runs[i], data);
        std::fflush(stdout);
        std::filesystem::remove_all(data);
        std::_Exit(rc);
      }
      if (pids[i] < 0) {
        std::perror("fork");
        std::exit(1);
      }
      ++running;
    }
    int status = 0;
    waitpid(pids[done], &status, 0);
    --running;
    std::vector<std::string> lines;
    std::ifstream in(file(done));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    parent(runs[done], lines, WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::fflush(stdout);
  }
  std::filesystem::remove_all(scratch);
}

}  // namespace endzone::bench
