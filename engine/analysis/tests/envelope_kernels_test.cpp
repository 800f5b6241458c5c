// The envelope kernels: the four-wide exponential, component arithmetic, envelope scaling in its
// four modes and the export, the mean reciprocal transposition.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "engine/analysis/env_component_ops.h"
#include "engine/analysis/env_scaling.h"
#include "engine/analysis/envelope_processor.h"
#include "engine/analysis/exp_ps.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "fft_test_support.h"

namespace {

using namespace trv_2_99_115;

std::vector<float> kernExp4(float a, float b, float c, float d) {
  alignas(16) float out[4];
  _mm_store_ps(out, exp_ps(_mm_setr_ps(a, b, c, d)));
  return {out[0], out[1], out[2], out[3]};
}

TEST(ExpPs, ClosedValuesLimitsAndAccuracy) {
  const std::vector<float> v = kernExp4(0.0f, 1.0f, -1.0f, 88.0f);
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_EQ(v[1], 2.71828175f);
  EXPECT_FLOAT_EQ(v[2], 0.367879450f);
  EXPECT_FLOAT_EQ(v[3], 1.65163627e38f);
  const std::vector<float> lim = kernExp4(88.7228317f, 1000.0f, -87.3365402f, -1000.0f);
  EXPECT_EQ(lim[0], std::numeric_limits<float>::infinity());
  EXPECT_EQ(lim[1], std::numeric_limits<float>::infinity());
  EXPECT_EQ(lim[2], 0.0f);
  EXPECT_EQ(lim[3], 0.0f);
  const std::vector<float> nan = kernExp4(std::nanf(""), 2.0f, -87.0f, 0.5f);
  EXPECT_TRUE(std::isnan(nan[0]));
  EXPECT_FLOAT_EQ(nan[1], 7.3890561f);
  EXPECT_FLOAT_EQ(nan[2], 1.64581145e-38f);
  // Within two units in the last place of the exact exponential over the finite range.
  for (float x = -87.0f; x < 88.7f; x += 0.0137f) {
    const long double exact = std::exp(static_cast<long double>(x));
    const float got = kernExp4(x, 0, 0, 0)[0];
    const long double ulp =
        std::nextafter(static_cast<float>(exact), INFINITY) - static_cast<float>(exact);
    ASSERT_LE(std::fabs(static_cast<long double>(got) - exact), 2.0L * ulp) << x;
  }
}

AmpComponent kernAmp(std::vector<float> v, int cont, bool log) {
  AmpComponent c;
  c.mvPart.resize(static_cast<int>(v.size()));
  for (std::size_t i = 0; i < v.size(); ++i) c.mvPart[static_cast<int>(i)] = v[i];
  c.mCont = cont;
  c.mLogRep = log;
  return c;
}

TEST(EnvComponentArith, AddRemoveAcrossRepresentations) {
  // log target, linear part: x + ln y; removing it again restores x.
  AmpComponent filter = kernAmp({0.5f, -1.0f, 2.0f, 0.0f, 1.0f}, ENV_CONT_FILTER, true);
  const AmpComponent pulse = kernAmp({2.0f, 0.5f, 1.0f, 4.0f, 3.0f}, ENV_CONT_GLOTTAL_PULSE, false);
  addComponent(filter, pulse);
  EXPECT_EQ(filter.mCont, ENV_CONT_COMPLETE);
  EXPECT_FLOAT_EQ(filter.mvPart[0], 0.5f + std::log(2.0f));
  EXPECT_FLOAT_EQ(filter.mvPart[3], std::log(4.0f));
  EXPECT_THROW(addComponent(filter, pulse), TRVError);  // the parts are there already
  remComponent(filter, pulse);
  EXPECT_EQ(filter.mCont, ENV_CONT_FILTER);
  EXPECT_NEAR(filter.mvPart[0], 0.5f, 1e-6);
  EXPECT_THROW(remComponent(filter, pulse), TRVError);  // not present
  EXPECT_EQ(filter.mCont, ENV_CONT_FILTER);
  // An empty linear target takes the exponential of a log part (four-wide and scalar tail).
  AmpComponent lin;
  addComponent(lin, kernAmp({0, 1, 2, 3, -1}, ENV_CONT_SOURCE, true));
  EXPECT_EQ(lin.mCont, ENV_CONT_SOURCE);
  EXPECT_FLOAT_EQ(lin.mvPart[1], std::exp(1.0f));
  EXPECT_FLOAT_EQ(lin.mvPart[4], std::exp(-1.0f));
  // An empty log part of content 0 leaves the target as it is.
  AmpComponent whole = kernAmp({1, 2, 3}, ENV_CONT_COMPLETE, true);
  addComponent(whole, kernAmp({0, 0, 0}, 0, true));
  EXPECT_EQ(whole.mCont, ENV_CONT_COMPLETE);
  EXPECT_EQ(whole.mvPart[2], 3.0f);
  // Operands of different sizes are refused before anything changes.
  EXPECT_THROW(addComponent(whole, kernAmp({1, 1}, ENV_CONT_SOURCE, true)), TRVError);
  // Phases add and subtract.
  PhaseComponent p;
  PhaseComponent q;
  q.mvPart.resize(2, 0.25f);
  q.mCont = 5;
  addComponent(p, q);
  addComponent(p, [] {
    PhaseComponent r;
    r.mvPart.resize(2, 1.0f);
    r.mCont = 10;
    return r;
  }());
  EXPECT_EQ(p.mCont, 15);
  EXPECT_FLOAT_EQ(p.mvPart[1], 1.25f);
}

TEST(EnvComponentArith, DifferenceAndAssignment) {
  const float inf = std::numeric_limits<float>::infinity();
  const AmpComponent a = kernAmp({1.0f, -inf, std::nanf(""), 3.0f}, 15, true);
  const AmpComponent b = kernAmp({0.5f, -inf, -inf, 1.0f}, 15, true);
  const AmpComponent d = a - b;
  EXPECT_EQ(d.mCont, 15);
  EXPECT_TRUE(d.mLogRep);
  EXPECT_FLOAT_EQ(d.mvPart[0], 0.5f);
  EXPECT_EQ(d.mvPart[1], 0.0f);  // two silent bins give 0, not NaN
  EXPECT_EQ(d.mvPart[2], 0.0f);
  EXPECT_THROW(a - kernAmp({0, 0, 0, 0}, 10, true), TRVError);
  EXPECT_THROW(a - kernAmp({0, 0, 0, 0}, 15, false), TRVError);
  AmpComponent c;
  for (float bad : {1.0f, -1.0f, 1e-8f}) {
    EXPECT_THROW(assignComponent(c, a, bad), TRVError) << bad;
  }
  assignComponent(c, a, 384.0f);
  EXPECT_EQ(c.mEnergyNormFact, 384.0f);
  EXPECT_EQ(c.mCont, 15);
  EXPECT_EQ(c.mvPart.size(), 4);
}

// A handle whose scaling base is built for `fftSize` at 44.1 kHz, in level-scaling mode `mode`.
class EnvScaling : public ::testing::Test {
 protected:
  void build(int mode, int fftSize = 16) {
    fft_test::loadFftTestMessages();
    handle_ = fft_test::makeHandle(fftSize, 44100.0);
    handle_->reader.envelope[0].scalMode = mode;
    ep_ = std::make_unique<EnvelopeProcessor>(handle_.get(), handle_->analysis[0], false, 0, 0);
    ep_->setFftParams(fftSize, 44100.0);
    base_ = &handle_->envScalingBase;
  }
  std::vector<float> scaled(std::vector<float> x, float a, float b, float c = 1.0f, float d = 1.0f,
                            bool keep = false, bool gain = false, FBpf_DynScale* dyn = nullptr) {
    scaleAmpEnvelope(base_, x.data(), static_cast<int>(x.size()), a, b, c, d, keep, gain, dyn);
    return x;
  }
  std::unique_ptr<P_handle> handle_;
  std::unique_ptr<EnvelopeProcessor> ep_;
  const trv_internal::EnvScalingBase* base_ = nullptr;
};

std::vector<float> kernRamp() {
  std::vector<float> x(9);
  for (int k = 0; k < 9; ++k) x[k] = std::sin(0.7f * k) - 0.1f * k;
  return x;
}

TEST_F(EnvScaling, StaticModesAgainstTheirMeans) {
  const std::vector<float> x = kernRamp();
  // The mean of each mode, computed here from its definition.
  for (int mode = 0; mode < 3; ++mode) {
    build(mode);
    const std::vector<float>& w = handle_->equalLoudness.binWeights;
    ASSERT_EQ(base_->size(), 9);
    double m = 0.0;
    if (mode == 0) {
      double s = 0.0;
      for (int k = 0; k < 9; ++k) s += w[k] * std::exp(2.0 * x[k]);
      m = 0.5 * std::log(s);
    } else if (mode == 1) {
      double s = 0.0;
      for (int k = 0; k < 9; ++k) s += std::exp(2.0 * x[k]);
      m = 0.5 * std::log(s / 9);
    } else {
      double s = 0.0;
      for (int k = 0; k < 9; ++k) s += x[k];
      m = (2 * s - x[0] - x[8]) / 16.0;
    }
    // Contrast 0.5, level 1.5, no normalisation offset.
    const std::vector<float> y = scaled(x, 0.5f, 1.5f);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(y[k], 0.5 * (x[k] - m) + 1.5 * m, 2e-5) << mode;
    // Equal factors: the mean is not measured, every value is multiplied.
    const std::vector<float> twice = scaled(x, 2.0f, 2.0f);
    for (int k = 0; k < 9; ++k) EXPECT_FLOAT_EQ(twice[k], 2.0f * x[k]);
    // Factors 1 and 1 leave the envelope bit for bit.
    EXPECT_EQ(scaled(x, 1.0f, 1.0f, 1.0f, 2.0f, false, true), x);
    // With the offset kept, normPower 4 raises everything by ln 2.
    const std::vector<float> kept = scaled(x, 1.0f, 1.0f, 4.0f, 1.0f, true);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(kept[k], x[k] + std::log(2.0f), 1e-6);
    // An output gain of 2 with contrast 0.5.
    const std::vector<float> g = scaled(x, 0.5f, 1.0f, 1.0f, 2.0f, false, true);
    for (int k = 0; k < 9; ++k) {
      EXPECT_NEAR(g[k], 0.5 * (x[k] - m) + m + std::log(2.0), 2e-5) << mode;
    }
  }
}

TEST_F(EnvScaling, FloorOfTheEnergyMeanAndBaseErrors) {
  build(1);
  const std::vector<float> y = scaled(std::vector<float>(9, -200.0f), 0.0f, 1.0f);
  for (float v : y) EXPECT_NEAR(v, -41.365688f, 1e-4);
  std::vector<float> x = kernRamp();
  EXPECT_THROW(scaleAmpEnvelope(nullptr, x.data(), 9, 0.5f, 1.0f, 1, 1, false, false, nullptr),
               TRVError);
  EXPECT_THROW(scaleAmpEnvelope(base_, x.data(), 8, 0.5f, 1.0f, 1, 1, false, false, nullptr),
               TRVError);
  EXPECT_EQ(x, kernRamp());
  // A base whose weights are not built yet counts as empty.
  P_handle fresh;
  EXPECT_THROW(
      scaleAmpEnvelope(&fresh.envScalingBase, x.data(), 9, 0.5f, 1.0f, 1, 1, false, false, nullptr),
      TRVError);
}

TEST_F(EnvScaling, ExportConvertsLinearAmplitudes) {
  build(2);
  std::vector<float> lin(9, 1.0f);
  lin[3] = 0.0f;
  AmpComponent any;
  any.scaleAmpEnv(base_, lin.data(), 9, false, 1.0, 1.0);
  EXPECT_NEAR(lin[3], -82.731377f, 1e-4);
  EXPECT_EQ(lin[0], 0.0f);
}

TEST_F(EnvScaling, DynamicModeScalesAroundTheMeanEnvelope) {
  build(0, 64);
  handle_->analysisShared.envLevelScalingMode = 3;  // the dynamic mode
  std::vector<float> x(33);
  for (int k = 0; k < 33; ++k) x[k] = std::sin(0.9f * k) - 0.05f * k;
  FBpf_DynScale dyn(handle_.get());
  EXPECT_THROW(scaled(x, -1.0f, 1.0f), InternalError);                            // no model
  EXPECT_THROW(scaled(x, -1.0f, 1.0f, 1, 1, false, false, &dyn), InternalError);  // no lifter
  dyn.setup(700.0, 44100.0);
  EXPECT_EQ(dyn.mLifterOrder, 38);
  dyn.setup(44100.0 / 4.0, 44100.0);  // a short lifter for this small FFT
  ASSERT_GT(dyn.mLifter.size(), 1);
  dyn.mFreqs.resize(2);
  dyn.mAboveFactors.resize(2, 2.0f);
  dyn.mBelowFactors.resize(2, 0.5f);
  dyn.mFreqs[0] = 0.0f;
  dyn.mFreqs[1] = 22050.0f;
  const std::vector<float> y = scaled(x, -1.0f, 1.0f, 1, 1, false, false, &dyn);
  // The mean envelope is the liftered cepstral smoothing (closed form), deviations above it
  // are doubled and below it halved.
  const int M = 64;
  const int K = dyn.mLifter.size();
  for (int k = 0; k < 33; ++k) {
    long double c0 = 0.0L;
    long double T = 0.0L;
    for (int n = 0; n < std::min(K, M); ++n) {
      long double cn = 0.0L;
      for (int j = 0; j < M; ++j) {
        const int b = j <= 32 ? j : M - j;
        cn += x[b] * std::cos(2.0L * 3.14159265358979323846L * n * j / M);
      }
      cn /= M;
      if (n == 0) c0 = cn;
      T += dyn.mLifter[n] * cn * std::cos(2.0L * 3.14159265358979323846L * k * n / M);
    }
    (void)c0;
    const long double D = x[k] - T;
    const long double want = T + (D > 0 ? 2.0L * D : 0.5L * D);
    EXPECT_NEAR(y[k], static_cast<double>(want), 1e-4) << k;
  }
}

TEST(MeanInverseTransposition, CasesOfTheTimeWeightedMean) {
  struct Case {
    std::vector<double> factors, times;
    double want;
  };
  const Case cases[] = {
      {{}, {}, 0.0},
      {{0.5}, {0.0}, 2.0},
      {{2.0, 2.0}, {0.0, 1.0}, 0.5},
      {{1.0, 0.5}, {0.0, 1.0}, 2.0 / 1.5},
      {{1.0, 0.5}, {0.5, 0.5}, 1.0},
  };
  for (const Case& c : cases) {
    kelvo::KelvoVectorDC<double> f, t;
    for (double v : c.factors) f.push_back(v);
    for (double v : c.times) t.push_back(v);
    EXPECT_NEAR(meanInverseTransposition(f, t, 44100.0), c.want, 1e-12);
  }
}

}  // namespace
