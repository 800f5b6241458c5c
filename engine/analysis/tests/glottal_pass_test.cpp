// The envelope and transposition pass of the analysis with the glottal source: an LF pulse train
// of known Rd through the pre-processing module and the FFT analysis gives its frames that Rd
// (frame by frame and Viterbi-smoothed), a constant -envrd is taken as it is, the pulse leaves
// the envelope, closure instants lie one period apart; the four-wide logarithm and the zero
// rule of the glottal settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/analysis/envelope_processor.h"
#include "engine/analysis/fft_analysis.h"
#include "engine/analysis/fft_module.h"
#include "engine/analysis/glottal/lf_glott_model.h"
#include "engine/analysis/tests/fft_test_support.h"
#include "engine/core/p_handle.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/driver/tests/temp_directory.h"
#include "engine/core/trv_error.h"

namespace {

using namespace trv_2_99_115;
using fft_test::fillFrame;

constexpr double kGpRate = 16000.0;
constexpr double kGpF0 = 125.0;  // 128 samples per period
constexpr int kGpWindow = 512;
constexpr double kGpHop = 128.0;

// The LF flow derivative at time t in periods (0 <= t < 1), from the model's definition:
// E0 e^(alpha t) sin(wg t) up to te (Ee = 1 at te), then the exponential return phase.
double gpLfDerivative(double t, const float te, const float asym, const float ta, const float alpha,
                      const float epar) {
  const double wg = M_PI / (asym * te);
  const double e0 = -1.0 / (std::exp(alpha * te) * std::sin(wg * te));
  if (t <= te) return e0 * std::exp(alpha * t) * std::sin(wg * t);
  const double eps = epar / ta;
  return -(1.0 / (eps * ta)) * (std::exp(-eps * (t - te)) - std::exp(-eps * (1.0 - te)));
}

// A train of LF pulses of shape Rd at kGpF0, scaled to a peak excitation of 0.1.
std::function<double(double)> gpPulseTrain(float rd) {
  LFGlottModel model;
  float asym, te, ta, epar;
  const float alpha = model.getGlottParsRd(rd, asym, te, ta, epar);
  const double period = kGpRate / kGpF0;
  return [=](double n) {
    const double t = std::fmod(n / period, 1.0);
    return 0.1 * gpLfDerivative(t < 0.0 ? t + 1.0 : t, te, asym, ta, alpha, epar);
  };
}

class GlottalPass : public ::testing::Test {
 protected:
  void SetUp() override { fft_test::loadFftTestMessages(); }

  // A true-envelope analysis of windows of kGpWindow samples, FFT size 1024, with the given
  // glottal settings.
  void build(const std::function<void(P_handle&)>& configure) {
    handle_ = fft_test::makeHandle(kGpWindow, kGpRate);
    handle_->analysis[0].fftSizeArg = 1024;
    handle_->reader.analysisType = 267;
    handle_->reader.trueEnvelope = true;
    configure(*handle_);
    input_ = std::make_unique<DataFrame>(kGpWindow, 0x1000, true);
    input_->fhead.sampleRate = kGpRate;
    pre_.reset(new_fft_preprocessor(handle_.get(), 0, 0, &handle_->analysis[0], false));
    host_.reset(new_fft(&handle_->analysis[0], handle_.get(), 0, 0));
    pre_->connect(input_.get());
    host_->connect(pre_->mOutput);
  }
  Fft& fft() { return *static_cast<Fft*>(static_cast<Module_Zuzororur*>(host_.get())->method); }
  const AnaFrame& out() const { return *static_cast<const AnaFrame*>(host_->mOutput); }

  // Runs `frames` frames of x (voiced at kGpF0 with the cut-off `vuf`), then the end of data;
  // every delivered frame goes to `seen`.
  void run(int frames, const std::function<double(double)>& x, double vuf,
           const std::function<void(const AnaFrame&)>& seen,
           const std::function<void(FrameHeader&)>& segments = nullptr) {
    for (int i = 0; i <= frames; ++i) {
      fillFrame(*input_, kGpWindow, kGpRate, kGpHop, static_cast<long>(i * kGpHop), x);
      input_->fhead.extInfo.mF0 = kGpF0;
      input_->fhead.extInfo.mVUFreq = vuf;
      input_->fhead.eof = i == frames;
      if (segments) segments(input_->fhead);
      pre_->run(true);
      // 0: a frame, 2: a frame and another waiting, 1: none yet, -1: the end.
      int r = host_->run(true);
      for (int guard = 0; guard < 1000; ++guard) {
        if (r == 0 || r == 2) seen(out());
        if (r == -1 || (r != 2 && i < frames)) break;
        r = host_->run(false);
      }
    }
  }

