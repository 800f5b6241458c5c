// Measures of generated and processed sounds, independent of the engine: frequency of a steady
// tone by complex demodulation, levels, envelope ripple, correlation of two channels, the delay of
// a sound in bursts, the bursts themselves, and the libsndfile reading and writing the end-to-end
// tests and the benchmark share.
#pragma once

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/sound_writer.h"

namespace trv_test {

// A sound as interleaved frames of `channels` samples.
struct Sound {
  int channels = 1;
  int sampleRate = 44100;
  std::vector<double> samples;  // interleaved
  std::int64_t frames() const {
    return channels > 0 ? static_cast<std::int64_t>(samples.size()) / channels : 0;
  }
  std::vector<double> channel(int c) const {
    std::vector<double> out(static_cast<std::size_t>(frames()));
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = samples[i * channels + c];
    return out;
  }
};

// Writes `sound` in `format` (e.g. SF_FORMAT_WAV | SF_FORMAT_PCM_16) through the tests' sound
// writer; false when it cannot.
inline bool writeSound(const std::string& path, const Sound& sound, int format) {
  try {
    sound_writer::writeSound(path, format, sound.sampleRate, sound.channels, sound.samples);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// Reads a sound as doubles in [-1, 1]; false when libsndfile cannot open it.
inline bool readSound(const std::string& path, Sound& sound) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) return false;
  sound.channels = info.channels;
  sound.sampleRate = info.samplerate;
  sound.samples.assign(static_cast<std::size_t>(info.frames * info.channels), 0.0);
  const sf_count_t n = sf_readf_double(f, sound.samples.data(), info.frames);
  sf_close(f);
  sound.samples.resize(static_cast<std::size_t>(n * info.channels));
  return true;
}

// Reads the 16-bit integer samples of a sound file (interleaved).
inline bool readShorts(const std::string& path, std::vector<short>& out, int& channels) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) return false;
  channels = info.channels;
  out.assign(static_cast<std::size_t>(info.frames * info.channels), 0);
  const sf_count_t n = sf_readf_short(f, out.data(), info.frames);
  sf_close(f);
  out.resize(static_cast<std::size_t>(n * info.channels));
  return true;
}

constexpr double kPi = 3.14159265358979323846;

// Complex amplitude of frequency f over x[begin, begin + length) with a Hann window, the phase
// referred to sample 0 of x. The tone's oscillator and the window's cosine turn by complex
// multiplication from their exact values at the block's start, so that a measure costs no
// trigonometry per sample (long double keeps the turning error far below what is measured).
inline void demodulate(const std::vector<double>& x, std::size_t begin, std::size_t length,
                       double f, double sampleRate, double& re, double& im) {
  long double sr = 0.0L;
  long double si = 0.0L;
  long double wsum = 0.0L;
  const long double w0 = 2.0L * kPi * f / sampleRate;
  const long double toneStepRe = std::cos(w0);
  const long double toneStepIm = -std::sin(w0);
  long double toneRe = std::cos(w0 * static_cast<long double>(begin));
  long double toneIm = -std::sin(w0 * static_cast<long double>(begin));
  const long double hann = 2.0L * kPi / static_cast<long double>(length);
  const long double hannStepRe = std::cos(hann);
  const long double hannStepIm = std::sin(hann);
  long double hannRe = std::cos(0.5L * hann);
  long double hannIm = std::sin(0.5L * hann);
  for (std::size_t i = 0; i < length && begin + i < x.size(); ++i) {
    const long double w = 0.5L - 0.5L * hannRe;
    sr += w * x[begin + i] * toneRe;
    si += w * x[begin + i] * toneIm;
    wsum += w;
    const long double nextToneRe = toneRe * toneStepRe - toneIm * toneStepIm;
    toneIm = toneRe * toneStepIm + toneIm * toneStepRe;
    toneRe = nextToneRe;
    const long double nextHannRe = hannRe * hannStepRe - hannIm * hannStepIm;
    hannIm = hannRe * hannStepIm + hannIm * hannStepRe;
    hannRe = nextHannRe;
  }
  re = static_cast<double>(2.0L * sr / wsum);
  im = static_cast<double>(2.0L * si / wsum);
}

// Frequency of the steady tone near `guess` Hz in x[begin, end): the mean phase advance of the
// demodulated tone from block to block, refined twice.
inline double toneFrequency(const std::vector<double>& x, std::size_t begin, std::size_t end,
                            double guess, double sampleRate) {
  const std::size_t block = 4096;
  double f = guess;
  for (int pass = 0; pass < 3; ++pass) {
    double sumRe = 0.0;
    double sumIm = 0.0;
    double prevRe = 0.0;
    double prevIm = 0.0;
    bool first = true;
    for (std::size_t at = begin; at + block <= end; at += block / 2) {
      double re = 0.0;
      double im = 0.0;
      demodulate(x, at, block, f, sampleRate, re, im);
      if (!first) {
        // Accumulate z_k * conj(z_{k-1}), whose angle is the advance over half a block.
        sumRe += re * prevRe + im * prevIm;
        sumIm += im * prevRe - re * prevIm;
      }
      prevRe = re;
      prevIm = im;
      first = false;
    }
    const double advance = std::atan2(sumIm, sumRe);
    f += advance / (2.0 * kPi * (block / 2) / sampleRate);
  }
  return f;
}

