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
#include "engine/core/trv_window.h"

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

namespace {

// Frames of a fast glide (an octave in half a second) rated over 8 periods without and with
// demodulation.
// Each row keeps the time of its frame; with demodulation the rows wait for the f0 values up to
// half a window after their frame and the end of data drains them, so every frame still gets
// exactly one row, in order.
std::vector<std::pair<double, F0Row>> rateGlide(const std::string& options) {
  F0Chain c(kW, kW, kRateConf, options);
  c.build();
  const double k = std::log(2.0) / 0.5;
  const auto x =
      harmonicSound([k](double t) { return 200.0 * (std::exp(k * t) - 1.0) / k; }, kRateConf, 8);
  std::vector<std::pair<double, F0Row>> rows;
  int waits = 0;
  for (int i = 0; i < 30; ++i) {
    const int r = c.pass(i, 512.0, x);
    if (r == 1) {
      ++waits;
      continue;
    }
    EXPECT_EQ(r, 0);
    rows.emplace_back(c.time(), c.rows().at(0));
  }
  for (int guard = 0; guard < 40 && c.pass(30, 512.0, x, true) == 0; ++guard) {
    rows.emplace_back(c.time(), c.rows().at(0));
  }
  EXPECT_EQ(c.pass(30, 512.0, x, true), -1);
  EXPECT_EQ(rows.size(), 30u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_DOUBLE_EQ(rows[i].first, i * 512.0 / kRateConf);
  }
  // Half a window is two hops: the rows wait at least two passes with demodulation.
  if (options.find("dem") != std::string::npos) {
    EXPECT_GE(waits, 2);
  } else {
    EXPECT_EQ(waits, 0);
  }
  return rows;
}

TEST_F(F0Confidence, DemodulationRestoresThePeriodicityOfAGlide) {
  auto mean = [](const std::vector<std::pair<double, F0Row>>& rows) {
    double sum = 0.0;
    int n = 0;
    for (std::size_t i = 3; i + 3 < rows.size(); ++i, ++n) sum += rows[i].second.fourth;
    return sum / n;
  };
  const double plain = mean(rateGlide("C,Cwf8"));
  const double demodulated = mean(rateGlide("Cdem,Cwf8"));
  // The glide costs the plain rating periodicity (over 8 periods the lag search can follow the
  // mean period only); warping along the f0 trajectory wins back most of it.
  EXPECT_LT(plain, 0.999);
  EXPECT_LT(1.0 - demodulated, (1.0 - plain) / 5.0);
}

}  // namespace

namespace {

// The trajectory over the rated frame's window: the f0 interpolated at both ends between the
// stored frames around them, the stored frames in between; an octave jump ends it.
TEST_F(F0Confidence, TrajectoryInterpolatesItsEndsAndStopsAtAnOctave) {
  struct Stored {
    double time;
    float f0;
  };
  auto fill = [this](const std::vector<Stored>& stored) {
    rater().clearFrames();
    for (const Stored& s : stored) {
      auto* f = new ConfidenceRater::RaterFrame();
      f->time = s.time;
      f->f0 = s.f0;
      f->halfWindow = 0.02;
      rater().frames.push_back(f);
    }
  };
  fill({{0.97, 100}, {0.99, 110}, {1.0, 120}, {1.01, 130}, {1.03, 150}});
  auto rated = rater().frames.begin();
  for (int i = 0; i < 2; ++i) ++rated;
  ASSERT_TRUE(rater().buildTrajectory(**rated));
  const std::vector<double> times{0.98, 0.99, 1.0, 1.01, 1.02};
  const std::vector<double> f0s{105, 110, 120, 130, 140};
  ASSERT_EQ(rater().trajectoryTimes.size(), times.size());
  for (std::size_t i = 0; i < times.size(); ++i) {
    EXPECT_NEAR(rater().trajectoryTimes[i], times[i], 1e-12);
    EXPECT_NEAR(rater().trajectoryF0[i], f0s[i], 1e-9);
  }
  // An earlier frame without f0 gives the later frame's f0 at the start; an f0 above twice the
  // lowest so far ends the trajectory.
  fill({{0.97, 0}, {0.99, 110}, {1.0, 120}, {1.01, 240}, {1.03, 250}});
  rated = rater().frames.begin();
  for (int i = 0; i < 2; ++i) ++rated;
  EXPECT_FALSE(rater().buildTrajectory(**rated));
  EXPECT_EQ(rater().trajectoryF0.front(), 110.0);
  rater().clearFrames();
}

}  // namespace

namespace {

// With median smoothing the rows come out two passes late; the rater still finds the stored
// frame of each row's time and rates it.
TEST_F(F0Confidence, SmoothedRowsAreRatedByTheirOwnFrames) {
  chain_ = std::make_unique<F0Chain>(kW, kW, kRateConf, "sm3,C");
  chain_->build();
  const auto x = harmonicSound([](double t) { return 330.0 * t; }, kRateConf, 8);
  std::vector<double> times;
  for (int i = 0; i < 12; ++i) {
    const int r = chain_->pass(i, 512.0, x);
    if (i < 2) {
      EXPECT_EQ(r, 1) << i;
      continue;
    }
    ASSERT_EQ(r, 0) << i;
    times.push_back(chain_->time());
    EXPECT_GT(chain_->rows().at(0).fourth, 0.9f) << i;
  }
  while (chain_->pass(12, 512.0, x, true) == 0) {
    times.push_back(chain_->time());
    EXPECT_GT(chain_->rows().at(0).fourth, 0.9f);
  }
  ASSERT_EQ(times.size(), 12u);
  for (std::size_t i = 0; i < times.size(); ++i) EXPECT_DOUBLE_EQ(times[i], i * 512.0 / kRateConf);
}

}  // namespace
