// Beat placement by dynamic programming over the beat candidates: each step places one beat in a
// window of about 4 s around the best state of the step before.
#include "beat/beat_placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kelvo/kelvo_error.h"

namespace oscorbeat {

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;
constexpr double kMaxDouble = 1.7976931348623157e308;

// NaN fails both comparisons, so it counts as not finite, as the infinities do.
bool isFinite(double v) {
  return v >= -kMaxDouble && v <= kMaxDouble;
}

[[noreturn]] void emptyMaximum() {
  kelvo::KelvoError("min/max_elem called for empty vector \n");
}

}  // namespace

// Candidate k gives each earlier candidate r a Gaussian weight by how far r lies from one period
// before k. The sums are per r, so a candidate with many plausible successors does not gain from
// their number. The candidates must be in ascending time order.
void computeTransitionNormalizers(BeatPlacementState& state) {
  const auto& c = state.candidates;
  const int M = static_cast<int>(c.size());
  state.transitionLogNorm.assign(static_cast<std::size_t>(M), 0.0);
  for (int k = 1; k < M; ++k) {
    const double e = c[static_cast<std::size_t>(k)].time - c[static_cast<std::size_t>(k)].period;
    for (int r = k - 1; r >= 0; --r) {
      const double d = e - c[static_cast<std::size_t>(r)].time;
      const double w = std::exp(d * d * state.gaussCoef);
      // Once r lies before the expected time, going further back only increases d, so all
      // remaining weights are zero too. A zero weight with negative d does not end the loop,
      // because weights still rise towards the expected time.
      if (w == 0.0 && d > 0.0) break;
      state.transitionLogNorm[static_cast<std::size_t>(r)] += w;
    }
  }
  // A candidate without successors, such as the last one, gets minus infinity here;
  // scoreTransitions handles that case.
  for (double& v : state.transitionLogNorm) v = std::log(v);
}

void placeBeatsCore(BeatPlacementState& state, const kelvo::KelvoVector<double>& onset,
                    double frameRate, double timeOffset, int meterCode, double sigma,
                    double templateBars, const kelvo::KelvoMatrix<double>& tempoPath,
                    bool withBarPositions, lf_FFTPlan* plan, oscorcommon::ProgressSegment& progress,
                    const LowBandRises* lowBand) {
  // A negative sigma selects the default, which equals a sigma of 0.05 s: 1 / (2 x 0.0025) = 200.
  state.gaussCoef = sigma < 0.0 ? -199.99999999999997 : -1.0 / ((sigma + sigma) * sigma);
  state.beatsPerBar = meterCode == 32 ? 3 : 4;
  const int B = state.beatsPerBar;
  int n = 0;
  const double D = static_cast<double>(onset.size()) / frameRate;
  // The number of steps is found by walking the tempo path one local period at a time. A constant
  // 2 beats per second over 10 s gives 20 steps. An empty onset function or path leaves 0.
  if (D > 0.0 && tempoPath.nrows() > 0) {
    double t = 0.0;
    do {
      const double f = interpolateTempoPath(tempoPath, t);
      const double previous = t;
      t = 1.0 / f + t;
      ++n;
      // A tempo that is not positive would never reach the end.
      if (!(t > previous)) kelvo::KelvoError("invalid tempo path\n");
    } while (D > t);
  }
  state.stepCount = n;
  const int subdivision = meterCode == 23 ? 3 : 2;
  computeBeatCandidates(onset, frameRate, tempoPath, 0.05, 32, B, subdivision, templateBars,
                        state.candidates, timeOffset, 1e-14, plan, progress);
  if (lowBand != nullptr && !state.candidates.empty() && n > 0) {
    // The beats a plain search lays on these candidates, against the onsets of the low band.
    BeatPlacementState probe;
    // The trial search runs on a state of its own because it adds to the first step's scores and
    // fills the tables. Only its beats are used.
    probe.gaussCoef = state.gaussCoef;
    probe.beatsPerBar = B;
    probe.stepCount = n;
    probe.candidates = state.candidates;
    prepareSearch(probe, false);
    kelvo::KelvoVector<double> beats;
    searchPlainPath(probe, beats, nullptr);
    if (lowBandBeatLiesHalfABeatAway(beats, *lowBand)) {
      moveCandidatesHalfABeat(state.candidates);
    }
  }
  // The normalisers and tables depend on candidate times, so they are built after any move of the
  // candidates.
  prepareSearch(state, withBarPositions);
}

