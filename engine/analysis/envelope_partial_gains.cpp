// The gains a transposed envelope gives the bins of a frame: each peak region takes one gain, the
// one that gives it the power its bins' gains give it, the regions below the first partial take the
// first partial's, and a peak far weaker than a peak beside it, when it is no partial of the
// frame's harmonic series, is raised no more than that peak.
// Read bin by bin, the correction of an envelope moved against the partials raises whatever lies
// where the estimate dips or falls away: the slope below the fundamental and, where the estimate
// follows the harmonics of a high voice, the gaps between them. An octave up those are the places
// of the old pitch and its odd harmonics, and the leakage and breath noise raised there to the
// level of a partial make the pitch read an octave low; what lies around a partial has to follow
// that partial instead.
// The envelope a transposition keeps is laid through the frame's partials. An estimate reads a
// high voice's few partials poorly: an LPC envelope peaks on single partials, dips between them
// and falls away below the fundamental and above the last partial, and the partials moved onto
// such a peak took its height (a 560 + 1120 Hz tone an octave down came out 45 dB louder), those
// moved into a dip lost up to 37 dB, and a strong first partial lent its level to the partial
// moved onto it. Through the partials the envelope holds their levels alone: each partial a
// transposition moves takes the level the line gives at its new frequency, the new partials below
// the first one the first one's level.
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
// The spacing of a frame's partials is read from its peaks within this ratio (30 dB) of the
// strongest, each the strongest within this many Hz.
constexpr float kSpacingPeakRatio = 0.0316f;
constexpr float kSpacingPeakReach = 50.0f;
// Peaks that stand this far (12 dB, natural log) under the line through the partials beside
// them, in the median, lie between partials.
constexpr float kLeftOutDip = 1.3816f;
// A peak is a partial where it is the strongest within this fraction of the spacing and lies
// within this ratio (60 dB) of the strongest; the series starts at a partial within 40 dB.
constexpr float kPartialReach = 0.75f;
constexpr float kPartialRatio = 1.0e-3f;
constexpr float kSeriesStartRatio = 0.01f;
// Above the series, where its partials sink into noise, the line takes the peaks that lead
// within this many spacings (a formant's strongest partial, not the noise between partials).
constexpr float kAboveSeriesReach = 2.0f;
// Steps between partials of a series: within this fraction of a spacing of a whole number of
// spacings, and at most this many spacings (up to two partials missing in a formant valley).
constexpr float kSeriesTolerance = 0.2f;
constexpr int kSeriesLongestStep = 3;
// A series of three partials or more holds as many peaks off it as this fraction of them or
// fewer.
constexpr float kSeriesMisses = 0.3f;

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

namespace {

// The peaks of a frame as partialSeries reads them, their amplitudes from `amp` where it is given.
struct SeriesPeaks {
  const DataFrameAna& f;
  int count;
  int bins;
  const float* amp = nullptr;
  float value(int b) const { return amp != nullptr ? amp[b] : f.mAmp[b]; }
  int bin(int m) const { return std::min(std::max(f.mvMaxPos[m], 1), bins - 1); }
  float amplitude(int m) const { return value(bin(m)); }
  // The peak's place between bins, the vertex of the parabola through its bin and the two
  // beside it: whole bins alone would make the steps of partials 3.5 bins apart alternate 3 and
  // 4, and no spacing would hold them.
  float at(int m) const {
    const int b = bin(m);
    if (b + 1 >= bins || b + 1 >= f.mAmp.size()) return static_cast<float>(b);
    return static_cast<float>(b) + parabolicPeakOffset(value(b - 1), value(b), value(b + 1));
  }
  // Whether peak m is the strongest within `reach` bins of it.
  bool leads(int m, float reach) const {
    for (int j = m - 1; j >= 0 && bin(m) - bin(j) <= reach; --j) {
      if (amplitude(j) > amplitude(m)) return false;
    }
    for (int j = m + 1; j < count && bin(j) - bin(m) <= reach; ++j) {
      if (amplitude(j) >= amplitude(m)) return false;
    }
    return true;
  }
};

// Whether a step of `step` bins is a whole number of spacings, up to the longest step.
bool keepsToSpacing(float step, float spacing) {
  const float whole = std::nearbyint(step / spacing);
  return whole >= 1.0f && whole <= static_cast<float>(kSeriesLongestStep) &&
         std::fabs(step - whole * spacing) <= kSeriesTolerance * spacing;
}

// The harmonic series of the peaks at `spacing` bins into `series` (peak indices), empty where
// they hold none.
void walkSeries(const SeriesPeaks& p, float strongest, float spacing,
                kelvo::KelvoVectorDC<int>& series) {
  series.resize(0);
  if (!(spacing >= 1.0f)) return;
  // The partials: peaks that lead their neighbourhood. The series from the first strong one up,
  // as long as the steps keep to whole spacings; a peak off the series is passed over once, two
  // in a row end it.
  int candidates = 0;
  int misses = 0;
  int missesInRow = 0;
  for (int m = 0; m < p.count; ++m) {
    if (p.amplitude(m) < kPartialRatio * strongest || !p.leads(m, kPartialReach * spacing)) {
      continue;
    }
    ++candidates;
    if (series.size() == 0) {
      if (p.amplitude(m) >= kSeriesStartRatio * strongest) series.push_back(m);
      continue;
    }
    const float step = p.at(m) - p.at(series[series.size() - 1]);
    if (std::nearbyint(step / spacing) > static_cast<float>(kSeriesLongestStep)) break;
    if (keepsToSpacing(step, spacing)) {
      series.push_back(m);
      missesInRow = 0;
    } else {
      ++misses;
      if (++missesInRow == 2) break;
    }
  }
  const int n = series.size();
  misses -= missesInRow;
  // A harmonic series: three partials or more with few peaks off it, or the one or two partials
  // of a frame that holds no more.
  const bool harmonic = n >= 3 ? misses <= kSeriesMisses * n : n > 0 && candidates == n;
  if (!harmonic) series.resize(0);
}

}  // namespace

