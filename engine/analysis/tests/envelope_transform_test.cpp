// The output envelope of a frame, the measures before it, and the set-up of the processor from
// the envelope options.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/analysis/envelope_processor.h"
#include "engine/analysis/fft_analysis.h"
#include "engine/analysis/true_env_estimator.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/graph/data_frame_ana.h"
#include "fft_test_support.h"
#include "kelvo/kelvo_error.h"

namespace {

using namespace trv_2_99_115;

class EnvTransform : public ::testing::Test {
 protected:
  void SetUp() override {
    fft_test::loadFftTestMessages();
    handle_ = fft_test::makeHandle(16, 8000.0);
  }
  std::unique_ptr<EnvelopeProcessor> make() {
    auto ep = std::make_unique<EnvelopeProcessor>(handle_.get(), handle_->analysis[0], false, 0, 0);
    ep->setFftParams(16, 8000.0);
    return ep;
  }
  // A frame of 9 bins whose envelope is the complete log envelope `env`.
  std::unique_ptr<DataFrameAna> frame(const std::vector<float>& env, double keFactor = 1.0) {
    auto f = std::make_unique<DataFrameAna>(18, 0x200);
    f->fhead.transp_ke_factor = keFactor;
    f->mEnergyNormFact = 384.0f;
    f->mEnv.mvPart.resize(static_cast<int>(env.size()));
    for (std::size_t i = 0; i < env.size(); ++i) f->mEnv.mvPart[static_cast<int>(i)] = env[i];
    f->mEnv.mCont = 15;
    f->mEnv.mLogRep = true;
    return f;
  }
  static std::vector<float> values(const kelvo::KelvoVectorDC<float>& v) {
    return std::vector<float>(v.data(), v.data() + v.size());
  }
  std::unique_ptr<P_handle> handle_;
};

const std::vector<float> kTrEnv = {0.0f, 1.0f, 3.0f, 2.0f, 0.5f, -1.0f, -2.0f, -2.5f, -3.0f};

TEST_F(EnvTransform, WithoutTransformationTheCorrectionIsZero) {
  auto ep = make();
  auto f = frame(kTrEnv);
  ep->transformEnvelope(f.get(), nullptr);
  EXPECT_EQ(values(f->mEnv.mvPart), std::vector<float>(9, 0.0f));
  EXPECT_EQ(f->mEnv.mCont, 15);
  EXPECT_EQ(f->mEnv.mEnergyNormFact, 384.0f);
  // A zero frame gives zeros as well, with its phase zeroed.
  handle_->reader.envelope[0].envp = true;
  auto withPhase = make();
  auto z = frame(kTrEnv);
  z->mZeroFrame = true;
  z->mEnvPha.mvPart.resize(9, 0.3f);
  z->mEnvPha.mCont = 15;
  withPhase->transformEnvelope(z.get(), nullptr);
  EXPECT_EQ(values(z->mEnv.mvPart), std::vector<float>(9, 0.0f));
  EXPECT_EQ(values(z->mEnvPha.mvPart), std::vector<float>(9, 0.0f));
  // An energy factor never set: the correction is written, then refused.
  auto unset = frame(kTrEnv);
  unset->mEnergyNormFact = -1.0f;
  try {
    ep->transformEnvelope(unset.get(), nullptr);
    FAIL();
  } catch (const TRVError& e) {
    EXPECT_NE(std::string(e.what()).find("the energy normalisation of an envelope is not set"),
              std::string::npos);
  }
  EXPECT_EQ(values(unset->mEnv.mvPart), std::vector<float>(9, 0.0f));
}

TEST_F(EnvTransform, FramesWithoutEnvelope) {
  auto ep = make();
  auto plain = frame({});
  ep->transformEnvelope(plain.get(), nullptr);  // nothing asked: unchanged
  EXPECT_EQ(plain->mEnv.mvPart.size(), 0);
  auto transposed = frame({}, 1.5);
  try {
    ep->transformEnvelope(transposed.get(), nullptr);
    FAIL();
  } catch (const LogicError& e) {
    EXPECT_NE(std::string(e.what()).find("envelope transposition was asked for"),
              std::string::npos);
  }
  handle_->reader.envelope[0].scal = "0.5";
  auto scaling = make();
  EXPECT_THROW(scaling->transformEnvelope(plain.get(), nullptr), LogicError);
}

// The transformed envelope at bin k is the envelope at k times the frame's factor.
TEST_F(EnvTransform, EnvelopeTranspositionGivesTheMovedEnvelopeMinusTheEnvelope) {
  auto ep = make();
  for (double factor : {2.0, 0.5, 1.25}) {
    auto f = frame(kTrEnv, factor);
    ep->transformEnvelope(f.get(), nullptr);
    for (int k = 0; k < 9; ++k) {
      const double p = std::min(k * factor, 8.0);
      const int i = static_cast<int>(p);
      const double moved = kTrEnv[i] + (p - i) * (kTrEnv[std::min(i + 1, 8)] - kTrEnv[i]);
      EXPECT_NEAR(f->mEnv.mvPart[k], moved - kTrEnv[k], 1e-6) << factor << " " << k;
    }
  }
}

TEST_F(EnvTransform, WarpMapsAndTheirErrors) {
  using V = std::vector<float>;
  const auto vec = [](const V& v) {
    kelvo::KelvoVectorDC<float> out;
    for (float x : v) out.push_back(x);
    return out;
  };
  const kelvo::KelvoVectorDC<float> in = vec(kTrEnv);
  kelvo::KelvoVectorDC<float> out;
  // A jump (repeated target) and a mirrored segment.
  freqDistort(vec({0, 4, 4, 8}), vec({0, 4, 8, 4}), in, out);
  EXPECT_EQ(values(out), (V{0.0f, 1.0f, 3.0f, 2.0f, -3.0f, -2.5f, -2.0f, -1.0f, 0.5f}));
  EXPECT_THROW(freqDistort(vec({0, 7}), vec({0, 7}), in, out), InternalError);  // not covering
  EXPECT_THROW(freqDistort(vec({0, 8}), vec({0}), in, out), InternalError);
  EXPECT_THROW(freqDistort(vec({0, 8, 5}), vec({0, 8, 9}), in, out), ParameterFileError);
  freqDistort(vec({}), vec({}), in, out);
  EXPECT_EQ(values(out), kTrEnv);
  EXPECT_EQ(parabolicPeakOffset(2.0f, 2.0f, 2.0f), 0.0f);
  EXPECT_NEAR(parabolicPeakOffset(std::exp(1.0f), std::exp(3.0f), std::exp(2.0f)), 1.0 / 6.0, 1e-6);
}

// An -envtr limit holds the envelope below it: a multiple of f0, or in Hz.
TEST_F(EnvTransform, TranspositionAboveTheLimitOnly) {
  handle_->reader.envtr = 3.0f;
  auto relative = make();  // bins of 500 Hz: 3 f0 = 1500 Hz = bin 3
  handle_->reader.envtr = 1500.0f;
  handle_->reader.envtrHz = true;
  auto hz = make();
  for (EnvelopeProcessor* ep : {relative.get(), hz.get()}) {
    auto f = frame(kTrEnv, 2.0);
    f->fhead.extInfo.mF0 = 500.0;
    ep->transformEnvelope(f.get(), nullptr);
    for (int k = 0; k <= 3; ++k) EXPECT_EQ(f->mEnv.mvPart[k], 0.0f) << k;
    // Above: the band from bin 3 to 8 takes the envelope from bin 3 to 16, i.e. (k - 3) * 13/5.
    for (int k = 4; k < 9; ++k) {
      const float x = std::min(3.0f + (k - 3) * 13.0f / 5.0f, 8.0f);
      const int i = std::min(static_cast<int>(x), 7);
      const float moved = kTrEnv[i] + (x - i) * (kTrEnv[i + 1] - kTrEnv[i]);
      EXPECT_NEAR(f->mEnv.mvPart[k], moved - kTrEnv[k], 1e-5) << k;
    }
  }
}

TEST_F(EnvTransform, ScalingOfTheOutputEnvelope) {
  handle_->reader.envelope[0].scal = "0.5";
  handle_->reader.envelope[0].scalMode = 2;
  auto ep = make();
  auto f = frame(kTrEnv);
  ep->transformEnvelope(f.get(), nullptr);
  double sum = 0.0;
  for (float v : kTrEnv) sum += v;
  const double m = (2.0 * sum - kTrEnv[0] - kTrEnv[8]) / 16.0;
  // normPower is the frame's energy factor: the offset 0.5 ln(384) is taken out again.
  for (int k = 0; k < 9; ++k) {
    const double scaled = 0.5 * (kTrEnv[k] - m) + m;
    EXPECT_NEAR(f->mEnv.mvPart[k], scaled - kTrEnv[k], 1e-5) << k;
  }
  // With the transformed envelope as output, the spectrum receives it and mEnv stays.
  auto g = frame(kTrEnv);
  ep->transformEnvelope(g.get(), nullptr, true);
  EXPECT_EQ(values(g->mEnv.mvPart), kTrEnv);
  const double lc = 0.5 * std::log(384.0);
  for (int k = 0; k < 9; ++k) {
    EXPECT_NEAR(g->mAmp[k], 0.5 * (kTrEnv[k] - m) + (m + lc), 1e-5) << k;
  }
}

TEST_F(EnvTransform, ContentChecks) {
  auto ep = make();
  auto f = frame(kTrEnv);
  f->mEnv.mCont = 10;  // the filter alone, no pulse to put back: contents still agree
  ep->transformEnvelope(f.get(), nullptr);
  EXPECT_EQ(f->mEnv.mCont, 10);
  auto g = frame(kTrEnv);
  g->mEnv.mCont = 10;
  EXPECT_THROW(ep->transformEnvelope(g.get(), nullptr, true), InternalError);  // not complete
  handle_->reader.envelope[0].envp = true;
  auto phased = make();
  auto h = frame(kTrEnv);
  EXPECT_THROW(phased->transformEnvelope(h.get(), nullptr), InternalError);  // no phase
}

TEST_F(EnvTransform, VoicedEnergyBeforeTheTransformation) {
  handle_->synthesis.shape = 1;
  auto ep = make();  // bins of 500 Hz
  struct Case {
    double ke, vuf;
    int lastBin;  // -2: not computed
  };
  const Case cases[] = {{1.0, 1000.0, -2}, {1.5, 0.0, 0},    {1.5, 1000.0, 2},
                        {1.5, 1500.0, 4},  {1.5, 4000.0, 8}, {0.5, 1000.0, 2}};
  for (const Case& c : cases) {
    auto f = frame(kTrEnv, c.ke);
    for (int k = 0; k < 9; ++k) f->mAmp[k] = static_cast<float>(k + 1);
    f->fhead.extInfo.mVUFreq = c.vuf;
    ep->prepEnvWeights(*f);
    float want = -1.0f;
    if (c.lastBin >= 0) {
      want = 0.0f;
      for (int k = 0; k <= c.lastBin; ++k) want += static_cast<float>((k + 1) * (k + 1));
    }
    EXPECT_EQ(f->mVoiced_Energy_Before_Envelope, want) << c.ke << " " << c.vuf;
  }
  // Without the extended header, the measure that needs it is refused.
  auto bare = frame(kTrEnv, 1.5);
  bare->fhead.hasExt = false;
  EXPECT_THROW(ep->prepEnvWeights(*bare), TRVError);
  auto same = frame(kTrEnv, 1.0);
  same->fhead.hasExt = false;
  EXPECT_NO_THROW(ep->prepEnvWeights(*same));
}

TEST_F(EnvTransform, LoudnessInCriticalBandMode) {
  handle_->analysis[0].envPreLimit = true;
  auto ep = make();
  ASSERT_GT(ep->mvCritBands.size(), 0);
  auto f = frame(kTrEnv);
  for (int k = 0; k < 9; ++k) f->mAmp[k] = 1.0f;
  f->fhead.transp_factors.push_back(0.5);
  f->fhead.origTimes.push_back(0.0);
  ep->prepEnvWeights(*f);
  const std::vector<float>& w = handle_->equalLoudness.binLevelWeights;
  float total = 0.0f;
  for (float v : w) total += v * v;
  EXPECT_FLOAT_EQ(f->mLoudnessWeighted_Energy_Before_Envelope, total);
  float sonie = 0.0f;
  for (int b = 0; b < ep->mvCritBands.size(); ++b) {
    float e = 0.0f;
    for (int k = ep->mvCritBands[b].first; k <= ep->mvCritBands[b].last; ++k) e += w[k] * w[k];
    sonie += std::pow(e, 0.23f);
  }
  EXPECT_FLOAT_EQ(f->mSonie, sonie);
  // Transposed upwards: nothing is measured.
  auto up = frame(kTrEnv);
  up->fhead.transp_factors.push_back(2.0);
  up->fhead.origTimes.push_back(0.0);
  ep->prepEnvWeights(*up);
  EXPECT_EQ(up->mSonie, -1.0f);
}

TEST_F(EnvTransform, SetUpChecksOfTheOptions) {
  handle_->reader.envelope[0].glmrk = true;
  try {
    make();
    FAIL();
  } catch (const ParameterError& e) {
    EXPECT_NE(std::string(e.what()).find("true envelope with phase needed for gci estimation"),
              std::string::npos);
  }
  handle_->reader.envelope[0].glmrk = false;
  handle_->analysis[0].vuRepetition = true;
  EXPECT_THROW(make(), ParameterError);  // harmonic replacement needs the true envelope
  handle_->analysis[0].vuRepetition = false;
  // The first processor of a handle decides the level-scaling mode (a refused one too: the
  // mode is published before the checks).
  EXPECT_EQ(handle_->envScalingBase.scalingMode(), 0);
  handle_ = fft_test::makeHandle(16, 8000.0);
  handle_->reader.envelope[0].scalMode = 1;
  auto first = make();
  handle_->reader.envelope[0].scalMode = 2;
  auto second = make();
  EXPECT_EQ(second->mLevelScalingMode, 1);
  EXPECT_EQ(handle_->envScalingBase.scalingMode(), 1);
}

}  // namespace

