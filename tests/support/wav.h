// Reads back the 16-bit stereo WAV the audio's loopback writes, and measures it.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace endzone::test {

struct Wav {
  int rate = 0;
  int channels = 0;
  std::vector<int16_t> samples;  // interleaved
  size_t frames() const { return channels ? samples.size() / size_t(channels) : 0; }

  // Root mean square over frames [from, to) of one channel (-1: both).
  double Rms(size_t from, size_t to, int channel = -1) const {
    to = std::min(to, frames());
    double sum = 0;
    size_t n = 0;
    for (size_t f = from; f < to; ++f)
      for (int c = 0; c < channels; ++c)
        if (channel < 0 || c == channel) {
          const double x = samples[f * size_t(channels) + size_t(c)];
          sum += x * x;
          ++n;
        }
    return n ? std::sqrt(sum / double(n)) : 0.0;
  }
  int Peak(size_t from, size_t to) const {
    to = std::min(to, frames());
    int peak = 0;
    for (size_t i = from * size_t(channels); i < to * size_t(channels); ++i)
      peak = std::max(peak, std::abs(int(samples[i])));
    return peak;
  }
  // First frame at or after `from` whose magnitude exceeds `level`; frames() when none.
  size_t FirstAbove(int level, size_t from = 0) const {
    for (size_t i = from * size_t(channels); i < samples.size(); ++i)
      if (std::abs(int(samples[i])) > level) return i / size_t(channels);
    return frames();
  }
};

// False when the file is not a 16-bit PCM WAV whose sizes add up.
inline bool ReadWav(const std::string& path, Wav& out) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return false;
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  auto u16 = [&](size_t at) {
    uint16_t v;
    std::memcpy(&v, bytes.data() + at, 2);
    return v;
  };
  if (u16(20) != 1 || u16(34) != 16) return false;
  out.channels = u16(22);
  out.rate = int(u32(24));
  const uint32_t data = u32(40);
  if (u32(4) != 36 + data || bytes.size() != 44 + size_t(data)) return false;
  out.samples.resize(data / 2);
  std::memcpy(out.samples.data(), bytes.data() + 44, data);
  return true;
}

}  // namespace endzone::test