int EnvelopeProcessor::partialSeries(const DataFrameAna& f, int bins) {
  mvSeries.resize(0);
  // A frame whose window reaches past an end of the sound is read as its data continued across
  // the cut give it: the cut spreads peaks within 60 dB of the strongest across the spectrum, and
  // a tone of two partials then held more peaks than its series may, so that no line was drawn
  // (its stronger second partial kept its level over the first 10 ms, 6.5 dB over the line).
  const SeriesPeaks p{f, f.mvMaxPos.size(), bins, continuedAmplitudes(f)};
  if (p.count == 0 || bins <= 1 || !(mBinWidth > 0.0f)) return 0;
  float strongest = 0.0f;
  for (int m = 0; m < p.count; ++m) strongest = std::max(strongest, p.amplitude(m));
  if (!(strongest > 0.0f)) return 0;
  // The spacing: the median step between the strong peaks.
  mvSeriesSteps.resize(0);
  float previous = -1.0f;
  int last = 0;
  for (int m = 0; m < p.count; ++m) {
    if (p.amplitude(m) < kSpacingPeakRatio * strongest ||
        !p.leads(m, kSpacingPeakReach / mBinWidth)) {
      continue;
    }
    mvSeriesSteps.push_back(previous >= 0.0f ? p.at(m) - previous : p.at(m));
    last = m;
    previous = p.at(m);
  }
  const int n = mvSeriesSteps.size();
  if (n == 0) return 0;
  // A frame with one strong peak holds that one partial: what lies 30 dB and more under it (the
  // splatter where the sound is cut, a click, noise, faint harmonics) tells nothing of an
  // envelope, and a walk at the lone peak's frequency meets such peaks on its spacing by chance
  // (the new partials an octave down took the lone peak's level from them). The line through
  // the one partial is flat: the transposition changes no level in the frame.
  if (n == 1) {
    mSeriesSpacing = mvSeriesSteps[0];
    mvSeries.push_back(last);
    mvLinePoints.resize(0);
    mvLinePoints.push_back(last);
    return 1;
  }
  float* steps = mvSeriesSteps.data();
  std::nth_element(steps + 1, steps + 1 + (n - 2) / 2, steps + n);
  const float spacing = steps[1 + (n - 2) / 2];
  // Every other step may fall on a peak between the partials (a rough voice's subharmonics,
  // noise): twice the spacing is taken where the peaks that its series leaves out of the
  // spacing's own stand, in the median, more than 12 dB under the line through the former.
  mSeriesSpacing = spacing;
  walkSeries(p, strongest, spacing, mvSeries);
  walkSeries(p, strongest, 2.0f * spacing, mvLinePoints);
  if (mvSeries.size() > 0 && mvLinePoints.size() > 0) {
    const auto& fine = mvSeries;
    const auto& coarse = mvLinePoints;
    mvSeriesSteps.resize(0);
    int j = 0;
    for (int i = 0; i < fine.size(); ++i) {
      const int m = fine[i];
      while (j < coarse.size() && coarse[j] < m) ++j;
      if (j == 0 || j == coarse.size() || coarse[j] == m) continue;
      const float la = std::log(p.amplitude(coarse[j - 1]));
      const float lb = std::log(p.amplitude(coarse[j]));
      const float x = static_cast<float>(p.bin(m) - p.bin(coarse[j - 1])) /
                      static_cast<float>(std::max(p.bin(coarse[j]) - p.bin(coarse[j - 1]), 1));
      mvSeriesSteps.push_back(std::log(p.amplitude(m)) - (la + (lb - la) * x));
    }
    const int left = mvSeriesSteps.size();
    float* d = mvSeriesSteps.data();
    if (left > 0) std::nth_element(d, d + left / 2, d + left);
    if (left > 0 && d[left / 2] < -kLeftOutDip) {
      mSeriesSpacing = 2.0f * spacing;
      mvSeries.swap(mvLinePoints);
    }
  }
  // The points of the envelope's line: the series, then the peaks above it that lead their
  // neighbourhood as its partials do (where the series ends in noise or a valley, the formants
  // above it).
  mvLinePoints.resize(0);
  if (mvSeries.size() == 0) return 0;
  for (int i = 0; i < mvSeries.size(); ++i) mvLinePoints.push_back(mvSeries[i]);
  for (int m = mvSeries[mvSeries.size() - 1] + 1; m < p.count; ++m) {
    if (p.amplitude(m) >= kPartialRatio * strongest &&
        p.leads(m, kAboveSeriesReach * mSeriesSpacing)) {
      mvLinePoints.push_back(m);
    }
  }
  return mvSeries.size();
}

