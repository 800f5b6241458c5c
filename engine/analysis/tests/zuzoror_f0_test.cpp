// The f0 analysis module: its option string and checks, the estimator set-up, the connection
// limits, the rows of generated harmonic sounds (steady and gliding), silence, the median
// smoothing's delay line and its drain, and the settings printout.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/analysis/tests/f0_module_test_support.h"
#include "engine/analysis/zuzoror-f0.h"
#include "engine/core/trv_error.h"
#include "engine/driver/tests/print_capture.h"

namespace {

using namespace trv_2_99_115;
using f0_module_test::F0Chain;
using f0_module_test::harmonicSound;

constexpr double kRate = 44100.0;

class F0Module : public ::testing::Test {
 protected:
  void SetUp() override { f0_module_test::loadF0TestMessages(); }
  // A chain with windows of 2048 samples and FFT size 2048, built with `options`.
  F0Chain& make(const std::string& options, double rate = kRate, int W = 2048) {
    chain_ = std::make_unique<F0Chain>(W, W, rate, options);
    chain_->build();
    return *chain_;
  }
  analyseurf0& f0() const { return chain_->method<analyseurf0>(); }
  // The text of the error that building with `options` raises ("" when none).
  std::string buildError(const std::string& options, double rate = kRate) {
    try {
      make(options, rate);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  trv_test::PrintCapture capture_;
  std::unique_ptr<F0Chain> chain_;
};

TEST_F(F0Module, EmptyOptionsGiveTheHistogramDefaults) {
  make("");
  const F0State& s = f0().mEstimator->state();
  EXPECT_TRUE(f0().mEstimator->getHistoMode());
  EXPECT_FLOAT_EQ(s.f0_minimum, 50.0f);
  EXPECT_FLOAT_EQ(s.f0_maximum, 1000.0f);
  EXPECT_FLOAT_EQ(s.freq_maximum, 3500.0f);
  EXPECT_NEAR(f0().mEstimator->getNormThresholdDb(), 50.0, 1e-4);
  EXPECT_FLOAT_EQ(s.seuil_harmo, 0.3f);
  EXPECT_FLOAT_EQ(s.delta_f0, 0.4f);
  EXPECT_FLOAT_EQ(s.subdivision, 4.0f);
  EXPECT_FLOAT_EQ(s.freq_ech, 44100.0f);
  EXPECT_EQ(s.fftsize, 2048);
  EXPECT_EQ(s.nb_pts_fft, 1025);
  EXPECT_EQ(f0().freqcount, 1);
  EXPECT_EQ(f0().smooth, 1);
  EXPECT_EQ(f0().mConfidence, nullptr);
  EXPECT_FALSE(f0().mEstimator->getSalienceMode());
  // The f0 frame replaces the analysis frame as the module's output.
  const DataFrame& out = *chain_->host->mOutput;
  EXPECT_EQ(out.mBD.size(), 0);
  EXPECT_EQ(out.fhead.extInfo.mInfo, kF0DataKind);
  EXPECT_EQ(out.mWriter, chain_->host.get());
  EXPECT_EQ(f0().dataCode & 0x1f00, Fft::kLinAmpPhase);
  EXPECT_FALSE(f0().mDetectTrans);
}

TEST_F(F0Module, OptionKeysSetTheirValues) {
  struct Case {
    const char* options;
    std::function<void(const analyseurf0&, const std::string& printed)> check;
  };
  const Case cases[] = {
      {"fm80,,fM400",
       [](const analyseurf0& m, const std::string&) {
         EXPECT_FLOAT_EQ(m.mEstimator->state().f0_minimum, 80.0f);
         EXPECT_FLOAT_EQ(m.mEstimator->state().f0_maximum, 400.0f);
       }},
      {"Fl", [](const analyseurf0& m,
                const std::string&) { EXPECT_FLOAT_EQ(m.mEstimator->state().freq_minimum, 0.0f); }},
      {"Fl100;F3000",
       [](const analyseurf0& m, const std::string&) {
         EXPECT_FLOAT_EQ(m.mEstimator->state().freq_minimum, 100.0f);
         EXPECT_FLOAT_EQ(m.mEstimator->state().freq_maximum, 3000.0f);
       }},
      {"sm4", [](const analyseurf0& m, const std::string&) { EXPECT_EQ(m.smooth, 5); }},
      {"sm", [](const analyseurf0& m, const std::string&) { EXPECT_EQ(m.smooth, 1); }},
      {"n2,sm5",
       [](const analyseurf0& m, const std::string& printed) {
         EXPECT_EQ(m.smooth, 1);
         EXPECT_EQ(m.freqcount, 2);
         EXPECT_NE(printed.find("<smoothdisabled 2 5>"), std::string::npos);
       }},
      {"e",
       [](const analyseurf0& m, const std::string&) {
         const F0State& s = m.mEstimator->state();
         EXPECT_FALSE(m.mEstimator->getHistoMode());
         EXPECT_FLOAT_EQ(s.poids_E, 0.14f);
         EXPECT_FLOAT_EQ(s.poids_M, 0.26f);
         EXPECT_FLOAT_EQ(s.cgn, 40.0f);
         EXPECT_FLOAT_EQ(s.pre_process_exp, 0.5f);
       }},
      {"e,pre2",
       [](const analyseurf0& m, const std::string&) {
         EXPECT_FLOAT_EQ(m.mEstimator->state().pre_process_exp, 2.0f);
       }},
      {"E0.3/M0.5 cgn12",
       [](const analyseurf0& m, const std::string&) {
         const F0State& s = m.mEstimator->state();
         EXPECT_FLOAT_EQ(s.poids_E, 0.3f);
         EXPECT_FLOAT_EQ(s.poids_M, 0.5f);
         EXPECT_FLOAT_EQ(s.cgn, 12.0f);
       }},
      {"vi,dip",
       [](const analyseurf0& m, const std::string&) {
         EXPECT_EQ(m.mEstimator->state().mode_vi, 1);
         EXPECT_TRUE(m.mEstimator->getSalienceMode());
       }},
      {"vi,dip,ps0", [](const analyseurf0& m,
                        const std::string&) { EXPECT_FALSE(m.mEstimator->getSalienceMode()); }},
      {"dip,ip0.5,erb250,anti_harmonic_peak_weight=2",
       [](const analyseurf0& m, const std::string&) {
         const F0State& s = m.mEstimator->state();
         EXPECT_TRUE(m.mEstimator->usesDIPWeights());
         EXPECT_FLOAT_EQ(s.iprimes_weight, 0.5f);
         EXPECT_FLOAT_EQ(s.erbfreq, 250.0f);
         EXPECT_FLOAT_EQ(s.anti_harmonic_peak_weight, 2.0f);
       }},
      {"sn0.5",
       [](const analyseurf0& m, const std::string&) {
         EXPECT_FLOAT_EQ(m.mEstimator->state().seuil_normalisation_inv,
                         static_cast<float>(std::exp(0.5 * std::log(10.0) / 20.0)));
       }},
      {"sn300",
       [](const analyseurf0& m, const std::string&) {
         EXPECT_NEAR(m.mEstimator->getNormThresholdDb(), 300.0, 1e-3);
       }},
      {"sub3", [](const analyseurf0& m, const std::string&) { EXPECT_EQ(m.subdivision, 3.0); }},
      {"C",
       [](const analyseurf0& m, const std::string&) {
         ASSERT_NE(m.mConfidence, nullptr);
         EXPECT_EQ(m.mConfidence->windowCache.size(), 16u);  // ln 20 / ln 1.2 = 16.43
         EXPECT_FALSE(m.mConfidence->demodulate);
         EXPECT_EQ(m.mConfidence->resampler, nullptr);
       }},
      {"Cwf3,Cws1.5",
       [](const analyseurf0& m, const std::string&) {
         ASSERT_NE(m.mConfidence, nullptr);
         EXPECT_EQ(m.mConfidence->windowfactor, 3);
         EXPECT_FLOAT_EQ(m.mConfidence->quantstep, 1.5f);
         EXPECT_EQ(m.mConfidence->windowCache.size(), 7u);  // ln 20 / ln 1.5 = 7.39
       }},
      {"Cnp5",
       [](const analyseurf0& m, const std::string&) {
         ASSERT_NE(m.mConfidence, nullptr);
         EXPECT_TRUE(m.mConfidence->demodulate);
         EXPECT_EQ(m.mConfidence->partialnum, 5);
         EXPECT_NE(m.mConfidence->resampler, nullptr);
         ASSERT_NE(m.mConfidence->mResCon, nullptr);
         EXPECT_EQ(m.mConfidence->mResCon->mBD.size(), 2048);
         EXPECT_EQ(m.mConfidence->mResCon->mCode, 4096);
       }},
      {"xyz",
       [](const analyseurf0& m, const std::string& printed) {
         EXPECT_NE(printed.find("<unknownpar xyz>"), std::string::npos);
         EXPECT_EQ(m.mConfidence, nullptr);
       }},
      {"Cdem5",
       [](const analyseurf0& m, const std::string& printed) {
         EXPECT_NE(printed.find("<unknownpar Cdem5>"), std::string::npos);
         EXPECT_EQ(m.mConfidence, nullptr);
       }},
      {"n5",
       [](const analyseurf0& m, const std::string&) {
         EXPECT_EQ(m.freqcount, 5);
         EXPECT_EQ(m.rowsPerFrame(), 3);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    capture_.take();
    make(c.options);
    c.check(f0(), capture_.take());
  }
}

TEST_F(F0Module, BadOptionsStopTheSetUp) {
  struct Case {
    const char* options;
    const char* error;
  };
  const Case cases[] = {
      {",; ", "<badparam ,; >"},
      {"fm400,fM300", "<f0maxtoosmall 300>"},
      {"fm200,F150", "<fmaxtoosmall 150>"},
      {"Fl500,F400", "<fmaxtoosmall 400>"},
      // Peaks up to the highest f0 or below it leave a sound between them no partial.
      {"fm60,fM400,F100", "<fmaxbelowf0max 100 400>"},
      {"F1500,fM1800", "<fmaxbelowf0max 1500 1800>"},
      {"fM4000", "<fmaxbelowf0max 3500 4000>"},
      {"fm0", "<f0paramerror 1000 0 3500>"},
      // A setting is its key and one number, read whole.
      {"Fx", "<badsetting Fx Fx>"},
      {"smooth=5", "<badsetting smooth=5 smooth=5>"},
      {"fm60x,fM400", "<badsetting fm60x fm60x,fM400>"},
      {"fm60,fM4e2.5", "<badsetting fM4e2.5 fm60,fM4e2.5>"},
      {"n1.5", "<badsetting n1.5 n1.5>"},
      {"Eabc", "<badsetting Eabc Eabc>"},
      // The peaks' range: none at 0 dB or under (every frame read 0 Hz), and the normalised
      // powers stay in single precision up to 300 dB.
      {"sn0", "<badthreshold sn0 300>"},
      {"sn-10", "<badthreshold sn-10 300>"},
      {"sn300.5", "<badthreshold sn300.5 300>"},
      {"Cws1", "<badquantstep 1>"},
      // A step this close to 1 would need tens of millions of rating lengths.
      {"Cws1.0000001", "<badquantstep 1>"},
      {"Cnp0", "<badpartialnum 0>"},
      {"Cwf0", "<badwindowfactor 0>"},
      {"dip,ip0,dif0",
       "F0::setDIPr at least one of the weights for iprimes and freq_diff_stat has to be > 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    EXPECT_NE(buildError(c.options).find(c.error), std::string::npos) << buildError(c.options);
  }
  // The parameter error is a ParameterError located in the set-up.
  chain_ = std::make_unique<F0Chain>(2048, 2048, kRate, ",; ");
  EXPECT_THROW(chain_->build(), ParameterError);
}

TEST_F(F0Module, ConnectionFitsTheLimitsToHalfTheSampleRate) {
  make("Fl100", 4000.0, 256);
  const F0State& s = f0().mEstimator->state();
  EXPECT_FLOAT_EQ(s.freq_maximum, 2000.0f);
  EXPECT_FLOAT_EQ(s.freq_minimum, -1.0f);
  EXPECT_FLOAT_EQ(s.f0_maximum, 1000.0f);
  EXPECT_NE(buildError("", 1800.0).find("<badf0limits 50 1000>"), std::string::npos);
  // Room for the rows of a frame in both frames.
  make("n2");
  EXPECT_GE(chain_->host->mOutput->fhead.extInfo.mSpecInfo.capacity(), 8);
  EXPECT_GE(f0().mFftOut->fhead.extInfo.mSpecInfo.capacity(), 8);
}

// Steady harmonic sounds: every row gives the f0 within 0.5 % (the estimator interpolates the
// harmonics' peak frequencies; 0.5 % is a twelfth of a semitone). The amplitude is a sinusoid
// amplitude: the same sound at twice the level gives twice the amplitude (the estimator's value
// is an energy, the row carries k * sqrt of it).
TEST_F(F0Module, HarmonicSoundsGiveTheirF0) {
  for (const double hz : {110.0, 196.0, 440.0, 700.0}) {
    SCOPED_TRACE(hz);
    F0Chain& c = make("");
    const auto x = harmonicSound([hz](double t) { return hz * t; }, kRate, 6);
    for (int i = 0; i < 20; ++i) {
      ASSERT_EQ(c.pass(i, 256.0, x), 0);
      const std::vector<F0Row> rows = c.rows();
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_DOUBLE_EQ(c.time(), i * 256.0 / kRate);
      EXPECT_NEAR(rows[0].f0, hz, hz * 0.005);
      EXPECT_GT(rows[0].score, 0.0f);
    }
    const float amplitude = c.rows()[0].amplitude;
    EXPECT_EQ(c.pass(20, 256.0, x, true), -1);
    F0Chain& louder = make("");
    ASSERT_EQ(louder.pass(19, 256.0, [&x](double n) { return 2.0 * x(n); }), 0);
    EXPECT_NEAR(louder.rows()[0].amplitude, 2.0f * amplitude, 2e-3f * amplitude);
  }
}

// A glide from 150 Hz to 300 Hz over one second (exponential): each row gives the f0 at the
// centre of its window within 1.5 % (the f0 moves by up to 1.4 % over half a window).
TEST_F(F0Module, GlideIsFollowed) {
  F0Chain& c = make("fm80,fM500");
  const double k = std::log(2.0);
  auto f0At = [k](double t) { return 150.0 * std::exp(k * t); };
  const auto x =
      harmonicSound([k](double t) { return 150.0 * (std::exp(k * t) - 1.0) / k; }, kRate, 5);
  const double hop = 441.0;
  for (int i = 0; i < 95; ++i) {
    ASSERT_EQ(c.pass(i, hop, x), 0);
    const double centre = (i * hop + 1024.0) / kRate;
    EXPECT_NEAR(c.rows()[0].f0, f0At(centre), f0At(centre) * 0.015) << i;
  }
}

// Silence gives rows of four zeros; with three rows per frame every row is zero.
TEST_F(F0Module, SilenceGivesZeroRows) {
  for (const char* options : {"", "n3"}) {
    F0Chain& c = make(options);
    const auto zero = [](double) { return 0.0; };
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(c.pass(i, 256.0, zero), 0);
      const std::vector<F0Row> rows = c.rows();
      ASSERT_EQ(static_cast<int>(rows.size()), f0().rowsPerFrame());
      for (const F0Row& r : rows) {
        EXPECT_EQ(r.f0, 0.0f);
        EXPECT_EQ(r.score, 0.0f);
        EXPECT_EQ(r.amplitude, 0.0f);
        EXPECT_EQ(r.fourth, 0.0f);
      }
    }
  }
}

// With three rows per frame (histogram method) the rows are the candidate sets by descending
// score.
TEST_F(F0Module, SeveralRowsComeByDescendingScore) {
  F0Chain& c = make("n3");
  const auto x = harmonicSound([](double t) { return 220.0 * t; }, kRate, 6);
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(c.pass(i, 256.0, x), 0);
    const std::vector<F0Row> rows = c.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_GE(rows[0].score, rows[1].score);
    EXPECT_GE(rows[1].score, rows[2].score);
    EXPECT_NEAR(rows[0].f0, 220.0, 1.1);
  }
}

// smooth 5: passes 1 to 4 give nothing; then entry n comes out at pass n + 4; the first two
// and the last two entries unchanged, the others the row of the median f0 of the five around
// them; after the end of data the delay line drains one row per pass, then the end.
TEST_F(F0Module, MedianSmoothingDelaysAndDrains) {
  F0Chain& c = make("sm5,fm80,fM1000");
  // Frame i is a harmonic sound of f0 f[i]; frame 5 is an octave outlier.
  const double f[9] = {200, 210, 220, 230, 240, 500, 260, 270, 280};
  std::vector<F0Row> unsmoothed;
  {
    F0Chain plain(2048, 2048, kRate, "fm80,fM1000");
    plain.build();
    for (int i = 0; i < 9; ++i) {
      const double hz = f[i];
      ASSERT_EQ(plain.pass(i, 2048.0, harmonicSound([hz](double t) { return hz * t; }, kRate, 6)),
                0);
      unsmoothed.push_back(plain.rows()[0]);
      EXPECT_NEAR(unsmoothed.back().f0, hz, hz * 0.005);
    }
  }
  std::vector<F0Row> out;
  std::vector<double> times;
  for (int i = 0; i < 9; ++i) {
    const double hz = f[i];
    const int r = c.pass(i, 2048.0, harmonicSound([hz](double t) { return hz * t; }, kRate, 6));
    if (i < 4) {
      EXPECT_EQ(r, 1) << i;  // nothing to pass on
      continue;
    }
    ASSERT_EQ(r, 0) << i;
    out.push_back(c.rows()[0]);
    times.push_back(c.time());
  }
  // Drain.
  const auto zero = [](double) { return 0.0; };
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(c.pass(9, 2048.0, zero, true), 0) << i;
    out.push_back(c.rows()[0]);
    times.push_back(c.time());
  }
  EXPECT_EQ(c.pass(9, 2048.0, zero, true), -1);
  ASSERT_EQ(out.size(), 9u);
  // The median row of entries j-2 .. j+2 (by f0) for 2 <= j <= 6.
  const int expectedSource[9] = {0, 1, 2, 3, 4, 6, 7, 7, 8};
  for (int j = 0; j < 9; ++j) {
    SCOPED_TRACE(j);
    EXPECT_DOUBLE_EQ(times[static_cast<std::size_t>(j)], j * 2048.0 / kRate);
    const F0Row& want = unsmoothed[static_cast<std::size_t>(expectedSource[j])];
    EXPECT_EQ(out[static_cast<std::size_t>(j)].f0, want.f0);
    EXPECT_EQ(out[static_cast<std::size_t>(j)].amplitude, want.amplitude);
  }
}

// A huge smoothing length costs nothing up front: the delay line just keeps filling.
TEST_F(F0Module, HugeSmoothingAllocatesAsFramesArrive) {
  F0Chain& c = make("sm2000000000");
  EXPECT_EQ(f0().smooth, 2000000001);
  const auto x = harmonicSound([](double t) { return 220.0 * t; }, kRate, 6);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(c.pass(i, 256.0, x), 1);
  EXPECT_EQ(f0().mSmoothQueue.size(), 5);
}

// Data that ends after one analysed frame: the next pass gives its row, the following the end.
TEST_F(F0Module, SmoothingOfASingleFrame) {
  F0Chain& c = make("sm5");
  const auto x = harmonicSound([](double t) { return 220.0 * t; }, kRate, 6);
  EXPECT_EQ(c.pass(0, 256.0, x), 1);
  EXPECT_EQ(c.pass(1, 256.0, x, true), 0);
  EXPECT_NEAR(c.rows()[0].f0, 220.0, 1.1);
  EXPECT_EQ(c.time(), 0.0);
  EXPECT_EQ(c.pass(1, 256.0, x, true), -1);
}

// Reset: the next run gives the rows of the first.
TEST_F(F0Module, RunAfterResetIsIdentical) {
  F0Chain& c = make("sm3,C");
  const auto x = harmonicSound([](double t) { return 300.0 * t; }, kRate, 6);
  auto run = [&] {
    std::vector<float> values;
    for (int i = 0; i < 6; ++i) {
      if (c.pass(i, 512.0, x) != 0) continue;
      for (const F0Row& r : c.rows()) values.insert(values.end(), {r.f0, r.amplitude, r.fourth});
    }
    while (c.pass(6, 512.0, x, true) == 0) {
      for (const F0Row& r : c.rows()) values.insert(values.end(), {r.f0, r.amplitude, r.fourth});
    }
    return values;
  };
  const std::vector<float> first = run();
  EXPECT_EQ(first.size(), 18u);
  c.pre->reset();
  c.host->reset();
  EXPECT_EQ(run(), first);
}

TEST_F(F0Module, PrintoutListsTheSettings) {
  struct Case {
    const char* options;
    std::vector<const char*> shown;
    std::vector<const char*> hidden;
  };
  const Case cases[] = {
      {"e,C",
       {"<f0>", "f0min", "f0max", "Fmax", "normthres", "smooth", "freqcount", "usehisto: off",
        "specma", "envwei", "cgnorm", "confidence: on", "windowfactor", "quantstep",
        "demodulate: off"},
       {"partialnum", "dip", "salience", "erb"}},
      {"dip,Cnp3",
       {"dip", "wfexp", "iprimes", "diffstat", "salience: on", "erb", "demodulate: on",
        "partialnum"},
       {"specma", "envwei", "cgnorm"}},
      {"", {"usehisto: on", "confidence: off"}, {"dip", "specma", "salience", "windowfactor"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    make(c.options);
    capture_.take();
    chain_->host->printInfo();
    std::string text = capture_.take();
    // The aligned lines put blanks before the colon: compare without them.
    for (std::size_t at = text.find(" :"); at != std::string::npos; at = text.find(" :")) {
      text.erase(at, 1);
    }
    for (const char* s : c.shown) EXPECT_NE(text.find(s), std::string::npos) << s << text;
    for (const char* s : c.hidden) EXPECT_EQ(text.find(s), std::string::npos) << s;
  }
}

// A text without a value is laid out like the lines with one: label from column 1, the colon
// moved to column 32.
TEST_F(F0Module, PrintoutAlignsLinesWithoutAValue) {
  make("dip,Cnp3");
  capture_.take();
  chain_->host->printInfo();
  const std::string text = capture_.take();
  EXPECT_NE(text.find("\n salience                       : on\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n erb                            : "), std::string::npos) << text;
}

}  // namespace
