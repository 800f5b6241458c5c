/*
 * Checks the tempo path decoders against an exhaustive search on small random problems, then their
 * tie, progress and error rules on hand-made ones, and last the meter vote taken over a decoded
 * path. A state is block * n + tempo index, where the blocks stand for meters, so dividing by n
 * gives the meter block and the remainder gives the tempo.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "beat/tempo_path_decoding.h"
#include "beat/variable_tempo.h"
#include "kelvo/kelvo_error.h"

namespace {

using Matrix = kelvo::KelvoMatrix<double>;
// Keeps the logarithm finite where an observation is 0: such a cell scores about -36 instead of
// minus infinity.
constexpr double kFloor = 2.220446049250313e-16;

struct Lcg {
  std::uint32_t s;
  // Values from a small set, so that equal totals occur often.
  double coarse() {
    s = s * 1664525u + 1013904223u;
    // Takes bits 16 and 17, giving 0 to 3, because the lowest bits of such a generator repeat
    // after very few steps.
    return static_cast<double>((s >> 16) % 4);
  }
};

// The full search: predecessor = argmax over all states of score + transition, lowest index on
// ties; the end state = the first largest final score.
std::vector<int> bruteForce(double weight, const std::vector<double>& prior, const Matrix& obs,
                            const Matrix& same, const Matrix* change, int n) {
  const int m = obs.nrows();
  const int K = obs.ncols();
  std::vector<double> score(static_cast<std::size_t>(m));
  // The first window is scored with the uniform weight; the prior enters only from the second
  // window on.
  for (int j = 0; j < m; ++j) score[j] = std::log(kFloor + obs(j, 0)) + std::log(weight);
  std::vector<std::vector<int>> back(static_cast<std::size_t>(K), std::vector<int>(m, 0));
  for (int t = 1; t < K; ++t) {
    std::vector<double> next(static_cast<std::size_t>(m));
    for (int j = 0; j < m; ++j) {
      double best = -INFINITY;
      int from = -1;
      for (int i = 0; i < m; ++i) {
        // Transitions are looked up by tempo index alone, with the predecessor as row; the block
        // decides only which matrix is read.
        const bool sameBlock = (i / n) == (j / n);
        const double tr =
            (sameBlock || change == nullptr) ? same(i % n, j % n) : (*change)(i % n, j % n);
        const double v = score[i] + tr;
        // The strict comparison keeps the lowest predecessor on a tie; with >= the highest would
        // win and the paths would differ.
        if (v > best) {
          best = v;
          from = i;
        }
      }
      back[t][j] = from;
      next[j] = best + std::log(kFloor + obs(j, t)) + prior[j % n];
    }
    score = next;
  }
  int last = 0;
  for (int j = 1; j < m; ++j) {
    if (score[j] > score[last]) last = j;
  }
  std::vector<int> path(static_cast<std::size_t>(K));
  path[K - 1] = last;
  for (int t = K - 1; t >= 1; --t) path[t - 1] = back[t][path[t]];
  return path;
}

TEST(TempoPathDecoding, PrunedDecodersEqualTheFullSearch) {
  Lcg rng{2024u};
  oscorcommon::ProgressSegment progress;
  for (int trial = 0; trial < 60; ++trial) {
    const int n = 1 + trial % 7;
    const int B = trial % 2 == 0 ? 1 : 3;
    const int m = B * n;
    // Runs from 1 to 9 windows, so paths without a transition occur too.
    const int K = 1 + (trial * 5) % 9;
    Matrix obs(m, K, 0.0), same(n, n, 0.0), change(n, n, 0.0);
    for (int e = 0; e < m * K; ++e) obs.data()[e] = rng.coarse() * 0.25;
    for (int e = 0; e < n * n; ++e) {
      same.data()[e] = -rng.coarse();
      // Gives -2 to -5 against 0 to -3 within a block, so changing the meter usually costs more
      // but can still win.
      change.data()[e] = -2.0 - rng.coarse();
    }
    std::vector<double> prior(static_cast<std::size_t>(n));
    for (double& p : prior) p = -rng.coarse();
    std::vector<int> path;
    if (B == 1) {
      oscorbeat::decodeTempoPath(1.0 / m, prior, obs, same, path, progress);
      EXPECT_EQ(path, bruteForce(1.0 / m, prior, obs, same, nullptr, n)) << "trial " << trial;
    } else {
      oscorbeat::decodeTempoMeterPath(1.0 / m, prior, obs, same, change, path, progress);
      EXPECT_EQ(path, bruteForce(1.0 / m, prior, obs, same, &change, n)) << "trial " << trial;
    }
  }
}

TEST(TempoPathDecoding, SingleWindowTiesAndProgress) {
  struct Sink {
    std::vector<double> at;
  } sink;
  oscorcommon::ProgressCallback cb;
  cb.user = &sink;
  cb.callback = [](void* u, double p) {
    static_cast<Sink*>(u)->at.push_back(p);
    return true;
  };
  oscorcommon::ProgressSegment progress;
  progress.target = &cb;
  progress.offset = 0.2;
  progress.span = 0.4;
  Matrix same(3, 3, 0.0);
  Matrix obs(3, 1, 0.0);
  obs(1, 0) = 0.5;
  obs(2, 0) = 0.5;  // equal final scores: the lower index ends the path
  std::vector<int> path;
  oscorbeat::decodeTempoPath(1.0 / 3, {0.0, 0.0, 0.0}, obs, same, path, progress);
  EXPECT_EQ(path, std::vector<int>{1});
  EXPECT_TRUE(sink.at.empty());
  // The span is divided by the number of windows, here 0.4 / 1.
  EXPECT_DOUBLE_EQ(progress.scale, 0.4);

  Matrix obs4(3, 4, 1.0);
  oscorbeat::decodeTempoPath(1.0 / 3, {0.0, 0.0, 0.0}, obs4, same, path, progress);
  EXPECT_EQ(path, (std::vector<int>{0, 0, 0, 0}));
  // Four windows make steps of 0.4 / 4 = 0.1, reported once per window after the first: 0.3, 0.4
  // and 0.5.
  ASSERT_EQ(sink.at.size(), 3u);
  EXPECT_DOUBLE_EQ(sink.at[0], 0.2 + 0.1);
  EXPECT_DOUBLE_EQ(sink.at[2], 0.2 + 0.3);

  Matrix empty(0, 0, 0.0);
  EXPECT_THROW(oscorbeat::decodeTempoPath(1.0, {}, obs, empty, path, progress), kelvo::error);
  Matrix noWindow(3, 0, 0.0);
  EXPECT_THROW(oscorbeat::decodeTempoPath(1.0, {0, 0, 0}, noWindow, same, path, progress),
               kelvo::error);
  // Three tempi in three meter blocks need 9 rows, so 7 are refused.
  Matrix sevenRows(7, 2, 1.0);
  EXPECT_THROW(
      oscorbeat::decodeTempoMeterPath(1.0, {0, 0, 0}, sevenRows, same, same, path, progress),
      kelvo::error);
}

TEST(VariableTempo, MeterVote) {
  const int n = 4;
  struct Case {
    std::vector<int> blocks;
    int meter;
  };
  // The most frequent block wins and a tie goes to the higher one, unlike in the decoders: {0, 0,
  // 1, 1, 2} gives 23, not 22.
  const Case cases[] = {{{0, 1, 2}, 32}, {{0, 0, 1, 1, 2}, 23}, {{0, 0, 1, 2, 2}, 32},
                        {{0, 0, 1}, 22}, {{1, 1, 0}, 23},       {{2}, 32}};
  for (const Case& c : cases) {
    std::vector<int> path;
    // With n = 4, block 1 becomes state 5, and 5 / 4 leads back to block 1.
    for (int b : c.blocks) path.push_back(b * n + 1);
    EXPECT_EQ(oscorbeat::electMeter(path, n), c.meter);
  }
}

}  // namespace
