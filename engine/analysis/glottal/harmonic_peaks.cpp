/*
 * Samples the harmonics of f0 from a frame's amplitude and phase bins. extractHarmonics first has
 * findPeaks fill the parallel peak lists, then gives each harmonic the index of its loudest nearby
 * peak, and finally writes complex values from those peaks or from single bins. The lists are
 * members that each call refills, and an index stored in harmonicPeak is valid just for the lists
 * of the same call.
 */
#include "engine/analysis/glottal/harmonic_peaks.h"

#include <algorithm>
#include <cmath>

#include "engine/util/spectral_kernels.h"
#include "engine/util/numeric_constants.h"

namespace trv_2_99_115 {

namespace {


// Brings a neighbour's phase within pi of the centre phase.
float alignPhase(float centre, float neighbour) {
  // Without this, averaging phases of 3.0 and -3.0 would give 0, although both lie near pi; the
  // neighbour becomes 3.283 instead. One turn at most is added or removed.
  const double c = centre;
  const double n = neighbour;
  if (centre >= neighbour && c - n > kPi) return static_cast<float>(n + kTwoPi);
  if (centre < neighbour && n - c > kPi) return static_cast<float>(n - kTwoPi);
  return neighbour;
}

}  // namespace

int HarmonicPeaks::findPeaks(const Slice& a, const Slice& phi, const Flags& flags, float sampleRate,
                             int fftSize, float lowest) {
  const float binWidth = sampleRate / static_cast<float>(fftSize);
  const int half = fftSize / 2;
  if (half - 3 > 0) {
    peakAmp.reserve(half - 3);
    peakFreq.reserve(half - 3);
    peakFlag.reserve(half - 3);
    peakPhase.reserve(half - 3);
  }
  peakAmp.resize(0);
  peakFreq.resize(0);
  peakFlag.resize(0);
  if (half - 2 > 5) {
    for (int p = 3; p <= half - 5; ++p) {
      const float centre = a[p];
      // The strict test on the left rejects the second bin of an equal pair. Three equal bins in a
      // row give no peak, since the first one fails the test below.
      if (!(a[p - 1] < centre)) continue;
      if (!(a[p + 1] < centre || (a[p + 1] == centre && a[p + 1] > a[p + 2]))) continue;
      bool left;
      // Chooses which four bins the cubic runs through: p - 2 to p + 1 or p - 1 to p + 2. A side
      // that rises again away from the peak is avoided where possible. Amplitudes 1, 3, 5, 4, 2
      // around p take the right window, 3, 5, 4, 2.
      if (a[p - 2] < a[p - 1]) {
        left = a[p + 1] < a[p + 2] || a[p - 2] > a[p + 2];
      } else {
        left = a[p - 2] < a[p + 2];
      }
      const int w = left ? p - 2 : p - 1;
      const std::pair<float, float> peak = lagrangePeak4(a[w], a[w + 1], a[w + 2], a[w + 3]);
      if (peak.first >= lowest) {
        peakAmp.push_back(peak.first);
        peakFreq.push_back((static_cast<float>(w) + peak.second) * binWidth);
        // A window starting beyond the flags counts as unflagged, which ends the reliable run in
        // extractHarmonics.
        peakFlag.push_back(w < flags.size() ? flags[w] : std::uint8_t{0});
      }
    }
  }

  const int count = peakAmp.size();
  peakPhase.resize(count);
  const float invBin = 1.0f / binWidth;
  for (int q = 0; q < count; ++q) {
    const int b = static_cast<int>(
        std::clamp(std::nearbyint(peakFreq[q] * invBin), 0.0f, static_cast<float>(half)));
    float s = a[b];
    float weighted = 0.0f;
    // Near the ends of the spectrum the bin's own phase is used alone, which keeps b - 1 and b + 1
    // inside the arrays.
    if (b > 0 && b < half - 1) {
      const float left = alignPhase(phi[b], phi[b - 1]);
      const float right = alignPhase(phi[b], phi[b + 1]);
      weighted = left * a[b - 1] + right * a[b + 1];
      s = a[b] + (a[b + 1] + a[b - 1]);
    }
    float value = s > 0.0f ? (a[b] * phi[b] + weighted) / s : weighted;
    // Alignment can push the mean beyond pi, so it is wrapped back by whole turns.
    const float m = std::nearbyint(value * 0.15915494f);
    value = value + m * -6.2831855f;
    peakPhase[q] = value;
  }
  return count;
}

void HarmonicPeaks::extractHarmonics(const Slice& a, const Slice& phi, const Flags& flags,
                                     float sampleRate, float f0, int& reliable,
                                     GlottComplexVector& harmonics) {
  const int fftSize = 2 * a.size() - 2;
  const int half = fftSize / 2;
  const float most = std::floor(sampleRate / (f0 + f0));
  // The comparison is made in float, before the conversion, because a tiny f0 could give a
  // quotient too large for int.
  const int limit = most < static_cast<float>(half) ? static_cast<int>(std::max(most, 0.0f)) : half;
  const int count = (requested < 0 ? limit : std::min(requested, limit)) + 1;
  const int peaks = findPeaks(a, phi, flags, sampleRate, fftSize, 0.0f);

  harmonicPeak.resize(count);
  std::fill(harmonicPeak.data(), harmonicPeak.data() + count, -1);
  const float invF0 = 1.0f / f0;
  // The scan resumes where the previous harmonic stopped, which relies on the peaks being listed
  // in rising frequency.
  int next = 0;
  for (int h = 1; h < count; ++h) {
    int best = -1;
    float bestAmp = -1.0f;
    int i = next;
    for (; i < peaks; ++i) {
      const float r = peakFreq[i] * invF0;
      // The nearest harmonic n = trunc(r + 0.5); a peak beyond harmonic h ends this scan.
      const float rounded = r + 0.5f;
      if (!(rounded < static_cast<float>(h + 1))) break;
      const int n = static_cast<int>(rounded);
      const float d = r - static_cast<float>(h);
      // A peak at 2.4 f0 belongs to harmonic 2. One at exactly 2.5 f0 ends the scan for 2 and
      // fails the distance test for 3, so it serves neither.
      if (n == h && d * d < 0.25f && peakAmp[i] > bestAmp) {
        best = i;
        bestAmp = peakAmp[i];
      }
    }
    next = i;
    harmonicPeak[h] = best;
  }

  harmonics.resize(count);
  reliable = 0;
  // True while the harmonics from 1 upwards have had flagged peaks without a gap. With 1 to 3
  // flagged, 4 missing and 5 flagged, reliable stays 3. Harmonic 0 is never given a peak and does
  // not end the run.
  bool open = true;
  const float binsPerHarmonic = static_cast<float>(fftSize) * (f0 / sampleRate);
  for (int h = 0; h < count; ++h) {
    const int peak = harmonicPeak[h];
    float amplitude;
    long double angle;
    if (peak < 0) {
      const int c = std::clamp(
          static_cast<int>(std::round(static_cast<float>(h) * binsPerHarmonic)), 0, half);
      amplitude = a[c];
      angle = phi[c];
      if (h > 0) open = false;
    } else {
      amplitude = peakAmp[peak];
      angle = peakPhase[peak];
      if (open) {
        if (peakFlag[peak] == 0) {
          open = false;
        } else {
          reliable = h;
        }
      }
    }
    harmonics[h] = ComplexFloat(static_cast<float>(amplitude * std::cos(angle)),
                                static_cast<float>(amplitude * std::sin(angle)));
  }
}

}  // namespace trv_2_99_115
