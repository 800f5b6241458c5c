// The three modelling operations: mean and variance, modulation spectrum, rank transitions.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "structure/modelling/mean_variance.h"
#include "structure/modelling/modulation_spectrum.h"
#include "structure/modelling/rank_transitions.h"

namespace oscorstructure {
namespace {

KelvoVector<int> centresOf(const std::vector<int>& c) {
  KelvoVector<int> v;
  v.resize(static_cast<int>(c.size()), 0);
  for (std::size_t i = 0; i < c.size(); ++i) v.data()[i] = c[i];
  return v;
}

// Records the positions a modelling operation reports.
struct Positions {
  std::vector<double> values;
  oscorcommon::ProgressCallback callback;
  oscorcommon::ProgressSegment segment;
  Positions(double offset, double span) {
    callback.user = this;
    callback.callback = [](void* user, double p) {
      static_cast<Positions*>(user)->values.push_back(p);
      return true;
    };
    segment.target = &callback;
    segment.offset = offset;
    segment.span = span;
  }
};

TEST(StructureMeanVariance, ClippedWindowsAndValues) {
  KelvoMatrix<double> f;
  f.resize(40, 2);
  for (int t = 0; t < 40; ++t) {
    f(t, 0) = t;
    f(t, 1) = 5.0;
  }
  KelvoMatrix<double> model;
  Positions p(0.2, 0.4);
  // A window of 37 reaches 18 frames to each side and is clipped at the ends, not padded, so the
  // divisor is the number of frames really present. Each row holds the means of both columns, then
  // their variances.
  modelMeanVariance(f, 37, centresOf({0, 20, 39}), 1, model, p.segment);
  ASSERT_EQ(model.nrows(), 3);
  ASSERT_EQ(model.ncols(), 4);
  EXPECT_DOUBLE_EQ(model(0, 0), 9.0);                          // frames 0 .. 18
  EXPECT_DOUBLE_EQ(model(2, 0), (21.0 + 39.0) / 2);            // the last 19 frames
  EXPECT_DOUBLE_EQ(model(1, 0), 20.0);                         // frames 2 .. 38
  // Frames 0 to 18 are 19 consecutive integers, whose variance with divisor n is (361 - 1) / 12 =
  // 30.
  EXPECT_NEAR(model(0, 2), (19.0 * 19.0 - 1.0) / 12.0, 1e-9);  // population variance
  EXPECT_EQ(model(0, 3), 0.0);
  EXPECT_EQ(model(0, 1), 5.0);
  ASSERT_EQ(p.values.size(), 3u);
  // There is one report per centre, and the last lands on offset + span = 0.2 + 0.4.
  EXPECT_NEAR(p.values.back(), 0.6, 1e-15);

  // A window of one frame has no spread, so the variance is 0 rather than a division by n - 1 = 0.
  modelMeanVariance(f, 1, centresOf({7}), 2, model, p.segment);
  EXPECT_EQ(model(0, 0), 7.0);
  EXPECT_EQ(model(0, 2), 0.0);
  modelMeanVariance(f, 37, centresOf({}), 0, model, p.segment);
  EXPECT_EQ(model.nrows(), 0);
  // With 0 as the fourth argument there is one column per feature column, and the width is set
  // even when there are no centres.
  EXPECT_EQ(model.ncols(), 2);
}

TEST(StructureModulation, BandTable) {
  using Bands = std::vector<std::pair<int, int>>;
  // Pairs are first and last bin, both included, so bin 26 counts in two bands. Bins are 37.5 / 64
  // = 0.586 Hz apart, as they are for 75 and 128, but there the third band reaches 43 because the
  // limit is 64 and not 32.
  EXPECT_EQ(modulationBands(37.5, 64), (Bands{{2, 3}, {5, 26}, {26, 32}}));
  EXPECT_EQ(modulationBands(75.0, 128), (Bands{{2, 3}, {5, 26}, {26, 43}}));
  EXPECT_EQ(modulationBands(37.5, 8), (Bands{{0, 0}, {1, 3}, {3, 4}}));
  // Bins are 0.625 Hz apart and end at 16, or 10 Hz. The third band starts near 15 Hz, so it is
  // dropped and the list has two entries.
  EXPECT_EQ(modulationBands(20.0, 32), (Bands{{2, 3}, {5, 16}}));
}

// Band values against a naive DFT of the mean-removed window divided by n.
TEST(StructureModulation, ValuesMatchANaiveDft) {
  const int rows = 60;
  KelvoMatrix<double> f;
  f.resize(rows, 2);
  for (int t = 0; t < rows; ++t) {
    // The offset of -2 makes the mean negative, which shows that the model stores its absolute
    // value.
    f(t, 0) = std::sin(2.0 * 3.141592653589793 * 4.0 * t / 37.5) - 2.0;
    f(t, 1) = 3.0;
  }
  KelvoMatrix<double> model;
  Positions p(0.0, 1.0);
  modelModulationSpectrum(f, 37.5, 37, centresOf({0, 30}), model, p.segment);
  // Each feature column has a block of four: the absolute mean, then three band values. The
  // constant column starts at index 4.
  ASSERT_EQ(model.ncols(), 8);
  const auto bands = modulationBands(37.5, 64);
  for (int s = 0; s < 2; ++s) {
    const int c = s == 0 ? 0 : 30;
    // The window is clipped as for the mean: centre 0 has 19 frames and centre 30 has all 37.
    const int first = std::max(0, c - 18);
    const int last = std::min(rows - 1, c + 18);
    const int n = last - first + 1;
    long double m = 0;
    for (int t = first; t <= last; ++t) m += f(t, 0);
    m /= n;
    EXPECT_NEAR(model(s, 0), std::fabs(static_cast<double>(m)), 1e-12);
    for (std::size_t b = 0; b < bands.size(); ++b) {
      long double want = 0;
      for (int k = bands[b].first; k <= bands[b].second; ++k) {
        long double re = 0, im = 0;
        for (int i = 0; i < n; ++i) {
          // The divisor is the clipped count n, while the transform length in the angle stays 64
          // for both windows.
          const long double x = (f(first + i, 0) - m) / n;
          re += x * std::cos(2.0L * 3.14159265358979323846L * k * i / 64);
          im -= x * std::sin(2.0L * 3.14159265358979323846L * k * i / 64);
        }
        // A band value is the sum of magnitudes, not of powers.
        want += std::sqrt(re * re + im * im);
      }
      EXPECT_NEAR(model(s, 1 + static_cast<int>(b)), static_cast<double>(want), 1e-12);
      EXPECT_EQ(model(s, 4 + 1 + static_cast<int>(b)), 0.0);  // constant column
    }
    EXPECT_EQ(model(s, 4), 3.0);
  }
}

TEST(StructureRankTransitions, RanksAndWeights) {
  RankNgramModel ngram;
  initRankNgramModel(ngram, 4, 2, 12);
  // Ranked dimensions count from 1, so the pair (a, b) goes to a * 12 + b - 13, and (1, 1) lands
  // in bin 0.
  EXPECT_EQ(ngram.binOffset, -13);
  EXPECT_EQ(ngram.strides.data()[0], 12);
  EXPECT_EQ(ngram.rankWeights.data()[3], 10.0);

  KelvoMatrix<double> f;
  f.resize(2, 6);
  const double row0[6] = {1, 5, 5, 2, 2, 0};
  for (int d = 0; d < 6; ++d) {
    f(0, d) = row0[d];
    f(1, d) = 7.0;  // constant row
  }
  KelvoMatrix<int> ranks;
  ranks.resize(4, 2);
  Positions p(0.0, 1.0);
  rankTopDimensions(f, ranks, p.segment);
  // Ranks are 1-based dimensions, largest value first, and ties keep the lower dimension in front.
  // The two 5s give 2 and 3, the two 2s give 4 and 5, and a constant row gives 1 to 4.
  EXPECT_EQ(ranks(0, 0), 2);
  EXPECT_EQ(ranks(1, 0), 3);
  EXPECT_EQ(ranks(2, 0), 4);
  EXPECT_EQ(ranks(3, 0), 5);
  for (int r = 0; r < 4; ++r) EXPECT_EQ(ranks(r, 1), r + 1);
}

TEST(StructureRankTransitions, HistogramOfAWindow) {
  KelvoMatrix<double> f;
  f.resize(5, 12);
  for (int t = 0; t < 5; ++t) {
    for (int d = 0; d < 12; ++d) f(t, d) = std::sin(1.3 * d + 0.7 * t);
  }
  // Frame 0: dimension 3 first; frame 1: dimension 7 third.
  for (int d = 0; d < 12; ++d) {
    f(0, d) = d == 2 ? 10 : d == 0 ? 9 : d == 1 ? 8 : d == 3 ? 7 : 0;
    f(1, d) = d == 4 ? 10 : d == 5 ? 9 : d == 6 ? 8 : d == 7 ? 7 : 0;
  }
  KelvoMatrix<double> model;
  Positions p(0.2, 0.5);
  modelRankTransitions(f, 5, centresOf({2, 0}), model, p.segment);
  ASSERT_EQ(model.ncols(), 144);
  double sum = 0.0;
  for (int c = 0; c < 144; ++c) sum += model(0, c);
  // Each pair of successive frames joins 4 x 4 ranked dimensions and adds the sum of both rank
  // weights. The weights 25, 18, 14 and 10 total 67, so a pair adds 8 * 67 = 536.
  EXPECT_DOUBLE_EQ(sum, 536.0 * 4);  // 5 frames, 4 pairs
  // Window of centre 0: frames 0 .. 2; bin (3 - 1) * 12 + (7 - 1) gets 25 + 14.
  EXPECT_GE(model(1, 30), 39.0);
  // Dimensions 3 and 5 are both ranked first. The step from frame 1 to 2 adds nothing here, since
  // 3 is not among the top four of frame 1.
  EXPECT_DOUBLE_EQ(model(1, 2 * 12 + 4), 25.0 + 25.0);
  ASSERT_FALSE(p.values.empty());
  // The fifth report closes the ranking of the five frames: 0.2 + 0.18 * 0.5 = 0.29.
  EXPECT_NEAR(p.values[4], 0.29, 1e-12);  // the ranking ends at 18 % of the span
  EXPECT_NEAR(p.values.back(), 0.7, 1e-12);

  modelRankTransitions(f, 1, centresOf({3}), model, p.segment);
  // A single frame has no successor, so no transition is counted.
  for (int c = 0; c < 144; ++c) EXPECT_EQ(model(0, c), 0.0);
}

}  // namespace
}  // namespace oscorstructure