// Needs the candidates, gaussCoef, beatsPerBar and stepCount to be set already.
void prepareSearch(BeatPlacementState& state, bool withBarPositions) {
  computeTransitionNormalizers(state);
  const int B = state.beatsPerBar;
  const int n = state.stepCount;
  const auto& c = state.candidates;
  const int N = static_cast<int>(c.size());
  if (N == 0 || n == 0) return;  // nothing to place

  // W is the largest number of candidates within any 4 s, found with two indices that only move
  // forward. A search window reaches less than 2 s to either side of its centre, so its states fit
  // in W rows; candidates 0.05 s apart need about 81.
  int W = 1;
  std::size_t endPtr = 0;
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (endPtr < i) endPtr = i;
    while (endPtr < c.size() && c[endPtr].time - c[i].time <= 4.0) ++endPtr;
    W = std::max(W, static_cast<int>(endPtr - i));
  }
  state.transitionScores.assign(static_cast<std::size_t>(W), 0.0);
  state.rows = withBarPositions ? W * B : W;
  state.pathScores.assign(2 * static_cast<std::size_t>(state.rows), 0.0);
  state.backPointers.reset(state.rows, n);
  // Steps the search never reaches keep a count of 0 and a best row of -1, by which selectPathEnd
  // recognises them.
  state.bestRow.assign(static_cast<std::size_t>(n), -1);
  state.bestScore.assign(static_cast<std::size_t>(n), 0.0);
  state.windowStart.assign(static_cast<std::size_t>(n), 0);
  state.stateCount.assign(static_cast<std::size_t>(n), 0);

  const int m = withBarPositions ? B : 1;
  const double t0 = c[0].time;
  // The first beat may be any candidate less than 2 s after the first one.
  int c0 = 0;
  while (c0 < N && c[static_cast<std::size_t>(c0)].time < t0 + 2.0) ++c0;
  // The starting weight favours early beats: exp(-50 t^2) is 0.61 at 0.1 s and practically nothing
  // at 1 s. Z sums over all candidates, not just those of the first window.
  double Z = 0.0;
  for (const auto& cand : c) Z += std::exp(-49.99999999999999 * cand.time * cand.time);
  state.stateCount[0] = c0;
  for (int i = 0; i < c0; ++i) {
    const double w = std::exp(-49.99999999999999 * c[static_cast<std::size_t>(i)].time *
                              c[static_cast<std::size_t>(i)].time);
    // kEpsilon keeps the logarithm finite, about -36 at the lowest, so a late first beat is
    // penalised but still possible. The m bar positions share the weight equally.
    state.score(i, 0) = std::log(w * (1.0 / (m * Z)) + kEpsilon);
  }
}

// The new window starts at the first candidate strictly later than both the previous window's
// start and 2 s before its best state, so the start moves forward at every step. With the best
// state at 10.0 s, the window lies between 8.0 and 12.0 s, both ends excluded.
int advanceCandidateWindow(BeatPlacementState& state, int k, int m) {
  const auto& c = state.candidates;
  const int N = static_cast<int>(c.size());
  const int i = state.windowStart[static_cast<std::size_t>(k - 1)];
  state.prevWindowStart = i;
  state.prevWindowSecond = i + 1;
  // With at most one candidate after the previous window's start, the search ends, and this step's
  // window start is not set.
  if (i + 1 >= N - 1) return N;
  const int b = i + m;
  const double lo =
      std::max(c[static_cast<std::size_t>(i)].time, c[static_cast<std::size_t>(b)].time - 2.0);
  int q = i + 1;
  if (b > i + 1) {
    q = static_cast<int>(
        std::lower_bound(c.begin() + i + 1, c.begin() + b, lo,
                         [](const BeatCandidate& x, double v) { return x.time < v; }) -
        c.begin());
  }
  const int s = (q < N && lo < c[static_cast<std::size_t>(q)].time) ? q : q + 1;
  state.windowEnd = c[static_cast<std::size_t>(b)].time + 2.0;
  state.windowStart[static_cast<std::size_t>(k)] = std::min(s, N);
  return std::min(s, N);
}

