// The gains a transposed envelope gives the bins of a frame: each peak region takes one gain, the
// one that gives it the power its bins' gains give it, the regions below the first partial take the
// first partial's, and a peak far weaker than a peak beside it is raised no more than that peak.
// Read bin by bin, the correction of an envelope moved against the partials raises whatever lies
// where the estimate dips or falls away: the slope below the fundamental and, where the estimate
// follows the harmonics of a high voice, the gaps between them. An octave up those are the places
// of the old pitch and its odd harmonics, and the leakage and breath noise raised there to the
// level of a partial make the pitch read an octave low; what lies around a partial has to follow
// that partial instead. A transposition down reads the envelope below the old fundamental, where
// the sound tells nothing of it: the estimate falls away there (or, for a high voice, peaks at
// the fundamental itself), and the new fundamental came out some 20 dB too weak beside the old
// one, now its second partial, which kept the old pitch; the envelope is held at the first
// partial's level below it.
#include <algorithm>
#include <cmath>

#include "engine/analysis/envelope_processor.h"
#include "engine/graph/data_frame_ana.h"

namespace trv_2_99_115 {

namespace {

// A peak this much weaker (in amplitude) than a peak beside it is what lies around that peak.
constexpr float kDominated = 0.25f;
// The first partial is the first peak with no peak that much stronger within this many Hz above
// it (or its own frequency, when that is more).
constexpr float kFirstPartialReach = 500.0f;
// The envelope below the first partial is held at its level where that partial lies up to this
// many Hz (a voice's f0; above, a fricative's first peak).
constexpr float kHeldUpTo = 1000.0f;

}  // namespace

int EnvelopeProcessor::firstPartial(const DataFrameAna& f, int count, int bins) const {
  const auto& peaks = f.mvMaxPos;
  auto bin = [&](int m) { return std::min(std::max(peaks[m], 0), bins - 1); };
  auto amplitude = [&](int m) { return f.mAmp[bin(m)]; };
  int first = 0;
  const int reach = mBinWidth > 0.0f ? static_cast<int>(kFirstPartialReach / mBinWidth) : 0;
  for (; first + 1 < count; ++first) {
    const int last = bin(first) + std::max(bin(first), reach);
    float strongest = 0.0f;
    for (int j = first + 1; j < count && bin(j) <= last; ++j) {
      strongest = std::max(strongest, amplitude(j));
    }
    if (amplitude(first) >= kDominated * strongest) break;
  }
  return first;
}

void EnvelopeProcessor::holdBelowFirstPartial(DataFrameAna& f) {
  auto& e = f.mEnv.mvPart;
  const int count = f.mvMaxPos.size();
  const int bins = std::min(e.size(), f.mAmp.size());
  if (!f.mEnv.mLogRep || count == 0 || bins <= 1 || !(mBinWidth > 0.0f)) return;
  const int lowest = std::min(std::max(f.mvMaxPos[firstPartial(f, count, bins)], 1), bins - 1);
  if (lowest * mBinWidth > kHeldUpTo) return;
  std::fill(e.data(), e.data() + lowest, e[lowest]);
}

bool EnvelopeProcessor::partialGains(const DataFrameAna& f, const float* gain, int n) {
  const auto& peaks = f.mvMaxPos;
  const auto& bounds = f.mvMinPosAdj.size() > 0 ? f.mvMinPosAdj : f.mvMinPos;
  const int count = std::max(std::min(peaks.size(), bounds.size() - 1), 0);
  const int bins = std::min(n, f.mAmp.size());
  if (count == 0 || bins <= 0) return false;
  auto bin = [&](int m) { return std::min(std::max(peaks[m], 0), bins - 1); };
  auto amplitude = [&](int m) { return f.mAmp[bin(m)]; };
  const int first = firstPartial(f, count, bins);
  // The gain of each region: what its bins' gains give its power, so that the region keeps its
  // shape and the power the envelope gives it.
  auto from = [&](int m) { return m == 0 ? 0 : std::min(std::max(bounds[m], 0), n); };
  auto to = [&](int m) { return std::min(std::max(bounds[m + 1], 0), n); };
  mvRegionGain.resize(count);
  for (int m = 0; m < count; ++m) {
    double weighted = 0.0;
    double power = 0.0;
    for (int k = from(m); k < to(m) && k < bins; ++k) {
      const double a = static_cast<double>(f.mAmp[k]) * f.mAmp[k];
      weighted += a * std::exp(2.0 * static_cast<double>(gain[k]));
      power += a;
    }
    mvRegionGain[m] = power > 0.0 && weighted > 0.0
                          ? static_cast<float>(0.5 * std::log(weighted / power))
                          : gain[bin(m)];
  }
  mvPartialGain.resize(n);
  std::copy(gain, gain + n, mvPartialGain.data());
  for (int m = 0; m < count; ++m) {
    float g = mvRegionGain[std::max(m, first)];
    if (m > first) {
      for (const int j : {m - 1, m + 1}) {
        if (j >= 0 && j < count && amplitude(m) < kDominated * amplitude(j)) {
          g = std::min(g, mvRegionGain[j]);
        }
      }
    }
    for (int k = from(m); k < to(m); ++k) mvPartialGain[k] = g;
  }
  return true;
}

}  // namespace trv_2_99_115