  trv_test::PrintCapture capture_;
  std::unique_ptr<P_handle> handle_;
  std::unique_ptr<DataFrame> input_;
  std::unique_ptr<Module> pre_;
  std::unique_ptr<Module> host_;
};

// Frames taken from the steady part of the train (a whole window inside the sound).
bool gpSteady(const AnaFrame& f) {
  const double t = f.fhead.inSegEndTime;
  return t >= kGpWindow / kGpRate && t <= 30 * kGpHop / kGpRate;
}

TEST_F(GlottalPass, RdOfAnLfPulseTrainIsRecovered) {
  struct Case {
    float rd;
    const char* params;
  };
  for (const Case& c : {Case{0.8f, ""}, Case{1.5f, ""}, Case{2.5f, ""}, Case{1.5f, "vit"},
                        Case{2.5f, "optmet=2"}}) {
    SCOPED_TRACE(testing::Message() << "Rd " << c.rd << " " << c.params);
    build([&](P_handle& h) {
      h.reader.envelope[0].rd = "-1";
      h.reader.envrdPar = c.params;
    });
    ASSERT_TRUE(Fft::useRdEstimation(fft().mEnvProc));
    int steady = 0;
    run(40, gpPulseTrain(c.rd), 6000.0, [&](const AnaFrame& f) {
      if (!gpSteady(f)) return;
      ++steady;
      // The estimator's grid step is 0.01; the window and the envelope of the frame leave a
      // few hundredths more.
      EXPECT_NEAR(f.fhead.extInfo.mRd, c.rd, 0.05 * c.rd) << f.fhead.inSegEndTime;
      EXPECT_GT(f.fhead.extInfo.mRdscore, 0.0);
      EXPECT_LE(f.fhead.extInfo.mRdscore, 1.0);
    });
    EXPECT_GT(steady, 20);
  }
}

// A voiced stretch longer than the smoothing's segment is decoded piece by piece: the
// observation queue never holds more than a piece, frames leave the analysis before the end of
// the data, and every frame still gets the train's Rd.
TEST_F(GlottalPass, ALongVoicedStretchIsSmoothedInBoundedPieces) {
  build([](P_handle& h) {
    h.reader.envelope[0].rd = "-1";
    h.reader.envrdPar = "vit,rmin 1,rmax 2,rstep 0.05";
  });
  const EstimRdData& est = fft().mEnvProc->mRdEstimator;
  const int frames = 2 * kMaxRdSegmentFrames + 100;
  int delivered = 0;
  int beforeTheEnd = 0;
  int mostObservations = 0;
  int mostQueuedFrames = 0;
  // The queues are sampled between the frames, when they are fullest.
  auto sample = [&](FrameHeader&) {
    mostObservations = std::max(mostObservations, est.mObsQueue.size());
    mostQueuedFrames = std::max(mostQueuedFrames, fft().mFrameQueue.size());
  };
  run(
      frames, gpPulseTrain(1.5f), 6000.0,
      [&](const AnaFrame& f) {
        ++delivered;
        if (!input_->fhead.eof) ++beforeTheEnd;
        if (f.fhead.inSegEndTime >= kGpWindow / kGpRate && !f.fhead.eof) {
          EXPECT_NEAR(f.fhead.extInfo.mRd, 1.5, 0.075) << f.fhead.inSegEndTime;
        }
      },
      sample);
  EXPECT_LE(mostObservations, kMaxRdSegmentFrames);
  EXPECT_GE(beforeTheEnd, 2 * kMaxRdSegmentFrames);
  EXPECT_GE(delivered, frames);
  // The analysis holds at most a piece and the few frames its other passes look ahead.
  EXPECT_LE(mostQueuedFrames, kMaxRdSegmentFrames + 16);
}

TEST_F(GlottalPass, GivenRdIsTakenAndThePulseLeavesTheEnvelope) {
  // Rd 1.2 constant: no estimation, every voiced frame carries the LF pulse of Rd 1.2 as its
  // linear source. With the cut-off at 0 the frames are unvoiced and get an empty source.
  LFGlottModel model;
  float asym, te, ta, epar;
  const float alpha = model.getGlottParsRd(1.2f, asym, te, ta, epar);
  fillHarmonicGrid(model, 11);
  GlottComplexVector g;
  model.getGlottSpectrum(te, asym, ta, 1.0f, alpha, epar, false, g);
  const float harmonic10 = std::hypot(g[10].re, g[10].im) / std::hypot(g[1].re, g[1].im);
  for (const double vuf : {6000.0, 0.0}) {
    SCOPED_TRACE(vuf);
    build([](P_handle& h) {
      h.reader.envelope[0].rd = "1.2";
      h.synthesis.shape = 1;
      h.reader.envelope[0].envp = true;
    });
    int frames = 0;
    run(16, gpPulseTrain(1.2f), vuf, [&](const AnaFrame& f) {
      if (f.fhead.eof) return;
      ++frames;
      EXPECT_FLOAT_EQ(static_cast<float>(f.fhead.extInfo.mRd), 1.2f);
      const GlottFloatVector& S = f.mExSourceFilAmp.mvPart;
      if (vuf > 0.0 && f.fhead.extInfo.mVUFreq > kGpF0) {
        // The source is the LF spectrum on the bins: its tenth harmonic (bin 80) relative to
        // the first (bin 8) as the closed form gives it.
        EXPECT_GT(f.mSourceNoiseLevel, 0.0f);
        EXPECT_FALSE(f.mExSourceFilAmp.mLogRep);
        ASSERT_EQ(S.size(), 513);
        EXPECT_EQ(f.mExSourcePha.mvPart.size(), S.size());
        EXPECT_NEAR(S[80] / S[8], harmonic10, 0.01 * harmonic10);
      } else {
        EXPECT_EQ(f.mSourceNoiseLevel, 0.0f);
        EXPECT_TRUE(f.mExSourceFilAmp.mLogRep);
        for (int k = 0; k < S.size(); ++k) ASSERT_EQ(S[k], 0.0f);
      }
      EXPECT_EQ(f.fhead.extInfo.mSinPha.size(), vuf > 0.0 ? f.mPha.size() : 0);
    });
    EXPECT_GT(frames, 10);
    // Under shape invariance with the envelope phase, voiced frames start the saving of the
    // analysed phases; frames without f0 and envelope change do not.
    EXPECT_EQ(fft().mPhaseSaveStarted, vuf > 0.0);
  }
}

TEST_F(GlottalPass, ClosureInstantsArePeriodsApart) {
  // -envglmrk: each voiced frame's closure instant is its time plus the offset of the main
  // excitation; the train repeats every 8 ms, so all instants agree modulo one period.
  build([](P_handle& h) {
    h.reader.envelope[0].rd = "1.0";
    h.reader.envelope[0].envp = true;
    h.reader.envelope[0].glmrk = true;
  });
  LFGlottModel model;
  float asym, te, ta, epar;
  model.getGlottParsRd(1.0f, asym, te, ta, epar);
  const double period = 1.0 / kGpF0;
  std::vector<double> phases;
  run(30, gpPulseTrain(1.0f), 6000.0, [&](const AnaFrame& f) {
    if (!gpSteady(f)) return;
    const double gci = f.fhead.extInfo.mGCI;
    ASSERT_GE(gci, 0.0);
    // The closure (the negative peak of the derivative) lies at te of each period.
    const double r = std::remainder(gci - te * period, period);
    phases.push_back(r);
  });
  ASSERT_GT(phases.size(), 10u);
  for (const double r : phases) EXPECT_LT(std::fabs(r), 2.5 / kGpRate) << r;
}

// Subsegments of one dilation 1 between two transpositions 2, as a transposition sets them.
void gpTransposedSegments(FrameHeader& h) {
  h.pc_stretch_factors.resize(1);
  h.pc_stretch_factors[0] = 1.0;
  h.transp_factors.resize(2);
  h.transp_factors[0] = h.transp_factors[1] = 2.0;
  h.origTimes.resize(2);
  h.origTimes[0] = h.inSegEndTime - kGpHop / kGpRate;
  h.origTimes[1] = h.inSegEndTime;
  h.transp_ke_factor = 2.0;
}

TEST_F(GlottalPass, UnvoicedStretchesTurnTranspositionIntoDilation) {
  // -keepUV T: in an unvoiced stretch the transposition is removed and the dilation divided by
  // it (1 -> 0.5); -keepUV D: the dilation becomes the transposition (2). Voiced frames keep
  // their factors.
  struct Case {
    bool cancel, dilate;
    double vuf;
    double stretch, transp;
  };
  for (const Case& c : {Case{true, false, 0.0, 0.5, 1.0}, Case{false, true, 0.0, 2.0, 2.0},
                        Case{true, true, 0.0, 1.0, 1.0}, Case{true, true, 6000.0, 1.0, 2.0}}) {
    SCOPED_TRACE(testing::Message() << c.cancel << c.dilate << " vuf " << c.vuf);
    build([&](P_handle& h) {
      h.reader.envelope[0].rd = "1.0";
      h.synthesis.shape = 1;
      h.analysis[0].keepUnvoiced[0] = c.dilate;
      h.analysis[0].keepUnvoiced[1] = c.cancel;
    });
    int frames = 0;
    run(
        16, gpPulseTrain(1.0f), c.vuf,
        [&](const AnaFrame& f) {
          if (f.fhead.eof) return;
          ++frames;
          ASSERT_EQ(f.fhead.pc_stretch_factors.size(), 1);
          EXPECT_DOUBLE_EQ(f.fhead.pc_stretch_factors[0], c.stretch);
          EXPECT_DOUBLE_EQ(f.fhead.transp_factors[0], c.transp);
          EXPECT_DOUBLE_EQ(f.fhead.transp_factors[1], c.transp);
          EXPECT_DOUBLE_EQ(f.fhead.transp_ke_factor, c.transp);
        },
        gpTransposedSegments);
    EXPECT_GT(frames, 10);
  }
  // Subsegment vectors that do not fit together end the run once a frame is changed.
  build([](P_handle& h) {
    h.reader.envelope[0].rd = "1.0";
    h.synthesis.shape = 1;
    h.analysis[0].keepUnvoiced[1] = true;
  });
  EXPECT_THROW(run(
                   16, gpPulseTrain(1.0f), 0.0, [](const AnaFrame&) {},
                   [](FrameHeader& h) {
                     gpTransposedSegments(h);
                     h.origTimes.resize(3);
                     h.origTimes[2] = h.inSegEndTime;
                   }),
               KernelExit);
}

TEST(GlottalKernels, FourWideLogarithm) {
  const float inf = std::numeric_limits<float>::infinity();
  float in[4] = {1.0f, 2.0f, 0.0f, inf};
  float out[4];
  log2_ps(in, out);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 0.6931472f);
  EXPECT_EQ(out[2], -127.0f * 0.6931472f);
  EXPECT_EQ(out[3], inf);
  float nan[4] = {std::nanf(""), 0.5f, 1e-30f, 3e30f};
  log2_ps(nan, out);
  EXPECT_TRUE(std::isnan(out[0]));
  for (int i = 1; i < 4; ++i)
    EXPECT_NEAR(out[i], std::log(nan[i]), 2e-6 * std::fabs(std::log(nan[i])));
  // Against the library over many octaves, groups of four and a remainder.
  std::vector<float> v;
  for (float x = 1e-6f; x < 1e6f; x *= 1.37f) v.push_back(x);
  std::vector<float> w = v;
  logVectorPs(w.data(), static_cast<int>(w.size()));
  for (std::size_t i = 0; i < v.size(); ++i) {
    EXPECT_NEAR(w[i], std::log(static_cast<double>(v[i])), 3e-6 + 1e-6 * std::fabs(w[i])) << v[i];
  }
}

TEST(GlottalKernels, ZeroRuleOfTheGlottalSettings) {
  trv_test::TempDirectory dir;
  const std::string path = dir.path() + "/rd.txt";
  {
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("0 1\n0.5 2\n1 0\n", f);
    std::fclose(f);
  }
  ParameterHandler p;
  p.mParamString = path;
  std::vector<double> rt;
  ASSERT_TRUE(p.init(rt, 0, 1.0f));
  kelvo::KelvoVectorDC<double> none;
  struct Case {
    double t;
    float value;
  };
  // Between 0.5 and 1 the right point is 0: no interpolation. Outside the points, the ends.
  for (const Case& c : {Case{0.25, 1.5f}, Case{0.5, 2.0f}, Case{0.75, 0.0f}, Case{0.999, 0.0f},
                        Case{-1.0, 1.0f}, Case{2.0, 0.0f}}) {
    EXPECT_FLOAT_EQ(glottalSettingValue(p, c.t, none), c.value) << c.t;
  }
}

}  // namespace