inline double cents(double f, double reference) {
  return 1200.0 * std::log2(f / reference);
}

// Peak-to-peak ripple in dB of the envelope of the tone at f over x[begin, end): the demodulated
// magnitude over windows of `window` samples moved by a quarter window.
inline double rippleDb(const std::vector<double>& x, std::size_t begin, std::size_t end, double f,
                       double sampleRate, std::size_t window = 2048) {
  double lo = 1e300;
  double hi = 0.0;
  for (std::size_t at = begin; at + window <= end; at += window / 4) {
    double re = 0.0;
    double im = 0.0;
    demodulate(x, at, window, f, sampleRate, re, im);
    const double m = std::hypot(re, im);
    lo = std::min(lo, m);
    hi = std::max(hi, m);
  }
  return hi > 0.0 && lo > 0.0 ? 20.0 * std::log10(hi / lo) : 1e9;
}

inline double rms(const std::vector<double>& x, std::size_t begin, std::size_t end) {
  long double s = 0.0L;
  for (std::size_t i = begin; i < end && i < x.size(); ++i)
    s += static_cast<long double>(x[i]) * x[i];
  return end > begin ? static_cast<double>(std::sqrt(s / (end - begin))) : 0.0;
}

inline double correlation(const std::vector<double>& a, const std::vector<double>& b) {
  long double ab = 0.0L;
  long double aa = 0.0L;
  long double bb = 0.0L;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    ab += static_cast<long double>(a[i]) * b[i];
    aa += static_cast<long double>(a[i]) * a[i];
    bb += static_cast<long double>(b[i]) * b[i];
  }
  return aa > 0.0L && bb > 0.0L ? static_cast<double>(ab / std::sqrt(aa * bb)) : 0.0;
}

// The channels `channels` (of one length) as one sound at `rate`.
inline Sound interleave(const std::vector<std::vector<double>>& channels, int rate) {
  Sound s;
  s.channels = static_cast<int>(channels.size());
  s.sampleRate = rate;
  for (std::size_t i = 0; i < channels[0].size(); ++i) {
    for (const std::vector<double>& c : channels) s.samples.push_back(c[i]);
  }
  return s;
}

// The channels of `monos` (sounds of one channel and one length) as one sound, at the first
// one's rate.
inline Sound interleave(const std::vector<Sound>& monos) {
  std::vector<std::vector<double>> channels;
  for (const Sound& m : monos) channels.push_back(m.samples);
  return interleave(channels, monos.front().sampleRate);
}

// Harmonics of `f0` (amplitudes 1/sqrt(k), up to 3 kHz, sum scaled by 0.05) sounding in the spans
// of `spans` (seconds) of a sound of `frames` frames at `rate`, in `channels` equal channels;
// silence elsewhere.
inline Sound harmonicSpans(double f0, const std::vector<std::pair<double, double>>& spans,
                           std::int64_t frames, int channels, int rate) {
  Sound s;
  s.channels = channels;
  s.sampleRate = rate;
  s.samples.assign(static_cast<std::size_t>(frames * channels), 0.0);
  for (const auto& [on, off] : spans) {
    const std::int64_t end = std::min(frames, static_cast<std::int64_t>(std::llround(off * rate)));
    for (std::int64_t i = std::llround(on * rate); i < end; ++i) {
      double v = 0.0;
      for (int k = 1; f0 * k < 3000.0; ++k) {
        v += std::sin(2.0 * kPi * f0 * k * static_cast<double>(i) / rate) / std::sqrt(k);
      }
      for (int c = 0; c < channels; ++c) {
        s.samples[static_cast<std::size_t>(i * channels + c)] = 0.05 * v;
      }
    }
  }
  return s;
}

// The level of `x` every 8 samples: the RMS over 401 samples (one period of 110 Hz at 44.1 kHz,
// of which tones of 220 and 330 Hz are harmonics, so that their sum does not beat), less its
// mean.
inline std::vector<double> levelCurve(const std::vector<double>& x) {
  constexpr std::size_t kHalf = 200;
  std::vector<double> energy(x.size() + 1, 0.0);
  for (std::size_t i = 0; i < x.size(); ++i) energy[i + 1] = energy[i] + x[i] * x[i];
  std::vector<double> level;
  for (std::size_t c = kHalf; c + kHalf < x.size(); c += 8) {
    level.push_back(std::sqrt((energy[c + kHalf + 1] - energy[c - kHalf]) / (2 * kHalf + 1)));
  }
  double mean = 0.0;
  for (double v : level) mean += v;
  mean /= static_cast<double>(std::max<std::size_t>(level.size(), 1));
  for (double& v : level) v -= mean;
  return level;
}

// The delay of `x` against `reference` in samples (a multiple of 8, within 1024): the shift
// that best matches their level curves.
inline int levelDelay(const std::vector<double>& x, const std::vector<double>& reference) {
  const std::vector<double> a = levelCurve(x);
  const std::vector<double> b = levelCurve(reference);
  const int n = static_cast<int>(std::min(a.size(), b.size()));
  int best = 0;
  double bestMatch = -1e300;
  for (int d = -128; d <= 128; ++d) {
    double match = 0.0;
    for (int i = std::max(0, d); i < std::min(n, n + d); ++i) match += a[i] * b[i - d];
    if (match > bestMatch) {
      bestMatch = match;
      best = d;
    }
  }
  return best * 8;
}

}  // namespace trv_test
