// The freeze analysis: frames pass through while collecting, then the held frame with bin
// frequencies drawn as the C library's lrand48 (seed 1) draws them, interpolated in the sorted
// collected values; and the in-place matrix transposition it sorts with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/analysis/tests/envelope_test_support.h"
#include "engine/analysis/zuzoror-freeze.h"
#include "engine/driver/tests/print_capture.h"
#include "kelvo/kelvo_matrix_dc.h"

namespace {

using namespace trv_2_99_115;

TEST(MatrixTranspose, ShapesAgainstNaiveTransposition) {
  struct Case {
    int rows, cols;
  };
  for (const Case c : {Case{1, 5}, Case{5, 1}, Case{2, 3}, Case{3, 3}, Case{4, 7}, Case{7, 4},
                       Case{1, 1}, Case{0, 0}}) {
    kelvo::KelvoMatrixDC<float> m;
    m.resize(c.rows, c.cols);
    for (int i = 0; i < m.size(); ++i) m.data()[i] = static_cast<float>(i);
    const kelvo::KelvoMatrixDC<float> original = m;
    m.transpose();
    ASSERT_EQ(m.nrows(), c.cols);
    ASSERT_EQ(m.ncols(), c.rows);
    for (int i = 0; i < c.rows; ++i) {
      for (int j = 0; j < c.cols; ++j)
        ASSERT_EQ(m(j, i), original(i, j)) << c.rows << "x" << c.cols;
    }
  }
  kelvo::KelvoMatrixDC<float> m;
  m.resize(2, 3);
  for (int i = 0; i < 6; ++i) m.data()[i] = static_cast<float>(i);
  m.transpose();
  EXPECT_EQ(std::vector<float>(m.data(), m.data() + 6), (std::vector<float>{0, 2, 4, 1, 3, 5}));
}

constexpr double kFreezeRate = 44100.0;
constexpr double kFreezeHop = 256.0;

envelope_test::EnvelopeChain freezeChain(int nframes) {
  return envelope_test::EnvelopeChain(&new_freeze, 1024, 1024, kFreezeRate, [&](P_handle& h) {
    h.reader.dataCode = 0x400;
    h.reader.analysisMethod = "freeze";
    h.reader.freezeValue = nframes;
  });
}

// A signal whose bin frequencies vary from frame to frame: a glide and noise.
double freezeSignal(double n) {
  const double t = n / kFreezeRate;
  return std::sin(2 * M_PI * (800.0 * t + 900.0 * t * t)) + 0.1 * std::sin(n * n * 1e-3);
}

TEST(FreezeAnalysis, CollectsThenHoldsWithDrawnFrequencies) {
  trv_test::PrintCapture capture;
  const int nframes = 5;
  auto chain = freezeChain(nframes);
  const int nbins = 513;
  std::vector<std::vector<float>> collected(static_cast<std::size_t>(nbins));
  std::vector<float> lastData;
  // The first frame passes through uncollected: its frequencies were estimated against no
  // earlier phase.
  ASSERT_EQ(chain.pass(0, kFreezeHop, freezeSignal), 0);
  double lastTime = chain.out().fhead.vSegEndTime;
  for (int i = 1; i <= nframes; ++i) {
    ASSERT_EQ(chain.pass(i, kFreezeHop, freezeSignal), 0);
    const DataFrame& out = chain.out();
    ASSERT_GE(out.mFre.size(), nbins);
    for (int b = 0; b < nbins; ++b) collected[static_cast<std::size_t>(b)].push_back(out.mFre[b]);
    lastData.assign(out.mBD.data(), out.mBD.data() + out.mBD.size());
    lastTime = out.fhead.vSegEndTime;
  }
  // The bounds: centre -/+ rate / (2 hop).
  const double half = kFreezeRate / (2 * kFreezeHop);
  for (int b = 0; b < nbins; ++b) {
    auto& v = collected[static_cast<std::size_t>(b)];
    const float centre = static_cast<float>(b) * static_cast<float>(kFreezeRate / 1024);
    v.push_back(static_cast<float>(centre - half));
    v.push_back(static_cast<float>(centre + half));
    std::sort(v.begin(), v.end());
  }
  srand48(1);
  for (int i = nframes + 1; i < nframes + 5; ++i) {
    ASSERT_EQ(chain.pass(i, kFreezeHop, [](double) { return 0.0; }), 0);
    const DataFrame& out = chain.out();
    ASSERT_EQ(std::vector<float>(out.mBD.data(), out.mBD.data() + out.mBD.size()), lastData);
    EXPECT_NEAR(out.fhead.vSegEndTime, lastTime + out.fhead.frameStep / kFreezeRate, 1e-12);
    lastTime = out.fhead.vSegEndTime;
    for (int b = 0; b < nbins; ++b) {
      const float u = static_cast<float>(lrand48()) * 4.656613e-10f;
      const double p = u * (nframes - 1 - 1e-8) + 1.0;
      const int k = static_cast<int>(p);
      const auto& v = collected[static_cast<std::size_t>(b)];
      const double expected = v[static_cast<std::size_t>(k) + 1] * (p - k) +
                              v[static_cast<std::size_t>(k)] * (1.0 - (p - k));
      ASSERT_FLOAT_EQ(out.mFre[b], static_cast<float>(expected)) << "bin " << b;
    }
  }
}

// Two runs over the same input give the same frames; one collected frame (the second of the
// analysis) is held with its own frequencies (up to a weight of 1e-8 on the lower bound).
TEST(FreezeAnalysis, RepeatableAndSingleFrame) {
  trv_test::PrintCapture capture;
  std::vector<std::vector<float>> runs[2];
  for (auto& frames : runs) {
    auto chain = freezeChain(3);
    for (int i = 0; i < 7; ++i) {
      ASSERT_EQ(chain.pass(i, kFreezeHop, freezeSignal), 0);
      frames.emplace_back(chain.out().mFre.data(), chain.out().mFre.data() + 513);
    }
  }
  EXPECT_EQ(runs[0], runs[1]);

  auto single = freezeChain(1);
  ASSERT_EQ(single.pass(0, kFreezeHop, freezeSignal), 0);
  ASSERT_EQ(single.pass(1, kFreezeHop, freezeSignal), 0);
  const std::vector<float> first(single.out().mFre.data(), single.out().mFre.data() + 513);
  ASSERT_EQ(single.pass(2, kFreezeHop, freezeSignal), 0);
  const double half = kFreezeRate / (2 * kFreezeHop);
  int inside = 0;
  for (int b = 1; b < 512; ++b) {
    // The middle of the sorted bin row {lower bound, collected value, upper bound}: the value
    // itself unless the bin measured a frequency beyond its bounds.
    const double centre = b * kFreezeRate / 1024;
    const double value = first[static_cast<std::size_t>(b)];
    const double middle = std::clamp(value, centre - half, centre + half);
    inside += middle == value;
    EXPECT_NEAR(single.out().mFre[b], middle, 1e-3) << b;
  }
  EXPECT_GT(inside, 256);
}

}  // namespace
