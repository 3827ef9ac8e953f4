// The engine's audio through its loopback: what the WAV holds, where a sound
// sits in it, in time and between the speakers, and how voices are shared.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/audio.h"
#include "platform/rendering.h"
#include "tests/support/wav.h"
#include "tests/test_context.h"

namespace endzone::test {
namespace {

constexpr float kPi = 3.14159265f;

// The sample count is cut to a whole number: 0.1 s at 48000 samples a second gives 4800.
std::vector<float> Tone(float hz, float seconds, float level = 0.5f) {
  std::vector<float> s(size_t(seconds * kAudioSampleRate));
  for (size_t i = 0; i < s.size(); ++i) s[i] = level * std::sin(2.0f * kPi * hz * float(i) / kAudioSampleRate);
  return s;
}

// A camera at the origin looking along +Z, so -X is the listener's left.
void MainCamera() {
  GameObject* cam = GameObject::Create("Main Camera");
  cam->tag = "MainCamera";
  cam->AddComponent<Camera>();
}

// One test's engine with its sound output captured to a WAV. ctx is declared first, so it is built
// before the output is configured and destroyed after the other members; the WAV's path lies in
// its data directory. Tests that loop over cases build a new one for each case, which keeps one
// case's samples out of the next.
struct Loopback {
  TestContext ctx;
  Audio* audio = nullptr;
  std::string wav;
  explicit Loopback(bool mute = false) {
    wav = ctx.dataDir().file("out.wav");
    audio = Audio::Get();
    std::string error;
    EXPECT_TRUE(audio->Configure(AudioSettings{AudioOutput::Loopback, mute, wav}, &error)) << error;
    MainCamera();
  }
  SoundId Sound(const char* name, const std::vector<float>& s) {
    return audio->CreateSound(name, s.data(), s.size(), 1);
  }
  // Closes the output before reading the file back, so call it after the last frame is run. The
  // checks are EXPECT and not ASSERT because a fatal assertion cannot be used in a function that
  // returns a value.
  Wav Finish() {
    std::string error;
    EXPECT_TRUE(audio->CloseOutput(&error)) << error;
    Wav w;
    EXPECT_TRUE(ReadWav(wav, w)) << wav;
    return w;
  }
};

TEST(AudioTest, TheMixFollowsGameTimeAtAnyFrameRate) {
  for (int fps : {60, 50, 144}) {
    Loopback out;
    out.Sound("tone", Tone(440, 0.1f));
    // At 60 fps a frame is 800 samples and at 50 it is 960, but at 144 it is 333 1/3. The
    // remainder has to be carried from frame to frame: dropping it would leave 288 * 333 = 95904
    // samples after two seconds and not 96000.
    for (int i = 0; i < 2 * fps; ++i) out.ctx.engine().RunFrame(kTicksPerSecond / fps);
    EXPECT_EQ(out.audio->framesMixed(), 2 * kAudioSampleRate) << fps << " fps";
    Wav w = out.Finish();
    EXPECT_EQ(w.rate, kAudioSampleRate);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.frames(), size_t(2 * kAudioSampleRate)) << fps << " fps";
  }
}

TEST(AudioTest, ASoundStartsInTheFrameItIsPlayed) {
  Loopback out;
  SoundId tone = out.Sound("tone", Tone(440, 0.2f));
  out.ctx.Frames(30);
  EXPECT_EQ(out.audio->Play(tone, PlayParams{}).slot >= 0, true);
  out.ctx.Frames(30);
  EXPECT_EQ(out.audio->plays(tone), 1);
  // Counted in sample frames of the mix: 30 frames of 800 samples are 24000, so the sound starts
  // at the very beginning of the frame that follows Play.
  EXPECT_EQ(out.audio->lastStartFrame(tone), 30 * 800);
  Wav w = out.Finish();
  EXPECT_EQ(w.Peak(0, 30 * 800), 0) << "silent until played";
  EXPECT_LT(w.FirstAbove(1000), size_t(30 * 800 + 48));  // a 440 Hz sine passes 1000 within its first 48 samples
}

TEST(AudioTest, AWorldSoundOnTheLeftIsHeardOnTheLeft) {
  for (float x : {-3.0f, 3.0f}) {
    Loopback out;
    SoundId tone = out.Sound("tone", Tone(440, 1.0f));
    PlayParams p;
    p.world = true;
    p.position = {x, 0, 0};
    out.audio->Play(tone, p);
    out.ctx.Frames(30);
    Wav w = out.Finish();
    // The tone lasts 1 s and only half a second is run, so it sounds through the whole measured
    // span.
    const double left = w.Rms(0, w.frames(), 0), right = w.Rms(0, w.frames(), 1);
    if (x < 0) {
      // The + 1 still asks for an audible left side when the right is wholly silent and 20 * right
      // is 0.
      EXPECT_GT(left, 20 * right + 1) << "left " << left << " right " << right;
    } else {
      EXPECT_GT(right, 20 * left + 1) << "left " << left << " right " << right;
    }
  }
}

TEST(AudioTest, MasterVolumeAndMuteScaleEverything) {
  struct Case {
    float master;
    bool mute;
    double share;  // of the full-volume RMS
  } cases[] = {{1.0f, false, 1.0}, {0.5f, false, 0.5}, {0.0f, false, 0.0}, {1.0f, true, 0.0}};
  double full = 0;
  for (const Case& c : cases) {
    // Set before the output is configured, so this also checks that the volume holds through
    // Configure.
    Audio::SetMasterVolume(c.master);
    Loopback out(c.mute);
    out.audio->Play(out.Sound("tone", Tone(440, 1.0f)), PlayParams{});
    out.ctx.Frames(30);
    Wav w = out.Finish();
    const double rms = w.Rms(0, w.frames());
    // The full-volume case must stay first in the table: the later ones are divided by what it
    // measured.
    if (c.master == 1.0f && !c.mute) full = rms;
    ASSERT_GT(full, 1000);
    EXPECT_NEAR(rms / full, c.share, 0.01) << "master " << c.master << " mute " << c.mute;
  }
  // The volume is static and outlives each Loopback, so it is put back for the tests that follow.
  Audio::SetMasterVolume(1.0f);
}

TEST(AudioTest, BusyVoicesGiveWayByPriorityThenAge) {
  Loopback out;
  // Kept very quiet because 32 copies play at once: their peaks add up to 0.32, where the default
  // level would reach 16.
  SoundId loop = out.Sound("loop", Tone(220, 0.5f, 0.01f));
  std::vector<Voice> low;
  PlayParams quiet;
  quiet.loop = true;
  for (int i = 0; i < 32; ++i) low.push_back(out.audio->Play(loop, quiet));
  out.ctx.Frames(1);
  for (const Voice& v : low) ASSERT_TRUE(out.audio->IsPlaying(v));

  PlayParams urgent = quiet;
  urgent.priority = 5;
  const Voice taken = out.audio->Play(loop, urgent);
  EXPECT_TRUE(out.audio->IsPlaying(taken));
  // The voice's old handle must read as stopped even though the pool is full again, now with 31
  // quiet voices and the urgent one.
  EXPECT_FALSE(out.audio->IsPlaying(low[0])) << "the oldest of the lowest gave way";
  EXPECT_TRUE(out.audio->IsPlaying(low[1]));

  PlayParams minor = quiet;
  minor.priority = -1;
  // A negative slot is how Play reports that it found no voice.
  EXPECT_LT(out.audio->Play(loop, minor).slot, 0) << "nothing below it to take";
  out.audio->Stop(taken);
  EXPECT_FALSE(out.audio->IsPlaying(taken));
}

// Game time stands still over frames 15-44 (the pause, an advert over the
// game): the game's sounds wait there and go on after; the UI's play on.
TEST(AudioTest, GameSoundsWaitWhileGameTimeStandsStill) {
  struct Case {
    const char* what;
    int playAt;  // frame
    bool pausesWithGame;
    // Span i runs from loudFrom[i] up to, but not including, loudTo[i]. The first case is heard in
    // 0-14 and 45-59: 15 frames, the wait, then the other 15 of its 30. A case with one span gets
    // an empty second one, which starts on a border of the first so that the edge test below skips
    // no further frames.
    int loudFrom[2], loudTo[2];  // the frames heard, in up to two spans
  } cases[] = {
      {"a game sound playing when time stops", 0, true, {0, 45}, {15, 60}},
      {"a game sound played while it stands", 20, true, {45, 45}, {75, 45}},
      {"a sound of the UI", 20, false, {20, 20}, {50, 20}},
  };
  for (const Case& c : cases) {
    Loopback out;
    SoundId tone = out.Sound("tone", Tone(440, 0.5f));  // 30 frames
    PlayParams p;
    p.pausesWithGame = c.pausesWithGame;
    Voice v;
    for (int f = 0; f < 90; ++f) {
      // Set before Play and before the frame runs, so frame f already has its own time scale.
      Time::SetTimeScale(f >= 15 && f < 45 ? 0.0f : 1.0f);
      if (f == c.playAt) v = out.audio->Play(tone, p);
      out.ctx.Frames(1);
      // By frame 40 the first case's tone would have ended, at 30, had it not waited.
      if (f == 40) {
        EXPECT_TRUE(out.audio->IsPlaying(v)) << c.what << ": waiting counts as playing";
      }
    }
    Time::SetTimeScale(1.0f);
    Wav w = out.Finish();
    for (int f = 1; f < 89; ++f) {
      bool loud = false;
      for (int span = 0; span < 2; ++span) loud |= f >= c.loudFrom[span] && f < c.loudTo[span];
      // Frames within one of a span's border may be partly loud, so they are held to neither
      // limit. For a border at 45 these are 44, 45 and 46.
      bool edge = false;
      for (int span = 0; span < 2; ++span)
        edge |= std::abs(f - c.loudFrom[span]) <= 1 || std::abs(f - c.loudTo[span]) <= 1;
      if (edge) continue;
      const double rms = w.Rms(size_t(f) * 800, size_t(f + 1) * 800);
      if (loud) {
        EXPECT_GT(rms, 1000) << c.what << ": frame " << f << " should sound";
      } else {
        EXPECT_LT(rms, 1) << c.what << ": frame " << f << " should be silent";
      }
    }
  }
}

TEST(AudioTest, AnUnwritableWavIsOneLineNamingTheFile) {
  // A plain context, as Loopback's constructor expects Configure to succeed.
  TestContext ctx;
  std::string error;
  const std::string path = ctx.dataDir().file("no/such/dir/out.wav");
  EXPECT_FALSE(Audio::Get()->Configure(AudioSettings{AudioOutput::Loopback, false, path}, &error));
  // rfind from position 0 can match only at the start, so this checks that the message begins with
  // the path and the reason.
  EXPECT_EQ(error.rfind(path + ": cannot open for writing", 0), 0u) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
}

// Each filter is fed one second of a sine, and its gain is the RMS of what comes out over that of
// what went in. A second-order filter falls off with the square of the frequency ratio: the 1 kHz
// low-pass lets about (1/8)^2 = 0.016 through at 8 kHz, under the bound of 0.03.
TEST(SynthTest, FiltersPassAndCutWhereTheySay) {
  struct Case {
    const char* name;
    Synth::Biquad filter;
    float hz;
    float low, high;  // bounds of the gain at hz
  } cases[] = {
      {"low-pass 1 kHz at 200 Hz", Synth::Biquad::LowPass(1000), 200, 0.95f, 1.05f},
      {"low-pass 1 kHz at 8 kHz", Synth::Biquad::LowPass(1000), 8000, 0.0f, 0.03f},
      {"high-pass 3 kHz at 300 Hz", Synth::Biquad::HighPass(3000), 300, 0.0f, 0.02f},
      {"high-pass 3 kHz at 12 kHz", Synth::Biquad::HighPass(3000), 12000, 0.95f, 1.1f},
      {"band-pass 1 kHz at 1 kHz", Synth::Biquad::BandPass(1000, 2), 1000, 0.95f, 1.05f},
      {"band-pass 1 kHz at 100 Hz", Synth::Biquad::BandPass(1000, 2), 100, 0.0f, 0.06f},
      {"band-pass 1 kHz at 10 kHz", Synth::Biquad::BandPass(1000, 2), 10000, 0.0f, 0.06f},
  };
  // Not const, because Process changes the filter's state.
  for (Case& c : cases) {
    Synth::Oscillator osc;
    double in = 0, out = 0;
    for (int i = 0; i < kAudioSampleRate; ++i) {
      const float x = osc.Sine(c.hz);
      const float y = c.filter.Process(x);
      if (i < kAudioSampleRate / 10) continue;  // past the filter's settling
      in += double(x) * x;
      out += double(y) * y;
    }
    // Both sums cover the same samples, so their count cancels out. The 0.9 s measured holds whole
    // periods at each tested frequency, 90 of them at 100 Hz, so the filter's phase shift does not
    // skew the ratio.
    const double gain = std::sqrt(out / in);
    EXPECT_GE(gain, c.low) << c.name;
    EXPECT_LE(gain, c.high) << c.name;
  }
}

}  // namespace
}  // namespace endzone::test
