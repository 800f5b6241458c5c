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
// partial's level below it. Where the estimate of a high voice peaks on a single strong partial
// (an LPC envelope of order 30 follows one partial of a 300 Hz voice), the peak is that partial,
// not a formant: the transposed partials move off it, and what the transposition brings there,
// the breath noise between two partials or the skirt of the partial below, was raised up to 30
// dB to the old partial's level, at its frequency; such peaks, narrower than the partials lie
// apart (the first partial's frequency, or the step to a stronger partial above it where that is
// less), are cut from the envelope a transposition keeps.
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
// The envelope below the first partial is held at its level, and its peaks narrower than the
// partials lie apart are cut, where that partial lies up to this many Hz (a voice's f0; above, a
// fricative's first peak).
constexpr float kHeldUpTo = 1000.0f;

// out[k] = the least (with `largest`, the greatest) of x[k - h .. k + h] inside 0 .. n - 1, three
// comparisons a bin whatever h (van Herk's running extreme: the extremes from the start and from
// the end of blocks of 2h + 1 bins, the ends of x repeated outward, which changes no window's
// extreme).
void runningExtreme(const float* x, int n, int h, bool largest, float* out,
                    kelvo::KelvoVectorDC<float>& head, kelvo::KelvoVectorDC<float>& tail) {
  const int w = 2 * h + 1;
  const int m = (n + 2 * h + w - 1) / w * w;
  head.resize(m);
  tail.resize(m);
  auto at = [&](int i) { return x[std::min(std::max(i - h, 0), n - 1)]; };
  auto pick = [largest](float a, float b) { return largest ? std::max(a, b) : std::min(a, b); };
  for (int i = 0; i < m; ++i) head[i] = i % w == 0 ? at(i) : pick(head[i - 1], at(i));
  for (int i = m - 1; i >= 0; --i) tail[i] = i % w == w - 1 ? at(i) : pick(tail[i + 1], at(i));
  for (int k = 0; k < n; ++k) out[k] = pick(tail[k], head[k + 2 * h]);
}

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

int EnvelopeProcessor::voiceFirstPartialBin(const DataFrameAna& f, int* spacing) const {
  if (spacing != nullptr) *spacing = 0;
  const int count = f.mvMaxPos.size();
  const int bins = std::min(f.mEnv.mvPart.size(), f.mAmp.size());
  if (!f.mEnv.mLogRep || count == 0 || bins <= 1 || !(mBinWidth > 0.0f)) return 0;
  auto bin = [&](int m) { return std::min(std::max(f.mvMaxPos[m], 1), bins - 1); };
  const int first = firstPartial(f, count, bins);
  const int lowest = bin(first);
  if (lowest * mBinWidth > kHeldUpTo) return 0;
  if (spacing != nullptr) {
    // The partials lie the first partial's frequency apart, or closer where a peak no weaker
    // follows it sooner (a voice whose low partials are weak: its first partial is the one below
    // its first formant, the next one stronger).
    *spacing = lowest;
    for (int m = first + 1; m < count && bin(m) - lowest < *spacing; ++m) {
      if (f.mAmp[bin(m)] >= f.mAmp[lowest]) *spacing = bin(m) - lowest;
    }
  }
  return lowest;
}

void EnvelopeProcessor::holdBelowFirstPartial(DataFrameAna& f) {
  auto& e = f.mEnv.mvPart;
  const int lowest = voiceFirstPartialBin(f);
  if (lowest > 0) std::fill(e.data(), e.data() + lowest, e[lowest]);
}

void EnvelopeProcessor::cutSinglePartialPeaks(DataFrameAna& f) {
  auto& e = f.mEnv.mvPart;
  // The widest window of bins that stays within the partials' spacing.
  int spacing = 0;
  voiceFirstPartialBin(f, &spacing);
  const int h = (spacing - 1) / 2;
  if (h <= 0) return;
  // An opening: the least over each window, then the greatest of those over each window, takes
  // off the peaks narrower than the window and leaves the rest, valleys too, as it was.
  const int n = e.size();
  mvPeakCut.resize(n);
  runningExtreme(e.data(), n, h, false, mvPeakCut.data(), mvExtremeHead, mvExtremeTail);
  runningExtreme(mvPeakCut.data(), n, h, true, e.data(), mvExtremeHead, mvExtremeTail);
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
