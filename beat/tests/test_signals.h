// Signals the beat tests generate: click tracks and tones at the analysis rate.
#ifndef BEAT_TESTS_TEST_SIGNALS_H
#define BEAT_TESTS_TEST_SIGNALS_H

#include <cmath>
#include <cstdint>
#include <vector>

namespace beattest {

constexpr double kRate = 11025.0;

// A click (a 5 ms decaying noise burst, fixed seed) at every beat of `bpm`, starting at
// `firstBeat` seconds, over `seconds` of signal.
inline std::vector<double> clickTrack(double bpm, double seconds, double firstBeat = 0.25) {
  const int n = static_cast<int>(seconds * kRate);
  std::vector<double> x(static_cast<std::size_t>(n), 0.0);
  std::uint32_t seed = 12345u;
  const double period = 60.0 / bpm;
  for (double t = firstBeat; t < seconds; t += period) {
    const int start = static_cast<int>(std::lround(t * kRate));
    for (int i = 0; i < 55 && start + i < n; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const double noise = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
      x[static_cast<std::size_t>(start + i)] += 0.8 * noise * std::exp(-i / 12.0);
    }
  }
  return x;
}

// A click track whose tempo changes from bpm1 to bpm2 at `switchTime`.
inline std::vector<double> tempoStep(double bpm1, double bpm2, double switchTime, double seconds) {
  const int n = static_cast<int>(seconds * kRate);
  std::vector<double> x(static_cast<std::size_t>(n), 0.0);
  std::uint32_t seed = 777u;
  double t = 0.25;
  while (t < seconds) {
    const int start = static_cast<int>(std::lround(t * kRate));
    for (int i = 0; i < 55 && start + i < n; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const double noise = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
      x[static_cast<std::size_t>(start + i)] += 0.8 * noise * std::exp(-i / 12.0);
    }
    t += 60.0 / (t < switchTime ? bpm1 : bpm2);
  }
  return x;
}

}  // namespace beattest

#endif  // BEAT_TESTS_TEST_SIGNALS_H
