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
// Below 1.5 % of it (18 dB) they are too faint to carry the pitch, whatever their places.
constexpr float kFaintEnergy = 0.015f;
// A fundamental within 16 dB of the multiple that leads the low spectrum is a partial (as an
// amplitude ratio, 10^(-16/20)).
constexpr float kFundamentalRatio = 0.158489f;
// A multiple up to a quarter tone above the highest f0 (2^(1/24)) is taken, held to it.
constexpr float kTopSlack = 1.0293022f;
// Harmonic numbers of f0 whose levels the check reads: up to the third harmonic of k f0, k <= 3.
constexpr int kLevels = 9;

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

// Whether, where k f0 leads the first three harmonics of k f0, the peaks off its harmonics lie
// as partials of f0 do rather than as faint components beside the series of k f0: one of them up
// to the second harmonic of k f0 reaching a harmonic of k f0 next to it (an absent harmonic
// counts at the spectrum's floor, 1), or f0 itself within 16 dB of k f0.
bool partiels_hors_serie(const F0Peak* pics, int nb_pics, float f0, long k) {
  float level[kLevels + 1];
  std::fill(level, level + kLevels + 1, 1.f);
  const long top = 3 * k;
  for (int i = 1; i <= nb_pics; ++i) {
    const float r = pics[i].freq / f0;
    const long n = std::lrint(r);
    if (n < 1 || n > top || std::fabs(r - static_cast<float>(n)) > kHarmonicTolerance) continue;
    level[n] = std::max(level[n], pics[i].ampl);
  }
  if (level[k] < *std::max_element(level + 1, level + top + 1)) return false;
  for (long n = 1; n <= 2 * k; ++n) {
    if (n % k == 0 || !(level[n] > 1.f)) continue;
    const long below = n / k * k;
    const float side = below == 0 ? level[k] : std::min(level[below], level[below + k]);
    if (level[n] >= side) return true;
  }
  return level[1] > kFundamentalRatio * level[k];
}

// The frequency of the strongest peak when it lies within a quarter tone of the highest f0 and
// off every harmonic of f0 (its own votes fell at or above the highest f0 and were not cast, so
// the histogram offers only its subharmonics); 0 otherwise.
float pic_fort_au_sommet(const F0State& state, float f0, int nb_pics, const F0Peak* pics) {
  if (!(f0 > 0.f)) return 0.f;
  int strongest = 0;
  for (int i = 1; i <= nb_pics; ++i)
    if (strongest == 0 || pics[i].ampl > pics[strongest].ampl) strongest = i;
  if (strongest == 0) return 0.f;
  const float f = pics[strongest].freq;
  if (!(f * kTopSlack >= state.f0_maximum && f <= kTopSlack * state.f0_maximum)) return 0.f;
  const float r = f / f0;
  const long n = std::lrint(r);
  return n >= 1 && std::fabs(r - static_cast<float>(n)) <= kHarmonicTolerance ? 0.f : f;
}

}  // namespace

float f0_octave_verifiee(const F0State& state, float f0, int nb_pics, const F0Peak* pics) {
  if (const float top = pic_fort_au_sommet(state, f0, nb_pics, pics); top > 0.f)
    f0 = refit(state, pics, nb_pics, top);
  bool moved = true;
  while (moved && f0 > 0.f) {
    moved = false;
    for (long k = 2; k <= 3 && !moved; ++k) {
      if (!(static_cast<float>(k) * f0 <= kTopSlack * state.f0_maximum)) break;
      float on, off;
      energies(pics, nb_pics, f0, k, k * kHarmonicsOfMultiple, on, off);
      if (on > 0.f && off < kSubharmonicEnergy * on &&
          (off < kFaintEnergy * on || !partiels_hors_serie(pics, nb_pics, f0, k))) {
        f0 = refit(state, pics, nb_pics, static_cast<float>(k) * f0);
        moved = true;
      }
    }
  }
  return f0;
}

}  // namespace trv_2_99_115
