// Viterbi smoothing of the Rd observations of a voiced segment.
#include <algorithm>
#include <cmath>

#include "engine/analysis/glottal/estim_rd_data.h"
#include "engine/core/trv_error.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

// Finds the most likely Rd path through a voiced segment by dynamic programming. The forward pass
// adds each frame's log-likelihoods to the best predecessor score, less a penalty that grows with
// the square of the Rd change, and stores which predecessor won. The backward pass follows those
// links from the best final grid index. The observation and time queues are emptied at the end,
// while the link tables stay for reuse by the next segment.
const std::vector<RdScore>& EstimRdData::decodeRdSequence() {
  const int frames = mObsQueue.size();
  if (frames == 0)
    throw InternalError("EstimRdData::decodeRdSequence", "time segment is empty", -1);
  const int g = mObsQueue.front().values.size();
  // Every observation holds one value per grid index and every transition its time step; the
  // search fills the queues that way, anything else is an inconsistent segment.
  bool consistent =
      mTimeQueue.size() >= frames - 1 && mRdGrid.size() >= g && mRdSqDiff.size() >= 2 * g - 1;
  for (const RdObservation& o : mObsQueue) consistent = consistent && o.values.size() == g;
  if (!consistent) {
    throw InternalError("EstimRdData::decodeRdSequence", "observations do not match the Rd grid",
                        -1);
  }

  mDecodedRd.resize(static_cast<std::size_t>(frames));
  while (mBackPointers.size() > frames - 1) mBackPointers.pop_front();
  while (mBackPointers.size() < frames - 1) {
    if (mBackPointers.freeCount() > 0) {
      std::vector<std::int32_t>& reused = mBackPointers.lock();
      mBackPointers.push_back(reused);
    } else {
      mBackPointers.push_back(std::vector<std::int32_t>());
    }
  }
  for (std::vector<std::int32_t>& entry : mBackPointers) entry.resize(static_cast<std::size_t>(g));

  auto obs = mObsQueue.begin();
  mLogProb = obs->values;
  // Centres the table so that a signed grid distance indexes it: on a grid of 3 values, sq[-2] to
  // sq[2] are its five entries and sq[0] is no penalty.
  const float* sq = mRdSqDiff.data() + (g - 1);
  auto step = mTimeQueue.begin();
  auto back = mBackPointers.begin();
  for (int t = 1; t < frames; ++t, ++step, ++back) {
    ++obs;
    const double spread = mRdTransStd * *step;
    // With 0.03 per millisecond and a step of 5 ms, spread is 0.15, so an Rd change of 0.15 costs
    // 1 and one of 0.3 costs 4.
    const float c = static_cast<float>(1.0 / (spread * spread));
    mPrevLogProb = mLogProb;
    const float* prev = mPrevLogProb.data();
    const float* values = obs->values.data();
    std::int32_t* pointers = back->data();
    for (int j = 0; j < g; ++j) {
      int best = 0;
      float bestValue = c * sq[j] + prev[0];
      for (int i = 1; i < g; ++i) {
        const float v = c * sq[j - i] + prev[i];
        // The strict comparison keeps the lowest index on a tie.
        if (v > bestValue) {
          bestValue = v;
          best = i;
        }
      }
      pointers[j] = best;
      mLogProb[j] = (prev[best] + values[j]) + c * sq[j - best];
    }
  }

  if (g == 0) throw kelvo::error("min/max_elem called for empty vector \n");
  int m = 0;
  for (int j = 1; j < g; ++j) {
    if (mLogProb[j] > mLogProb[m]) m = j;
  }

  // Back-tracking from the last frame.
  auto o = mObsQueue.end();
  auto link = mBackPointers.end();
  for (int t = frames - 1; t >= 0; --t) {
    --o;
    // The stored value is -e / (W * errStd * pi)^2, so its root times W * errStd gives back
    // sqrt(e) / pi for the score.
    const float error = std::sqrt(std::max(-o->values[m], 0.0f));
    mDecodedRd[static_cast<std::size_t>(t)] =
        RdScore{mRdGrid[m], 1.0f - error * o->weight * mRdErrStd};
    if (t > 0) {
      --link;
      m = (*link)[static_cast<std::size_t>(m)];
    }
  }

  mTimeQueue.clear();
  mObsQueue.clear();
  return mDecodedRd;
}

}  // namespace trv_2_99_115
