// The reallocation analysis: the frame centroid and concentration, the Gaussian kernel, the
// scattered smoothing against a direct filtering of the vote grid, and the geometry of the whole
// analysis.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "epochscan/analyserealloc.h"
#include "epochscan/evalbp.h"
#include "epochscan/marktemporel.h"
#include "epochscan/process_end.h"
#include "epochscan/tests/analysis_support.h"
#include "epochscan/tests/step_fixture.h"
#include "kelvo/kelvo_error.h"

namespace {

using epochscan_test::Cplx;
using epochscan_test::vec;

TEST(Marktemporel, CentroidAndConcentration) {
  struct Case {
    std::vector<double> s;
    double p, q;
  };
  for (const Case& c : std::vector<Case>{{{0, 0, 1, 0, 0}, 0, 1},
                                         {{1, 0, 0, 0, 1}, 0, 0.2},
                                         {{0, 0, 0, 0, 0}, 0, 0.2},
                                         {{0, 0, 0, 0, 3}, 2, 1},
                                         {{0, 1, 0, 1}, 0.5, 0.5}}) {
    double p = -9, q = -9;
    EXPECT_EQ(marktemporel(vec(c.s), p, q), 0);
    EXPECT_NEAR(p, c.p, 1e-15);
    EXPECT_NEAR(q, c.q, 1e-15);
  }
}

TEST(Gaussian, PointCountAndAbscissae) {
  double sum = 0;
  const kelvo::KelvoVector<double> g = epochscan::gaussian(vec({5}), 1.0, sum);
  ASSERT_EQ(g.size(), 5);
  const double c = 2.5066282746310002;
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(g[k], std::exp(-(k - 2.0) * (k - 2.0) / 2) / c, 1e-15);
  EXPECT_NEAR(sum, g[0] + g[1] + g[2] + g[3] + g[4], 1e-15);
  const kelvo::KelvoVector<double> h = epochscan::gaussian(vec({-2, 0, 3}), 2.0, sum);
  EXPECT_NEAR(h[2], std::exp(-9.0 / 8) / (2 * c), 1e-15);
}

TEST(Postmarktemporel, ScatteredKernelEqualsFilteringTheVoteGrid) {
  // Votes at fractional positions, some sharing a cell, smoothed by both ways.
  const double sr = 1000;
  const long hop = 3, winlen = 13;
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> positions;
  for (int j = 0; j < 40; ++j) positions.push_back(30 + 2.5 * j + u(gen));
  positions.push_back(positions[10]);  // a repeated vote
  kelvo::KelvoVector<Cplx> z(static_cast<int>(positions.size()), Cplx());
  for (int j = 0; j < z.size(); ++j) z[j] = Cplx(positions[static_cast<std::size_t>(j)], 0.1 * j);
  kelvo::KelvoVector<int> idx;
  kelvo::KelvoVector<double> density, conc;
  double base = 0, wc = 0;
  ASSERT_EQ(postmarktemporel(z, sr, winlen, hop, idx, density, conc, base, wc), 0);
  EXPECT_NEAR(base, 3 * 2.5066282746310002 / 13, 1e-15);

  double lo_d = 1e9, hi_d = -1e9;
  for (double p : positions) {
    lo_d = std::min(lo_d, p);
    hi_d = std::max(hi_d, p);
  }
  const long lo = static_cast<long>(std::floor(lo_d)) - 1;
  const long hi = static_cast<long>(std::ceil(hi_d)) - 1;
  ASSERT_EQ(idx.size(), hi - lo + 1);
  EXPECT_EQ(idx[0], lo);
  // Direct: histogram of cells, convolution with the kernel, every tenth value.
  const long sigma = 10 * hop - 9;
  const long b0 = 10 * lo;
  std::vector<double> hist(static_cast<std::size_t>(10 * (hi - lo) + 1), 0.0);
  for (double p : positions) {
    const long k = std::lround(10 * (p - 1) + 1) - 1;
    hist[static_cast<std::size_t>(k - b0)] += 1;
  }
  const long K = (winlen + hop - 1) / hop;
  for (int i = 0; i < idx.size(); ++i) {
    long double s = 0;
    for (long j = 0; j < static_cast<long>(hist.size()); ++j) {
      const long d = 10 * i - j;
      if (std::labs(d) > 3 * sigma) continue;
      s += hist[static_cast<std::size_t>(j)] * std::exp(-(d * d) / (2.0L * sigma * sigma));
    }
    EXPECT_NEAR(density[i], static_cast<double>(s) / K, 1e-12) << i;
  }
  // Concentration: the votes' values interpolated at the 1-based positions.
  kelvo::KelvoMatrix<double> bp(z.size(), 2, 0.0);
  std::vector<std::pair<double, double>> sorted;
  for (int j = 0; j < z.size(); ++j) sorted.push_back({z[j].real(), z[j].imag()});
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](auto& a, auto& b) { return a.first < b.first; });
  const auto sorted_bp = epochscan_test::rows(sorted);
  for (int i = 0; i < idx.size(); i += 7) {
    EXPECT_NEAR(conc[i], evalbp_s(sorted_bp, idx[i] + 1.0), 1e-12) << i;
  }
}

