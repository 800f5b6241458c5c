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
// at its new frequency, the new partials below the first one the first one's level. Above the
// last partial the envelope is the sound's own level, so that what a transposition moves there
// keeps the level the sound has there, its noise or nothing; what a transposition down moves
// from there under the line takes the line over the level it had, held at the last partial's or,
// where the partials end in the floor, the estimate's course (a steep vowel moved down an octave
// takes its upper formants from the partials far under its strongest). Where the peaks hold no
// series, the estimate holds wherever it follows them (noise), the line wherever it misses them
// (sparse sines, between which it dips). A partial stands clear of the frame's noise, or the
// noise's strongest peaks near a whole number of spacings are read as partials of it.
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
// What lies above the last point and is moved down under it takes the envelope over the
// estimate's course where the last point lies kHeldAbove + kSinkWidth dB or more under the
// strongest, over the last point's level from kHeldAbove dB up.
constexpr float kHeldAbove = 40.0f;
constexpr float kSinkWidth = 30.0f;
constexpr float kDbPerNeper = 8.685889638f;
// A high vowel's second partial lies within this ratio (60 dB) of its first.
constexpr float kOctaveRatio = 1.0e-3f;
// A series falls steeply where a partial lies more than this many dB under the one before it.
constexpr float kSteepFall = 40.0f;
// A frame of one partial keeps the line of a frame with a series up to this many seconds before it
// whose strongest partial lies within this share of its place (or the window's main lobe).
constexpr double kKeptFor = 0.05;
constexpr float kKeptPlaceShare = 0.03f;
constexpr float kKeptFirstSpacings = 1.5f;
// Above its last point a frame's envelope is its own level where its points span this ratio (an
// octave) or more, or where a transposition moves no more than this share of its points' power
// above the last one.
constexpr float kBandSpan = 2.0f;
constexpr double kMostMovedAbove = 0.25;
// Points of the line this many spacings apart or less are neighbouring partials, between which
// the line holds.
constexpr float kNeighbouringPartials = 1.5f;
// A partial more than 30 dB under the strongest stands this much (12 dB, in amplitude) over the
// spectrum half a spacing either side where the window resolves the partials well, and lies no
// more than this much (30 dB) under the partial before it where it does not.
constexpr float kClearOfNoise = 3.98f;
constexpr float kClearOnSpacing = 2.82f;
constexpr float kMostDrop = 31.6f;
constexpr float kResolvedLobes = 1.8f;
// A chord's lower notes stand no further apart than this ratio.
constexpr float kNextNote = 1.5f;
// Between two points far apart below a formant's partial the line holds where the frame's own
// level lies less than kBandEnds dB under it, follows that level from kBandEnds + kBandEndsWidth
// dB under it, blended between.
constexpr float kBandEnds = 25.0f;
constexpr float kBandEndsWidth = 10.0f;
// Notes the window does not part read as one where they lie within this ratio (9 dB) of each other:
// two or three equal notes beating read up to 5 dB apart.
constexpr float kLikeLevels = 2.82f;
// The most bins either way (half a spacing at most) over which the own level above the last
// point's skirt is read.
constexpr float kWidestReach = 32.0f;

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

// The bins the main lobe of the frame's analysis window reaches either way: two for each time its
// FFT holds the window (a Hann window's).
float mainLobe(const DataFrameAna& f) {
  const int size = 2 * (f.mAmp.size() - 1);
  const int window = f.fhead.extInfo.windowSize;
  return window > 0 ? 2.0f * static_cast<float>(size) / static_cast<float>(window) : 2.0f;
}
int mainLobeBins(const DataFrameAna& f) {
  return std::max(1, static_cast<int>(std::ceil(mainLobe(f))));
}
// Whether the window resolves partials `spacing` bins apart well: the bins about the half-way
// point between two of them lie outside both main lobes.
bool wellResolved(const DataFrameAna& f, float spacing) {
  return 0.5f * spacing >= mainLobe(f) + 1.0f;
}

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
  // The peak's bin; on data continued across a cut, the strongest of those data within the
  // window's main lobe of it: the cut spreads each partial over its neighbours, and the frame's
  // peaks, found on the cut spectrum, stand beside the partials of the continued data (a vowel's
  // first frames read no series and kept its level moved up, 40 dB over the frames after them).
  int bin(int m) const {
    const int b = std::min(std::max(f.mvMaxPos[m], 1), bins - 1);
    if (amp == nullptr) return b;
    const int lobe = mainLobeBins(f);
    int best = b;
    for (int j = std::max(b - lobe, 1); j <= std::min(b + lobe, bins - 1); ++j) {
      if (amp[j] > amp[best]) best = j;
    }
    return best;
  }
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