bool EnvelopeProcessor::envelopeThroughPartials(DataFrameAna& f) {
  auto& e = f.mEnv.mvPart;
  const int bins = std::min(e.size(), f.mAmp.size());
  if (!f.mEnv.mLogRep || partialSeries(f, bins) == 0) return false;
  const SeriesPeaks p{f, f.mvMaxPos.size(), bins};
  const auto& points = mvLinePoints;
  auto bin = [&](int i) { return p.bin(points[i]); };
  auto level = [&](int i) { return std::log(std::max(p.amplitude(points[i]), 1.0e-30f)); };
  const int n = points.size();
  std::fill(e.data(), e.data() + bin(0), level(0));
  for (int i = 0; i + 1 < n; ++i) {
    const int a = bin(i);
    const int b = bin(i + 1);
    for (int k = a; k < b; ++k) {
      e[k] = level(i) + (level(i + 1) - level(i)) * static_cast<float>(k - a) / (b - a);
    }
  }
  std::fill(e.data() + bin(n - 1), e.data() + e.size(), level(n - 1));
  return true;
}

bool EnvelopeProcessor::partialGains(const DataFrameAna& f, const float* gain, int n) {
  const auto& peaks = f.mvMaxPos;
  const auto& bounds = f.mvMinPosAdj.size() > 0 ? f.mvMinPosAdj : f.mvMinPos;
  const int count = std::max(std::min(peaks.size(), bounds.size() - 1), 0);
  const int bins = std::min(n, f.mAmp.size());
  if (count == 0 || bins <= 0) return false;
  auto bin = [&](int m) { return std::min(std::max(peaks[m], 0), bins - 1); };
  auto amplitude = [&](int m) { return f.mAmp[bin(m)]; };
  // The first partial: the first of the frame's harmonic series, or the first peak that no peak
  // close above it dominates.
  const int series = partialSeries(f, bins);
  const int first = series > 0 ? mvSeries[0] : firstPartial(f, count, bins);
  // A partial of the series, or a point of the line above it, is not what lies around the
  // partial beside it, however weaker.
  const int points = series > 0 ? mvLinePoints.size() : 0;
  auto inSeries = [&](int m) {
    return std::binary_search(mvLinePoints.data(), mvLinePoints.data() + points, m);
  };
  const bool line =
      pitchMovesAgainstEnvelope(f.fhead) && f.mExSourceFilAmp.mCont == 0 && !mGlottTransSet;
  // The gain of each region: what its bins' gains give its power, so that the region keeps its
  // shape and the power the envelope gives it.
  auto from = [&](int m) { return m == 0 ? 0 : std::min(std::max(bounds[m], 0), n); };
  auto to = [&](int m) { return std::min(std::max(bounds[m + 1], 0), n); };
  mvRegionGain.resize(count);
  for (int m = 0; m < count; ++m) {
    // A point of the line the envelope was laid through takes the gain at its bin, where the
    // line passes through its level: the partial takes what the envelope gives at its new
    // frequency. Its region's power would weigh in the envelope's slopes beside it as far as the
    // partial's skirt reaches, and the skirt widens where the window reaches past an end of the
    // sound: a triangle's partials an octave up came out 2 dB louder in the first and last
    // frames than between them. An estimate (an envelope moved alone, a glottal source taken
    // out of it) may peak on the partial and fall away beside it: there the region's power holds.
    if (line && inSeries(m)) {
      mvRegionGain[m] = gain[bin(m)];
      continue;
    }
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
  // Between two points of the line, a peak off it (noise, leakage) is raised no more than
  // either of them.
  int below = -1;
  int above = 0;
  for (int m = 0; m < count; ++m) {
    float g = mvRegionGain[std::max(m, first)];
    const bool partial = inSeries(m);
    if (partial) below = m;
    while (above < points && mvLinePoints[above] <= m) ++above;
    if (m > first && !partial) {
      if (below >= 0 && above < points) {
        g = std::min(g, std::min(mvRegionGain[below], mvRegionGain[mvLinePoints[above]]));
      }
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