TEST(Analyserealloc, GeometryAndSilence) {
  // sr 8000, flag 0: V = 101, hop 3, Y = 200; one frame for 2Y + 1 samples.
  const double sr = 8000;
  kelvo::KelvoVector<double> density, conc;
  double base = 0, wc = 0;
  const kelvo::KelvoMatrix<double> f0;
  EXPECT_EQ(
      analyserealloc(kelvo::KelvoVector<double>(401, 0.0), sr, f0, 0, density, conc, base, wc), 1);
  EXPECT_FALSE(density.iscol());  // the orientation comes back inverted
  // The single vote falls on the centre 201 (0-based 200): indices 199 .. 200.
  ASSERT_EQ(density.size(), 201);
  EXPECT_EQ(density[198], 0.0);
  EXPECT_NEAR(conc[200], 1.0 / 101, 1e-15);  // silent frames: 1 / V
  EXPECT_NEAR(base, 3 * 2.5066282746310002 / 101, 1e-15);
  // One sample fewer: no frame, refused with the length the analysis needs.
  kelvo::KelvoVector<double> d2, c2;
  testing::internal::CaptureStderr();
  EXPECT_THROW(analyserealloc(kelvo::KelvoVector<double>(400, 0.0), sr, f0, 0, d2, c2, base, wc),
               epochscan::AnalysisFailed);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\n *** Error ***\n -> the sound is too short for the epoch analysis: it holds 400 "
            "samples, the analysis needs at least 401 (0.050125 s at 8000 Hz)\n *** Exiting "
            "program ***\n\n");
  // An all-zero signal: every frame votes for its centre with concentration 1 / V.
  kelvo::KelvoVector<double> d3, c3;
  analyserealloc(kelvo::KelvoVector<double>(3000, 0.0), sr, f0, 1, d3, c3, base, wc);
  EXPECT_LE(d3.size(), 3000);
  // flag 1 at 8000 Hz: V = 401, hop 13, Y = 500, first centre 501 (index 500).
  EXPECT_EQ(d3[498], 0.0);
  for (int i = 500; i < d3.size(); i += 50) EXPECT_NEAR(c3[i], 1.0 / 401, 1e-15) << i;
  // Far inside, votes every hop samples, each a Gaussian of sigma = 12.1 samples peaking at 1 / K
  // (K = ceil(401 / 13) = 31): their sum is sigma sqrt(2 pi) / (hop K) on average.
  double mean = 0;
  int count = 0;
  for (int i = 1000; i < 2000; ++i, ++count) mean += d3[i];
  mean /= count;
  EXPECT_NEAR(mean, 12.1 * 2.5066282746310002 / (13 * 31), 1e-3);
}

TEST(Analyserealloc, ZeroHopIsRefused) {
  kelvo::KelvoVector<double> density, conc;
  double base = 0, wc = 0;
  testing::internal::CaptureStderr();
  EXPECT_THROW(analyserealloc(kelvo::KelvoVector<double>(5000, 0.0), 1000,
                              kelvo::KelvoMatrix<double>(), 0, density, conc, base, wc),
               epochscan::AnalysisFailed);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\n *** Error ***\n -> the sampling rate is too low for the reallocation analysis: "
            "its hop would be 0 samples\n *** Exiting program ***\n\n");
}

TEST(Analyserealloc, ClickVotesForItsPosition) {
  // A click: frames that cover it put their centroid on it, so the density peaks there.
  const double sr = 8000;
  kelvo::KelvoVector<double> x(4000, 0.0);
  x[2000] = 1.0;
  kelvo::KelvoVector<double> density, conc;
  double base = 0, wc = 0;
  analyserealloc(x, sr, kelvo::KelvoMatrix<double>(), 0, density, conc, base, wc);
  int best = 0;
  for (int i = 0; i < density.size(); ++i) {
    if (density[i] > density[best]) best = i;
  }
  EXPECT_NEAR(best, 2000, 2);
  EXPECT_GT(density[best], 0.5);
}

}  // namespace
