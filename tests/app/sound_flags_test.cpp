// The sound's flags as a player runs them: --audio-out writes the run's mix,
// --mute makes it silence, --video makes an MP4 through ffmpeg, and each bad
// use is one line naming what is wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/wav.h"
#include "tests/test_context.h"

namespace endzone::test {
namespace {

// These tests run the game binary through a shell and judge it by its exit code, its printed text
// and the files it writes. RunEndzone puts any environment settings in front of the command,
// merges standard error into the output and reports -1 when the program did not exit normally.
// Good runs are checked by reading the sound or video file back, bad uses by their exit code and a
// single line of text. Where the output says there is no GL context, the checks that follow are
// skipped.
std::string RunEndzone(const std::string& args, int* code, const std::string& env = "") {
  std::string cmd = env + " " + std::string(ENDZONE_BINARY) + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  // The output is read to its end before pclose, which waits for the program and gives its wait
  // status. A failed popen leaves -1, which does not count as a normal exit.
  int status = p ? pclose(p) : -1;
  *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// Counts newline characters, so a message without a final newline counts as 0 and fails a check
// for one line.
int Lines(const std::string& s) {
  return int(std::count(s.begin(), s.end(), '\n'));
}

TEST(SoundFlags, AudioOutWritesTheRunsMixAndMuteMakesItSilence) {
  for (bool mute : {false, true}) {
    TempDir dir;
    int code = 0;
    const std::string wav = dir.file("run.wav");
    std::string out = RunEndzone("--headless --autopilot --seconds 3 --data-dir " + dir.file("data") + " --audio-out " +
                                     wav + (mute ? " --mute" : ""),
                                 &code);
    ASSERT_EQ(code, 0) << out;
    Wav w;
    ASSERT_TRUE(ReadWav(wav, w));
    // 3 s at 48000 frames a second is 144000 frames. The muted run must match too: muting silences
    // the samples but keeps the file and its length.
    EXPECT_EQ(w.frames(), size_t(3 * 48000)) << "three seconds of game, three of sound";
    // Silence is checked as a zero peak over the whole file, sound as loudness over the first
    // 24000 frames, half a second.
    if (mute)
      EXPECT_EQ(w.Peak(0, w.frames()), 0);
    else
      EXPECT_GT(w.Rms(0, 24000), 500) << "the whistle and the crowd open the level";
  }
}

TEST(SoundFlags, BadUsesAreOneLineErrors) {
  TempDir dir;
  struct Case {
    std::string args;
    std::string env;
    int code;
    std::string says;
  } cases[] = {
      {"--audio-out " + dir.file("a.wav"), "", 2, "--audio-out needs --headless"},
      {"--video " + dir.file("a.mp4"), "", 2, "--video needs --headless"},
      // Output paths are checked before the run starts.
      {"--headless --frames 2 --audio-out " + dir.file("no/dir/a.wav"), "", 2,
       "--audio-out " + dir.file("no/dir/a.wav") + ": no such folder"},
      {"--headless --frames 2 --video " + dir.file("no/dir/a.mp4"), "", 2,
       "--video " + dir.file("no/dir/a.mp4") + ": no such folder"},
      {"--headless --frames 2 --video " + dir.file("a.mp4"), "PATH=/nonexistent", 2,
       "--video needs ffmpeg, which is not installed"},
  };
  for (const Case& c : cases) {
    int code = 0;
    std::string out = RunEndzone(c.args + " --data-dir " + dir.file("data"), &code, c.env);
    // A machine that cannot draw may fail for that reason first, so the case is passed over, not
    // counted as a wrong message.
    if (out.find("no GL context") != std::string::npos) continue;
    EXPECT_EQ(code, c.code) << c.args << "\n" << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.args << "\n" << out;
    EXPECT_EQ(Lines(out), 1) << c.args << "\n" << out;
  }
}

TEST(SoundFlags, VideoIsAnMp4WithNothingLeftBeside) {
  int code = 0;
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
  TempDir dir;
  const std::string mp4 = dir.file("run's video.mp4");  // a quote: no shell may read the name
  // The double quotes get the name's space and apostrophe through this test's own shell as one
  // argument.
  std::string out = RunEndzone(
      "--headless --autopilot --seconds 1 --data-dir " + dir.file("data") + " --video \"" + mp4 + "\"", &code);
  if (out.find("no GL context") != std::string::npos) GTEST_SKIP() << out;
  ASSERT_EQ(code, 0) << out;
  std::ifstream in(mp4, std::ios::binary);
  // An MP4 opens with a four-byte size and then the type "ftyp", hence the offset of 4. The zeroed
  // buffer makes a file that is too short fail the comparison.
  char head[12] = {};
  in.read(head, sizeof head);
  EXPECT_EQ(std::string(head + 4, 4), "ftyp") << "not an MP4";
  int files = 0;
  // The iterator does not descend and folders are not counted, so the save data stays out of the
  // total and only the MP4 should remain.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1) << "the video-only and sound files are removed";
}

}  // namespace
}  // namespace endzone::test