// Whether peak m, where it lies more than 30 dB under the strongest, is a partial over the frame's
// noise rather than the strongest of that noise within three quarters of a spacing, near a whole
// number of spacings up: read as partials, such peaks walked the series on through the noise of a
// flute's breath 80 dB under its first partial, where the line then raised what the transposition
// moved there by up to 60 dB. Where the window resolves the partials well (half a spacing lies a
// bin or more outside both main lobes), the peak stands 12 dB over the spectrum about the
// half-spacing points either side of it and, where it lies more than a spacing and a half above
// peak `from` (the partial before it, or -1), about every half-spacing point between. Where the
// partials lie closer, their main lobes fill the spectrum between them, and the peak lies no more
// than 30 dB under the partial before it (a formant's edge falls 10 dB from partial to partial, a
// series into the noise 50 dB).
bool clearOfNoise(const SeriesPeaks& p, int m, float spacing, float strongest, int from,
                  float ratio = kClearOfNoise) {
  if (p.amplitude(m) >= kSpacingPeakRatio * strongest || p.amp != nullptr) return true;
  if (!wellResolved(p.f, spacing)) {
    return from < 0 || p.amplitude(m) * kMostDrop >= p.amplitude(from);
  }
  // The bins about each half-spacing point that lie a bin or more outside the partials' main
  // lobes (a vibrato widens an upper partial's), one at least.
  const int probe =
      std::min(1, std::max(0, static_cast<int>(0.5f * spacing - mainLobe(p.f) - 1.0f)));
  auto clearAt = [&](float x) {
    if (!(x > -1.0f && x < static_cast<float>(p.bins))) return true;
    const int b = static_cast<int>(std::nearbyint(x));
    for (int j = std::max(b - probe, 0); j <= b + probe && j < p.bins; ++j) {
      if (p.value(j) * ratio > p.amplitude(m)) return false;
    }
    return true;
  };
  const float at = p.at(m);
  if (!clearAt(at - 0.5f * spacing) || !clearAt(at + 0.5f * spacing)) return false;
  if (from < 0) return true;
  const float gap = at - p.at(from);
  if (!(gap > kNeighbouringPartials * spacing)) return true;
  // The half-spacing points from the partial before up to the one below this peak.
  const int points =
      std::min(static_cast<int>(std::nearbyint(gap / spacing)), kSeriesLongestStep + 1);
  for (int i = 0; i + 1 < points; ++i) {
    if (!clearAt(p.at(from) + (0.5f + static_cast<float>(i)) * spacing)) return false;
  }
  return true;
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
// sine and one faint noise peak flickered as a series of two). `reach`: the bins (50 Hz) within
// which a peak that leads counts as one more the frame holds. With `missed` given,
// a series of three partials or more that only passes over too many peaks is kept and `missed`
// set, for the caller to judge by the strong peaks.
void walkSeries(const SeriesPeaks& p, float strongest, float floor, float spacing, bool whole,
                float reach, kelvo::KelvoVectorDC<int>& series, bool* missed = nullptr) {
  if (missed != nullptr) *missed = false;
  series.resize(0);
  if (!(spacing >= 1.0f)) return;
  // The partials: peaks that lead their neighbourhood. The series from the first strong one up,
  // as long as the steps keep to whole spacings; a peak off the series is passed over once, two
  // in a row end it. Where the window resolves the partials, a partial that stands clear of the
  // noise is one however weak: the series of a clean tone goes on to where its partials sink into
  // the noise (a steep vowel's harmonics 100 dB under its strongest, moved down an octave, hold
  // its upper formants), and no floor ends it.
  const bool resolved = wellResolved(p.f, spacing) && p.amp == nullptr;
  int candidates = 0;  // the peaks within the floor that lead, partials or not
  int misses = 0;
  int missesInRow = 0;
  int above = 0;        // the partials from the series' first one up, walked or not
  int kept = 0;         // the partials up to the last one the series keeps
  bool buried = false;  // partials the noise buries since the last one kept
  bool ended = false;
  for (int m = 0; m < p.count; ++m) {
    // A peak within the floor that leads within three quarters of the spacing (or within 50 Hz
    // where it stands within 30 dB of the strongest), partial or not, is one more than a series
    // of one or two may leave out: a frame that holds it holds more (a breathy voice read at twice
    // its spacing held its fundamental alone, flat, and kept its level an octave up, 20 dB over
    // the frames beside; a high voice whose second partial lies under its third read as odd
    // partials, the line over its second, 19 dB over).
    if (!ended && p.amplitude(m) >= kSpacingPeakRatio * strongest && p.leads(m, reach)) {
      ++candidates;
    } else if (!ended && p.amplitude(m) >= floor && p.leads(m, kPartialReach * spacing)) {
      ++candidates;
    }
    if ((p.amplitude(m) < floor && !resolved) || !p.leads(m, kPartialReach * spacing)) continue;
    // A weak peak that stands no clear of the noise may be a partial the noise buries (a breathy
    // voice's between its formants): it carries the series on, but only a partial within 40 dB
    // of the strongest above it keeps it there, and the series ends where the noise takes over.
    const bool clear = clearOfNoise(p, m, spacing, strongest,
                                    series.size() > 0 && !ended ? series[series.size() - 1] : -1);
    if (ended) {
      if (clear) ++above;
      continue;
    }
    if (series.size() == 0) {
      if (clear && p.amplitude(m) >= kSeriesStartRatio * strongest) {
        series.push_back(m);
        above = 1;
        kept = 1;
      }
      continue;
    }
    if (clear) ++above;
    const float step = p.at(m) - p.at(series[series.size() - 1]);
    if (std::nearbyint(step / spacing) > static_cast<float>(kSeriesLongestStep)) {
      ended = true;
    } else if (keepsToSpacing(step, spacing)) {
      series.push_back(m);
      missesInRow = 0;
      if (!clear &&
          !clearOfNoise(p, m, spacing, strongest, series[series.size() - 2], kClearOnSpacing)) {
        buried = true;
      } else if (!buried || p.amplitude(m) >= kSeriesStartRatio * strongest) {
        kept = series.size();
        buried = false;
      } else {
        ended = true;
      }
    } else if (clear) {
      ++misses;
      if (++missesInRow == 2) ended = true;
    }
  }
  series.resize(kept);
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

// Whether the series holds its own fundamental: where its first partial lies two spacings up or
// more, a peak within the floor that leads as partials do lies one spacing up (a voice whose
// fundamental lies 40 dB or more under its strongest partial).
bool holdsFundamental(const SeriesPeaks& p, const kelvo::KelvoVectorDC<int>& series, float spacing,
                      float floor) {
  const int first = series[0];
  if (std::nearbyint(p.at(first) / spacing) < 2.0f) return true;
  for (int m = 0; m < first; ++m) {
    if (p.amplitude(m) >= floor && p.leads(m, kPartialReach * spacing) &&
        std::fabs(p.at(m) - spacing) <= kSeriesTolerance * spacing) {
      return true;
    }
  }
  return false;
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

// Raises each of the first `bins` levels to the greatest beyond it the way a transposition moves:
// from above where `up`, from below otherwise, so that the levels fall that way.
void fallWithTransposition(float* v, int bins, bool up) {
  if (up) {
    for (int k = bins - 2; k >= 0; --k) v[k] = std::max(v[k], v[k + 1]);
  } else {
    for (int k = 1; k < bins; ++k) v[k] = std::max(v[k], v[k - 1]);
  }
}

// Holds the envelope past its first `bins` bins at the last of them.
void padFrom(kelvo::KelvoVectorDC<float>& e, int bins) {
  for (int k = bins; k < e.size(); ++k) e[k] = e[bins - 1];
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
  // Moved up, a series without its fundamental that leaves strong peaks off it is no voice's
  // either: a chord's notes fall by chance on a comb finer than any of them (a close minor triad's
  // on one 115 to 155 Hz wide, its first slots empty, the middle note's partials off it), and read
  // as one voice's series the notes off it were held down to the line through the others (the
  // triad came out 5 to 10 dB weaker 1900 cents up).
  bool lostFundamental = false;
  auto walk = [&](float at) {
    bool missed = false;
    walkSeries(p, strongest, floor, at, fromWeak, reach, mvSeries, fromWeak ? nullptr : &missed);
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
    } else if (off > 0 && f.fhead.transp_ke_factor > 1.0 &&
               !holdsFundamental(p, mvSeries, at, floor)) {
      mvSeries.resize(0);
      lostFundamental = true;
    }
    return mvSeries.size() > 0;
  };
  // Where the strong peaks of an upper band (a voice's noisy formants, jitter) lie closer than
  // its partials, their median step is a part of the spacing: the series is read at its multiples
  // too, up to the fourth, the first that holds taken (the line otherwise ran through the breath
  // between the partials, which then stood at the old pitch an octave up).
  bool held = walk(spacing);
  // Such a comb's parts, down to a quarter, are read first: a chord whose notes are partials of
  // one low root (a major triad's 4:5:6) is that root's series, every strong peak on it: read as
  // peaks without a series, a close major triad at 96 kHz came out 9.7 dB weaker 1900 cents up
  // (3.1 read at the root).
  for (int k = 2; !held && lostFundamental && k <= kSpacingLargestPart; ++k) {
    if (walk(spacing / static_cast<float>(k))) {
      spacing /= static_cast<float>(k);
      held = true;
    }
  }
  for (int k = 2; !held && !fromWeak && k <= kSpacingLargestPart; ++k) {
    if (walk(static_cast<float>(k) * spacing)) {
      spacing *= static_cast<float>(k);
      held = true;
    }
  }
  // One strong peak whose weak peaks' steps hold no series may still be the first of a series at
  // its own frequency: where a fade or a cut spreads peaks between a high voice's weak partials,
  // the median step is theirs, and the voice's first frames held their strongest partial's level
  // alone.
  if (!held && fromWeak && walk(p.at(lone))) {
    spacing = p.at(lone);
    held = true;
  }
  // Weak peaks above one strong peak, packed far closer than its own frequency (the skirt that a
  // fade-in or a cut spreads around a sine within the window), hold no series of it: a tone's
  // weak partials stand its own frequency apart, or a part of it down to a quarter where its
  // strong peak is a higher partial and its fundamental weak. Read as partials, a faded-in sine's
  // skirt moved down an octave under the sine took the sine's level, 50 dB up.
  // Nor do weak peaks whose spacing leaves the strong peak off a whole number of spacings: the
  // ripple a click spreads over a cut frame stands evenly, and read as a series under a sine it
  // took the sine 45 dB down.
  if (fromWeak && mvSeries.size() > 0 &&
      (p.at(mvSeries[0]) > (static_cast<float>(kSpacingLargestPart) + kSeriesTolerance) * spacing ||
       std::fabs(p.at(lone) - std::max(std::nearbyint(p.at(lone) / spacing), 1.0f) * spacing) >
           kSeriesTolerance * spacing)) {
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
    // The line starts at the first partial, or lower at a peak within 30 dB of the strongest that
    // leads within its reach where the next such peak lies within half its frequency above it: a
    // chord's lower notes lie more than 12 dB under a strong partial above them, and held at that
    // partial's level over them, an octave down the partials moved there came out 25 dB over
    // theirs; a lone bump far under a voice's fundamental is no note (drawn from it, the line
    // raised what lay between up to the old pitch an octave up).
    const float lineReach = std::max(reach, kPartialReach * spacing);
    const int first = firstPartial(f, p.count, bins);
    auto note = [&](int m) {
      return p.amplitude(m) >= kSpacingPeakRatio * strongest && p.leads(m, lineReach);
    };
    int start = first;
    if (f.fhead.transp_ke_factor < 1.0) {
      for (int m = first - 1; m >= 0; --m) {
        if (!note(m)) continue;
        if (p.at(start) > kNextNote * p.at(m)) break;
        start = m;
      }
    } else if (f.fhead.transp_ke_factor > 1.0) {
      // Moved up, the notes are joined by every peak within 30 dB of the strongest, leading or
      // not: a close chord's partials share main lobes, and the peak that leads none (a note's
      // octave beside the next note's) broke off the lower notes, whose partials, moved onto the
      // chord's strong ones, then took the gain of those (a close minor triad of /a/ voices 700
      // cents up came out 6.6 dB weaker).
      for (int m = first - 1, chain = first; m >= 0; --m) {
        if (!(p.amplitude(m) >= kSpacingPeakRatio * strongest)) continue;
        if (p.at(chain) > kNextNote * p.at(m)) break;
        chain = m;
        if (note(m)) start = m;
      }
    }
    appendPeaksAbove(p, start, lineReach, spacing, floor, mvLinePoints);
    // Each point stands clear of the frame's noise (clearOfNoise): a close chord's line drawn on
    // from its top note to a sidelobe's peak 65 dB under it gave that note's skirt, moved down
    // under the chord, up to 60 dB, and its region 10 dB, in some frames.
    int size = std::min<int>(mvLinePoints.size(), 1);
    for (int i = 1; i < mvLinePoints.size(); ++i) {
      if (clearOfNoise(p, mvLinePoints[i], spacing, strongest, mvLinePoints[size - 1])) {
        mvLinePoints[size++] = mvLinePoints[i];
      }
    }
    mvLinePoints.resize(size);
    return mvLinePoints.size();
  }
  // Every other step, or two steps in three, may fall on a peak between the partials (a rough
  // voice's subharmonics, noise): a multiple of the spacing is taken where the peaks that its
  // series leaves out between two of its partials one step apart stand, in the median, more than
  // 12 dB under the line through the two.
  for (int k = 2; k <= kSpacingLargestPart; ++k) {
    const float wide = static_cast<float>(k) * spacing;
    walkSeries(p, strongest, floor, wide, false, reach, mvLinePoints);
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
    if (p.amplitude(m) < floor || !p.leads(m, partialReach) ||
        !clearOfNoise(p, m, mSeriesSpacing, strongest, mvLinePoints[mvLinePoints.size() - 1])) {
      continue;
    }
    const int before = mvLinePoints[mvLinePoints.size() - 1];
    const float step = p.at(m) - p.at(before);
    const float whole = std::nearbyint(step / mSeriesSpacing);
    const bool onSpacing = whole >= 1.0f && std::fabs(step - whole * mSeriesSpacing) <=
                                                kSeriesTolerance * mSeriesSpacing;
    if (p.leads(m, formantReach) || (onSpacing && standsOut(p, before, m, mSeriesSpacing))) {
      mvLinePoints.push_back(m);
    }
  }
  // A weak point above the series (30 dB or more under the strongest) with no point beside it
  // within neighbouring partials' reach is a peak of what lies above the partials (the noise's
  // strongest within two spacings), not a partial of a formant: the line does not reach it, and
  // its gain is not a partial's. Where the window does not resolve the partials (spacings under
  // 1.8 main lobes) the points stay: the partials between them are unresolved, not missing, and
  // held between two points no more than either, a low voice's partials moved down an octave
  // lost its upper formants.
  const float apart = kNeighbouringPartials * mSeriesSpacing;
  const int kept = mvSeries.size();
  int size = kept;
  for (int i = kept; i < mvLinePoints.size(); ++i) {
    const float below = p.at(mvLinePoints[i]) - p.at(mvLinePoints[i - 1]);
    const float above = i + 1 < mvLinePoints.size()
                            ? p.at(mvLinePoints[i + 1]) - p.at(mvLinePoints[i])
                            : std::numeric_limits<float>::infinity();
    const bool near = below <= apart || above <= apart;
    if (near || mSeriesSpacing < kResolvedLobes * mainLobe(f) ||
        p.amplitude(mvLinePoints[i]) >= kSpacingPeakRatio * strongest) {
      mvLinePoints[size++] = mvLinePoints[i];
    }
  }
  mvLinePoints.resize(size);
  return mvSeries.size();
}

const float* EnvelopeProcessor::ownLevel(const DataFrameAna& f, int bins, const float* continued) {
  mvOwnSpectrum.resize(bins);
  for (int k = 0; k < bins; ++k) {
    const float a = continued != nullptr ? continued[k] : f.mAmp[k];
    mvOwnSpectrum[k] = std::log(std::max(a, 1.0e-30f));
  }
  const int lobe = mainLobeBins(f);
  mvOwnLevel.resize(bins);
  for (int k = 0; k < bins; ++k) {
    float most = mvOwnSpectrum[k];
    for (int j = std::max(k - lobe, 0); j <= std::min(k + lobe, bins - 1); ++j) {
      most = std::max(most, mvOwnSpectrum[j]);
    }
    mvOwnLevel[k] = most;
  }
  return mvOwnLevel.data();
}

int EnvelopeProcessor::lastNote(const DataFrameAna& f, int bins) const {
  const SeriesPeaks p{f, f.mvMaxPos.size(), bins};
  float strongest = 0.0f;
  for (int m = 0; m < p.count; ++m) strongest = std::max(strongest, p.amplitude(m));
  int note = 0;
  for (int i = 0; i < mvLinePoints.size(); ++i) {
    if (p.amplitude(mvLinePoints[i]) >= kSpacingPeakRatio * strongest) note = i;
  }
  return note > 0 ? note : std::max<int>(mvLinePoints.size() - 1, 0);
}

bool EnvelopeProcessor::notesOverlap(const DataFrameAna& f, int bins) const {
  const int n = mvLinePoints.size();
  if (n < 2) return false;
  const SeriesPeaks p{f, f.mvMaxPos.size(), bins};
  if (p.at(mvLinePoints[n - 1]) >= kBandSpan * p.at(mvLinePoints[0])) return false;
  float most = 0.0f;
  float least = std::numeric_limits<float>::infinity();
  for (int i = 0; i < n; ++i) {
    if (i + 1 < n && wellResolved(f, p.at(mvLinePoints[i + 1]) - p.at(mvLinePoints[i]))) {
      return false;
    }
    most = std::max(most, p.amplitude(mvLinePoints[i]));
    least = std::min(least, p.amplitude(mvLinePoints[i]));
  }
  return most <= kLikeLevels * least;
}

bool EnvelopeProcessor::ownLevelAbove(const DataFrameAna& f, int bins) {
  const int n = mvLinePoints.size();
  if (mLoneSeries || n < 2) return false;
  const SeriesPeaks p{f, f.mvMaxPos.size(), bins};
  const float factor = static_cast<float>(f.fhead.transp_ke_factor);
  if (!(factor > 1.0f)) return true;
  // Notes of like levels the window does not part are a close chord, whose top note's level holds
  // above it.
  if (notesOverlap(f, bins)) return false;
  // The points up to the last within 30 dB of the strongest, where two or more are (the notes;
  // the weak peaks of a window's sidelobes above them are none).
  const int notes = lastNote(f, bins) + 1;
  if (p.at(mvLinePoints[notes - 1]) >= kBandSpan * p.at(mvLinePoints[0])) return true;
  const float last = p.at(mvLinePoints[notes - 1]) + mainLobe(f);
  double moved = 0.0;
  double power = 0.0;
  for (int i = 0; i < notes; ++i) {
    const double a = p.amplitude(mvLinePoints[i]);
    power += a * a;
    if (factor * p.at(mvLinePoints[i]) > last) moved += a * a;
  }
  return moved <= kMostMovedAbove * power;
}

bool EnvelopeProcessor::envelopeThroughPartials(DataFrameAna& f) {
  auto& e = f.mEnv.mvPart;
  const int bins = std::min(e.size(), f.mAmp.size());
  if (!f.mEnv.mLogRep || bins <= 1 || partialSeries(f, bins) == 0) return false;
  // A cut frame's line is laid through its data continued across the cut, as its series was read.
  const float* continued = continuedAmplitudes(f);
  const SeriesPeaks p{f, f.mvMaxPos.size(), bins, continued};
  const auto& points = mvLinePoints;
  const int n = points.size();
  auto bin = [&](int i) { return p.bin(points[i]); };
  // The strongest peak's amplitude, and the first peak of that amplitude (the loudest).
  float strongest = 0.0f;
  int loudest = 0;
  for (int m = 0; m < p.count; ++m) {
    const float a = p.amplitude(m);
    strongest = std::max(strongest, a);
    if (a > p.amplitude(loudest)) loudest = m;
  }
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
  // Points of like levels whose main lobes overlap, the notes of a close chord the window does not
  // part, read levels that beat with the notes' phases from frame to frame: the line holds the
  // strongest of them. Drawn through them, the gains of three equal notes (262/330/392 Hz at 44.1
  // kHz) swung by up to 9 dB from frame to frame, 35 dB down in some frames moved up, and the
  // notes' levels beat by 4 to 8 %, where the plain transposition's beat by 1.2 to 3 %.
  const bool overlap = notesOverlap(f, bins);
  if (overlap) {
    const float most = *std::max_element(mvLineLevels.data(), mvLineLevels.data() + n);
    std::fill(mvLineLevels.data(), mvLineLevels.data() + n, most);
  }
  const auto& level = mvLineLevels;
  // A frame of one partial, or one whose window reaches past an end of the sound moved up, where
  // a frame shortly before laid its line through a series with the same strongest partial, keeps
  // that line, moved to the partial's level: as a vowel starts or stops, a fade or a cut hides its
  // weak partials (the frame reads its strongest alone) or their continued data hold them poorly
  // (a series that passes over the second partial, a line through the splatter under the first),
  // and held flat or drawn through them, the partials kept up to 47 dB more of their level under a
  // transposition than the frames before, 16 to 40 dB over them. Moved down, a cut frame reads
  // its own (the kept line's level above its last partial lifted the cut's splatter moved under
  // it by 100 dB).
  // Whether the frame reads a series of three partials or more whose first lies at its spacing.
  auto seriesFromItsFirst = [&]() {
    return mvSeries.size() >= 3 && !mLoneSeries &&
           p.at(mvSeries[0]) <= kKeptFirstSpacings * mSeriesSpacing;
  };
  const float at = p.at(loudest);
  const bool kept =
      (mLoneSeries || (continued != nullptr && f.fhead.transp_ke_factor > 1.0)) &&
      mvKeptLine.size() == bins && std::fabs(f.fhead.inSegEndTime - mKeptTime) <= kKeptFor &&
      std::fabs(at - mKeptPlace) <= std::max(mainLobe(f), kKeptPlaceShare * mKeptPlace);
  if (kept) {
    const float shift = top - mKeptLevel;
    for (int k = 0; k < bins; ++k) e[k] = mvKeptLine[k] + shift;
    padFrom(e, bins);
    mvSourceShift.resize(0);
    return true;
  }
  // The frame's own level (ownLevel), read once whichever rule below asks for it first.
  const float* ownRead = nullptr;
  auto ownOnce = [&]() {
    if (ownRead == nullptr) ownRead = ownLevel(f, bins, continued);
    return ownRead;
  };
  // Whether the frame's data continued across a cut hold a partial an octave above the place
  // `from` (in bins), within `ratio` of the level `atLevel` and 6 dB over the spectrum half-way,
  // where a sine's or a chord's skirt only falls; where they do, the envelope is their own level,
  // falling the way the transposition moves.
  auto ownFalling = [&](float from, float atLevel, float ratio) {
    const float factor = static_cast<float>(f.fhead.transp_ke_factor);
    const int octave = static_cast<int>(std::nearbyint(2.0f * from));
    const int between = static_cast<int>(std::nearbyint(1.5f * from));
    if (continued == nullptr || factor == 1.0f || octave <= 0 || octave >= bins) return false;
    const float* own = ownOnce();
    if (own[octave] < atLevel + std::log(ratio) ||
        own[octave] < own[between] + std::log(kStandsOut)) {
      return false;
    }
    std::copy(own, own + bins, e.data());
    fallWithTransposition(e.data(), bins, factor > 1.0f);
    padFrom(e, bins);
    mvSourceShift.resize(0);
    return true;
  };
  // A cut frame moved up that reads no series from its first partial, with no line kept before
  // it, whose data continued across the cut hold a partial an octave above its strongest (within
  // 60 dB of it), takes its own level: a high /o/ (880 Hz), whose first frames read a few peaks or
  // a series of two, kept its level there an octave up, 14 dB over the frames after, whose line
  // lowers it by 35 dB.
  if (f.fhead.transp_ke_factor > 1.0 && !mLoneSeries && !seriesFromItsFirst() &&
      ownFalling(at, top, kOctaveRatio)) {
    return true;
  }
  if (mLoneSeries) {
    mvSourceShift.resize(0);
    // A cut frame of one partial with no line kept before it, whose data continued across the
    // cut hold a second partial an octave above it (within 40 dB of it and 6 dB over the spectrum
    // half-way: a high vowel's first frames, its second partial 32 dB under its first, where a
    // sine's skirt only falls), takes its own level, falling the way the transposition moves:
    // held flat, a high /a/ kept its level in its first 10 ms an octave up, 30 dB over the frames
    // after, whose line lowers it by 33 dB.
    if (ownFalling(p.at(points[0]), level[0], kSeriesStartRatio)) return true;
    std::fill(e.data(), e.data() + e.size(), level[0]);
    return true;
  }
  // A cut frame with no line kept before it that reads no series from its first partial raises
  // nothing: its continued data, extrapolated from a few samples of a fade, may lay the line
  // through peaks no sound holds, which it lifted to the level of a sine beside them (a faded
  // 800 Hz sine moved down an octave peaked at eight times its level). Its envelope is the least
  // that lies over the line and falls the way the transposition moves (rises, moved down), so
  // that a transposition only lowers what the line lowers.
  const bool uncertain = continued != nullptr && !seriesFromItsFirst();
  const float factor = static_cast<float>(f.fhead.transp_ke_factor);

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
  std::fill(mvLineWeight.data(), mvLineWeight.data() + n, partials || overlap ? 1.0f : 0.0f);
  float offset = 0.0f;
  if (!partials && !overlap) {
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
  auto finish = [&]() {
    if (uncertain && (factor > 1.0f || factor < 1.0f)) {
      fallWithTransposition(out, bins, factor > 1.0f);
    }
    std::copy(out, out + bins, e.data());
    padFrom(e, bins);
  };
  for (int i = 0; i + 1 < n; ++i) {
    const int a = bin(i);
    const int b = bin(i + 1);
    for (int k = a; k < b; ++k) {
      const float x = static_cast<float>(k - a) / (b - a);
      const float w = weight[i] + (weight[i + 1] - weight[i]) * x;
      out[k] = e[k] + offset + w * (line(i, k) - e[k] - offset);
    }
  }
  // Where the series falls more than 40 dB from one partial to the next (a steep top), the line
  // between them gives way to the frame's own level, down to the weaker one's: drawn straight
  // across the fall, it lifted the weak partials a transposition down moved there, a tone of three
  // strong partials and weak ones 58 dB under them moved down an octave by 29 dB over the band
  // of the weak partial above the fall.
  for (int i = 0; partials && i + 1 < n; ++i) {
    if (!((level[i] - level[i + 1]) * kDbPerNeper > kSteepFall)) continue;
    const float* fallOwn = ownOnce();
    for (int k = bin(i) + 1; k < bin(i + 1); ++k) {
      out[k] = std::max(level[i + 1], std::min(out[k], fallOwn[k]));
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
  // Above the last point, where the partials stop 40 dB or less under the strongest, the envelope
  // is held at the last point's level; where they sink into the floor (70 dB or more under it) it
  // takes the estimate's course, blended between, and never under the frame's own level.
  const float under = (top - level[n - 1]) * kDbPerNeper;
  const float sink = std::min(std::max((under - kHeldAbove) / kSinkWidth, 0.0f), 1.0f);
  const float course = 1.0f - weight[n - 1] * (1.0f - sink);
  const float* own = ownOnce();
  const float* spectrum = mvOwnSpectrum.data();
  auto heldAbove = [&](int k) {
    return std::max(out[last] + course * (e[k] - e[last]), spectrum[k]);
  };
  // The line of a frame with a series, kept for the frames of one partial shortly after it.
  auto keep = [&]() {
    // A series is kept where it holds three partials or more from one at its spacing (the splatter
    // of a cut read as partials stands closer).
    if (!seriesFromItsFirst()) return;
    mvKeptLine.resize(bins);
    std::copy(out, out + bins, mvKeptLine.data());
    mKeptTime = f.fhead.inSegEndTime;
    mKeptPlace = at;
    mKeptLevel = top;
  };
  mvSourceShift.resize(0);
  if (!ownLevelAbove(f, bins)) {
    // A close chord moved up past its top note keeps that note's level from there on, whatever
    // the estimate or a weak peak above it does: an estimate that dips between its notes and
    // falls away above them, followed where it keeps to the line between them, or a line drawn
    // on to a sidelobe's peak 90 dB under them, took the chord 20 to 30 dB down in some frames.
    if (factor > 1.0f && n >= 2 && !mLoneSeries) {
      const int note = bin(lastNote(f, bins));
      for (int k = note + 1; k < bins; ++k) out[k] = std::max(out[note], spectrum[k]);
    } else {
      for (int k = last + 1; k < bins; ++k) out[k] = heldAbove(k);
    }
    keep();
    finish();
    return true;
  }
  // Above the last point (ownLevelAbove) the envelope is the frame's own level, where whatever a
  // transposition moves there takes what the sound has there (its noise, or nothing). Drawn on
  // from the last partial toward a point far above (a peak of the noise, which leads its
  // neighbourhood as a formant's partial does), the line stood 30 to 50 dB over the noise
  // between: an octave down the noise moved there came out that much louder, and held at the last
  // partial's level, an octave up the partials moved above the last one took that level where the
  // sound has only its noise. Between points of the line above the series (on a cut frame, of the
  // series too) that lie further apart than neighbouring partials the envelope follows the
  // frame's own level, where that is lower than the line.
  const int lobe = mainLobeBins(f);
  const float apart = kNeighbouringPartials * mSeriesSpacing;
  const bool gaps = partials && mSeriesSpacing >= kResolvedLobes * mainLobe(f);
  // The envelope `kept` where the frame's own level lies within 25 dB of it, that level from 35 dB
  // under it, blended between: where the own level is a comb of weak partials in the breath, read
  // bin by bin, what lay between them, moved, took more than the partials (the old pitch).
  auto fallen = [](float kept, float level) {
    const float under = (kept - level) * kDbPerNeper;
    const float w = std::min(std::max((under - kBandEnds) / kBandEndsWidth, 0.0f), 1.0f);
    return kept + w * (level - kept);
  };
  for (int i = continued != nullptr ? 0 : mvSeries.size() - 1; gaps && i + 1 < n; ++i) {
    if (static_cast<float>(bin(i + 1) - bin(i)) <= apart) continue;
    // Below a formant's partial (within 30 dB of the strongest) the line holds over what the
    // frame has near it; below a weaker point, down to the frame's own level.
    const bool formant = p.amplitude(points[i + 1]) >= kSpacingPeakRatio * strongest;
    for (int k = bin(i) + 1; k <= bin(i + 1); ++k) {
      out[k] = formant ? fallen(out[k], own[k]) : std::min(out[k], own[k]);
    }
  }
  if (gaps && n > mvSeries.size()) out[last] = std::min(out[last], own[last]);
  // Above the last point, the own level bin by bin (the most within a main lobe either way: the
  // last partial's whole lobe takes its level, and a partial moved onto it keeps its shape; drawn
  // down the lobe's slope, a partial moved up an octave onto the last one spread sidebands 32 dB
  // under it, 35 dB over the noise there) down the last partial's skirt to the first dip, and
  // further up the most within half a spacing either way, which runs over the weak partials of a
  // voice's breath and not down into the dips between them: read bin by bin, the dips, moved up an
  // octave, took more than the partials, and the voice read at its old pitch. A frame without a
  // series reads it bin by bin.
  const int wide = partials ? static_cast<int>(std::min(0.5f * mSeriesSpacing, kWidestReach)) : 0;
  int skirt = std::min(last + lobe + 1, bins - 1);
  while (skirt + 1 < bins && own[skirt + 1] < own[skirt]) ++skirt;
  for (int k = last + 1; k < bins; ++k) {
    if (k < skirt || wide == 0) {
      out[k] = own[k];
    } else {
      float most = own[k];
      for (int j = std::max(k - wide, skirt); j <= std::min(k + wide, bins - 1); ++j) {
        most = std::max(most, own[j]);
      }
      out[k] = most;
    }
  }
  // What lies above the last point and is moved down under it, or into its main lobe, keeps its
  // level against the level held there before (held, or the estimate's course) and is not raised
  // to the line: a cut's splatter, the noise above a voice's last partial.
  if (factor < 1.0f && factor > 0.0f) {
    const int reach =
        std::min(static_cast<int>(static_cast<float>(last + lobe) / factor), bins - 1);
    mvSourceShift.resize(bins);
    std::fill(mvSourceShift.data(), mvSourceShift.data() + bins, 0.0f);
    for (int k = last + 1; k <= reach; ++k) mvSourceShift[k] = out[k] - heldAbove(k);
  }
  keep();
  finish();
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
  // close above it dominates; moved up, where the line runs through peaks that hold no series,
  // its first point where that lies lower (a chord's lower notes, which took the gain of the
  // strong partial above them, moved onto the chord's formant: 4 to 10 dB of its level lost).
  const int series = partialSeries(f, bins);
  // A partial of the series, or a point of the line above it, is not what lies around the
  // partial beside it, however weaker.
  const int points = series > 0 ? mvLinePoints.size() : 0;
  const bool partials = mvSeries.size() > 0;
  auto inSeries = [&](int m) {
    return std::binary_search(mvLinePoints.data(), mvLinePoints.data() + points, m);
  };
  const bool line =
      pitchMovesAgainstEnvelope(f.fhead) && f.mExSourceFilAmp.mCont == 0 && !mGlottTransSet;
  const float factor = static_cast<float>(f.fhead.transp_ke_factor);
  const bool up = factor > 1.0f;
  int first = partials ? mvSeries[0] : firstPartial(f, count, bins);
  if (line && up && !partials && points > 0) first = std::min(first, mvLinePoints[0]);
  // The gain of each region: what its bins' gains give its power, so that the region keeps its
  // shape and the power the envelope gives it.
  auto from = [&](int m) { return m == 0 ? 0 : std::min(std::max(bounds[m], 0), n); };
  auto to = [&](int m) { return std::min(std::max(bounds[m + 1], 0), n); };
  // Where the envelope is the frame's own level above its last point, a partial moved up beyond
  // the last partial's place arrives at no more than the level where the last partial's main lobe
  // and skirt (the window's side lobes, falling until they meet what lies above) end, reached from
  // the last partial's level half a bin to a bin and a half above its place: the lobe and the skirt
  // are the window's, not the sound's level there, and a partial moved up beside the last one took
  // them, 15 to 30 dB over the noise under them.
  const bool ownAbove = line && ownLevelAbove(f, bins);
  float lastPlace = std::numeric_limits<float>::infinity();
  float skirtTo = -1.0f;
  float lastLevel = 0.0f;
  float skirtLevel = 0.0f;
  const float* spectrum = nullptr;
  if (ownAbove && factor > 1.0f) {
    const float* own = ownLevel(f, bins, continuedAmplitudes(f));
    spectrum = mvOwnSpectrum.data();
    const int last = bin(mvLinePoints[points - 1]);
    const int lobe = mainLobeBins(f);
    int skirt = std::min(last + lobe, bins - 1);
    while (skirt + 1 < bins && own[skirt + 1] < own[skirt]) ++skirt;
    lastPlace = static_cast<float>(last);
    if (last > 0 && last + 1 < bins) {
      lastPlace += parabolicPeakOffset(f.mAmp[last - 1], f.mAmp[last], f.mAmp[last + 1]);
    }
    skirtTo = static_cast<float>(skirt);
    lastLevel = spectrum[last];
    skirtLevel = own[skirt];
  }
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
  for (int i = 0; spectrum != nullptr && i < points; ++i) {
    const int b = bin(mvLinePoints[i]);
    if (b <= 0 || b + 1 >= bins) continue;
    const float x = parabolicPeakOffset(f.mAmp[b - 1], f.mAmp[b], f.mAmp[b + 1]);
    const float beyond = factor * (static_cast<float>(b) + x) - lastPlace - 0.5f;
    if (beyond > 0.0f && beyond + lastPlace + 0.5f <= skirtTo) {
      const float level = lastLevel + std::min(beyond, 1.0f) * (skirtLevel - lastLevel);
      mvRegionGain[mvLinePoints[i]] = std::min(mvRegionGain[mvLinePoints[i]], level - spectrum[b]);
    }
  }
  mvPartialGain.resize(n);
  std::copy(gain, gain + n, mvPartialGain.data());
  // Whether peak m lies less than 12 dB under the line through the points a and b beside it.
  auto nearLine = [&](int a, int m, int b) {
    const float la = std::log(std::max(amplitude(a), 1.0e-30f));
    const float lb = std::log(std::max(amplitude(b), 1.0e-30f));
    const float x =
        static_cast<float>(bin(m) - bin(a)) / static_cast<float>(std::max(bin(b) - bin(a), 1));
    return std::log(std::max(amplitude(m), 1.0e-30f)) >= la + (lb - la) * x - kLeftOutDip;
  };
  // Between two points of the line, a peak off it (noise, leakage) is raised no more than
  // either of them; moved up through peaks that hold no series, a peak within 12 dB of the line
  // there is no noise but a note the line passed over (sharing a main lobe with the one beside
  // it), and takes its own region's gain: held to the lesser, a close triad's top note moved
  // onto the chord's formant took the gain of a partial moved off it, 30 dB less.
  int below = -1;
  int above = 0;
  for (int m = 0; m < count; ++m) {
    float g = mvRegionGain[std::max(m, first)];
    const bool partial = inSeries(m);
    if (partial) below = m;
    while (above < points && mvLinePoints[above] <= m) ++above;
    if (m > first && !partial) {
      if (below >= 0 && above < points &&
          !(line && up && !partials && nearLine(below, m, mvLinePoints[above]))) {
        g = std::min(g, std::min(mvRegionGain[below], mvRegionGain[mvLinePoints[above]]));
      }
      // Above the last point, where the envelope is the frame's own level, a peak moved to a place
      // above it is raised by nothing: moved beside the last partial, where its lobe and skirt
      // lie over the noise, the noise above the partials took their level (an octave down a
      // flute's breath 80 dB under its partials came out 20 dB louder there).
      if (line && ownAbove && below >= 0 && above == points &&
          factor * static_cast<float>(bin(m)) > static_cast<float>(bin(mvLinePoints[points - 1]))) {
        g = std::min(g, 0.0f);
      }
      // A frame of one partial raises nothing beside it more than its partial: where it keeps the
      // line of a frame before it, the noise and leakage beside a sine moved down an octave took
      // the sine's level from a line read through the skirt of its fade.
      if (mLoneSeries && points > 0) g = std::min(g, mvRegionGain[mvLinePoints[0]]);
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
