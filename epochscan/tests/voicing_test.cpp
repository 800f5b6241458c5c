// The voicing analysis: the cut-off choice, the maximum cut-off rules, the frame geometry and
// thinning, and the coefficients of harmonic, noisy and silent frames.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "epochscan/analysevoise.h"
#include "epochscan/fc.h"
#include "epochscan/tests/analysis_support.h"
#include "epochscan/tests/step_fixture.h"

namespace {

using epochscan_test::vec;

TEST(Fc, FirstBestSplit) {
  EXPECT_EQ(fc(vec({0.9, 0.8, 0.3, 0.7, 0.2}), 0.6)[0], 1);
  EXPECT_EQ(fc(vec({0.1, 0.2, 0.3}), 0.6)[0], 0);
  EXPECT_EQ(fc(vec({0.6, 0.9, 0.7}), 0.6)[0], 2);  // 0.6 counts as voiced
  EXPECT_EQ(fc(vec({0.6}), 0.6).size(), 1);
}

// A track of (time, f0) rows every `dt` seconds over `duration`.
kelvo::KelvoMatrix<double> steady_f0(double f0, double dt, double duration) {
  std::vector<std::pair<double, double>> r;
  for (double t = 0; t <= duration + 1e-9; t += dt) r.push_back({t, f0});
  return epochscan_test::rows(r);
}

TEST(Analysevoise, MaximumCutOffRules) {
  struct Case {
    double sr, in, out;
  };
  for (const Case& c : std::vector<Case>{{44100, -1, 22050},
                                         {44100, 4000, 6000},
                                         {44100, 8000, 8000},
                                         {8000, -1, 4000},
                                         {8000, 3000, 4000}}) {
    kelvo::KelvoMatrix<double> v, cut;
    double fmax = c.in;
    analysevoise(kelvo::KelvoVector<double>(100, 0.0), c.sr, steady_f0(100, 0.01, 0.01), v, cut,
                 fmax);
    EXPECT_EQ(fmax, c.out);
  }
}

TEST(Analysevoise, FramesThinningAndSilence) {
  const double sr = 16000;
  const kelvo::KelvoVector<double> silence(16000, 0.0);
  kelvo::KelvoMatrix<double> v, cut;
  double fmax = 6000;
  // Rows every 5.8 ms: every second kept; the row at time 0 and rows near the end are dropped.
  analysevoise(silence, sr, steady_f0(100, 0.0058, 1.0), v, cut, fmax);
  ASSERT_GT(v.nrows(), 10);
  EXPECT_NEAR(v(1, 0) - v(0, 0), 0.0116, 1 / sr);  // frame times on the sample grid
  // L = 5 * 160 + 1 = 801, h = 400: the first frame centre lies beyond sample 400.
  EXPECT_GT(v(0, 0) * sr + 1, 400);
  EXPECT_LT(v(v.nrows() - 1, 0) * sr + 1 + 400, 16000 - 1);
  // Silent frames are unvoiced, with no voiced band.
  for (int i = 0; i < v.nrows(); ++i) {
    EXPECT_EQ(v(i, 1), 0.0) << i;
    EXPECT_EQ(cut(i, 1), 0.0) << i;
  }
  // Rows 20 ms apart: every row; an f0 outside 30 .. 2000 Hz takes the median.
  kelvo::KelvoMatrix<double> v2, c2;
  auto f0 = steady_f0(100, 0.02, 1.0);
  f0(10, 1) = 2500;
  f0(11, 1) = 0;
  analysevoise(silence, sr, f0, v2, c2, fmax);
  EXPECT_NEAR(v2(1, 0) - v2(0, 0), 0.02, 1 / sr);
  EXPECT_EQ(v2.nrows(), c2.nrows());
}

TEST(Analysevoise, HarmonicAgainstNoise) {
  const double sr = 16000;
  const int n = 16000;
  kelvo::KelvoVector<double> harmonic(n, 0.0), noise(n, 0.0);
  std::mt19937 gen(4);
  std::normal_distribution<double> g(0, 0.3);
  for (int i = 0; i < n; ++i) {
    for (int k = 1; k <= 30; ++k) harmonic[i] += std::cos(2 * M_PI * 150 * k * i / sr) / k;
    noise[i] = g(gen);
  }
  kelvo::KelvoMatrix<double> v, cut;
  double fmax = 6000;
  analysevoise(harmonic, sr, steady_f0(150, 0.01, 1.0), v, cut, fmax);
  ASSERT_GT(v.nrows(), 50);
  for (int i = 5; i < v.nrows() - 5; ++i) EXPECT_GT(v(i, 1), 0.95) << i;
  // The cut-off lies at or above the last partial (harmonic 30, 4500 Hz).
  for (int i = 5; i < v.nrows() - 5; ++i) EXPECT_GE(cut(i, 1), 4400) << i;
  analysevoise(noise, sr, steady_f0(150, 0.01, 1.0), v, cut, fmax);
  for (int i = 5; i < v.nrows() - 5; ++i) EXPECT_LT(v(i, 1), 0.5) << i;
}

TEST(Analysevoise, ShortTracksAreGuarded) {
  const kelvo::KelvoVector<double> x(8000, 0.0);
  kelvo::KelvoMatrix<double> v, cut;
  double fmax = 4000;
  // One row: kept as it is (no spacing to thin by).
  analysevoise(x, 8000, epochscan_test::rows({{0.5, 100}}), v, cut, fmax);
  EXPECT_EQ(v.nrows(), 1);
  // An f0 track of zeros: no window, no frame.
  analysevoise(x, 8000, steady_f0(0, 0.01, 0.9), v, cut, fmax);
  EXPECT_EQ(v.nrows(), 0);
  EXPECT_EQ(cut.nrows(), 0);
  // f0 above the maximum cut-off: no harmonic, coefficient and cut-off 0.
  double low = -1;
  analysevoise(x, 1000, steady_f0(600, 0.01, 7.0), v, cut, low);
  ASSERT_GT(v.nrows(), 3);
  EXPECT_EQ(v(2, 1), 0.0);
  EXPECT_EQ(cut(2, 1), 0.0);
}

}  // namespace