// Entry j belongs to row j of the previous window. A candidate at 10.0 s with a period of 0.5 s
// expects its predecessor at 9.5 s; one at 9.6 s scores -200 x 0.01 = -2 with the default sigma,
// less its normaliser.
void scoreTransitions(BeatPlacementState& state, int idx, int maxPred) {
  const auto& c = state.candidates;
  const BeatCandidate& cand = c[static_cast<std::size_t>(idx)];
  const double t = cand.time;
  const double g = cand.time - cand.period;
  const int i = state.prevWindowStart;
  // This limit keeps predecessors before idx and within the rows the previous step filled. A
  // transitionCount of 0 tells the caller that there is none.
  const int L = std::min(idx - state.prevWindowSecond, maxPred);
  state.transitionCount = 0;
  if (L < 0 || !(t > c[static_cast<std::size_t>(i)].time)) return;
  int e = 0;
  for (int j = 0;; ++j) {
    const int p = i + j;
    const double l = state.transitionLogNorm[static_cast<std::size_t>(p)];
    const double d = c[static_cast<std::size_t>(p)].time - g;
    // Subtracting a normaliser of minus infinity would give plus infinity and make an impossible
    // transition the best one, hence the explicit minus infinity.
    state.transitionScores[static_cast<std::size_t>(j)] =
        isFinite(l) ? state.gaussCoef * d * d - l : -std::numeric_limits<double>::infinity();
    e = j + 1;
    if (j == L || !(c[static_cast<std::size_t>(p) + 1].time < t)) break;
  }
  state.transitionCount = e;
}

// Must run once the step's scores and count are set and before step k + 2 overwrites the same
// column of pathScores. An empty step is left unmarked.
void BeatPlacementState::closeStep(int k) {
  const int count = stateCount[static_cast<std::size_t>(k)];
  if (count <= 0) return;
  int best = 0;
  for (int r = 1; r < count; ++r) {
    if (score(r, k) > score(best, k)) best = r;
  }
  bestRow[static_cast<std::size_t>(k)] = best;
  bestScore[static_cast<std::size_t>(k)] = score(best, k);
}

int bestStateInStep(BeatPlacementState& state, int k) {
  // The check keeps the -1 of an empty step from being used as a row.
  if (state.stateCount[static_cast<std::size_t>(k)] <= 0) emptyMaximum();
  return state.bestRow[static_cast<std::size_t>(k)];
}

// A period of 1 s gives 0.3 s, and one of 0.4 s gives 0.24 s.
double minimumLastBeatSpacing(double period) {
  return std::min(0.3, 0.6 * period);
}

void selectPathEnd(BeatPlacementState& state, int statesPerCandidate, int& finalStep,
                   int& finalRow) {
  const auto& c = state.candidates;
  // A search that stopped early leaves empty steps at the end, which are skipped first.
  int last = state.stepCount - 1;
  while (last > 0 && state.stateCount[static_cast<std::size_t>(last)] == 0) --last;
  int bl = bestStateInStep(state, last);
  if (last == 0) {  // a single step: one beat
    finalStep = 0;
    finalRow = bl;
    return;
  }
  auto candidateOf = [&](int step, int row) -> const BeatCandidate& {
    // The states of one candidate occupy adjacent rows: with 4 states each, row 9 belongs to the
    // window's candidate 2.
    return c[static_cast<std::size_t>(state.windowStart[static_cast<std::size_t>(step)] +
                                      row / statesPerCandidate)];
  };
  int bp = bestStateInStep(state, last - 1);
  // The distance is measured to the best state of the step before, not to the beat the back
  // pointer leads to. The loop ends at step 1, so a previous step remains for the comparison of
  // means.
  while (last >= 2) {
    const double best = state.bestScore[static_cast<std::size_t>(last)];
    const BeatCandidate& lastBeat = candidateOf(last, bl);
    if (isFinite(best) && !(lastBeat.time - candidateOf(last - 1, bp).time <
                            minimumLastBeatSpacing(lastBeat.period))) {
      break;
    }
    --last;
    bl = bp;
    bp = bestStateInStep(state, last - 1);
  }
  // bl and bp are the best states of their steps.
  if (state.bestScore[static_cast<std::size_t>(last - 1)] / last >=
      state.bestScore[static_cast<std::size_t>(last)] / (last + 1)) {
    // A path ending in step last - 1 has last beats, one ending in step last has one more. Ending
    // scores of -20 after 10 beats and -21 after 11 give means of -2.0 and -1.91, so the last beat
    // stays; with -23 the mean is -2.09 and it goes. Equal means drop it too.
    finalStep = last - 1;
    finalRow = bp;
  } else {
    finalStep = last;
    finalRow = bl;
  }
}