namespace {

// The LPC envelope of a frame against the prediction polynomial solved here from the normal
// equations in long double.
std::vector<long double> lpcReference(const std::vector<float>& x, int p, int N,
                                      std::vector<long double>* phase) {
  const int n = static_cast<int>(x.size());
  std::vector<long double> r(p + 1, 0.0L);
  for (int k = 0; k <= p; ++k) {
    for (int i = 0; i + k < n; ++i) r[k] += static_cast<long double>(x[i]) * x[i + k];
    r[k] /= n;
  }
  // R a = -r[1..p] by Gaussian elimination.
  std::vector<std::vector<long double>> A(p, std::vector<long double>(p + 1));
  for (int i = 0; i < p; ++i) {
    for (int j = 0; j < p; ++j) A[i][j] = r[std::abs(i - j)];
    A[i][p] = -r[i + 1];
  }
  for (int c = 0; c < p; ++c) {
    for (int i = c + 1; i < p; ++i) {
      const long double f = A[i][c] / A[c][c];
      for (int j = c; j <= p; ++j) A[i][j] -= f * A[c][j];
    }
  }
  std::vector<long double> a(p + 1, 0.0L);
  a[0] = 1.0L;
  for (int i = p - 1; i >= 0; --i) {
    long double s = A[i][p];
    for (int j = i + 1; j < p; ++j) s -= A[i][j] * a[j + 1];
    a[i + 1] = s / A[i][i];
  }
  long double E = r[0];
  for (int i = 1; i <= p; ++i) E += a[i] * r[i];
  std::vector<long double> env(N / 2 + 1);
  if (phase != nullptr) phase->assign(N / 2 + 1, 0.0L);
  for (int k = 0; k <= N / 2; ++k) {
    long double re = 0.0L;
    long double im = 0.0L;
    for (int i = 0; i <= p; ++i) {
      const long double w = 2.0L * 3.14159265358979323846L * k * i / N;
      re += a[i] * std::cos(w);
      im -= a[i] * std::sin(w);
    }
    env[k] = 0.5L * std::log(N * E) - 0.5L * std::log(re * re + im * im);
    if (phase != nullptr) (*phase)[k] = -std::atan2(im, re);
  }
  return env;
}

TEST(FrameEnvelope, LpcEnvelopeMatchesTheNormalEquations) {
  fft_test::loadFftTestMessages();
  const int N = 1024;
  std::vector<float> x(1024);
  for (int i = 0; i < 1024; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / 1024);
    // Two partials over a little noise from a linear congruential generator.
    static unsigned state = 12345u;
    state = state * 1664525u + 1013904223u;
    const double noise = (static_cast<double>(state >> 8) / (1 << 24) - 0.5) * 0.2;
    x[i] = static_cast<float>(w * (std::sin(0.3 * i) + 0.5 * std::sin(1.1 * i + 0.2) + noise));
  }
  std::vector<double> rt;
  for (int p : {0, 4, 20, 200}) {
    Fft fft(nullptr, 0);
    fft.mFftSize = N;
    fft.mEnvKind = 260;
    fft.mSampleRate = 44100.0;
    fft.mLpcOrder.mParamString = std::to_string(p);
    fft.mLpcOrder.init(rt, 0, 30.0f);
    DataFrameAna frame(N + 2, 0x200);
    frame.mEnv.mvPart.resize(1024);
    for (int i = 0; i < 1024; ++i) frame.mEnv.mvPart[i] = x[i];
    fft.calcLpcEnvelope(frame, frame.mEnv, frame.mEnvPha, true);
    std::vector<long double> phase;
    const std::vector<long double> want = lpcReference(x, p, N, &phase);
    ASSERT_EQ(frame.mEnv.mvPart.size(), N / 2 + 1);
    ASSERT_EQ(frame.mEnvPha.mvPart.size(), N / 2 + 1);
    for (int k = 0; k <= N / 2; ++k) {
      ASSERT_NEAR(frame.mEnv.mvPart[k], static_cast<double>(want[k]), 2e-3) << p << " " << k;
      if (k > 0) {
        ASSERT_LE(std::fabs(frame.mEnvPha.mvPart[k] - frame.mEnvPha.mvPart[k - 1]), M_PI + 1e-5);
      }
      // The unwrapped phase differs from the principal one by whole turns.
      const double turns = (frame.mEnvPha.mvPart[k] - static_cast<double>(phase[k])) / (2 * M_PI);
      ASSERT_NEAR(turns, std::round(turns), 1e-3) << p << " " << k;
    }
  }
  // An all-zero signal of order 2: no residual energy, an envelope of minus infinity.
  Fft fft(nullptr, 0);
  fft.mFftSize = 64;
  fft.mEnvKind = 260;
  fft.mLpcOrder.mParamString = "2";
  fft.mLpcOrder.init(rt, 0, 30.0f);
  DataFrameAna frame(66, 0x200);
  frame.mEnv.mvPart.resize(64, 0.0f);
  fft.calcLpcEnvelope(frame, frame.mEnv, frame.mEnvPha, false);
  EXPECT_EQ(frame.mEnv.mvPart[3], -std::numeric_limits<float>::infinity());
}

}  // namespace

