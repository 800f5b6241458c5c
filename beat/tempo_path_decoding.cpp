/*
 * Finds the best-scoring state sequence by dynamic programming over the windows. Both decoders
 * check their inputs, score the first window, then for each later window sort the previous scores,
 * scan them for every target state and record the winning predecessor. backtrack finally follows
 * those records from the last window to the first. The sort must precede the scans, since their
 * early stop relies on decreasing scores.
 */
#include "beat/tempo_path_decoding.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>

#include "beat/back_pointers.h"
#include "kelvo/kelvo_error.h"

namespace oscorbeat {

namespace {

// Keeps the logarithm finite for an observation of 0, which then scores about -36.04.
constexpr double kFloor = 2.220446049250313e-16;

// The result bounds what one transition can add to a score; scanBlock prunes with it, so a value
// that is too low would discard winners.
double largestOf(const kelvo::KelvoMatrix<double>& m) {
  if (m.size() == 0) kelvo::KelvoError("min/max_elem called for empty vector \n");
  const double* d = m.data();
  double best = d[0];
  for (int i = 1; i < m.size(); ++i) {
    if (d[i] > best) best = d[i];
  }
  return best;
}

// Indices first .. first + count - 1 of `scores` (as offsets 0 .. count - 1) by decreasing score,
// equal scores by increasing index.
void sortDescending(const double* scores, int count, std::vector<int>& order) {
  order.resize(static_cast<std::size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  // The comparison sees scores alone, so stability settles ties: scores -3, -1, -3 give the order
  // 1, 0, 2.
  std::stable_sort(order.begin(), order.end(),
                   [scores](int a, int b) { return scores[a] > scores[b]; });
}

// The candidate predecessors of one block in decreasing score order: their offsets in the block
// and their scores in that order.
struct SortedBlock {
  std::vector<int> order;
  std::vector<double> scores;
};

// Sorts the `count` scores of a block from `scores` on: by decreasing score, equal scores by
// increasing offset.
void sortBlock(const double* scores, int count, SortedBlock& block) {
  sortDescending(scores, count, block.order);
  block.scores.resize(static_cast<std::size_t>(count));
  for (int c = 0; c < count; ++c) {
    block.scores[static_cast<std::size_t>(c)] = scores[block.order[static_cast<std::size_t>(c)]];
  }
}

// Scans the candidate predecessors of one block (states firstState + offset) in decreasing score
// order and updates the best total score + toTarget[offset] (lowest state index among equal
// totals); stops once threshold > score.
void scanBlock(const SortedBlock& block, int firstState, const double* toTarget,
               double maxTransition, bool seeded, double& best, int& from) {
  const int* order = block.order.data();
  const double* sorted = block.scores.data();
  const std::size_t count = block.order.size();
  std::size_t c0 = 0;
  double b = best;
  int f = from;
  // Without a seed the incoming best is only a placeholder that negative log totals could not
  // beat, so the top candidate is taken unconditionally. The block must not be empty.
  if (!seeded) {
    b = sorted[0] + toTarget[order[0]];
    f = firstState + order[0];
    c0 = 1;
  }
  // A score below this cannot reach b even with the largest transition. With scores -1, -2, -6,
  // transitions -3, -1, -0.5 and a maximum of -0.5, b rises from -4 to -3, the threshold from -3.5
  // to -2.5, and the scan stops at -6.
  double threshold = b - maxTransition;
  for (std::size_t c = c0; c < count; ++c) {
    const int s = firstState + order[c];
    const double v = sorted[c] + toTarget[order[c]];
    if (v > b || (v == b && s < f)) {
      b = v;
      f = s;
      threshold = b - maxTransition;
    } else if (threshold > sorted[c]) {
      // Later scores are no higher, so they would fail too. A score equal to the threshold is
      // still tried, as it can tie with a lower state index.
      break;
    }
  }
  best = b;
  from = f;
}

// n is the number of states per block: all rows for decodeTempoPath, the prior's length for
// decodeTempoMeterPath. Afterwards n and the window count are at least 1, which the later
// divisions and path[K - 1] need.
void checkInputs(const std::vector<double>& tempoPrior,
                 const kelvo::KelvoMatrix<double>& observations,
                 const kelvo::KelvoMatrix<double>& transition, int n) {
  if (transition.size() == 0) kelvo::KelvoError("min/max_elem called for empty vector \n");
  if (observations.nrows() == 0 || observations.ncols() == 0 || n == 0) {
    kelvo::KelvoError("decodeTempoPath:: there is no state or no window to decode\n");
  }
  if (transition.nrows() != n || transition.ncols() != n ||
      static_cast<int>(tempoPrior.size()) != n) {
    kelvo::KelvoError("decodeTempoPath:: the transition scores or the prior do not fit\n");
  }
}

// Starts from the best final state, the lowest index among equals. With K = 3, last = 2,
// back.get(2, 2) = 0 and back.get(0, 1) = 1 the path is 1, 0, 2.
void backtrack(const std::vector<double>& scores, const BackPointerTable& back, int m, int K,
               std::vector<int>& path) {
  int last = 0;
  for (int i = 1; i < m; ++i) {
    if (scores[static_cast<std::size_t>(i)] > scores[static_cast<std::size_t>(last)]) last = i;
  }
  path.resize(static_cast<std::size_t>(K));
  path[static_cast<std::size_t>(K - 1)] = last;
  for (int t = K - 1; t >= 1; --t) {
    path[static_cast<std::size_t>(t - 1)] = back.get(path[static_cast<std::size_t>(t)], t);
  }
}

}  // namespace

void initialPathScores(const double& weight, const kelvo::KelvoMatrix<double>& observations,
                       std::vector<double>& scores) {
  const double logWeight = std::log(weight);
  scores.resize(static_cast<std::size_t>(observations.nrows()));
  for (int i = 0; i < observations.nrows(); ++i) {
    scores[static_cast<std::size_t>(i)] = std::log(kFloor + observations(i, 0)) + logWeight;
  }
}

void decodeTempoPath(double initialWeight, const std::vector<double>& tempoPrior,
                     const kelvo::KelvoMatrix<double>& observations,
                     const kelvo::KelvoMatrix<double>& transition, std::vector<int>& path,
                     oscorcommon::ProgressSegment& progress) {
  const int m = observations.nrows();
  const int K = observations.ncols();
  checkInputs(tempoPrior, observations, transition, m);
  BackPointerTable back(m, K);
  std::vector<double> scores, next(static_cast<std::size_t>(m), 0.0);
  initialPathScores(initialWeight, observations, scores);
  const double maxTransition = largestOf(transition);
  progress.scale = progress.span / K;
  double done = 0.0;
  SortedBlock block;
  for (int t = 1; t < K; ++t) {
    // One sort serves all m targets, because the order depends only on the previous scores.
    sortBlock(scores.data(), m, block);
    for (int k = 0; k < m; ++k) {
      double best = 0.0;
      int from = 0;
      // The address of transition(0, k) is read as an array over the source states, which needs
      // column-by-column storage.
      scanBlock(block, 0, &transition(0, k), maxTransition, false, best, from);
      back.set(k, t, from);
      // The observation and the prior depend on the target alone, so they cannot change which
      // predecessor wins.
      next[static_cast<std::size_t>(k)] =
          best + std::log(kFloor + observations(k, t)) + tempoPrior[static_cast<std::size_t>(k)];
    }
    done += 1.0;
    oscorcommon::reportProgress(progress, done);
    std::swap(scores, next);
  }
  backtrack(scores, back, m, K, path);
}

// Predecessors are scanned block by block, because steps within a block and steps between blocks
// have their own matrix and their own bound. With n = 3 and m = 6 there are 2 blocks, and state 4
// is tempo index 1 of block 1.
void decodeTempoMeterPath(double initialWeight, const std::vector<double>& tempoPrior,
                          const kelvo::KelvoMatrix<double>& observations,
                          const kelvo::KelvoMatrix<double>& sameMeterTransition,
                          const kelvo::KelvoMatrix<double>& meterSwitchTransition,
                          std::vector<int>& path, oscorcommon::ProgressSegment& progress) {
  const int n = static_cast<int>(tempoPrior.size());
  const int m = observations.nrows();
  const int K = observations.ncols();
  if (meterSwitchTransition.size() == 0) {
    kelvo::KelvoError("min/max_elem called for empty vector \n");
  }
  // Must come before m % n, since it refuses n = 0.
  checkInputs(tempoPrior, observations, sameMeterTransition, n);
  if (meterSwitchTransition.nrows() != n || meterSwitchTransition.ncols() != n || m % n != 0) {
    kelvo::KelvoError("decodeTempoMeterPath:: the states do not form whole meter blocks\n");
  }
  const int B = m / n;
  BackPointerTable back(m, K);
  std::vector<double> scores, next(static_cast<std::size_t>(m), 0.0);
  initialPathScores(initialWeight, observations, scores);
  const double maxSame = largestOf(sameMeterTransition);
  const double maxSwitch = largestOf(meterSwitchTransition);
  std::vector<SortedBlock> blocks(static_cast<std::size_t>(B));
  progress.scale = progress.span / K;
  double done = 0.0;
  for (int t = 1; t < K; ++t) {
    for (int b = 0; b < B; ++b) {
      sortBlock(scores.data() + static_cast<std::ptrdiff_t>(b) * n, n,
                blocks[static_cast<std::size_t>(b)]);
    }
    for (int b = 0; b < B; ++b) {
      for (int k = 0; k < n; ++k) {
        const int j = b * n + k;
        double best = 0.0;
        int from = 0;
        scanBlock(blocks[static_cast<std::size_t>(b)], b * n, &sameMeterTransition(0, k), maxSame,
                  false, best, from);
        // The other blocks compete against the best total so far, so a weak one is left after its
        // first candidate. For B = 3 and b = 1 they are visited as 2, 0; ties go to the lower
        // state index, so this order does not affect the result.
        for (int step = 1; step < B; ++step) {
          const int h = (b + step) % B;
          scanBlock(blocks[static_cast<std::size_t>(h)], h * n, &meterSwitchTransition(0, k),
                    maxSwitch, true, best, from);
        }
        back.set(j, t, from);
        next[static_cast<std::size_t>(j)] =
            best + std::log(kFloor + observations(j, t)) + tempoPrior[static_cast<std::size_t>(k)];
      }
    }
    done += 1.0;
    oscorcommon::reportProgress(progress, done);
    std::swap(scores, next);
  }
  backtrack(scores, back, m, K, path);
}

}  // namespace oscorbeat
