/*
 * Synthesises the game's sounds as float samples, keeps them for the life of the process and plays
 * them by cue. Small generators fill buffers from oscillators, filtered noise and envelopes; Made
 * runs them once, in cue order, and normalises each result. Load hands those samples to the
 * current engine's audio and records the ids in g_bank. It has to run before Fire or FireHit,
 * which return an empty voice while g_bank belongs to another engine or none. Both turn a kCues
 * row into play parameters, FireHit deriving volume and pitch from the impact speed.
 */
#include "sound/SoundBank.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "platform/engine.h"

namespace endzone {
namespace {

using Synth::AttackDecay;
using Synth::Biquad;
using Synth::Noise;
using Synth::Oscillator;

constexpr float kPi = 3.14159265358979f;
constexpr float kRate = float(kAudioSampleRate);
// Number of footstep variants. Made, Load and Fire all count by it, and Step works out each
// variant's sound from its index.
constexpr int kSteps = 4;

// A clip in the making. `channels` has to agree with how `data` was filled, since frames() divides
// by it: 2000 floats are 2000 mono frames but 1000 stereo ones.
struct Samples {
  std::vector<float> data;  // interleaved when stereo
  int channels = 1;
  size_t frames() const { return data.size() / size_t(channels); }
};

Samples Mono(float seconds) {
  Samples s;
  s.data.assign(size_t(seconds * kRate), 0.0f);
  return s;
}
Samples Stereo(float seconds) {
  Samples s;
  s.channels = 2;
  s.data.assign(size_t(seconds * kRate) * 2, 0.0f);
  return s;
}

// Fades the last `overlap` seconds into the head so the loop has no seam;
// the sqrt gains keep uncorrelated noise at an even loudness.
void CrossfadeLoop(Samples& s, float overlap) {
  // The clip comes out shorter by `overlap`: 8.5 s with 0.5 s gives 8.0 s. It must be longer than
  // the overlap, because `frames - n` is unsigned and would wrap.
  const size_t n = size_t(overlap * kRate), frames = s.frames(), ch = size_t(s.channels);
  for (size_t i = 0; i < n; ++i) {
    const float x = float(i) / float(n);
    for (size_t c = 0; c < ch; ++c) {
      float& head = s.data[i * ch + c];
      // At i = 0 the head is wholly the tail's first sample, the one that followed the last sample
      // kept, so the jump back to the start is continuous.
      head = head * std::sqrt(x) + s.data[(frames - n + i) * ch + c] * std::sqrt(1.0f - x);
    }
  }
  s.data.resize((frames - n) * ch);
}

Samples Whistle(float seconds, uint32_t seed) {
  Samples s = Mono(seconds);
  Noise noise(seed);
  Biquad breath = Biquad::BandPass(3150.0f, 4.0f);
  Oscillator tone, h2, h3, trill, wobble, vibrato;
  const float release = 0.06f;
  for (size_t i = 0; i < s.data.size(); ++i) {
    const float t = float(i) / kRate;
    // Opens in 15 ms and closes over the last 60 ms, so neither end clicks.
    const float env = std::min(1.0f, t / 0.015f) * std::clamp((seconds - t) / release, 0.0f, 1.0f);
    // The pea rattles at about 32 Hz, itself drifting slowly.
    const float pea = 0.5f + 0.5f * trill.Sine(32.0f + 3.0f * wobble.Sine(1.3f));
    // `pea` runs from 0 to 1, so the rattle bends the pitch by up to 1.75% either way. The
    // harmonics follow because they are multiples of the same `hz`.
    const float hz = 3150.0f * (1.0f + 0.006f * vibrato.Sine(5.0f)) * (1.0f + 0.035f * (pea - 0.5f));
    const float body = tone.Sine(hz) + 0.12f * h2.Sine(hz * 2.0f) + 0.04f * h3.Sine(hz * 3.0f);
    s.data[i] = env * (body * (1.0f - 0.55f * pea) + 0.25f * breath.Process(noise.Next()));
  }
  return s;
}

// One footfall: a heel burst, then a toe burst at half its level. The variant shifts seed,
// brightness and timing: variant 0 has the toe 30 ms after the heel over an 80 Hz thump, variant 3
// has 39 ms and 110 Hz.
Samples Step(int variant) {
  Samples s = Mono(0.16f);
  Noise noise(100 + uint32_t(variant));
  Biquad soft = Biquad::LowPass(1200.0f + 400.0f * float(variant));
  Biquad cleat = Biquad::BandPass(4000.0f, 3.0f);
  Oscillator thump;
  const float scuff = 0.030f + 0.003f * float(variant);
  const float low = 80.0f + 10.0f * float(variant);
  for (size_t i = 0; i < s.data.size(); ++i) {
    const float t = float(i) / kRate;
    const float n = noise.Next();
    const float heel = AttackDecay(t, 0.002f, 0.025f);
    const float toe = 0.5f * AttackDecay(t - scuff, 0.003f, 0.02f);
    s.data[i] = soft.Process(n) * (heel + toe) + 0.5f * thump.Sine(low) * AttackDecay(t, 0.002f, 0.03f) +
                0.25f * cleat.Process(n) * AttackDecay(t, 0.0005f, 0.004f);
  }
  return s;
}

Samples Tackle(bool heavy) {
  Samples s = Mono(0.5f);
  Noise noise(heavy ? 201 : 200);
  Biquad body = Biquad::LowPass(heavy ? 400.0f : 650.0f);
  Biquad crack = Biquad::BandPass(2500.0f, 2.0f);
  Oscillator sub;
  const float from = heavy ? 112.0f : 120.0f, to = heavy ? 42.0f : 60.0f, tau = heavy ? 0.14f : 0.09f;
  for (size_t i = 0; i < s.data.size(); ++i) {
    const float t = float(i) / kRate;
    // The pitch falls exponentially: a heavy hit starts at 112 Hz, is near 68 Hz after 80 ms and
    // settles towards 42 Hz.
    const float hz = to + (from - to) * std::exp(-t / 0.08f);
    const float n = noise.Next();
    const float x = sub.Sine(hz) * AttackDecay(t, 0.002f, tau) +
                    0.6f * body.Process(n) * AttackDecay(t, 0.001f, 0.05f) +
                    0.4f * crack.Process(n) * AttackDecay(t, 0.0005f, 0.008f);
    // The three layers can add up to more than 1; tanh rounds such peaks off instead of cutting
    // them flat. The final level is set later, in Made.
    s.data[i] = std::tanh(2.0f * x);
  }
  return s;
}

Samples Kick() {
  Samples s = Mono(0.3f);
  Noise noise(300);
  Biquad click = Biquad::HighPass(3000.0f);
  Oscillator boom, ring;
  for (size_t i = 0; i < s.data.size(); ++i) {
    const float t = float(i) / kRate;
    // The boom drops from 180 Hz towards 70 Hz and is near 110 Hz after 30 ms.
    const float hz = 70.0f + 110.0f * std::exp(-t / 0.03f);
    s.data[i] = boom.Sine(hz) * AttackDecay(t, 0.001f, 0.05f) +
                0.2f * ring.Sine(420.0f) * AttackDecay(t, 0.001f, 0.04f) +
                0.5f * click.Process(noise.Next()) * (t < 0.002f ? 1.0f : 0.0f);
  }
  return s;
}

Samples Whoosh() {
  Samples s = Mono(0.5f);
  Noise noise(400);
  Biquad band = Biquad::BandPass(300.0f, 1.2f);
  Biquad top = Biquad::LowPass(2500.0f);
  for (size_t i = 0; i < s.data.size(); ++i) {
    const float x = float(i) / float(s.data.size());
    // The power of 0.7 brings the peak forward: x^0.7 reaches 0.5 at x of about 0.37, so the swing
    // is loudest some 0.19 s into the 0.5 s clip.
    const float rise = std::sin(kPi * std::pow(x, 0.7f));
    const float env = rise * rise;
    // The band follows the swing; moving it every 16 samples is smooth enough.
    if (i % 16 == 0) band.SetBandPass(300.0f + 1300.0f * env, 1.2f);
    s.data[i] = env * top.Process(band.Process(noise.Next()));
  }
  return s;
}

Samples Grab() {
  // Cloth and pads caught: a rustle of mid noise over a dull slap.
  Samples s = Mono(0.25f);
  Noise noise(500);
  Biquad cloth = Biquad::BandPass(1500.0f, 0.8f);
  Biquad slap = Biquad::LowPass(500.0f);
  for (size_t i = 0; i < s.data.size(); ++i) {
    const float t = float(i) / kRate;
    const float n = noise.Next();
    // Swings between 0.2 and 1, on the cloth layer alone; the slap is left steady.
    const float flutter = 0.6f + 0.4f * std::sin(2.0f * kPi * 38.0f * t);
    s.data[i] =
        cloth.Process(n) * AttackDecay(t, 0.01f, 0.06f) * flutter + slap.Process(n) * AttackDecay(t, 0.001f, 0.02f);
  }
  return s;
}

Samples Catch() {
  // Leather into gloves: a short bright slap with a little body.
  Samples s = Mono(0.15f);
  Noise noise(600);
  Biquad leather = Biquad::BandPass(900.0f, 1.5f);
  Oscillator body;
  for (size_t i = 0; i < s.data.size(); ++i) {
    const float t = float(i) / kRate;
    s.data[i] = leather.Process(noise.Next()) * AttackDecay(t, 0.0008f, 0.015f) +
                0.4f * body.Sine(250.0f) * AttackDecay(t, 0.001f, 0.03f);
  }
  return s;
}

Samples BallFlight() {
  // Air over a spinning ball: band noise pulsing with the spiral.
  Samples s = Mono(1.1f);
  Noise noise(700);
  Biquad air = Biquad::BandPass(700.0f, 1.0f);
  for (size_t i = 0; i < s.data.size(); ++i) {
    const float t = float(i) / kRate;
    const float spin = 0.65f + 0.35f * std::sin(2.0f * kPi * 9.0f * t);
    s.data[i] = air.Process(noise.Next()) * spin;
  }
  // Leaves a loop of 1.0 s. The tail lies exactly nine pulses of the 9 Hz spin after the head, so
  // both are at the same point of the pulse where they mix.
  CrossfadeLoop(s, 0.1f);
  return s;
}

Samples Chime() {
  Samples s = Mono(0.7f);
  const float notes[2] = {1318.5f, 1975.5f};  // E6, then B6
  const float ratios[4] = {1.0f, 2.0f, 2.76f, 3.0f};
  const float gains[4] = {1.0f, 0.4f, 0.25f, 0.15f};
  for (int n = 0; n < 2; ++n) {
    // The second note enters 80 ms after the first. Samples are added, not assigned, because the
    // first note is still ringing.
    const size_t start = size_t(0.08f * kRate) * size_t(n);
    for (int k = 0; k < 4; ++k) {
      Oscillator o;
      for (size_t i = start; i < s.data.size(); ++i) {
        const float t = float(i - start) / kRate;
        // Higher partials die sooner: the one at ratio 2 gets a decay of 0.125 s against 0.25 s
        // for the fundamental.
        s.data[i] += gains[k] * o.Sine(notes[n] * ratios[k]) * AttackDecay(t, 0.002f, 0.25f / ratios[k]);
      }
    }
  }
  return s;
}

Samples ShieldHum() {
  // Whole cycles of every partial in the loop's length: no seam to hide.
  Samples s = Mono(2.0f);
  // In 2 s the partials make 220, 221 and 660 cycles and the wobble 8. The 0.5 Hz between the
  // first two gives one slow beat per loop, and it makes 2 s the shortest length that closes
  // without a seam.
  Oscillator a, b, c, wobble;
  for (size_t i = 0; i < s.data.size(); ++i) {
    const float w = 0.75f + 0.25f * wobble.Sine(4.0f);
    s.data[i] = w * (a.Sine(110.0f) + 0.7f * b.Sine(110.5f) + 0.35f * c.Sine(330.0f));
  }
  return s;
}

Samples Click() {
  Samples s = Mono(0.025f);
  Noise noise(800);
  Oscillator lo, hi;
  for (size_t i = 0; i < s.data.size(); ++i) {
    const float t = float(i) / kRate;
    s.data[i] = (lo.Sine(2000.0f) + 0.6f * hi.Sine(5100.0f)) * AttackDecay(t, 0.0003f, 0.004f) +
                (t < 0.0007f ? 0.5f * noise.Next() : 0.0f);
  }
  return s;
}

Samples Tick() {
  Samples s = Mono(0.03f);
  Oscillator o;
  for (size_t i = 0; i < s.data.size(); ++i) {
    const float t = float(i) / kRate;
    s.data[i] = o.Sine(3200.0f) * AttackDecay(t, 0.0005f, 0.006f);
  }
  return s;
}

// A stand of voices rising together: sawtooth "ahs" through two formants,
// over breathy band noise. Added into `out` from `at` seconds, at `gain`.
void AddCheer(Samples& out, float at, float seconds, float gain, uint32_t seed) {
  Noise rnd(seed);
  const size_t ch = size_t(out.channels);
  const size_t start = size_t(at * kRate);
  // `at` must lie inside the clip, because this subtraction is unsigned. A cheer that would run
  // past the end is cut there, before its fade is done.
  const size_t len = std::min(size_t(seconds * kRate), out.frames() - start);
  constexpr int kVoicesInCheer = 12;
  // `step` is the phase advance per sample, in cycles. The first pass of the loop below fills it,
  // as 0 is a multiple of 32.
  std::array<float, kVoicesInCheer> base{}, pan{}, phase{}, step{};
  for (int v = 0; v < kVoicesInCheer; ++v) {
    base[size_t(v)] = 170.0f + 260.0f * rnd.Unit();
    pan[size_t(v)] = rnd.Unit();
    phase[size_t(v)] = rnd.Unit();
  }
  Biquad f1[2] = {Biquad::BandPass(750.0f, 2.0f), Biquad::BandPass(750.0f, 2.0f)};
  Biquad f2[2] = {Biquad::BandPass(1150.0f, 2.5f), Biquad::BandPass(1150.0f, 2.5f)};
  Biquad hiss[2] = {Biquad::BandPass(1800.0f, 0.7f), Biquad::BandPass(1800.0f, 0.7f)};
  Noise air(seed * 7 + 1);
  for (size_t i = 0; i < len; ++i) {
    const float t = float(i) / kRate;
    // A 3 s cheer swells for 0.25 s, holds full level until 1.8 s and then fades to nothing.
    const float env = std::min(1.0f, t / 0.25f) * std::clamp((seconds - t) / 1.2f, 0.0f, 1.0f);
    // Pitches move slowly: updating them every 32 samples costs a tenth.
    if (i % 32 == 0) {
      // The pitch climbs 15% over the first 60% of the cheer and then holds. Each voice also
      // wavers by 1%, offset by its index so that they do not waver together.
      const float rise = 1.0f + 0.15f * std::min(1.0f, t / (0.6f * seconds));
      for (int v = 0; v < kVoicesInCheer; ++v)
        step[size_t(v)] = base[size_t(v)] * rise * (1.0f + 0.01f * std::sin(6.0f * t + float(v))) / kRate;
    }
    float side[2] = {0.0f, 0.0f};
    for (int v = 0; v < kVoicesInCheer; ++v) {
      float& p = phase[size_t(v)];
      p += step[size_t(v)];
      // Keeps the phase between 0 and 1, so that the sawtooth stays between -1 and 1.
      p -= std::floor(p);
      const float saw = 2.0f * p - 1.0f;
      side[0] += saw * (1.0f - pan[size_t(v)]);
      side[1] += saw * pan[size_t(v)];
    }
    for (size_t c = 0; c < ch; ++c) {
      const float x = side[c % 2] / float(kVoicesInCheer);
      const float voiced = f1[c % 2].Process(x) + 0.7f * f2[c % 2].Process(x);
      // Every channel draws its own noise, so the breath differs between the sides. Adding to the
      // buffer lets a cheer lie over a murmur already there.
      out.data[(start + i) * ch + c] += gain * env * (voiced + 0.5f * hiss[c % 2].Process(air.Next()));
    }
  }
}

Samples Cheer() {
  Samples s = Stereo(3.0f);
  AddCheer(s, 0.0f, 3.0f, 1.0f, 900);
  return s;
}

Samples CrowdBed() {
  // A full stand murmuring: band noise per side whose loudness drifts to a
  // new level every half second, with two small cheers somewhere in it.
  const float seconds = 8.5f;
  Samples s = Stereo(seconds);
  Noise noise(1000), pick(1001);
  Biquad lo[2] = {Biquad::HighPass(250.0f), Biquad::HighPass(250.0f)};
  Biquad hi[2] = {Biquad::LowPass(2200.0f), Biquad::LowPass(2200.0f)};
  float gain = 0.8f, target = 0.8f;
  const float glide = 1.0f / (1.2f * kRate);
  for (size_t i = 0; i < s.frames(); ++i) {
    if (i % size_t(0.5f * kRate) == 0) target = 0.55f + 0.45f * pick.Unit();
    // Closes a small share of the gap per sample, with a time constant of 0.3 s, so a new target
    // never makes the level jump.
    gain += (target - gain) * glide * 4.0f;
    for (int c = 0; c < 2; ++c) s.data[i * 2 + size_t(c)] = gain * hi[c].Process(lo[c].Process(noise.Next()));
  }
  // The cheers span 2.0 to 4.2 s and 5.5 to 7.5 s, clear of the first and last half second that
  // the crossfade blends. The crossfade comes last because it shortens the clip to 8 s.
  AddCheer(s, 2.0f, 2.2f, 0.25f, 1002);
  AddCheer(s, 5.5f, 2.0f, 0.2f, 1003);
  CrossfadeLoop(s, 0.5f);
  return s;
}

// The crowd through the walls: its lows alone, thinner on each side.
Samples Muffled(const Samples& crowd) {
  // Filters a copy, since the crowd's own clip stays in use. Two low-passes in series cut more
  // steeply than one, and the indexing below relies on stereo input.
  Samples s = crowd;
  Biquad lo[2][2] = {{Biquad::LowPass(380.0f), Biquad::LowPass(380.0f)},
                     {Biquad::LowPass(380.0f), Biquad::LowPass(380.0f)}};
  for (size_t i = 0; i < s.frames(); ++i)
    for (size_t c = 0; c < 2; ++c) {
      float& x = s.data[i * 2 + c];
      x = lo[c][1].Process(lo[c][0].Process(x));
    }
  return s;
}

struct CueDef {
  const char* name;
  float peak;    // normalised level of the samples
  float volume;  // voice gain
  bool world;    // placed in the world (mono) or on the listener
  bool loop;
  float refDistance;
  int priority;
  bool ui = false;  // on the player's clock: heard while the game waits
};

// Indexed by Cue. Steps are quiet and many; the whistle and cheer must win.
constexpr CueDef kCues[] = {
    {"whistle", 0.9f, 0.7f, false, false, 1, 5},      {"whistle_long", 0.9f, 0.7f, false, false, 1, 5},
    {"crowd", 0.6f, 0.3f, false, true, 1, 9},         {"cheer", 0.9f, 0.8f, false, false, 1, 6},
    {"step", 0.8f, 0.8f, true, false, 6, 0},          {"tackle", 0.95f, 1.0f, true, false, 5, 4},
    {"tackle_heavy", 0.95f, 1.0f, true, false, 5, 4}, {"grab", 0.9f, 0.8f, true, false, 4, 3},
    {"pass_whoosh", 0.9f, 0.8f, true, false, 4, 3},   {"catch", 0.9f, 0.9f, true, false, 4, 3},
    {"kick", 0.95f, 1.0f, true, false, 5, 4},         {"ball_flight", 0.8f, 0.9f, true, true, 6, 2},
    {"boost", 0.8f, 0.7f, false, false, 1, 5},        {"shield_hum", 0.6f, 0.35f, true, true, 4, 2},
    {"click", 0.8f, 0.6f, false, false, 1, 7, true},  {"tick", 0.7f, 0.4f, false, false, 1, 1},
    {"loader_bed", 0.6f, 0.5f, false, true, 1, 9},
};
// This checks the number of rows, not their order: a row out of step with the enum would give a
// cue another's name and settings.
static_assert(std::size(kCues) == size_t(Cue::Count));

// What Load fills and Fire reads. Fire does not use the slot of `ids` for Cue::Step; it takes
// `steps` in turn instead.
struct Bank {
  std::array<SoundId, size_t(Cue::Count)> ids{};
  std::array<SoundId, kSteps> steps{};
  int nextStep = 0;
  const Audio* owner = nullptr;  // the engine's audio these ids belong to
};
Bank g_bank;

// Made once per process; each engine's audio gets a copy of its own.
const std::vector<std::pair<std::string, Samples>>& Made() {
  static const std::vector<std::pair<std::string, Samples>> made = [] {
    std::vector<std::pair<std::string, Samples>> m;
    auto add = [&](const char* name, Samples s, float peak) {
      Synth::Normalize(s.data.data(), s.data.size(), peak);
      m.emplace_back(name, std::move(s));
    };
    for (size_t c = 0; c < size_t(Cue::Count); ++c) {
      const CueDef& d = kCues[c];
      switch (Cue(c)) {
        case Cue::Whistle:
          add(d.name, Whistle(0.35f, 11), d.peak);
          break;
        case Cue::WhistleLong:
          add(d.name, Whistle(1.0f, 12), d.peak);
          break;
        case Cue::Crowd:
          add(d.name, CrowdBed(), d.peak);
          break;
        case Cue::Cheer:
          add(d.name, Cheer(), d.peak);
          break;
        case Cue::Step:
          // Stored as step0 to step3, the names Load looks up; no clip is called plain "step".
          for (int v = 0; v < kSteps; ++v) add(("step" + std::to_string(v)).c_str(), Step(v), d.peak);
          break;
        case Cue::Tackle:
          add(d.name, Tackle(false), d.peak);
          break;
        case Cue::TackleHeavy:
          add(d.name, Tackle(true), d.peak);
          break;
        case Cue::Grab:
          add(d.name, Grab(), d.peak);
          break;
        case Cue::PassWhoosh:
          add(d.name, Whoosh(), d.peak);
          break;
        case Cue::Catch:
          add(d.name, Catch(), d.peak);
          break;
        case Cue::Kick:
          add(d.name, Kick(), d.peak);
          break;
        case Cue::BallFlight:
          add(d.name, BallFlight(), d.peak);
          break;
        case Cue::Boost:
          add(d.name, Chime(), d.peak);
          break;
        case Cue::ShieldHum:
          add(d.name, ShieldHum(), d.peak);
          break;
        case Cue::Click:
          add(d.name, Click(), d.peak);
          break;
        case Cue::Tick:
          add(d.name, Tick(), d.peak);
          break;
        case Cue::LoaderBed: {  // the crowd's own samples, made above
          Samples bed;
          // Cue::Crowd has to come before Cue::LoaderBed in the enum, or nothing is found and the
          // bed stays empty. The bed is added after the search, as growing `m` inside the loop
          // could invalidate its references.
          for (const auto& [name, s] : m)
            if (name == kCues[size_t(Cue::Crowd)].name) bed = Muffled(s);
          add(d.name, std::move(bed), d.peak);
          break;
        }
        case Cue::Count:
          break;
      }
    }
    return m;
  }();
  return made;
}

}  // namespace

namespace SoundBank {

void Load() {
  Audio* audio = Audio::Get();
  // A later engine may reuse a freed one's address: it has no sounds yet.
  if (!audio || (g_bank.owner == audio && audio->FindSound(kCues[0].name))) return;
  // Ids from an earlier engine mean nothing to this one, so all are dropped together; the step
  // rotation restarts too.
  g_bank = Bank{};
  g_bank.owner = audio;
  // The length goes over in frames, not floats: 1000 stereo floats are 500 frames. The sounds must
  // exist before the lookups by name below.
  for (const auto& [name, s] : Made()) audio->CreateSound(name, s.data.data(), s.frames(), s.channels);
  for (size_t c = 0; c < size_t(Cue::Count); ++c) g_bank.ids[c] = audio->FindSound(kCues[c].name);
  for (int v = 0; v < kSteps; ++v) g_bank.steps[size_t(v)] = audio->FindSound("step" + std::to_string(v));
}

Voice Fire(Cue cue, Vector3 at, float strength) {
  Audio* audio = Audio::Get();
  // The owner test catches a call made before Load has run for the current engine. Cue::Count
  // would index past the end of kCues.
  if (!audio || g_bank.owner != audio || cue == Cue::Count) return {};
  const CueDef& d = kCues[size_t(cue)];
  SoundId id = g_bank.ids[size_t(cue)];
  if (cue == Cue::Step) {
    id = g_bank.steps[size_t(g_bank.nextStep)];
    // Goes round 0, 1, 2, 3, 0, so no variant follows itself.
    g_bank.nextStep = (g_bank.nextStep + 1) % kSteps;
  }
  PlayParams p;
  p.world = d.world;
  p.position = at;
  p.loop = d.loop;
  p.refDistance = d.refDistance;
  p.priority = d.priority;
  // Strength can only lower the table's volume: a step at 0.5 plays at 0.4, and a strength of 2
  // counts as 1.
  p.volume = d.volume * std::clamp(strength, 0.0f, 1.0f);
  p.pausesWithGame = !d.ui;
  return audio->Play(id, p);
}

Voice FireHit(Vector3 at, float speed) {
  // Maps 1 to 8 m/s onto 0 to 1. At 4.5 m/s k is 0.5, giving 0.625 of the cue's volume at pitch
  // 1.0; from 8 m/s up it is full volume at pitch 0.85.
  const float k = std::clamp((speed - 1.0f) / 7.0f, 0.0f, 1.0f);
  if (k <= 0.0f) return {};
  Audio* audio = Audio::Get();
  if (!audio || g_bank.owner != audio) return {};
  // A speed of exactly kHeavyHit still plays the light tackle.
  const Cue cue = speed > kHeavyHit ? Cue::TackleHeavy : Cue::Tackle;
  const CueDef& d = kCues[size_t(cue)];
  PlayParams p;
  p.world = true;
  p.position = at;
  p.refDistance = d.refDistance;
  p.priority = d.priority;
  p.volume = d.volume * (0.25f + 0.75f * k);
  p.pitch = 1.15f - 0.3f * k;
  return audio->Play(g_bank.ids[size_t(cue)], p);
}

}  // namespace SoundBank
}  // namespace endzone
