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
// The envelope a transposition keeps is laid through the frame's partials, every one within 80 dB
// of the strongest, harmonic or not. An estimate reads a high voice's few partials poorly: an LPC
// envelope peaks on single partials, dips between them and falls away below the fundamental and
// above the last partial, and the partials moved onto such a peak took its height (a 560 + 1120
// Hz tone an octave down came out 45 dB louder), those moved into a dip lost up to 37 dB, and a
// strong first partial lent its level to the partial moved onto it. Through the partials the
// envelope holds their levels: each partial a transposition moves takes the level the line gives
// at its new frequency, the new partials below the first one the first one's level. Where the
// partials end in the floor, the estimate carries the line on (a steep vowel moved down an octave
// takes its upper formants from the partials far under its strongest); where the peaks hold no
// series, the estimate holds wherever it follows them (noise), the line wherever it misses them
// (sparse sines, between which it dips).
#include <algorithm>
#include <cmath>
#include <limits>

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
// A peak this far (30 dB, natural log) under the line through the partials beside it lies
// between them.
constexpr float kBetweenPartials = 3.4539f;
// Points this many spacings apart or less are neighbouring partials.
constexpr float kNearPartials = 2.5f;
// A peak is a partial where it is the strongest within this fraction of the spacing and lies
// within the floor: 80 dB under the strongest, and, drawn toward the point below it, down to 90 dB
// (kFaintRatio). The series starts at a partial within 40 dB.
constexpr float kPartialReach = 0.75f;
constexpr float kPartialRatio = 1.0e-4f;
constexpr float kFaintRatio = 3.1623e-5f;
constexpr float kSeriesStartRatio = 0.01f;
// Steps between partials of a series: within this fraction of a spacing of a whole number of
// spacings, and at most this many spacings (up to two partials missing in a formant valley).
constexpr float kSeriesTolerance = 0.2f;
constexpr int kSeriesLongestStep = 3;
// A series of three partials or more holds as many peaks off it as this fraction of them or
// fewer.
constexpr float kSeriesMisses = 0.3f;
// Above the series, the line also takes the peaks that lead within this many spacings (a
// formant's strongest partial).
constexpr float kAboveSeriesReach = 2.0f;
// A partial above the series stands this much (6 dB, in amplitude) over the peaks between it and
// the point before it.
constexpr float kStandsOut = 2.0f;
// The spacing may be this many times smaller than the median step between the strong peaks.
constexpr int kSpacingLargestPart = 4;
// The estimate holds between two points where it parts from the line through them by no more than
// kBlendFrom (6 dB, natural log), the line where it parts by kBlendFrom + kBlendWidth or more.
constexpr float kBlendFrom = 0.6908f;
constexpr float kBlendWidth = 0.6908f;
// Below a first point up to this many Hz (a voice's f0) the envelope is held at its level.
constexpr float kHeldUpTo = 1000.0f;
// Above the last point the estimate's course carries on from kHeldAbove + kSinkWidth dB under the
// strongest, the envelope is held from kHeldAbove dB up.
constexpr float kHeldAbove = 40.0f;
constexpr float kSinkWidth = 30.0f;
constexpr float kDbPerNeper = 8.685889638f;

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
  // Each peak's amplitude, place and the bins to the nearest stronger peak below and above it,
  // where they are tabulated (tabulate).
  const float* ampOf = nullptr;
  float* atOf = nullptr;  // NaN until a peak's place is first read
  const int* below = nullptr;
  const int* above = nullptr;
  float value(int b) const { return amp != nullptr ? amp[b] : f.mAmp[b]; }
  int bin(int m) const { return std::min(std::max(f.mvMaxPos[m], 1), bins - 1); }
  float amplitude(int m) const { return ampOf != nullptr ? ampOf[m] : value(bin(m)); }
  // The peak's place between bins, the vertex of the parabola through its bin and the two
  // beside it: whole bins alone would make the steps of partials 3.5 bins apart alternate 3 and
  // 4, and no spacing would hold them.
  float place(int m) const {
    const int b = bin(m);
    if (b + 1 >= bins || b + 1 >= f.mAmp.size()) return static_cast<float>(b);
    return static_cast<float>(b) + parabolicPeakOffset(value(b - 1), value(b), value(b + 1));
  }
  float at(int m) const {
    if (atOf == nullptr) return place(m);
    if (std::isnan(atOf[m])) atOf[m] = place(m);
    return atOf[m];
  }
  // Whether peak m is the strongest within `reach` bins of it (no peak below it stronger, none
  // above it as strong).
  bool leads(int m, float reach) const {
    if (below != nullptr) {
      return static_cast<float>(below[m]) > reach && static_cast<float>(above[m]) > reach;
    }
    for (int j = m - 1; j >= 0 && bin(m) - bin(j) <= reach; --j) {
      if (amplitude(j) > amplitude(m)) return false;
    }
    for (int j = m + 1; j < count && bin(j) - bin(m) <= reach; ++j) {
      if (amplitude(j) >= amplitude(m)) return false;
    }
    return true;
  }
};