void placeBeats(const kelvo::KelvoVector<double>& onset, double frameRate, double timeOffset,
                int meterCode, double sigma, double templateBars,
                const kelvo::KelvoMatrix<double>& tempoPath, kelvo::KelvoVector<double>& beats,
                lf_FFTPlan* plan, oscorcommon::ProgressSegment& progress,
                const LowBandRises* lowBand) {
  // The incoming span and offset are saved because both fields are overwritten: the first 95 %
  // goes to building the state, the rest to the search.
  const double span0 = progress.span;
  const double offset0 = progress.offset;
  progress.span = span0 * 0.95;
  progress.scale = 1.0;
  BeatPlacementState state;
  placeBeatsCore(state, onset, frameRate, timeOffset, meterCode, sigma, templateBars, tempoPath,
                 false, plan, progress, lowBand);
  const int N = static_cast<int>(state.candidates.size());
  const int n = state.stepCount;
  if (N == 0 || n == 0) {
    beats.resize(0);
    return;
  }
  progress.offset = offset0 + 0.95 * span0;
  progress.span = span0 - 0.95 * span0;
  searchPlainPath(state, beats, &progress);
}

// Needs a state fresh from prepareSearch, with at least one candidate and one step.
void searchPlainPath(BeatPlacementState& state, kelvo::KelvoVector<double>& beats,
                     oscorcommon::ProgressSegment* progress) {
  const int N = static_cast<int>(state.candidates.size());
  const int n = state.stepCount;
  // The match scores are added to the starting weights in place, so a second search on the same
  // state would count them twice.
  for (int r = 0; r < state.stateCount[0]; ++r) {
    state.score(r, 0) += state.candidates[static_cast<std::size_t>(r)].score;
  }
  state.closeStep(0);
  if (progress != nullptr) {
    progress->scale = progress->span / n;
    oscorcommon::reportProgress(*progress, 1.0);
  }
  for (int k = 1; k < n; ++k) {
    const int m = bestStateInStep(state, k - 1);
    const int s = advanceCandidateWindow(state, k, m);
    // Stopping here leaves the remaining steps empty, and the path ends at an earlier one.
    if (s >= N) break;
    int j = 0;
    for (int c = s; c < N && state.candidates[static_cast<std::size_t>(c)].time < state.windowEnd;
         ++c) {
      // The last row of the previous step is passed as the limit, so no transition starts from a
      // row left over from an older step.
      scoreTransitions(state, c, state.stateCount[static_cast<std::size_t>(k - 1)] - 1);
      const int e = state.transitionCount;
      if (e == 0) emptyMaximum();
      int pBest = 0;
      double best = state.transitionScores[0] + state.score(0, k - 1);
      for (int p = 1; p < e; ++p) {
        const double sum =
            state.transitionScores[static_cast<std::size_t>(p)] + state.score(p, k - 1);
        if (sum > best) {
          best = sum;
          pBest = p;
        }
      }
      // The back pointer is a row of the previous window, not a candidate index.
      state.setBack(j, k, pBest);
      state.score(j, k) = best + state.candidates[static_cast<std::size_t>(c)].score;
      ++j;
    }
    // closeStep reads this count, so it has to be stored first.
    state.stateCount[static_cast<std::size_t>(k)] = j;
    state.closeStep(k);
    if (progress != nullptr) oscorcommon::reportProgress(*progress, k + 1.0);
  }
  int f = 0;
  int r = 0;
  selectPathEnd(state, 1, f, r);
  beats.resize(0);
  beats.resize(f + 1);
  // The path is followed backwards. Row r counts from step k's own window start, so the beat's
  // time is read before r is replaced by the row in step k - 1. Predecessors are earlier than
  // their successors, which makes the beats ascend.
  for (int k = f; k >= 1; --k) {
    beats[k] = state
                   .candidates[static_cast<std::size_t>(
                       state.windowStart[static_cast<std::size_t>(k)] + r)]
                   .time;
    r = state.back(r, k);
  }
  beats[0] = state.candidates[static_cast<std::size_t>(state.windowStart[0] + r)].time;
}

}  // namespace oscorbeat
