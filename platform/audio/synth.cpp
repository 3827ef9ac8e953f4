/*
 * Builds sounds from code: filter coefficients, oscillators that keep their phase between calls, a
 * decay envelope and a peak normaliser.
 */
#include <algorithm>
#include <cmath>

#include "platform/audio.h"

namespace endzone::Synth {

namespace {
constexpr float kPi = 3.14159265358979f;

struct Coeffs {
  float w0, cosw, alpha;
};
Coeffs Prepare(float hz, float q) {
  // Stays below half the sample rate, so the sine below is positive; with q floored too, alpha is
  // positive and a0 above 1.
  hz = std::clamp(hz, 10.0f, 0.45f * float(kAudioSampleRate));
  const float w0 = 2.0f * kPi * hz / float(kAudioSampleRate);
  return {w0, std::cos(w0), std::sin(w0) / (2.0f * std::max(q, 0.05f))};
}
}  // namespace

Biquad Biquad::LowPass(float hz, float q) {
  const Coeffs c = Prepare(hz, q);
  // Every coefficient is divided by this, which leaves the output's own factor at 1.
  const float a0 = 1.0f + c.alpha;
  Biquad f;
  f.b0_ = (1.0f - c.cosw) * 0.5f / a0;
  f.b1_ = (1.0f - c.cosw) / a0;
  f.b2_ = f.b0_;
  f.a1_ = -2.0f * c.cosw / a0;
  f.a2_ = (1.0f - c.alpha) / a0;
  return f;
}

Biquad Biquad::HighPass(float hz, float q) {
  const Coeffs c = Prepare(hz, q);
  const float a0 = 1.0f + c.alpha;
  Biquad f;
  f.b0_ = (1.0f + c.cosw) * 0.5f / a0;
  f.b1_ = -(1.0f + c.cosw) / a0;
  f.b2_ = f.b0_;
  f.a1_ = -2.0f * c.cosw / a0;
  f.a2_ = (1.0f - c.alpha) / a0;
  return f;
}

Biquad Biquad::BandPass(float hz, float q) {
  Biquad f;
  f.SetBandPass(hz, q);
  return f;
}

// Writes only coefficients, so a filter can be retuned while it runs.
void Biquad::SetBandPass(float hz, float q) {
  const Coeffs c = Prepare(hz, q);
  const float a0 = 1.0f + c.alpha;
  b0_ = c.alpha / a0;
  b1_ = 0.0f;
  b2_ = -c.alpha / a0;
  a1_ = -2.0f * c.cosw / a0;
  a2_ = (1.0f - c.alpha) / a0;
}

float Oscillator::Sine(float hz) {
  const float y = std::sin(2.0f * kPi * phase_);
  phase_ += hz / float(kAudioSampleRate);
  // Phase counts cycles; wrapping it to 0..1 keeps float precision in long sounds.
  phase_ -= std::floor(phase_);
  return y;
}

float Oscillator::Saw(float hz) {
  const float y = 2.0f * phase_ - 1.0f;
  phase_ += hz / float(kAudioSampleRate);
  phase_ -= std::floor(phase_);
  return y;
}

// With attack 0.01 and tau 0.1, t = 0.005 gives 0.5 and t = 0.11 gives about 0.37.
float AttackDecay(float t, float attack, float tau) {
  if (t < 0.0f) return 0.0f;
  const float rise = attack > 0.0f ? std::min(1.0f, t / attack) : 1.0f;
  return rise * std::exp(-std::max(0.0f, t - attack) / tau);
}

void Normalize(float* samples, size_t count, float peak) {
  float top = 0.0f;
  for (size_t i = 0; i < count; ++i) top = std::max(top, std::fabs(samples[i]));
  // Silence stays as it is, avoiding a division by zero.
  if (top <= 0.0f) return;
  const float k = peak / top;
  for (size_t i = 0; i < count; ++i) samples[i] *= k;
}

}  // namespace endzone::Synth