// Tabulates the peaks' amplitudes and the bins to their nearest stronger neighbours into the
// vectors, with room for their places, and points `p` at them: the walks of a frame's series read
// each of them many times (two neighbour searches by a stack, each peak pushed and popped once).
void tabulate(SeriesPeaks& p, kelvo::KelvoVectorDC<float>& amp, kelvo::KelvoVectorDC<float>& at,
              kelvo::KelvoVectorDC<int>& below, kelvo::KelvoVectorDC<int>& above,
              kelvo::KelvoVectorDC<int>& stack) {
  const int n = p.count;
  amp.resize(n);
  at.resize(n);
  below.resize(n);
  above.resize(n);
  stack.resize(n);
  constexpr int kNone = std::numeric_limits<int>::max();
  float* a = amp.data();
  int* s = stack.data();
  for (int m = 0; m < n; ++m) {
    a[m] = p.amplitude(m);
    at[m] = std::numeric_limits<float>::quiet_NaN();
  }
  int top = 0;
  for (int m = 0; m < n; ++m) {
    while (top > 0 && !(a[s[top - 1]] > a[m])) --top;
    below[m] = top > 0 ? p.bin(m) - p.bin(s[top - 1]) : kNone;
    s[top++] = m;
  }
  top = 0;
  for (int m = n - 1; m >= 0; --m) {
    while (top > 0 && a[s[top - 1]] < a[m]) --top;
    above[m] = top > 0 ? p.bin(s[top - 1]) - p.bin(m) : kNone;
    s[top++] = m;
  }
  p.ampOf = a;
  p.atOf = at.data();
  p.below = below.data();
  p.above = above.data();
}

// Whether a step of `step` bins is a whole number of spacings, up to the longest step.
bool keepsToSpacing(float step, float spacing) {
  const float whole = std::nearbyint(step / spacing);
  return whole >= 1.0f && whole <= static_cast<float>(kSeriesLongestStep) &&
         std::fabs(step - whole * spacing) <= kSeriesTolerance * spacing;
}

// The harmonic series of the peaks at `spacing` bins into `series` (peak indices), empty where
// they hold none. `floor`: the weakest amplitude a partial may have. `whole`: the series must
// hold three partials or more and half the partials from its first one up (a series read from
// the weak peaks of a frame with one strong peak, which noise would otherwise give by chance: a
// sine and one faint noise peak flickered as a series of two). With `missed` given,
// a series of three partials or more that only passes over too many peaks is kept and `missed`
// set, for the caller to judge by the strong peaks.
void walkSeries(const SeriesPeaks& p, float strongest, float floor, float spacing, bool whole,
                kelvo::KelvoVectorDC<int>& series, bool* missed = nullptr) {
  if (missed != nullptr) *missed = false;
  series.resize(0);
  if (!(spacing >= 1.0f)) return;
  // The partials: peaks that lead their neighbourhood. The series from the first strong one up,
  // as long as the steps keep to whole spacings; a peak off the series is passed over once, two
  // in a row end it.
  int candidates = 0;
  int misses = 0;
  int missesInRow = 0;
  int above = 0;  // the partials from the series' first one up, walked or not
  bool ended = false;
  for (int m = 0; m < p.count; ++m) {
    if (p.amplitude(m) < floor || !p.leads(m, kPartialReach * spacing)) continue;
    if (ended) {
      ++above;
      continue;
    }
    ++candidates;
    if (series.size() == 0) {
      if (p.amplitude(m) >= kSeriesStartRatio * strongest) {
        series.push_back(m);
        above = 1;
      }
      continue;
    }
    ++above;
    const float step = p.at(m) - p.at(series[series.size() - 1]);
    if (std::nearbyint(step / spacing) > static_cast<float>(kSeriesLongestStep)) {
      ended = true;
    } else if (keepsToSpacing(step, spacing)) {
      series.push_back(m);
      missesInRow = 0;
    } else {
      ++misses;
      if (++missesInRow == 2) ended = true;
    }
  }
  const int n = series.size();
  misses -= missesInRow;
  // A harmonic series: three partials or more with few peaks off it, or the one or two partials
  // of a frame that holds no more.
  bool harmonic = n >= 3 ? misses <= kSeriesMisses * n : n > 0 && candidates == n;
  if (!harmonic && n >= 3 && missed != nullptr) harmonic = *missed = true;
  // Partials lie no further apart than twice the first one's frequency (an odd-harmonic tone's):
  // a sine and a click's band far above it are no series.
  if (n > 0 && spacing > (2.0f + kSeriesTolerance) * p.at(series[0])) harmonic = false;
  if (whole) harmonic = harmonic && n >= 3 && 2 * n >= above;
  if (!harmonic) series.resize(0);
}

