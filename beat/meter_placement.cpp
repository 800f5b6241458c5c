// Beats and bar positions placed together: every candidate carries B bar-position states, weighed
// by the chroma-change and low-band features; a bar may end one beat early unless forbidden.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "beat/beat_placement.h"
#include "beat/meter_features.h"
#include "beat/stage_plan.h"
#include "kelvo/kelvo_error.h"

namespace oscorbeat {

namespace {

// The evidence, per bar, by which one way of counting the bars must fall short of the best to be
// told from it: the log of the product of the bar-position weights of its beats. Where the sound
// marks no position more than another (kicks of one strength on the first and third beats, or on
// every beat, under no change of harmony), the counts differ by up to some 0.6 a bar; a kick on
// the first beat alone, or a chord that changes on the bar line, gives some 2 to 4 a bar.
constexpr double kEqualCountPerBar = 0.7;

// Where the sound tells the first beats of its bars from the others by less than
// kEqualCountPerBar a bar, the choice among the counts it does not tell apart is made the same
// way every time: the bars are counted from the sound's first beat, the first beat of the grid at
// or after a quarter period before the sound's first heard sample, `soundStart`. Where that lies
// before the analysed beats (an analysis that starts within the sound, or a soft opening without
// beats), the grid is carried back to it at the period of the first beats, so that the count is
// the sound's own and not that of the span analysed. Only positions that cycle strictly are
// counted anew; `chosen` holds the candidate of every beat; the beats before `firstBeatFrom` lie
// in the silence before the sound, or in the zeros before the analysed range, and are not
// reported.
void countBarsFromTheFirstOfEqualBeats(const std::vector<double>& barWeights, int B,
                                       const std::vector<int>& chosen,
                                       const kelvo::KelvoVector<double>& beats,
                                       double firstBeatFrom, double soundStart,
                                       kelvo::KelvoVector<int>& positions) {
  const int count = positions.size();
  for (int k = 1; k < count; ++k) {
    if (positions[k] != (positions[k - 1] + 1) % B) return;
  }
  int first = 0;
  while (first < count && beats[first] < firstBeatFrom - kBeforeTheSound) ++first;
  if (first == count) return;
  // The grid's beats between the sound's first beat and the first beat analysed.
  int before = 0;
  if (first + 1 < count && soundStart < beats[first]) {
    std::vector<double> periods;
    for (int k = first; k + 1 < count && k < first + 8; ++k) {
      periods.push_back(beats[k + 1] - beats[k]);
    }
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    const double period = periods[periods.size() / 2];
    // Where the grid of the first beats puts the first of them: the first beats the tracker lays
    // after the start of a range may lie off the beat by a fifth of a period or more before they
    // settle (a shuffle from 1.3 s: 0.2 s early), and carried back from it the grid counted a
    // beat less.
    if (period > 0.0) {
      std::vector<double> phases;
      for (int k = first; k < count && k < first + 8; ++k) {
        phases.push_back(beats[k] - (k - first) * period);
      }
      std::nth_element(phases.begin(), phases.begin() + phases.size() / 2, phases.end());
      const double anchor = phases[phases.size() / 2];
      before = static_cast<int>(std::floor((anchor - soundStart) / period + 0.25));
    }
  }
  // The position of the sound's first beat in the count found.
  const int firstPosition = ((positions[first] - before) % B + B) % B;
  std::vector<double> evidence(static_cast<std::size_t>(B), 0.0);
  for (int r = 0; r < B; ++r) {
    for (int k = 0; k < count; ++k) {
      const int q = (positions[k] + r) % B;
      evidence[static_cast<std::size_t>(r)] +=
          barWeights[static_cast<std::size_t>(chosen[static_cast<std::size_t>(k)]) * B + q];
    }
  }
  const double best = *std::max_element(evidence.begin(), evidence.end());
  const double margin = kEqualCountPerBar * count / B;
  int shift = 0;
  int earliest = B;
  for (int r = 0; r < B; ++r) {
    if (evidence[static_cast<std::size_t>(r)] < best - margin) continue;
    // How many beats after the sound's first beat counting on by r makes the first downbeat.
    const int downbeat = (B - (firstPosition + r) % B) % B;
    if (downbeat < earliest) {
      earliest = downbeat;
      shift = r;
    }
  }
  for (int k = 0; k < count; ++k) positions[k] = (positions[k] + shift) % B;
}

}  // namespace

void placeBeatsAndMeter(const kelvo::KelvoVector<double>& signal, double sampleRate,
                        const kelvo::KelvoVector<double>& onset, double frameRate,
                        double timeOffset, int meterCode, double sigma, double templateBars,
                        double shortBarProb, const kelvo::KelvoMatrix<double>& tempoPath,
                        kelvo::KelvoVector<double>& beats, kelvo::KelvoVector<int>& positions,
                        lf_FFTPlan* plan, oscorcommon::ProgressSegment& progress) {
  const StagePlan stagePlan(plan);
  MeterSignalFrames frames(sampleRate, stagePlan.get());
  consumeWhole(signal.data(), signal.size(), frames.chroma);
  consumeWhole(signal.data(), signal.size(), frames.bands);
  placeBeatsAndMeter(frames, onset, frameRate, timeOffset, meterCode, sigma, templateBars,
                     shortBarProb, tempoPath, beats, positions, plan, progress);
}

void placeBeatsAndMeter(MeterSignalFrames& frames, const kelvo::KelvoVector<double>& onset,
                        double frameRate, double timeOffset, int meterCode, double sigma,
                        double templateBars, double shortBarProb,
                        const kelvo::KelvoMatrix<double>& tempoPath,
                        kelvo::KelvoVector<double>& beats, kelvo::KelvoVector<int>& positions,
                        lf_FFTPlan* plan, oscorcommon::ProgressSegment& progress) {
  const double span0 = progress.span;
  const double offset0 = progress.offset;
  const double setupShare = static_cast<double>(0.3f) * span0;
  const double chromaShare = 0.5 * span0;
  const double lowBandShare = static_cast<double>(0.1f) * span0;
  progress.span = setupShare;
  progress.scale = 1.0;
  BeatPlacementState state;
  {
    const LowBandRises rises(frames.bands);
    placeBeatsCore(state, onset, frameRate, timeOffset, meterCode, sigma, templateBars, tempoPath,
                   true, plan, progress, &rises);
  }
  const int B = state.beatsPerBar;
  const int N = static_cast<int>(state.candidates.size());
  const int n = state.stepCount;
  if (N == 0 || n == 0) {
    beats.resize(0);
    positions.resize(0);
    return;
  }
  std::vector<double> barWeights(static_cast<std::size_t>(B) * N, 1.0);
  double soundStart = 0.0;
  {
    progress.offset = offset0 + setupShare;
    progress.span = chromaShare;
    progress.scale = 1.0;
    auto chroma = std::make_unique<ChromaChangeFeature>(std::move(frames.chroma), B, -0.5, 0.0, 0.5,
                                                        progress);
    progress.offset += chromaShare;
    progress.span = lowBandShare;
    progress.scale = 1.0;
    auto lowBand = std::make_unique<LowBandRatioFeature>(std::move(frames.bands), B, progress);
    // A sound that begins before the analysed range, or after frames that only its dither fills,
    // begins where the reading heard it first.
    if (std::isfinite(frames.soundStart)) lowBand->holdUniformBefore(frames.soundStart);
    soundStart = lowBand->soundStart();
    for (int c = 0; c < N; ++c) {
      double* w = barWeights.data() + static_cast<std::size_t>(c) * B;
      chroma->weightBarPositions(state.candidates[static_cast<std::size_t>(c)], w);
      lowBand->weightBarPositions(state.candidates[static_cast<std::size_t>(c)], w);
      for (int q = 0; q < B; ++q) {
        w[q] = std::log(1e-14 + w[q]) + state.candidates[static_cast<std::size_t>(c)].score;
      }
    }
  }
  auto weight = [&](int q, int c) { return barWeights[static_cast<std::size_t>(c) * B + q]; };
  const int c0 = state.stateCount[0];
  state.stateCount[0] = c0 * B;
  for (int i = c0 - 1; i >= 0; --i) {
    const double old = state.score(i, 0);
    for (int q = B - 1; q >= 0; --q) state.score(i * B + q, 0) = old + weight(q, i);
  }
  state.closeStep(0);
  progress.offset += lowBandShare;
  progress.span = span0 - setupShare - chromaShare - lowBandShare;
  progress.scale = 1.0;
  double ps = shortBarProb;
  if (ps < 0.0) ps = 0.1;
  const bool strict = ps == 0.0;
  const double lp = std::log(ps);
  const double lq = std::log(1.0 - ps);
  progress.scale = progress.span / n;
  oscorcommon::reportProgress(progress, 1.0);
  for (int k = 1; k < n; ++k) {
    const int m = bestStateInStep(state, k - 1) / B;
    const int s = advanceCandidateWindow(state, k, m);
    if (s >= N) break;
    int r = 0;
    for (int c = s; c < N && state.candidates[static_cast<std::size_t>(c)].time < state.windowEnd;
         ++c) {
      scoreTransitions(state, c, state.stateCount[static_cast<std::size_t>(k - 1)] / B - 1);
      const int e = state.transitionCount;
      if (e == 0) kelvo::KelvoError("min/max_elem called for empty vector \n");
      const double* val = state.transitionScores.data();
      for (int q = 0; q < B; ++q) {
        double best = 0.0;
        int backRow = 0;
        bool any = false;
        auto consider = [&](double option, int row) {
          if (!any || option > best) {
            best = option;
            backRow = row;
            any = true;
          }
        };
        if (!strict && q == 0) {
          for (int a = 0; a < e; ++a)
            consider(val[a] + state.score(a * B + B - 1, k - 1), a * B + B - 1);
          for (int a = 0; a < e; ++a) {
            consider(lp + val[a] + state.score(a * B + B - 2, k - 1), a * B + B - 2);
          }
        } else if (!strict && q == B - 1) {
          for (int a = 0; a < e; ++a) {
            consider(lq + val[a] + state.score(a * B + B - 2, k - 1), a * B + B - 2);
          }
        } else {
          const int qp = q == 0 ? B - 1 : q - 1;
          for (int a = 0; a < e; ++a) consider(val[a] + state.score(a * B + qp, k - 1), a * B + qp);
        }
        state.setBack(r, k, backRow);
        state.score(r, k) = best + weight(q, c);
        ++r;
      }
    }
    state.stateCount[static_cast<std::size_t>(k)] = r;
    state.closeStep(k);
    oscorcommon::reportProgress(progress, k + 1.0);
  }

  // End selection over rows of B states per candidate.
  int f = 0;
  int row = 0;
  selectPathEnd(state, B, f, row);
  const auto& cands = state.candidates;
  std::vector<int> chosen(static_cast<std::size_t>(f) + 1);
  beats.resize(0);
  beats.resize(f + 1);
  positions.resize(0);
  positions.resize(f + 1);
  for (int k = f; k >= 0; --k) {
    chosen[static_cast<std::size_t>(k)] = state.windowStart[static_cast<std::size_t>(k)] + row / B;
    beats[k] = cands[static_cast<std::size_t>(chosen[static_cast<std::size_t>(k)])].time;
    positions[k] = row % B;
    if (k > 0) row = state.back(row, k);
  }
  const double sound = std::isfinite(frames.soundStart) ? frames.soundStart : soundStart;
  countBarsFromTheFirstOfEqualBeats(barWeights, B, chosen, beats, soundStart, sound, positions);
}

}  // namespace oscorbeat
