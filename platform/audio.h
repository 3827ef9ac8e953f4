// Audio: sounds played in the world or on the listener, mixed by OpenAL Soft,
// and the building blocks to make those sounds in code (Synth).
//
// Owns: the output (the sound device in a window; otherwise a loopback mix
// that the frame pulls, optionally streamed to a 16-bit WAV file), every
// sound buffer, and a fixed pool of voices. Units: metres, seconds, linear
// gains 0..1, pitch as a playback-rate factor. Sounds are mono (placeable in
// the world) or stereo (on the listener) floats at kAudioSampleRate.
// Who calls it: the run loop configures the output once; the game makes its
// sounds at start-up and plays them; the system itself puts the listener on
// the main camera after the cameras have moved and, without a device, mixes
// up to the frame's unscaled game time, so a headless mix follows game frames
// exactly. While the time scale is 0 the game's voices wait (pausesWithGame).
// Never: an error for a missing device (it mixes into the loopback and
// discards it), allocation per frame once the voices have warmed up, a
// blocking wait on the device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/engine.h"
#include "platform/math.h"

namespace endzone {

inline constexpr int kAudioSampleRate = 48000;

// A sound buffer made by Audio::CreateSound; negative is none.
struct SoundId {
  int index = -1;
  explicit operator bool() const { return index >= 0; }
};

// One playing sound. Stale handles (the voice ended or was taken by another
// sound) are ignored by every call.
struct Voice {
  int slot = -1;
  uint32_t serial = 0;
};

struct PlayParams {
  float volume = 1.0f;
  float pitch = 1.0f;
  bool loop = false;
  // In the world at `position`, fading with distance; else on the listener.
  bool world = false;
  Vector3 position;
  float refDistance = 3.0f;  // full volume up to here
  float maxDistance = 60.0f;
  // When every voice is busy a sound takes the quietest-priority one, oldest
  // first, but never one above its own priority.
  int priority = 0;
  // A sound of the game waits while game time stands still (time scale 0:
  // the pause, whatever covers the game) and goes on from where it was when
  // time moves again; one played meanwhile starts then. The UI's own sounds
  // are on the player's clock and play on.
  bool pausesWithGame = true;
};

enum class AudioOutput {
  Loopback,  // mixed by the frame, heard by no one (headless, tests)
  Device,    // the system's default sound device; the loopback when none opens
};

struct AudioSettings {
  AudioOutput output = AudioOutput::Loopback;
  bool mute = false;
  std::string wavFile;  // loopback only: where the mix goes; empty = nowhere
};

class Audio final : public System {
 public:
  Audio();
  ~Audio() override;

  // The running engine's audio; null when there is no engine.
  static Audio* Get();

  // Before the first sound. False with "FILE: why" in `error` when the WAV
  // cannot be opened; the output stays silent-loopback then.
  bool Configure(const AudioSettings& settings, std::string* error);
  // Finishes the WAV file (the header carries its length). False with
  // "FILE: why" when writing failed. Also done by the destructor.
  bool CloseOutput(std::string* error);

  // Samples are interleaved when stereo. Made once; a second call with the
  // same name returns the first buffer.
  SoundId CreateSound(std::string_view name, const float* samples, size_t frames, int channels);
  SoundId FindSound(std::string_view name) const;

  Voice Play(SoundId sound, const PlayParams& params);
  void Stop(Voice v);
  // True while it sounds, and while it waits for game time to move on.
  bool IsPlaying(Voice v) const;
  void SetVolume(Voice v, float volume);
  void SetPitch(Voice v, float pitch);
  void SetPosition(Voice v, Vector3 position);

  // The player's volume, 0..1, over everything; kept across engines.
  static void SetMasterVolume(float volume);
  static float MasterVolume();
  bool muted() const;

  // What was mixed and played, for tests and tools.
  int64_t framesMixed() const;  // sample frames the loopback rendered
  int plays(SoundId sound) const;
  // Mixed frame at which the sound last started (the loopback's clock); -1 never.
  int64_t lastStartFrame(SoundId sound) const;
  bool hasDevice() const;  // a real device is playing (not the loopback)

  void AfterLateUpdate(float dt) override;

  struct Impl;

 private:
  bool Open();
  std::unique_ptr<Impl> impl_;
};

// Synthesis building blocks. Deterministic: the same seed gives the same
// samples on every machine (no <random> distributions).
namespace Synth {

// White noise in -1..1 from a 32-bit xorshift.
class Noise {
 public:
  explicit Noise(uint32_t seed = 1) : state_(seed ? seed : 0x9E3779B9u) {}
  float Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return float(int32_t(state_)) * (1.0f / 2147483648.0f);
  }
  // 0..1
  float Unit() { return Next() * 0.5f + 0.5f; }

 private:
  uint32_t state_;
};

// RBJ biquad filters; frequencies in Hz at kAudioSampleRate.
class Biquad {
 public:
  static Biquad LowPass(float hz, float q = 0.707f);
  static Biquad HighPass(float hz, float q = 0.707f);
  static Biquad BandPass(float hz, float q = 1.0f);  // 0 dB at the peak
  // Changes the band-pass centre keeping its state (sweeps).
  void SetBandPass(float hz, float q);
  float Process(float x) {
    const float y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
    x2_ = x1_;
    x1_ = x;
    y2_ = y1_;
    y1_ = y;
    return y;
  }

 private:
  float b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
  float x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

// A phase accumulator; Sine/Saw advance by `hz` each call.
class Oscillator {
 public:
  explicit Oscillator(float phase01 = 0.0f) : phase_(phase01) {}
  float Sine(float hz);
  float Saw(float hz);

 private:
  float phase_;
};

// A linear attack, then exp(-t/tau) decay; t in seconds from the start.
float AttackDecay(float t, float attack, float tau);
// Scales so the largest magnitude is `peak`; silence stays silence.
void Normalize(float* samples, size_t count, float peak);

}  // namespace Synth

}  // namespace endzone