// Whether peak m stands 6 dB or more over every peak between it and peak `from` (whose bins lie
// farther than a quarter of `spacing` from either): a partial over a clean floor, not a peak of the
// breath that fills a formant valley and buries the partials there.
bool standsOut(const SeriesPeaks& p, int from, int m, float spacing) {
  const float lo = p.at(from) + 0.25f * spacing;
  const float hi = p.at(m) - 0.25f * spacing;
  for (int j = from + 1; j < m; ++j) {
    const float b = static_cast<float>(p.bin(j));
    if (b > lo && b < hi && p.amplitude(j) * kStandsOut > p.amplitude(m)) return false;
  }
  return true;
}

// Appends to `points` the peaks from peak `from` up that lie within `floor` and lead within
// `reach` bins, but those that come to lie under the line through the points beside them by 12 dB
// or more where those lie up to two and a half `spacing`s apart (the breath between two partials,
// which the line would otherwise follow, and an octave up stood at the old pitch), by 30 dB or
// more where they lie farther apart (the noise between sparse partials; a formant valley between
// a low voice's unresolved partials stays). The points already there stay.
void appendPeaksAbove(const SeriesPeaks& p, int from, float reach, float spacing, float floor,
                      kelvo::KelvoVectorDC<int>& points) {
  const int kept = points.size();
  auto under = [&](int a, int m, int b) {
    const float la = std::log(p.amplitude(a));
    const float lb = std::log(p.amplitude(b));
    const float span = std::max(p.at(b) - p.at(a), 1.0e-3f);
    const float x = (p.at(m) - p.at(a)) / span;
    const float dip = span <= kNearPartials * spacing ? kLeftOutDip : kBetweenPartials;
    return std::log(p.amplitude(m)) < la + (lb - la) * x - dip;
  };
  for (int m = std::max(from, 0); m < p.count; ++m) {
    if (p.amplitude(m) < floor || !p.leads(m, reach)) continue;
    points.push_back(m);
    int size = points.size();
    while (size >= 3 && size - 2 >= kept &&
           under(points[size - 3], points[size - 2], points[size - 1])) {
      points[size - 2] = points[size - 1];
      points.resize(--size);
    }
  }
}

}  // namespace

int EnvelopeProcessor::partialSeries(const DataFrameAna& f, int bins) {
  // The series of a frame is read when its envelope is laid through it and again when its gains
  // are given, frames of the queue between: it is kept for the frame as long as the frame's peaks
  // hold the same amplitudes and phases (from which a cut frame's continued data are made).
  double sum = 0.0;
  const int count = f.mvMaxPos.size();
  for (int m = 0; m < count; ++m) {
    const int b = std::min(std::max(f.mvMaxPos[m], 0), std::max(bins - 1, 0));
    if (b < f.mAmp.size()) sum += (m + 1.0) * f.mAmp[b];
    if (b < f.mPha.size()) sum += (m + 0.5) * f.mPha[b];
  }
  for (SeriesMemo& memo : mSeriesMemos) {
    if (memo.frame != &f || memo.time != f.fhead.inSegEndTime || memo.bins != bins ||
        memo.peaks != count || memo.sum != sum) {
      continue;
    }
    mvSeries.resize(memo.series.size());
    std::copy(memo.series.begin(), memo.series.end(), mvSeries.data());
    mvLinePoints.resize(memo.points.size());
    std::copy(memo.points.begin(), memo.points.end(), mvLinePoints.data());
    mSeriesSpacing = memo.spacing;
    mLoneSeries = memo.lone;
    return memo.result;
  }
  const int result = readSeries(f, bins);
  SeriesMemo& memo = mSeriesMemos[mNextSeriesMemo];
  mNextSeriesMemo = (mNextSeriesMemo + 1) % kSeriesMemos;
  memo.frame = &f;
  memo.time = f.fhead.inSegEndTime;
  memo.bins = bins;
  memo.peaks = count;
  memo.sum = sum;
  memo.series.assign(mvSeries.data(), mvSeries.data() + mvSeries.size());
  memo.points.assign(mvLinePoints.data(), mvLinePoints.data() + mvLinePoints.size());
  memo.spacing = mSeriesSpacing;
  memo.lone = mLoneSeries;
  memo.result = result;
  return result;
}

