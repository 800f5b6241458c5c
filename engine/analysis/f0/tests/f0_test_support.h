#pragma once

// Spectra for the f0 estimator's tests: Hann-windowed harmonic sounds, analysed by a plain DFT
// in double precision.

#include <cmath>
#include <random>
#include <vector>

namespace f0_test {

struct Harmonique {
  double freq;
  double ampl;
};

// Magnitudes of bins 0 .. n/2 of the Hann-windowed sum of sinusoids (plus white noise of the
// given RMS), as bin pairs (magnitude, 0) the way the estimator takes them.
inline std::vector<float> spectreHann(const std::vector<Harmonique>& partials, double rate, int n,
                                      double noiseRms = 0.0, unsigned seed = 1) {
  const double pi = 3.14159265358979323846;
  std::vector<double> x(n, 0.0);
  for (const Harmonique& p : partials) {
    const double w = 2.0 * pi * p.freq / rate;
    for (int t = 0; t < n; ++t) x[t] += p.ampl * std::cos(w * t + 0.3);
  }
  if (noiseRms > 0.0) {
    std::mt19937 generator(seed);
    std::normal_distribution<double> noise(0.0, noiseRms);
    for (double& v : x) v += noise(generator);
  }
  for (int t = 0; t < n; ++t) x[t] *= 0.5 - 0.5 * std::cos(2.0 * pi * t / n);
  std::vector<double> cosTable(n), sinTable(n);
  for (int i = 0; i < n; ++i) {
    cosTable[i] = std::cos(2.0 * pi * i / n);
    sinTable[i] = std::sin(2.0 * pi * i / n);
  }
  const int bins = n / 2 + 1;
  std::vector<float> spectrum(2 * bins, 0.f);
  for (int k = 0; k < bins; ++k) {
    double re = 0.0, im = 0.0;
    long long index = 0;
    for (int t = 0; t < n; ++t) {
      re += x[t] * cosTable[index];
      im -= x[t] * sinTable[index];
      index += k;
      if (index >= n) index -= n;
    }
    spectrum[2 * k] = static_cast<float>(std::sqrt(re * re + im * im));
  }
  return spectrum;
}

// Harmonics h = first .. up to maxFreq of f0 with amplitudes 1/h; each harmonic's frequency is
// moved by a relative jitter drawn uniformly within +-jitter.
inline std::vector<Harmonique> harmoniques(double f0, double maxFreq, int first = 1,
                                           double jitter = 0.0, unsigned seed = 7) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> draw(-jitter, jitter);
  std::vector<Harmonique> partials;
  for (int h = first; h * f0 < maxFreq; ++h) {
    const double moved = h * f0 * (1.0 + (jitter > 0.0 ? draw(generator) : 0.0));
    partials.push_back({moved, 1.0 / h});
  }
  return partials;
}

}  // namespace f0_test
