// The band activity test of the transient decision: a band is active when the lower Wilson
// bound of its flagged share in the activity window (one activity span ahead of the frame) lies
// above the upper Wilson bound of its share in the past window (before a short gap).
#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "engine/analysis/fft_analysis.h"

namespace trv_2_99_115 {

namespace {

constexpr double kActivityTimeEps = 2.220446049250313e-16;

// The Wilson score bound of the rate a / n at the squared quantile q: the upper one with
// sign +1, the lower one with sign -1.
float wilsonBound(float a, float n, float q, float sign) {
  const float root = std::sqrt(4.0f * q * a * (1.0f - a / n) + q * q);
  return (2.0f * a + q + sign * root) / (2.0f * (q + n));
}

// acc[b] += w * column[b] for b < R; returns the largest of the column's values, taken in
// order from column[0] with std::max (a NaN after the first value never enters). Four lanes at
// a time where the processor has them: each element takes the one product and sum either way,
// and the largest value is the same in any order.
float accumulateColumn(float* acc, const float* column, float w, int R) {
  float m = R > 0 ? column[0] : 0.0f;
  int b = 0;
#if defined(__SSE2__)
  if (R >= 4) {
    const __m128 wv = _mm_set1_ps(w);
    __m128 mv = _mm_set1_ps(m);
    for (; b + 4 <= R; b += 4) {
      const __m128 c = _mm_loadu_ps(column + b);
      _mm_storeu_ps(acc + b, _mm_add_ps(_mm_loadu_ps(acc + b), _mm_mul_ps(wv, c)));
      mv = _mm_max_ps(c, mv);  // (m < c) ? c : m, lane by lane
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, mv);
    for (const float x : lanes) m = std::max(m, x);
  }
#endif
  for (; b < R; ++b) {
    acc[b] += w * column[b];
    m = std::max(m, column[b]);
  }
  return m;
}

// total[i] = t * cells[i] for i < n.
void scaleCells(float* total, const float* cells, float t, int n) {
  int i = 0;
#if defined(__SSE2__)
  const __m128 tv = _mm_set1_ps(t);
  for (; i + 4 <= n; i += 4) _mm_storeu_ps(total + i, _mm_mul_ps(tv, _mm_loadu_ps(cells + i)));
#endif
  for (; i < n; ++i) total[i] = t * cells[i];
}

}  // namespace

void Fft::testBandActivity(const AnaFrame& cur, const AnaFrame* prev, const AnaFrame* next,
                           int windowSize, double lookAhead, double* onset, bool* incomplete) {
  const int R = std::max(mHistNumBands, 0);
  auto& actCount = mvTdBandWork[0];
  auto& pastCount = mvTdBandWork[1];
  auto& actTotal = mvTdBandWork[2];
  auto& pastTotal = mvTdBandWork[3];
  auto& actLower = mvTdBandWork[4];
  auto& pastUpper = mvTdBandWork[5];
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
        if (T - tc <= lookAhead) {
          std::fill(actCount.elbegin(), actCount.elend(), 0.0f);
          stoppedIncomplete = true;
          break;
        }
        continue;
      }
      if (T - tc < 0.0) break;
      if (T - tc > lookAhead) continue;
      const bool oldest = it == qBegin;
      TRVQueue<int>::iterator olderIt = it;
      const int older = oldest ? 0 : *(--olderIt);
      TRVQueue<int>::iterator newerIt = it;
      ++newerIt;
      double span;
      if (first) {
        span = (oldest || older < 0) ? U : T - timeOf(older);
      } else if (oldest || older < 0) {
        span = timeOf(*newerIt) - T;
      } else {
        span = (timeOf(*newerIt) - timeOf(older)) / 2.0;
      }
      first = false;
      const double w = std::min(span / U, 1.0);
      const float* column = hist + static_cast<std::ptrdiff_t>(e) * R;
      const float m = accumulateColumn(actCount.data(), column, static_cast<float>(w), R);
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
    for (int c = 0; c < times.size(); ++c) {
      const double d = times[c] - mean;
      if (d > 0.0 && (best < 0 || d < times[best] - mean)) best = c;
    }
    *onset = best >= 0 ? times[best] * (1.0 + 2.220446049250313e-16) : mean;
  }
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
      if (e < 0 || timeOf(e) - gapEnd > kActivityTimeEps) continue;
      found = true;
      break;
    } while (it != qBegin);
    if (found && !(pastStart - timeOf(*it) > kActivityTimeEps)) {
      TRVQueue<int>::iterator newestIt = qEnd;
      --newestIt;
      for (;;) {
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
        accumulateColumn(pastCount.data(), column, static_cast<float>(w), R);
        Wp += w;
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
        const double j = std::trunc((x - t0) * subdiv / delta);
        t0 = t0 + j * delta / subdiv;
        t1 = t0 + delta / subdiv;
      }
      const double e = std::min(x - t0, t1 - x) / mTdBeatPosB;
      const double z = std::sqrt(static_cast<double>(z2)) - mTdBeatPosA * std::exp(-0.5 * e * e);
      z2 = static_cast<float>(z * z);
    }
  }

  const int bands = std::min({cells, R});
  actLower.resize(cells);
  pastUpper.resize(cells);
  active.resize(0);
  int b = 0;
#if defined(__SSE2__)
  // Four bands at a time while all four hold counts: each lane takes the scalar bound's
  // operations in their order.
  {
    const __m128 q = _mm_set1_ps(z2);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 two = _mm_set1_ps(2.0f);
    const __m128 four = _mm_set1_ps(4.0f);
    const __m128 qq = _mm_mul_ps(q, q);
    const __m128 fourQ = _mm_mul_ps(four, q);
    auto bound = [&](__m128 a, __m128 n, bool upper) {
      const __m128 root = _mm_sqrt_ps(
          _mm_add_ps(_mm_mul_ps(_mm_mul_ps(fourQ, a), _mm_sub_ps(one, _mm_div_ps(a, n))), qq));
      const __m128 base = _mm_add_ps(_mm_mul_ps(two, a), q);
      const __m128 num = upper ? _mm_add_ps(base, root) : _mm_sub_ps(base, root);
      return _mm_div_ps(num, _mm_mul_ps(two, _mm_add_ps(q, n)));
    };
    for (; b + 4 <= bands; b += 4) {
      const __m128 up = bound(_mm_loadu_ps(pastCount.data() + b), _mm_loadu_ps(pastTotal.data() + b), true);
      const __m128 low = bound(_mm_loadu_ps(actCount.data() + b), _mm_loadu_ps(actTotal.data() + b), false);
      _mm_storeu_ps(pastUpper.data() + b, up);
      _mm_storeu_ps(actLower.data() + b, low);
      for (int bits = _mm_movemask_ps(_mm_cmplt_ps(up, low)); bits != 0; bits &= bits - 1) {
        active.push_back(b + __builtin_ctz(static_cast<unsigned>(bits)));
      }
    }
  }
#endif
  for (; b < cells; ++b) {
    const float aPast = b < R ? pastCount[b] : 0.0f;
    const float aAct = b < R ? actCount[b] : 0.0f;
    pastUpper[b] = wilsonBound(aPast, pastTotal[b], z2, 1.0f);
    actLower[b] = wilsonBound(aAct, actTotal[b], z2, -1.0f);
    if (b < bands && pastUpper[b] < actLower[b]) active.push_back(b);
  }
}

}  // namespace trv_2_99_115