int EnvelopeProcessor::readSeries(const DataFrameAna& f, int bins) {
  mvSeries.resize(0);
  mvLinePoints.resize(0);
  mLoneSeries = false;
  // A frame whose window reaches past an end of the sound is read as its data continued across
  // the cut give it: the cut spreads peaks within 60 dB of the strongest across the spectrum, and
  // a tone of two partials then held more peaks than its series may, so that no line was drawn
  // (its stronger second partial kept its level over the first 10 ms, 6.5 dB over the line).
  SeriesPeaks p{f, f.mvMaxPos.size(), bins, continuedAmplitudes(f)};
  if (p.count == 0 || bins <= 1 || !(mBinWidth > 0.0f)) return 0;
  float strongest = 0.0f;
  for (int m = 0; m < p.count; ++m) strongest = std::max(strongest, p.amplitude(m));
  if (!(strongest > 0.0f)) return 0;
  const float floor = kFaintRatio * strongest;
  tabulate(p, mvPeakAmp, mvPeakPlace, mvPeakBelow, mvPeakAbove, mvPeakStack);
  // The spacing: the median step between the peaks within `ratio` of the strongest, from peak
  // `from` up, each the strongest within 50 Hz; their count.
  const float reach = kSpacingPeakReach / mBinWidth;
  auto steps = [&](float ratio, int from) {
    mvSeriesSteps.resize(0);
    mvStrongPeaks.resize(0);
    float previous = -1.0f;
    for (int m = from; m < p.count; ++m) {
      if (p.amplitude(m) < ratio * strongest || !p.leads(m, reach)) continue;
      mvSeriesSteps.push_back(previous >= 0.0f ? p.at(m) - previous : p.at(m));
      mvStrongPeaks.push_back(m);
      previous = p.at(m);
    }
    return mvSeriesSteps.size();
  };
  auto median = [&](int n) {
    float* d = mvSeriesSteps.data();
    std::nth_element(d + 1, d + 1 + (n - 2) / 2, d + n);
    return d[1 + (n - 2) / 2];
  };
  int n = steps(kSpacingPeakRatio, 0);
  if (n == 0) return 0;
  const int lone = mvStrongPeaks[0];
  bool fromWeak = false;
  if (n == 1) {
    // One strong peak: the spacing of the weaker partials, from the first partial up (what lies
    // below it, a hum or the skirt of the DC, is no partial of it). A tone whose harmonics lie
    // 31 dB under its first is as harmonic as one whose harmonics lie 29 dB under it.
    const int first = firstPartial(f, p.count, bins);
    n = steps(kFaintRatio, first);
    fromWeak = true;
  }
  // Where the strong peaks lie in formants apart from each other, the median of their steps can be
  // a multiple of the spacing (a voice whose first formant lies under its fundamental: its strong
  // peaks the fundamental and two partials of its second formant): the spacing is the largest
  // part of it, down to a quarter, that every step is a whole number of.
  float spacing = n >= 2 ? median(n) : 0.0f;
  for (int k = 1; k <= kSpacingLargestPart && n >= 3; ++k) {
    const float part = spacing / static_cast<float>(k);
    bool whole = true;
    for (int i = 1; i < n && whole; ++i) {
      const float step = mvSeriesSteps[i];
      const float times = std::nearbyint(step / part);
      whole = times >= 1.0f && std::fabs(step - times * part) <= kSeriesTolerance * part;
    }
    if (whole) {
      spacing = part;
      break;
    }
  }
  // The series at a spacing, kept where it explains the frame's strong peaks: where more than 3 in
  // 10 of those within its span lie off it (two voices, a series read at a spacing that is not the
  // partials'), it is none. A series that passes over more peaks than its partials allow still
  // holds where it holds three strong peaks or more and every one of them (the breath of a high
  // voice, whose partials sink into it above the first few, holds peaks off any series).
  auto walk = [&](float at) {
    bool missed = false;
    walkSeries(p, strongest, floor, at, fromWeak, mvSeries, fromWeak ? nullptr : &missed);
    if (mvSeries.size() == 0 || fromWeak) return mvSeries.size() > 0;
    const int a = mvSeries[0];
    const int b = mvSeries[mvSeries.size() - 1];
    int within = 0;
    int off = 0;
    for (int i = 0, j = 0; i < mvStrongPeaks.size(); ++i) {
      const int m = mvStrongPeaks[i];
      if (m < a || m > b) continue;
      while (j < mvSeries.size() && mvSeries[j] < m) ++j;
      if (j < mvSeries.size() && mvSeries[j] == m) {
        ++within;
        continue;
      }
      // A peak 12 dB or more under both partials beside it lies between them (a rough voice's
      // subharmonics), as the series' misses may.
      const float beside =
          std::min(p.amplitude(mvSeries[std::max(j - 1, 0)]), p.amplitude(mvSeries[j]));
      if (p.amplitude(m) < kDominated * beside) continue;
      ++within;
      ++off;
    }
    if (static_cast<float>(off) > kSeriesMisses * static_cast<float>(within) ||
        (missed && (off > 0 || within < 3))) {
      mvSeries.resize(0);
    }
    return mvSeries.size() > 0;
  };
  // Where the strong peaks of an upper band (a voice's noisy formants, jitter) lie closer than
  // its partials, their median step is a part of the spacing: the series is read at its multiples
  // too, up to the fourth, the first that holds taken (the line otherwise ran through the breath
  // between the partials, which then stood at the old pitch an octave up).
  bool held = walk(spacing);
  for (int k = 2; !held && !fromWeak && k <= kSpacingLargestPart; ++k) {
    if (walk(static_cast<float>(k) * spacing)) {
      spacing *= static_cast<float>(k);
      held = true;
    }
  }
  // Weak peaks above one strong peak, packed far closer than its own frequency (the skirt that a
  // fade-in or a cut spreads around a sine within the window), hold no series of it: a tone's
  // weak partials stand its own frequency apart, or a part of it down to a quarter where its
  // strong peak is a higher partial and its fundamental weak. Read as partials, a faded-in sine's
  // skirt moved down an octave under the sine took the sine's level, 50 dB up.
  if (fromWeak && mvSeries.size() > 0 &&
      p.at(mvSeries[0]) > (static_cast<float>(kSpacingLargestPart) + kSeriesTolerance) * spacing) {
    mvSeries.resize(0);
  }
  mSeriesSpacing = spacing;
  if (mvSeries.size() == 0 && fromWeak) {
    // A frame with one strong peak whose weaker peaks hold no series holds that one partial:
    // what lies under it (the splatter where the sound is cut, a click, noise) tells nothing of an
    // envelope, and the line through the one partial is flat: the transposition changes no level
    // in the frame.
    mSeriesSpacing = 0.0f;
    mLoneSeries = true;
    mvSeries.push_back(lone);
    mvLinePoints.push_back(lone);
    return 1;
  }
  if (mvSeries.size() == 0) {
    // Peaks that hold no series (inharmonic partials, two voices, noise, a breathy voice whose
    // series is lost in its breath): the line runs through the peaks within the floor from the
    // first partial up that lead within 50 Hz and within three quarters of the strong peaks'
    // median step, as partials do (the breath between a voice's partials stays off the line), but
    // those that lie 30 dB or more under the line through the points beside them (the noise
    // between sparse partials; a formant valley between a low voice's unresolved partials stays).
    appendPeaksAbove(p, firstPartial(f, p.count, bins), std::max(reach, kPartialReach * spacing),
                     spacing, floor, mvLinePoints);
    return mvLinePoints.size();
  }
  // Every other step, or two steps in three, may fall on a peak between the partials (a rough
  // voice's subharmonics, noise): a multiple of the spacing is taken where the peaks that its
  // series leaves out between two of its partials one step apart stand, in the median, more than
  // 12 dB under the line through the two.
  for (int k = 2; k <= kSpacingLargestPart; ++k) {
    const float wide = static_cast<float>(k) * spacing;
    walkSeries(p, strongest, floor, wide, false, mvLinePoints);
    if (mvLinePoints.size() == 0) continue;
    const auto& fine = mvSeries;
    const auto& coarse = mvLinePoints;
    mvSeriesSteps.resize(0);
    int j = 0;
    for (int i = 0; i < fine.size(); ++i) {
      const int m = fine[i];
      while (j < coarse.size() && coarse[j] < m) ++j;
      if (j == 0 || j == coarse.size() || coarse[j] == m) continue;
      const float step = p.at(coarse[j]) - p.at(coarse[j - 1]);
      if (std::nearbyint(step / wide) != 1.0f) continue;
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
      mSeriesSpacing = wide;
      mvSeries.swap(mvLinePoints);
      break;
    }
  }
  // The points of the envelope's line: the series, then, down to the floor, the peaks above it
  // that lead their neighbourhood as its partials do and keep to its spacing from the point
  // before them, over any number of spacings, or lead within two spacings (where the series ends
  // in noise or a valley, the partials beyond it and the formants above: the band above held at
  // the last partial's level was lifted by up to 60 dB going up). The noise between the
  // partials stays off the line: raised to the line, it stood where the old pitch's partials
  // lay, an octave up.
  mvLinePoints.resize(0);
  for (int i = 0; i < mvSeries.size(); ++i) mvLinePoints.push_back(mvSeries[i]);
  const float partialReach = kPartialReach * mSeriesSpacing;
  const float formantReach = kAboveSeriesReach * mSeriesSpacing;
  for (int m = mvSeries[mvSeries.size() - 1] + 1; m < p.count; ++m) {
    if (p.amplitude(m) < floor || !p.leads(m, partialReach)) continue;
    const int before = mvLinePoints[mvLinePoints.size() - 1];
    const float step = p.at(m) - p.at(before);
    const float whole = std::nearbyint(step / mSeriesSpacing);
    const bool onSpacing = whole >= 1.0f && std::fabs(step - whole * mSeriesSpacing) <=
                                                kSeriesTolerance * mSeriesSpacing;
    if (p.leads(m, formantReach) || (onSpacing && standsOut(p, before, m, mSeriesSpacing))) {
      mvLinePoints.push_back(m);
    }
  }
  return mvSeries.size();
}

