// Reading a 16-bit stereo WAV file back and measuring it: levels over windows and the
// strength and frequency of its periodicity, for the tests of rendered sound.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace tonquil::test {

struct Wav {
  int rate = 0, channels = 0, bits = 0;
  uint32_t riff_size = 0, data_size = 0;
  std::size_t file_size = 0;
  std::size_t data_offset = 0;  // where the samples start
  std::vector<float> left;      // the left channel, full scale 1.0
};

inline uint32_t LittleEndian(const std::string& b, std::size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

inline void ReadLeftChannel(const std::string& b, std::size_t from, Wav& w) {
  for (std::size_t at = from; at + 4 <= b.size(); at += 4) {
    w.left.push_back(static_cast<float>(static_cast<int16_t>(LittleEndian(b, at, 2))) / 32767.0f);
  }
}

// A RIFF (or RF64) WAVE file of 16-bit samples: its "fmt " and "data" chunks, found by
// walking the chunks (a JUNK chunk holds the room for RF64's sizes).
inline Wav ReadWav(const std::string& path) {
  const std::string b = ReadWholeFile(path);
  Wav w;
  w.file_size = b.size();
  if (b.size() < 12 || (b.compare(0, 4, "RIFF") != 0 && b.compare(0, 4, "RF64") != 0) || b.compare(8, 4, "WAVE") != 0)
    return w;
  w.riff_size = LittleEndian(b, 4, 4);
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const uint32_t size = LittleEndian(b, at + 4, 4);
    if (b.compare(at, 4, "fmt ") == 0 && at + 24 <= b.size()) {
      w.channels = static_cast<int>(LittleEndian(b, at + 10, 2));
      w.rate = static_cast<int>(LittleEndian(b, at + 12, 4));
      w.bits = static_cast<int>(LittleEndian(b, at + 22, 2));
    } else if (b.compare(at, 4, "data") == 0) {
      w.data_size = size;
      w.data_offset = at + 8;
      if (w.bits == 16 && w.channels == 2) ReadLeftChannel(b, at + 8, w);
      return w;
    }
    at += 8 + size + (size & 1);
  }
  return w;
}

// Headerless 16-bit little-endian stereo frames.
inline Wav ReadRawStereo16(const std::string& path, int rate) {
  const std::string b = ReadWholeFile(path);
  Wav w;
  w.file_size = b.size();
  w.rate = rate;
  w.channels = 2;
  w.bits = 16;
  ReadLeftChannel(b, 0, w);
  return w;
}

inline std::size_t FrameAt(const Wav& w, double seconds) { return static_cast<std::size_t>(seconds * w.rate); }

inline double Seconds(const Wav& w) { return w.rate == 0 ? 0 : static_cast<double>(w.left.size()) / w.rate; }

inline double Rms(const Wav& w, double from_s, double to_s) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = FrameAt(w, from_s); i < FrameAt(w, to_s) && i < w.left.size(); ++i, ++n) {
    sum += w.left[i] * w.left[i];
  }
  return n == 0 ? 0 : std::sqrt(sum / static_cast<double>(n));
}

inline double Peak(const Wav& w, std::size_t from, std::size_t to) {
  double peak = 0;
  for (std::size_t i = from; i < to && i < w.left.size(); ++i) peak = std::max(peak, std::fabs(double{w.left[i]}));
  return peak;
}

// The time of the first sample above level, or -1.
inline double Onset(const Wav& w, double level = 1e-3) {
  for (std::size_t i = 0; i < w.left.size(); ++i) {
    if (std::fabs(w.left[i]) > level) return static_cast<double>(i) / w.rate;
  }
  return -1;
}

struct Periodicity {
  double strength = 0;   // normalised autocorrelation at the period: 1 for a pure tone
  double frequency = 0;  // Hz
};

// The strongest normalised autocorrelation over periods of 60 Hz .. 2 kHz.
inline Periodicity Autocorrelate(const Wav& w, double from_s, double to_s) {
  const std::size_t from = FrameAt(w, from_s), to = std::min(FrameAt(w, to_s), w.left.size());
  Periodicity best;
  for (int lag = w.rate / 2000; lag <= w.rate / 60; ++lag) {
    double xy = 0, xx = 0, yy = 0;
    for (std::size_t i = from; i + static_cast<std::size_t>(lag) < to; ++i) {
      const double x = w.left[i], y = w.left[i + static_cast<std::size_t>(lag)];
      xy += x * y;
      xx += x * x;
      yy += y * y;
    }
    const double r = (xx > 0 && yy > 0) ? xy / std::sqrt(xx * yy) : 0;
    // A multiple of the period correlates as well as the period; keep the shortest
    // lag unless a longer one is clearly better.
    if (best.strength == 0 || r > best.strength * 1.05) best = {r, static_cast<double>(w.rate) / lag};
  }
  return best;
}

}  // namespace tonquil::test
