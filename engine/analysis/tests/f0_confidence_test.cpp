// The confidence of the f0 rows: the rating of one stored frame against closed forms (the
// normalised autocorrelation at the period of a sum of sinusoids, times the share of spectral
// energy above the valley below the fundamental), and the rated rows of the running module for
// periodic sounds, noise and silence.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "engine/analysis/tests/f0_module_test_support.h"
#include "engine/analysis/zuzoror-f0.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/util/trv_window.h"

namespace {

using namespace trv_2_99_115;
using f0_module_test::F0Chain;
using f0_module_test::harmonicSound;

constexpr double kRateConf = 44100.0;
constexpr int kW = 2048;

class F0Confidence : public ::testing::Test {
 protected:
  void SetUp() override {
    f0_module_test::loadF0TestMessages();
    chain_ = std::make_unique<F0Chain>(kW, kW, kRateConf, "C");
    chain_->build();
  }
  ConfidenceRater& rater() { return *chain_->method<analyseurf0>().mConfidence; }
  // A stored frame of the signal x (windowed by the analysis window), f0 F, and a spectrum of
  // zeros but for bin 0 (amplitude 1) and the bin of F (amplitude 2): the valley below the
  // fundamental is the bin under it, so the spectral weight is 4 / (1 + 4) = 0.8.
  ConfidenceRater::RaterFrame frameOf(const std::function<double(double)>& x, double F) {
    ConfidenceRater::RaterFrame f;
    f.sampleRate = kRateConf;
    f.windowSize = kW;
    f.halfWindow = kW / kRateConf / 2;
    f.f0 = static_cast<float>(F);
    const SWindow& a = chain_->handle->windows[0].at(0);
    f.signal.resize(kW);
    for (int n = 0; n < kW; ++n) f.signal[n] = static_cast<float>(x(n) * a.win[n]);
    f.spectrum.resize(kW / 2 + 1, 0.0f);
    f.spectrum[0] = 1.0f;
    f.spectrum[static_cast<int>(std::nearbyint(F / (kRateConf / kW)))] = 2.0f;
    return f;
  }

  trv_test::PrintCapture capture_;
  std::unique_ptr<F0Chain> chain_;
};

// For x = sin(wt) + b sin(1.5 wt + p), the autocorrelation at the period P = 1/f0, normalised by
// the energies, is (1 - b^2) / (1 + b^2): the second sinusoid is in opposite phase after one
// period (for b < 2/3 the period stays the peak of the autocorrelation). With a rating window
// of 16 periods (about 14.6 after quantisation) the cross terms of the two sinusoids leave an
// error below 1 %. F = 441 Hz makes the period exactly 100 samples.
TEST_F(F0Confidence, RatingFollowsTheClosedForm) {
  chain_ = std::make_unique<F0Chain>(kW, kW, kRateConf, "Cwf16");
  chain_->build();
  const double F = 441.0;
  struct Case {
    double b;
    double phase;
  };
  for (const Case c : {Case{0.0, 0.0}, Case{0.5, 0.3}, Case{0.6, 1.1}, Case{0.3, 2.0}}) {
    SCOPED_TRACE(c.b);
    auto x = [&](double n) {
      const double w = 2.0 * M_PI * F * n / kRateConf;
      return std::sin(w + 0.4) + c.b * std::sin(1.5 * w + c.phase);
    };
    ConfidenceRater::RaterFrame f = frameOf(x, F);
    const double periodicity = (1.0 - c.b * c.b) / (1.0 + c.b * c.b);
    const float confidence = rater().doRateF0(f);
    EXPECT_NEAR(confidence, 0.8 * periodicity, 0.01);
    EXPECT_LE(confidence, 1.0f);
  }
}

// A periodic sound of many harmonics is periodic at P whatever its shape: close to 1 before the
// spectral weight. A wrong f0 (a fifth above) rates far lower. A frame without signal energy
// cannot be rated (-1).
TEST_F(F0Confidence, PeriodicSoundsRateHighAndWrongF0Low) {
  const auto x = harmonicSound([](double t) { return 441.0 * t; }, kRateConf, 8);
  ConfidenceRater::RaterFrame f = frameOf(x, 441.0);
  EXPECT_NEAR(rater().doRateF0(f), 0.8, 0.01);
  ConfidenceRater::RaterFrame g = frameOf(x, 661.5);
  EXPECT_LT(rater().doRateF0(g), 0.4);
  ConfidenceRater::RaterFrame z = frameOf([](double) { return 0.0; }, 441.0);
  EXPECT_EQ(rater().doRateF0(z), -1.0f);
}

// The running module: rows of a harmonic sound carry a confidence near 1 (never above), rows
// of white noise a low one, silent frames 0; each rated row keeps the time and f0 of its frame.
TEST_F(F0Confidence, RowsCarryTheConfidenceOfTheirFrame) {
  const auto harmonic = harmonicSound([](double t) { return 220.0 * t; }, kRateConf, 8);
  std::mt19937 generator(7);
  std::normal_distribution<double> normal(0.0, 0.3);
  std::vector<double> noiseSamples(40 * 512 + kW);
  for (double& v : noiseSamples) v = normal(generator);
  const auto noise = [&noiseSamples](double n) {
    return noiseSamples[static_cast<std::size_t>(n)];
  };
  const auto silence = [](double) { return 0.0; };
  struct Case {
    std::function<double(double)> x;
    float low, high;
  };
  const Case cases[] = {{harmonic, 0.9f, 1.0f}, {noise, 0.0f, 0.5f}, {silence, 0.0f, 0.0f}};
  for (const Case& c : cases) {
    chain_ = std::make_unique<F0Chain>(kW, kW, kRateConf, "C");
    chain_->build();
    double mean = 0.0;
    for (int i = 0; i < 40; ++i) {
      ASSERT_EQ(chain_->pass(i, 512.0, c.x), 0);
      const std::vector<F0Row> rows = chain_->rows();
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_DOUBLE_EQ(chain_->time(), i * 512.0 / kRateConf);
      EXPECT_GE(rows[0].fourth, 0.0f);
      EXPECT_LE(rows[0].fourth, 1.0f);
      mean += rows[0].fourth / 40.0;
      if (c.high == 0.0f) {
        EXPECT_EQ(rows[0].fourth, 0.0f);
      }
    }
    EXPECT_GE(mean, c.low);
    EXPECT_LE(mean, c.high);
    // Rated frames leave the queue at once.
    EXPECT_EQ(rater().frames.size(), 0);
  }
}

}  // namespace
