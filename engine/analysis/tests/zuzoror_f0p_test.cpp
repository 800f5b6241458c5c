// The pitched-percussion f0 module: option string and limits, and its run on analysed frames
// made in the test (amplitude spectra of Hann-windowed sums of sinusoids, computed by a naive
// DFT in long double): onsets, the summing window, the estimate by the strongest peak and by
// partial positions, the step output and the end of data.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/analysis/tests/f0_module_test_support.h"
#include "engine/analysis/zuzoror-f0p.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/core/trv_error.h"

namespace {

using namespace trv_2_99_115;
using f0_module_test::F0Chain;

constexpr double kRateP = 44100.0;
constexpr int kNP = 2048;
constexpr double kHopP = 256.0;

// |X_k| of the Hann-windowed sum of sinusoids (frequency, amplitude) over N samples, for
// k = 0 .. N/2, by a naive DFT in long double; also the window's sum.
std::vector<double> hannSpectrum(const std::vector<std::pair<double, double>>& sines,
                                 double* windowSum) {
  std::vector<long double> x(kNP);
  long double sum = 0.0L;
  for (int n = 0; n < kNP; ++n) {
    const long double w = 0.5L - 0.5L * std::cos(2.0L * M_PIl * n / kNP);
    long double v = 0.0L;
    for (const auto& [f, a] : sines) v += a * std::sin(2.0L * M_PIl * f * n / kRateP + 0.3L);
    x[static_cast<std::size_t>(n)] = v * w;
    sum += w;
  }
  std::vector<double> mag(kNP / 2 + 1);
  for (int k = 0; k <= kNP / 2; ++k) {
    long double re = 0.0L;
    long double im = 0.0L;
    for (int n = 0; n < kNP; ++n) {
      const long double phi = 2.0L * M_PIl * k * n / kNP;
      re += x[static_cast<std::size_t>(n)] * std::cos(phi);
      im -= x[static_cast<std::size_t>(n)] * std::sin(phi);
    }
    mag[static_cast<std::size_t>(k)] = static_cast<double>(std::sqrt(re * re + im * im));
  }
  *windowSum = static_cast<double>(sum);
  return mag;
}

class F0pModule : public ::testing::Test {
 protected:
  void SetUp() override { f0_module_test::loadF0TestMessages(); }
  F0Chain& make(const std::string& options, double rate = kRateP) {
    chain_ = std::make_unique<F0Chain>(kNP, kNP, rate, options);
    chain_->build(&new_f0p);
    return *chain_;
  }
  analyseurf0p& m() const { return chain_->method<analyseurf0p>(); }
  std::string buildError(const std::string& options, double rate = kRateP) {
    try {
      make(options, rate);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  // Puts frame `index` (time index * hop) with amplitudes `amp` into the analysis frame, with a
  // transient `offset` seconds after the frame time when offset is not NaN, and runs the rest
  // of the pass on it with pipeline result r.
  int frame(int index, const std::vector<double>& amp,
            double offset = std::numeric_limits<double>::quiet_NaN(), int r = 1) {
    DataFrame& f = *m().mFftFrame;
    f.fhead.vSegEndTime = index * kHopP / kRateP;
    f.fhead.frameStep = kHopP;
    f.fhead.extInfo.windowSize = kNP;
    f.fhead.extInfo.mNormFact = static_cast<float>(norm_);
    if (std::isnan(offset)) {
      f.fhead.extInfo.mInfo = 0;
      f.fhead.extInfo.mSpecInfo.resize(0);
    } else {
      f.fhead.extInfo.mInfo = 1;
      f.fhead.extInfo.mSpecInfo.resize(4, 0.0f);
      f.fhead.extInfo.mSpecInfo[1] = static_cast<float>(offset);
    }
    for (int k = 0; k < f.mAmp.size() && k < static_cast<int>(amp.size()); ++k) {
      f.mAmp[k] = static_cast<float>(amp[static_cast<std::size_t>(k)]);
    }
    return m().afterAnalysis(r, out());
  }
  DataFrame& out() const { return *chain_->host->mOutput; }
  std::vector<float> row() const {
    const auto& v = out().fhead.extInfo.mSpecInfo;
    return std::vector<float>(v.data(), v.data() + v.size());
  }
  // The spectrum of `sines`; the amplitude scale makes a unit sinusoid's peak read 1.
  std::vector<double> spectrum(const std::vector<std::pair<double, double>>& sines) {
    double sum = 0.0;
    std::vector<double> mag = hannSpectrum(sines, &sum);
    norm_ = 2.0 / sum;
    return mag;
  }

  trv_test::PrintCapture capture_;
  std::unique_ptr<F0Chain> chain_;
  double norm_ = 1.0;
};

TEST_F(F0pModule, OptionsAndDefaults) {
  make("");
  EXPECT_FLOAT_EQ(m().mF0Min, 50.0f);
  EXPECT_FLOAT_EQ(m().mF0Max, 2000.0f);
  EXPECT_FLOAT_EQ(m().mFMax, 4000.0f);
  EXPECT_FLOAT_EQ(m().mRelBand, 1.0f);
  EXPECT_EQ(m().mAnaDur, 0.0);
  EXPECT_EQ(m().mAnaOffset, -1.0);
  EXPECT_FLOAT_EQ(m().mF0Factor, 1.0f);
  EXPECT_FLOAT_EQ(m().mMissComp, 0.2f);
  EXPECT_EQ(m().mDynRange, 50.0);
  EXPECT_FALSE(m().mHoldSteps);
  EXPECT_EQ(m().mPartPos.size(), 0);
  EXPECT_TRUE(m().mPreserveTrans);
  EXPECT_TRUE(m().mDetectTrans);
  EXPECT_EQ(out().fhead.extInfo.mInfo, kF0DataKind);
  EXPECT_EQ(out().mBD.size(), 0);

  make("fm80,fM1200;p1/p2.76*0.5 p5.4");
  EXPECT_FLOAT_EQ(m().mF0Min, 80.0f);
  EXPECT_FLOAT_EQ(m().mF0Max, 1200.0f);
  ASSERT_EQ(m().mPartPos.size(), 3);
  EXPECT_FLOAT_EQ(m().mPartPos[1], 2.76f);
  EXPECT_FLOAT_EQ(m().mPartPos[2], 5.4f);
  EXPECT_FLOAT_EQ(m().mPartWeight[0], 1.0f);
  EXPECT_FLOAT_EQ(m().mPartWeight[1], 0.5f);
  EXPECT_FLOAT_EQ(m().mPartWeight[2], 1.0f);

  make("p2");
  EXPECT_EQ(m().mPartPos.size(), 0);
  EXPECT_EQ(m().mPartWeight.size(), 0);
  EXPECT_FLOAT_EQ(m().mF0Factor, 2.0f);

  struct StepCase {
    const char* options;
    bool steps;
    double range;
  };
  for (const StepCase c : {StepCase{"sn40", false, 40.0}, StepCase{"s1", true, 50.0},
                           StepCase{"s0", false, 50.0}, StepCase{"s-3", false, 50.0}}) {
    make(c.options);
    EXPECT_EQ(m().mHoldSteps, c.steps) << c.options;
    EXPECT_EQ(m().mDynRange, c.range) << c.options;
  }
  make("D0.3,off0.01,T0.5,b0.5,cm0.3");
  EXPECT_DOUBLE_EQ(m().mAnaDur, 0.3);
  EXPECT_DOUBLE_EQ(m().mAnaOffset, 0.01);
  EXPECT_FLOAT_EQ(m().mF0Factor, 0.5f);
  EXPECT_FLOAT_EQ(m().mRelBand, 0.5f);
  EXPECT_FLOAT_EQ(m().mMissComp, 0.3f);
  capture_.take();
  make("xyz");
  EXPECT_NE(capture_.take().find("<unknownpar xyz>"), std::string::npos);
  make("fM5000");
  EXPECT_FLOAT_EQ(m().mFMax, 5000.0f);
  EXPECT_EQ(buildError("fm0"), "");
}

TEST_F(F0pModule, BadOptionsAndLimits) {
  EXPECT_NE(buildError(",,,").find("<badparam ,,,>"), std::string::npos);
  // A setting is its key and one finite number, read whole.
  EXPECT_NE(buildError("D0.1,Finf").find("<badsetting Finf D0.1,Finf>"), std::string::npos);
  EXPECT_NE(buildError("bnan").find("<badsetting bnan bnan>"), std::string::npos);
  EXPECT_NE(buildError("p2*0.5x").find("<badsetting p2*0.5x p2*0.5x>"), std::string::npos);
  EXPECT_NE(buildError("fM25000").find("<badf0limits 50 25000>"), std::string::npos);
  EXPECT_NE(buildError("fm2000").find("<badf0limits 2000 2000>"), std::string::npos);
  EXPECT_NE(buildError("fm-1").find("<badf0limits -1 2000>"), std::string::npos);
  // Partial positions need a lowest f0 above 0 for their candidate grid.
  EXPECT_NE(buildError("fm0,p1,p2").find("<badf0limits 0 2000>"), std::string::npos);
}

// Without a transient nothing leaves the module (pipeline result 1 gives 2); in step mode every
// pass gives the pipeline's result with an empty vector. The running chain, whose transient
// detection finds no onset in a steady sine, agrees.
TEST_F(F0pModule, NothingBeforeTheFirstOnset) {
  const std::vector<double> amp = spectrum({{440.0, 1.0}});
  make("D0.1");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(frame(i, amp), 2);
  make("D0.1,s1");
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(frame(i, amp, std::numeric_limits<double>::quiet_NaN(), 3), 3);
    EXPECT_TRUE(row().empty());
  }
  F0Chain& c = make("D0.1");
  const auto x = fft_test::sine(440.0, kRateP);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(c.pass(i, kHopP, x), 1) << i;  // host: nothing
}

// The strongest peak: a 440 Hz sine after an onset gives 440 Hz within 0.05 bin (the bias of
// the parabola through three log-amplitudes of a Hann main lobe) and its amplitude within 4 %
// (the same parabola's peak lies up to 0.3 dB off the lobe's),
// stamped with the onset time; with T 0.5 the strongest partial at 880 Hz gives 440 Hz.
TEST_F(F0pModule, StrongestPeakEstimate) {
  struct Case {
    const char* options;
    std::vector<std::pair<double, double>> sines;
    double f0;
    double amplitude;
  };
  const Case cases[] = {
      {"D0.1", {{440.0, 1.0}}, 440.0, 1.0},
      {"D0.1,T0.5", {{880.0, 0.7}, {3000.0, 0.2}}, 440.0, 0.7},
      {"D0.1", {{123.4, 0.5}, {1500.0, 0.25}}, 123.4, 0.5},
  };
  const double bin = kRateP / kNP;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const std::vector<double> amp = spectrum(c.sines);
    make(c.options);
    const double onset = 3 * kHopP / kRateP + static_cast<double>(0.002f);  // offsets are floats
    EXPECT_EQ(frame(3, amp, 0.002), 2);  // the onset frame, not summed
    int summed = 0;
    int i = 4;
    for (; i * kHopP / kRateP <= onset + 0.1; ++i) {
      EXPECT_EQ(frame(i, amp), 2);
      summed = m().mFrameCount;
    }
    // Frames from a quarter window after the onset to its end are summed.
    const int first = static_cast<int>(std::ceil((onset + 0.25 * kNP / kRateP) * kRateP / kHopP));
    EXPECT_EQ(summed, i - first);
    EXPECT_EQ(frame(i, amp), 1);
    const std::vector<float> r = row();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_NEAR(r[0], c.f0, 0.05 * bin);
    EXPECT_EQ(r[1], 0.0f);
    EXPECT_NEAR(r[2], c.amplitude, 0.04 * c.amplitude);
    EXPECT_EQ(r[3], 0.0f);
    EXPECT_DOUBLE_EQ(out().fhead.vSegEndTime, onset);
    EXPECT_DOUBLE_EQ(out().fhead.inSegEndTime, onset);
    ASSERT_EQ(out().fhead.origTimes.size(), 1);
    EXPECT_DOUBLE_EQ(out().fhead.origTimes[0], onset);
    // One estimate per onset.
    EXPECT_EQ(frame(i + 1, amp), 2);
  }
}

// Partial positions 1, 2.76 and 5.4 with equal peaks at 200, 552 and 1080 Hz: about 200 Hz
// (within 1 %). Without the third peak, the candidates still find 200 Hz from the other two.
TEST_F(F0pModule, PartialPositionsEstimate) {
  struct Case {
    std::vector<std::pair<double, double>> sines;
  };
  for (const Case& c :
       {Case{{{200.0, 1.0}, {552.0, 1.0}, {1080.0, 1.0}}}, Case{{{200.0, 1.0}, {552.0, 1.0}}}}) {
    const std::vector<double> amp = spectrum(c.sines);
    make("D0.1,p1,p2.76,p5.4");
    EXPECT_EQ(frame(0, amp, 0.0), 2);
    int i = 1;
    for (; i * kHopP / kRateP <= 0.1; ++i) ASSERT_EQ(frame(i, amp), 2);
    ASSERT_EQ(frame(i, amp), 1);
    const std::vector<float> r = row();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_NEAR(r[0], 200.0, 2.0);
    EXPECT_GT(r[2], 0.0f);
  }
}

// A top of three equal bins gives its middle bin; two equal bins with a lower one after them
// give the point halfway; the strongest bin at the Nyquist bin gives the zero result.
TEST_F(F0pModule, FlatTopsAndTheNyquistBin) {
  const double bin = kRateP / kNP;
  struct Case {
    std::vector<int> top;
    double f0;
  };
  for (const Case& c : {Case{{40, 41, 42}, 41 * bin}, Case{{40, 41}, 40.5 * bin}}) {
    make("D0.1,fm100,fM20000");
    std::vector<double> amp(kNP / 2 + 1, 1.0);
    for (int k : c.top) amp[static_cast<std::size_t>(k)] = 100.0;
    EXPECT_EQ(frame(0, amp, 0.0), 2);
    int i = 1;
    for (; i * kHopP / kRateP <= 0.1; ++i) ASSERT_EQ(frame(i, amp), 2);
    ASSERT_EQ(frame(i, amp), 1);
    EXPECT_NEAR(row()[0], c.f0, 1e-3);
  }
  make("D0.1,fm100,fM22049,F22050");
  std::vector<double> amp(kNP / 2 + 1, 1.0);
  amp[kNP / 2] = 100.0;
  EXPECT_EQ(frame(0, amp, 0.0), 2);
  int i = 1;
  for (; i * kHopP / kRateP <= 0.1; ++i) ASSERT_EQ(frame(i, amp), 2);
  ASSERT_EQ(frame(i, amp), 1);
  EXPECT_EQ(row(), (std::vector<float>{0, 0, 0, 0}));
}

// A second transient before anything was summed closes the first onset with the zero result;
// the second onset gives its own estimate.
TEST_F(F0pModule, TransientsCloserThanTheSummingStart) {
  const std::vector<double> amp = spectrum({{300.0, 1.0}});
  make("D0.1");
  EXPECT_EQ(frame(0, amp, 0.0), 2);
  EXPECT_EQ(frame(1, amp, 0.0), 1);  // closes onset 0 from an empty sum
  EXPECT_EQ(row(), (std::vector<float>{0, 0, 0, 0}));
  EXPECT_DOUBLE_EQ(out().fhead.vSegEndTime, 0.0);
  int i = 2;
  for (; i * kHopP / kRateP <= kHopP / kRateP + 0.1; ++i) ASSERT_EQ(frame(i, amp), 2);
  ASSERT_EQ(frame(i, amp), 1);
  EXPECT_NEAR(row()[0], 300.0, 1.0);
  EXPECT_DOUBLE_EQ(out().fhead.vSegEndTime, kHopP / kRateP);
}

// Step output: a new value is announced by a frame carrying the previous value at the new onset
// time, followed one pass later by the new value at the same time; at the end the last value
// comes once more at the last frame time, then the end.
TEST_F(F0pModule, StepOutputDrawsAStepFunction) {
  const std::vector<double> a = spectrum({{300.0, 1.0}});
  const std::vector<double> b = spectrum({{450.0, 1.0}});
  make("D0.05,s1");
  const double hop = kHopP / kRateP;
  struct Seen {
    int r;
    double time;
    std::vector<float> row;
  };
  std::vector<Seen> seen;
  auto run = [&](int i, const std::vector<double>& amp, double offset, int r = 1) {
    const int result = frame(i, amp, offset, r);
    seen.push_back({result, out().fhead.vSegEndTime, row()});
  };
  const double none = std::numeric_limits<double>::quiet_NaN();
  run(0, a, 0.0);
  for (int i = 1; i <= 10; ++i) run(i, a, none);  // the estimate of a comes at frame 9
  run(11, b, 0.0);                                // onset of b
  for (int i = 12; i <= 22; ++i) run(i, b, none);
  run(22, b, none, -1);
  run(22, b, none, -1);
  // The estimate of a: frame 9 (first after 0.05 s) carries it, stamped at 0.
  EXPECT_TRUE(seen[8].row.empty());
  ASSERT_EQ(seen[9].row.size(), 4u);
  EXPECT_NEAR(seen[9].row[0], 300.0, 1.0);
  EXPECT_DOUBLE_EQ(seen[9].time, 0.0);
  // The estimate of b at frame 20 (the first after 11 hops + 0.05 s): frame 20 carries a's value
  // at b's onset, frame 21 b's value at the same time.
  for (int i = 10; i <= 19; ++i) EXPECT_TRUE(seen[static_cast<std::size_t>(i)].row.empty()) << i;
  ASSERT_EQ(seen[20].row.size(), 4u);
  EXPECT_NEAR(seen[20].row[0], 300.0, 1.0);
  EXPECT_DOUBLE_EQ(seen[20].time, 11 * hop);
  ASSERT_EQ(seen[21].row.size(), 4u);
  EXPECT_NEAR(seen[21].row[0], 450.0, 1.0);
  EXPECT_DOUBLE_EQ(seen[21].time, 11 * hop);
  EXPECT_TRUE(seen[22].row.empty());
  // End: b once more at the last frame time, then the end.
  EXPECT_EQ(seen[23].r, 1);
  EXPECT_NEAR(seen[23].row[0], 450.0, 1.0);
  EXPECT_DOUBLE_EQ(seen[23].time, 22 * hop);
  EXPECT_EQ(seen[24].r, -1);
}

// An onset pending at the end of the data gives no estimate; reset forgets a pending onset.
TEST_F(F0pModule, EndAndResetDropAPendingOnset) {
  const std::vector<double> amp = spectrum({{300.0, 1.0}});
  make("D0.1");
  EXPECT_EQ(frame(0, amp, 0.0), 2);
  for (int i = 1; i < 5; ++i) EXPECT_EQ(frame(i, amp), 2);
  EXPECT_EQ(frame(5, amp, std::numeric_limits<double>::quiet_NaN(), -1), -1);
  make("D0.1");
  EXPECT_EQ(frame(0, amp, 0.0), 2);
  m().reset();
  EXPECT_EQ(m().mFrameCount, 0);
  for (int i = 1; i < 40; ++i) EXPECT_EQ(frame(i, amp), 2);
}

TEST_F(F0pModule, PrintoutListsTheLimitsAndPartials) {
  make("p1,p2.5");
  capture_.take();
  chain_->host->printInfo();
  const std::string text = capture_.take();
  for (const char* s : {"<f0p>", "f0min", "f0max", "Fmax", "relband", "partpos 0", "partpos 1"}) {
    EXPECT_NE(text.find(s), std::string::npos) << s;
  }
}

}  // namespace

