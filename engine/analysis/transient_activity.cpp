// The band activity test of the transient decision: a band is active when the lower Wilson
// bound of its flagged share in the activity window (one activity span ahead of the frame) lies
// above the upper Wilson bound of its share in the past window (before a short gap).
#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "engine/analysis/fft_analysis.h"
#include "engine/analysis/peak_pass_kernels.h"
#include "engine/core/p_handle.h"

namespace trv_2_99_115 {

namespace {

// Absolute slack for comparing column times with the limits of the past window, so that rounding
// in the limit sums does not drop a column lying exactly on one.
constexpr double kActivityTimeEps = 2.220446049250313e-16;

// total[i] = t * cells[i] for i < n.
void scaleCells(float* total, const float* cells, float t, int n) {
  // Ten cells go as two blocks of four and then two single ones; without SSE2 the loop below does
  // them all.
  int i = 0;
#if defined(__SSE2__)
  const __m128 tv = _mm_set1_ps(t);
  for (; i + 4 <= n; i += 4) _mm_storeu_ps(total + i, _mm_mul_ps(tv, _mm_loadu_ps(cells + i)));
#endif
  for (; i < n; ++i) total[i] = t * cells[i];
}

}  // namespace

// Both windows are read from the same column queue, newest first. Each column is weighted by the
// time it stands for, and the full-band counts are scaled by the sum of those weights, so count
// over total stays a share however unevenly the columns lie. The bands found go to mvTDCellCounts,
// in ascending order.
void Fft::testBandActivity(const AnaFrame& cur, const AnaFrame* prev, const AnaFrame* next,
                           int windowSize, double lookAhead, double* onset, bool* incomplete) {
  const int R = std::max(mHistNumBands, 0);
  const bool vector = module != nullptr && module->mHandle != nullptr && module->mHandle->sseSimple;
  const auto accumulate = vector ? &accumulateColumnSse : &accumulateColumn;
  auto& actCount = mvTdBandWork[0];
  auto& pastCount = mvTdBandWork[1];
  auto& actTotal = mvTdBandWork[2];
  auto& pastTotal = mvTdBandWork[3];
  auto& actLower = mvTdBandWork[4];
  auto& pastUpper = mvTdBandWork[5];
  // evaluateTDBands uses this same buffer as scratch, so the result has to be read before another
  // history column is set.
  auto& active = mvTDCellCounts;
  actCount.resize(R);
  std::fill(actCount.elbegin(), actCount.elend(), 0.0f);
  if (!(lookAhead > 0.0)) {
    active.resize(0);
    *onset = 0.0;
    *incomplete = false;
    return;
  }

  const double tc = cur.fhead.vSegEndTime;
  const double W = windowSize;
  const double U = W * mTrAvTransTime;
  const auto& times = mvTdHistTimes;
  const float* hist = mTdHistMatrix.data();
  auto& Q = mdHistOrderedColIndices;
  // A column of an incomplete frame is queued as ~column, which is negative even for column 0 (~0
  // is -1); colOf gives the slot back.
  auto colOf = [](int e) { return e >= 0 ? e : ~e; };
  auto timeOf = [&](int e) { return times[colOf(e)]; };
  const TRVQueue<int>::iterator qBegin = Q.begin();
  const TRVQueue<int>::iterator qEnd = Q.end();

  // Activity window.
  double Sm = 0.0;
  double Smt = 0.0;
  double Wa = 0.0;
  double total = 1.0;
  *incomplete = false;
  if (!Q.empty()) {
    bool first = true;
    bool stoppedIncomplete = false;
    TRVQueue<int>::iterator it = qEnd;
    do {
      --it;
      const int e = *it;
      const double T = timeOf(e);
      if (e < 0) {
        // An incomplete column inside the look-ahead leaves the frame undecided: the counts so far
        // are dropped and the caller is told. One beyond the look-ahead does not matter yet.
        if (T - tc <= lookAhead) {
          std::fill(actCount.elbegin(), actCount.elend(), 0.0f);
          stoppedIncomplete = true;
          break;
        }
        continue;
      }
      // The queue is ordered by time, so every column still to come is older than the frame too.
      if (T - tc < 0.0) break;
      if (T - tc > lookAhead) continue;
      const bool oldest = it == qBegin;
      TRVQueue<int>::iterator olderIt = it;
      const int older = oldest ? 0 : *(--olderIt);
      TRVQueue<int>::iterator newerIt = it;
      ++newerIt;
      double span;
      if (first) {
        // The newest column used has no counted neighbour after it and takes the distance back to
        // the older one, or the full span U when there is none complete.
        span = (oldest || older < 0) ? U : T - timeOf(older);
      } else if (oldest || older < 0) {
        span = timeOf(*newerIt) - T;
      } else {
        span = (timeOf(*newerIt) - timeOf(older)) / 2.0;
      }
      first = false;
      // With U = 0.010, columns 0.0025 apart weigh 0.25 each, while one after a gap of 0.020 is
      // capped at 1 and cannot outweigh the rest.
      const double w = std::min(span / U, 1.0);
      const float* column = hist + static_cast<std::ptrdiff_t>(e) * R;
      const float m = accumulate(actCount.data(), column, static_cast<float>(w), R);
      Sm += m;
      Smt += m * T;
      Wa += w;
    } while (it != qBegin);
    if (stoppedIncomplete) {
      *incomplete = true;
      total = 1.0;
    } else {
      total = Wa > 0.0 ? Wa : 1.0;
    }
  }
  const int cells = mTdBandMatrix.size();
  actTotal.resize(cells);
  scaleCells(actTotal.data(), mTdBandMatrix.data(), static_cast<float>(total), cells);

  *onset = kUnknownTime;
  if (mTdKsc && Sm > 1.1920928955078125e-7) {
    const double mean = Smt / Sm;
    int best = -1;
    // Slots are reused, so their times are not sorted and all are searched for the earliest one
    // after the mean. With a mean of 0.013 and columns at 0.010, 0.0125 and 0.015 this gives
    // 0.015, raised by a rounding step to lie just past that column.
    for (int c = 0; c < times.size(); ++c) {
      const double d = times[c] - mean;
      if (d > 0.0 && (best < 0 || d < times[best] - mean)) best = c;
    }
    *onset = best >= 0 ? times[best] * (1.0 + 2.220446049250313e-16) : mean;
  }
  // The past counts, totals and both bounds keep the values of an earlier call here; only the
  // empty band list is valid.
  if (*incomplete) {
    active.resize(0);
    return;
  }

  // Past window.
  pastCount.resize(R);
  std::fill(pastCount.elbegin(), pastCount.elend(), 0.0f);
  double th;
  if (prev != nullptr && prev->fhead.origTimes.size() != 0) {
    th = (tc + prev->fhead.vSegEndTime) / 2.0;
  } else {
    // Without a previous frame its distance is taken to equal that to the next one: tc = 1.00 and
    // next = 1.01 give th = 0.995.
    th = next != nullptr ? (3.0 * tc - next->fhead.vSegEndTime) / 2.0 : tc;
  }
  const double gapEnd = tc - W * (mTdHoldOff * mTrAvTransTime);
  const double pastStart = th - W * (mTdHoldOff * mTrAvTransTime + mTrHistTime);
  double Wp = 0.0;
  if (!Q.empty()) {
    TRVQueue<int>::iterator it = qEnd;
    bool found = false;
    do {
      --it;
      const int e = *it;
      // Finds the newest complete column that is not inside the gap before the frame; the window
      // is walked back from there.
      if (e < 0 || timeOf(e) - gapEnd > kActivityTimeEps) continue;
      found = true;
      break;
    } while (it != qBegin);
    if (found && !(pastStart - timeOf(*it) > kActivityTimeEps)) {
      TRVQueue<int>::iterator newestIt = qEnd;
      --newestIt;
      for (;;) {
        // Unlike in the activity window, an incomplete column met here is kept: it was stored with
        // zero counts, so it adds weight but no flagged bins and lowers the past share.
        const int e = *it;
        const double T = timeOf(e);
        if (!(T - pastStart >= -kActivityTimeEps)) break;
        const bool oldest = it == qBegin;
        TRVQueue<int>::iterator olderIt = it;
        const int older = oldest ? 0 : *(--olderIt);
        TRVQueue<int>::iterator newerIt = it;
        ++newerIt;
        double span;
        if (it == newestIt) {
          span = oldest ? U : T - timeOf(older);
        } else if (oldest) {
          span = timeOf(*newerIt) - T;
        } else {
          span = (timeOf(*newerIt) - timeOf(older)) / 2.0;
        }
        const double w = std::min(span / U, 1.0);
        const float* column = hist + static_cast<std::ptrdiff_t>(colOf(e)) * R;
        accumulate(pastCount.data(), column, static_cast<float>(w), R);
        Wp += w;
        // Stepping back from the first entry would leave the queue.
        if (oldest) break;
        --it;
      }
    }
  }
  const double pTotal = Wp > 0.0 ? Wp : 1.0;
  pastTotal.resize(cells);
  scaleCells(pastTotal.data(), mTdBandMatrix.data(), static_cast<float>(pTotal), cells);

  // Confidence, lowered near the beats of the beat grid.
  float z2 = mTdConfThreshSq;
  const int beats = mvTdBeatPos.size();
  if (beats > 0) {
    const double x = cur.fhead.inSegEndTime;
    // The search starts from the beat of the last call, clamped because the grid may have shrunk,
    // and walks either way, which is short when frames come in order. It relies on ascending beat
    // positions.
    int k = std::clamp(mTdBeatPosIndex, 0, beats - 1);
    while (k > 0 && mvTdBeatPos[k] > x) --k;
    while (k < beats - 1 && x > mvTdBeatPos[k]) ++k;
    mTdBeatPosIndex = k;
    if (k > 0 && x < mvTdBeatPos[k]) {
      double t0 = mvTdBeatPos[k - 1];
      double t1 = mvTdBeatPos[k];
      const double subdiv = mTdBeatPosInt;
      if (subdiv > 1.0) {
        const double delta = t1 - t0;
        // Narrows the interval to the subdivision holding x. For beats at 1.0 and 2.0, subdiv 4
        // and x = 1.6, j is 2, t0 becomes 1.5 and t1, taken from the new t0, 1.75.
        const double j = std::trunc((x - t0) * subdiv / delta);
        t0 = t0 + j * delta / subdiv;
        t1 = t0 + delta / subdiv;
      }
      const double e = std::min(x - t0, t1 - x) / mTdBeatPosB;
      // The reduction applies to z, not to its square, and fades with the distance to the nearer
      // grid point: for z = 2, mTdBeatPosA = 0.5 and e = 1, z falls to about 1.70 and z2 to about
      // 2.88.
      const double z = std::sqrt(static_cast<double>(z2)) - mTdBeatPosA * std::exp(-0.5 * e * e);
      z2 = static_cast<float>(z * z);
    }
  }

  const int bands = std::min({cells, R});
  actLower.resize(cells);
  pastUpper.resize(cells);
  active.resize(0);
  // The bounds of the bands that hold counts, then the bands beyond the history's.
  (vector ? &activityBoundsSse : &activityBounds)(pastCount.data(), pastTotal.data(),
                                                  actCount.data(), actTotal.data(), bands, z2,
                                                  pastUpper.data(), actLower.data());
  for (int b = 0; b < bands; ++b) {
    // The comparison is strict, so bands whose bounds just touch stay inactive.
    if (pastUpper[b] < actLower[b]) active.push_back(b);
  }
  // Runs only when there are more cells than history bands; such bands get bounds from zero counts
  // and are never listed as active.
  for (int b = bands; b < cells; ++b) {
    const float aPast = b < R ? pastCount[b] : 0.0f;
    const float aAct = b < R ? actCount[b] : 0.0f;
    pastUpper[b] = wilsonBound(aPast, pastTotal[b], z2, 1.0f);
    actLower[b] = wilsonBound(aAct, actTotal[b], z2, -1.0f);
  }
}

}  // namespace trv_2_99_115
