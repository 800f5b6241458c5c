#include "engine/analysis/f0/f0_octave.h"

#include <algorithm>
#include <cmath>

namespace trv_2_99_115 {

namespace {

// A peak counts for harmonic n of f0 within this fraction of f0 of n f0.
constexpr float kHarmonicTolerance = 0.25f;
// The check looks at the first eight harmonics of the multiple k f0.
constexpr long kHarmonicsOfMultiple = 8;
// The peaks off the multiple's harmonics must hold less than a tenth of the energy of those on
// them (10 dB) for the multiple to be taken.
constexpr float kSubharmonicEnergy = 0.1f;

// The energy of the peaks at harmonics n <= limit of f0 that are multiples of k, and of those
// that are not.
void energies(const F0Peak* pics, int nb_pics, float f0, long k, long limit, float& on,
              float& off) {
  on = 0.f;
  off = 0.f;
  for (int i = 1; i <= nb_pics; ++i) {
    const float r = pics[i].freq / f0;
    const long n = std::lrint(r);
    if (n < 1 || n > limit || std::fabs(r - static_cast<float>(n)) > kHarmonicTolerance) continue;
    (n % k == 0 ? on : off) += pics[i].ampl * pics[i].ampl;
  }
}

// The amplitude-weighted least-squares f0 of the peaks near the harmonics of f0.
float refit(const F0State& state, const F0Peak* pics, int nb_pics, float f0) {
  float num = 0.f, den = 0.f;
  for (int i = 1; i <= nb_pics; ++i) {
    const float r = pics[i].freq / f0;
    const long n = std::lrint(r);
    if (n < 1 || std::fabs(r - static_cast<float>(n)) > kHarmonicTolerance) continue;
    const float m = static_cast<float>(n);
    num += pics[i].ampl * pics[i].freq * m;
    den += m * m * pics[i].ampl;
  }
  return den > 0.f ? std::clamp(num / den, state.f0_minimum, state.f0_maximum) : f0;
}

}  // namespace

float f0_octave_verifiee(const F0State& state, float f0, int nb_pics, const F0Peak* pics) {
  bool moved = true;
  while (moved && f0 > 0.f) {
    moved = false;
    for (long k = 2; k <= 3 && !moved; ++k) {
      if (!(static_cast<float>(k) * f0 <= state.f0_maximum)) break;
      float on, off;
      energies(pics, nb_pics, f0, k, k * kHarmonicsOfMultiple, on, off);
      if (on > 0.f && off < kSubharmonicEnergy * on) {
        f0 = refit(state, pics, nb_pics, static_cast<float>(k) * f0);
        moved = true;
      }
    }
  }
  return f0;
}

}  // namespace trv_2_99_115