namespace {

// An analysis of FFT size N at 44.1 kHz with a true-envelope estimator, as the set-up leaves it.
std::unique_ptr<Fft> trueEnvAnalysis(int N) {
  auto fft = std::make_unique<Fft>(nullptr, 0);
  fft->mFftSize = N;
  fft->mEnvKind = 267;
  fft->mSampleRate = 44100.0;
  fft->mTEnvOrder = 40;
  fft->mTrueEnv = new TrueEnvEstimator();
  fft->mTrueEnv->mFlags = TrueEnvEstimator::kLogInput;
  return fft;
}

TEST(FrameEnvelope, OrderSelection) {
  auto fft = trueEnvAnalysis(2048);
  DataFrameAna frame(2050, 0x200);
  frame.fhead.extInfo.mF0 = 200.0;
  EXPECT_EQ(fft->envelopeOrder(frame), 40);  // automatic order off: f0 is not looked at
  fft->mTEnvOrderAuto = true;
  EXPECT_EQ(fft->envelopeOrder(frame), 110);  // trunc(44100 / 400), above 40, below N/2
  frame.fhead.extInfo.mF0 = 0.0;
  EXPECT_EQ(fft->envelopeOrder(frame), 40);  // unvoiced: the base order
  frame.fhead.extInfo.mF0 = -1.0;
  try {
    fft->envelopeOrder(frame);
    FAIL();
  } catch (const ParameterError& e) {
    EXPECT_NE(std::string(e.what()).find("the automatic envelope order needs the f0"),
              std::string::npos);
  }
  fft->mTEnvOrderAuto = false;
  // A time-varying order: clamped to 0 .. (N - 2)/2; as a highest f0, at least sr / (N - 2).
  std::vector<double> rt;
  for (const auto& [text, isF0, want] : std::vector<std::tuple<std::string, bool, int>>{
           {"-3", false, 0}, {"5000", false, 1023}, {"0", true, 1023}, {"441", true, 50}}) {
    fft->mTEnvOrderVar = ParameterHandler();
    fft->mTEnvOrderVar.mParamString = text;
    fft->mTEnvOrderVar.init(rt, 0, 0.0f);
    fft->mTEnvOrderVarIsF0 = isF0;
    EXPECT_EQ(fft->envelopeOrder(frame), want) << text;
  }
}

TEST(FrameEnvelope, SilenceAndZeroFrames) {
  auto fft = trueEnvAnalysis(64);
  fft->mEnvProc = nullptr;
  DataFrameAna frame(66, 0x200);
  frame.fhead.extInfo.windowSize = 64;
  const float silent = std::log(1.1754944e-36f);
  for (const auto& [peak, zero, isSilent] : std::vector<std::tuple<float, bool, bool>>{
           {1e-37f, false, true}, {1e-35f, false, false}, {1.0f, true, true}}) {
    frame.mZeroFrame = zero;
    frame.mEnv.mvPart.resize(33);
    for (int k = 0; k < 33; ++k) frame.mEnv.mvPart[k] = k == 5 ? peak : 0.0f;
    fft->calcEnvelope(frame, frame.mEnv, frame.mEnvPha);
    ASSERT_EQ(frame.mEnv.mvPart.size(), 33);
    EXPECT_EQ(frame.mEnv.mvPart[10] == silent, isSilent) << peak;
  }
  frame.mZeroFrame = false;
  frame.mEnv.mvPart.resize(0);
  EXPECT_THROW(fft->calcEnvelope(frame, frame.mEnv, frame.mEnvPha), kelvo::error);
}

}  // namespace