namespace {

// f0 maximum 800 Hz, highest frequency 1000 Hz, partial positions 1 and 5.4, one peak at 540 Hz
// (partial 5.4 of 100 Hz, partial 1 of 540 Hz): candidates from 1000 / 5.4 Hz (the grid point
// of bin ceil(46 / 5.4) = 9) upwards keep a fifth of partial 5.4's best evidence below them;
// a candidate at 170 Hz, which no partial reaches and which lies below that limit, has none.
TEST_F(F0pModule, PartialsAboveTheHighestFrequencyKeepAShare) {
  const std::vector<double> amp = spectrum({{540.0, 1.0}});
  make("D0.1,fM800,F1000,p1,p5.4");
  EXPECT_EQ(frame(0, amp, 0.0), 2);
  int i = 1;
  for (; i * kHopP / kRateP <= 0.1; ++i) ASSERT_EQ(frame(i, amp), 2);
  ASSERT_EQ(frame(i, amp), 1);
  const int q = 23;  // round(1 / (3 * 0.015) + 0.5): the lowest f0 lies in bin 3
  const int gMax = q * 37;
  ASSERT_EQ(m().mCandScore.size(), gMax + 1);
  const int limit = q * 9;
  for (int g = limit; g <= gMax; ++g) EXPECT_GE(m().mCandScore[g], 0.2f * 0.9f) << g;
  const int at170 = static_cast<int>(std::lround(170.0 / kRateP * kNP * q));
  EXPECT_LT(at170, limit);
  EXPECT_EQ(m().mCandScore[at170], 0.0f);
}

}  // namespace

namespace {

// Extreme option values (a zero factor, a huge band, a zero partial position) keep every index
// inside the spectrum and the candidate grid: each onset still gives one row.
TEST_F(F0pModule, ExtremeOptionsStayInRange) {
  const std::vector<double> amp = spectrum({{300.0, 1.0}, {600.0, 0.5}});
  for (const char* options : {"D0.1,T0", "D0.1,T-1", "D0.1,p0,p2", "D0.1,b1e30,p1,p2"}) {
    SCOPED_TRACE(options);
    make(options);
    EXPECT_EQ(frame(0, amp, 0.0), 2);
    int i = 1;
    for (; i * kHopP / kRateP <= 0.1; ++i) ASSERT_EQ(frame(i, amp), 2);
    ASSERT_EQ(frame(i, amp), 1);
    EXPECT_EQ(row().size(), 4u);
  }
}

}  // namespace