bool EnvelopeProcessor::envelopeThroughPartials(DataFrameAna& f) {
  auto& e = f.mEnv.mvPart;
  const int bins = std::min(e.size(), f.mAmp.size());
  if (!f.mEnv.mLogRep || bins <= 1 || partialSeries(f, bins) == 0) return false;
  const SeriesPeaks p{f, f.mvMaxPos.size(), bins};
  const auto& points = mvLinePoints;
  const int n = points.size();
  auto bin = [&](int i) { return p.bin(points[i]); };
  float strongest = 0.0f;
  for (int m = 0; m < p.count; ++m) strongest = std::max(strongest, p.amplitude(m));
  const float top = std::log(std::max(strongest, 1.0e-30f));
  // The points' levels. A partial between 80 and 90 dB under the strongest is drawn toward the
  // point below it, all the way at 90 dB: the line does not jump where a faint partial comes and
  // goes.
  mvLineLevels.resize(n);
  const float fadeTop = std::log(kPartialRatio);
  const float fadeBottom = std::log(kFaintRatio);
  for (int i = 0; i < n; ++i) {
    const float l = std::log(std::max(p.amplitude(points[i]), 1.0e-30f));
    const float w = std::min(std::max((l - top - fadeBottom) / (fadeTop - fadeBottom), 0.0f), 1.0f);
    mvLineLevels[i] = i == 0 ? l : mvLineLevels[i - 1] + w * (l - mvLineLevels[i - 1]);
  }
  const auto& level = mvLineLevels;
  if (mLoneSeries) {
    std::fill(e.data(), e.data() + e.size(), level[0]);
    return true;
  }
  auto line = [&](int i, int k) {
    const int a = bin(i);
    const int b = bin(i + 1);
    return level[i] + (level[i + 1] - level[i]) * static_cast<float>(k - a) / (b - a);
  };
  // The partials of a series give the line their own levels, whatever the estimate reads there.
  // Peaks that hold no series (a fricative's noise, a chord, sparse inharmonic partials) share it
  // with the estimate, moved to the points' levels in the median: between two points the estimate
  // holds where it keeps within 6 dB of the line through them (noise, whose peaks scatter around
  // its envelope), the line where it parts from it by 12 dB or more (an estimate that follows
  // sparse partials and dips between them: four equal sines moved down came out 8.6 dB weaker), a
  // blend between. Each point takes the larger weight of the two stretches beside it, and the
  // weight runs linearly from point to point.
  const bool partials = mvSeries.size() > 0;
  mvLineWeight.resize(n);
  std::fill(mvLineWeight.data(), mvLineWeight.data() + n, partials ? 1.0f : 0.0f);
  float offset = 0.0f;
  if (!partials) {
    mvLineWork.resize(n);
    for (int i = 0; i < n; ++i) mvLineWork[i] = level[i] - e[bin(i)];
    std::nth_element(mvLineWork.data(), mvLineWork.data() + n / 2, mvLineWork.data() + n);
    offset = mvLineWork[n / 2];
    for (int i = 0; i + 1 < n; ++i) {
      float parted = 0.0f;
      for (int k = bin(i); k <= bin(i + 1); ++k) {
        parted = std::max(parted, std::fabs(line(i, k) - e[k] - offset));
      }
      const float w = std::min(std::max((parted - kBlendFrom) / kBlendWidth, 0.0f), 1.0f);
      mvLineWeight[i] = std::max(mvLineWeight[i], w);
      mvLineWeight[i + 1] = std::max(mvLineWeight[i + 1], w);
    }
    if (n == 1) mvLineWeight[0] = 1.0f;
  }
  const auto& weight = mvLineWeight;
  mvLineEnvelope.resize(bins);
  float* out = mvLineEnvelope.data();
  for (int i = 0; i + 1 < n; ++i) {
    const int a = bin(i);
    const int b = bin(i + 1);
    for (int k = a; k < b; ++k) {
      const float x = static_cast<float>(k - a) / (b - a);
      const float w = weight[i] + (weight[i + 1] - weight[i]) * x;
      out[k] = e[k] + offset + w * (line(i, k) - e[k] - offset);
    }
  }
  const int last = bin(n - 1);
  out[last] = e[last] + offset + weight[n - 1] * (level[n - 1] - e[last] - offset);
  // Below the first point the envelope is held at its level where it is a voice's partial (the
  // first of a series, or one up to 1 kHz): the estimate falls away below a voice's fundamental,
  // where the sound tells nothing of its envelope. Below a higher first point (a fricative's noise)
  // the estimate's course.
  const int first = bin(0);
  const bool held = partials || static_cast<float>(first) * mBinWidth <= kHeldUpTo;
  for (int k = 0; k < first; ++k) out[k] = held ? out[first] : out[first] + e[k] - e[first];
  // Above the last point the estimate's course carries on where the partials sink into the floor
  // (the last point 70 dB or more under the strongest, and wherever the estimate holds), and the
  // envelope is held at the last point's level where they stop above it (40 dB or less under the
  // strongest, under the line): the estimate falls away above the last partial of a sound that
  // ends there, and the noise beyond, raised by its fall, filled the band where the partials moved
  // down an octave left none. Nowhere above it does the envelope lie under the frame's own level,
  // which no gain then raises above the envelope.
  const float under = (top - level[n - 1]) * kDbPerNeper;
  const float sink = std::min(std::max((under - kHeldAbove) / kSinkWidth, 0.0f), 1.0f);
  const float course = 1.0f - weight[n - 1] * (1.0f - sink);
  const auto& amp = f.mAmp;
  for (int k = last + 1; k < bins; ++k) {
    out[k] = std::max(out[last] + course * (e[k] - e[last]), std::log(std::max(amp[k], 1.0e-30f)));
  }
  std::copy(out, out + bins, e.data());
  for (int k = bins; k < e.size(); ++k) e[k] = out[bins - 1];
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
  const int first = mvSeries.size() > 0 ? mvSeries[0] : firstPartial(f, count, bins);
  // A partial of the series, or a point of the line above it, is not what lies around the
  // partial beside it, however weaker.
  const int points = series > 0 ? mvLinePoints.size() : 0;
  const bool partials = mvSeries.size() > 0;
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
    if (line && partials && inSeries(m)) {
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
