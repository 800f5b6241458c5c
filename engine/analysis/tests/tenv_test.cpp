// The true-envelope post-processing on envelopes of known all-pole models: the line spectral
// frequencies written for E = G / |A| must rebuild A (through the long-double product of the
// sum and difference polynomials) and the gain must be G.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "engine/analysis/tests/envelope_test_support.h"
#include "engine/analysis/true_env_estimator.h"
#include "engine/analysis/zuzoror-tenv.h"
#include "engine/driver/tests/print_capture.h"
#include "kelvo/kelvo_error.h"

namespace {

using namespace trv_2_99_115;

constexpr double kTEnvRate = 44100.0;
constexpr int kTEnvFft = 2048;

std::vector<double> tenvStepUp(const std::vector<double>& k) {
  std::vector<double> a{1.0};
  for (double ki : k) {
    std::vector<double> b(a.size() + 1, 0.0);
    for (std::size_t j = 0; j < a.size(); ++j) b[j] = a[j];
    for (std::size_t j = 1; j < b.size(); ++j) b[j] += ki * a[a.size() - j];
    a = b;
  }
  return a;
}

using TPoly = std::vector<long double>;
TPoly tenvMul(const TPoly& a, const TPoly& b) {
  TPoly c(a.size() + b.size() - 1, 0.0L);
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = 0; j < b.size(); ++j) c[i + j] += a[i] * b[j];
  }
  return c;
}

// The even-order prediction polynomial of ascending line spectral frequencies w.
std::vector<double> tenvLsf2Poly(const std::vector<double>& w) {
  TPoly P{1.0L}, Q{1.0L};
  for (std::size_t i = 0; i < w.size(); ++i) {
    const TPoly f{1.0L, -2.0L * std::cos(static_cast<long double>(w[i])), 1.0L};
    if (i % 2 == 0) {
      P = tenvMul(P, f);
    } else {
      Q = tenvMul(Q, f);
    }
  }
  P = tenvMul(P, {1.0L, 1.0L});
  Q = tenvMul(Q, {1.0L, -1.0L});
  std::vector<double> a(w.size() + 1);
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<double>((P[i] + Q[i]) / 2.0L);
  return a;
}

struct TEnvSetup {
  std::string method = "tenv";
  bool lsf = true;
  int order = 10;
  int lsfMethod = 1;
};

envelope_test::EnvelopeChain tenvChain(const TEnvSetup& s) {
  return envelope_test::EnvelopeChain(&new_tenv, 1024, kTEnvFft, kTEnvRate, [&](P_handle& h) {
    h.reader.dataCode = 0x200;
    h.reader.analysisMethod = s.method;
    h.reader.trueEnvelope = true;
    h.reader.envelopeOutput = true;
    h.reader.lsfOutput = s.lsf;
    h.reader.lsfOrder = s.order;
    h.reader.lsfMethod = s.lsfMethod;
  });
}

// A frame holding ln(G / |A|) at the bins of the FFT size, as the base analysis leaves it.
std::unique_ptr<DataFrame> logEnvelopeFrame(const std::vector<double>& a, double gain) {
  auto f = std::make_unique<DataFrame>(kTEnvFft + 2, 0x200, true);
  f->fhead.frameSize = 1024;
  for (int k = 0; k <= kTEnvFft / 2; ++k) {
    std::complex<double> A = 0.0;
    for (std::size_t j = 0; j < a.size(); ++j) {
      A += a[j] * std::polar(1.0, -2.0 * M_PI * k * static_cast<double>(j) / kTEnvFft);
    }
    f->mAmp[k] = static_cast<float>(std::log(gain / std::abs(A)));
    f->mPha[k] = 0.7f;
  }
  return f;
}

TEST(TEnvAnalysis, LsfAndGainOfAnAllPoleEnvelope) {
  trv_test::PrintCapture capture;
  const std::vector<double> a = tenvStepUp({0.6, -0.5, 0.4, -0.3, 0.3, -0.2, 0.2, -0.1, 0.1, -0.1});
  const double gain = 0.03;
  for (const int method : {1, 2}) {
    TEnvSetup s;
    s.lsfMethod = method;
    auto chain = tenvChain(s);
    auto frame = logEnvelopeFrame(a, gain);
    const std::vector<float> logEnv = envelope_test::values(frame->mAmp);
    chain.method<TEnv>().finishFrame(*frame);
    const ExtendedHeaderInfo& ext = frame->fhead.extInfo;
    EXPECT_EQ(ext.mInfo, 4);
    ASSERT_EQ(ext.mSpecInfo.size(), 11);
    std::vector<double> w;
    for (int i = 0; i < 10; ++i) {
      w.push_back(ext.mSpecInfo[i]);
      if (i > 0) {
        EXPECT_GT(w[static_cast<std::size_t>(i)], w[static_cast<std::size_t>(i) - 1]);
      }
    }
    const std::vector<double> back = tenvLsf2Poly(w);
    for (std::size_t j = 1; j < a.size(); ++j)
      EXPECT_NEAR(back[j], a[j], 2e-5) << method << " " << j;
    EXPECT_NEAR(ext.mSpecInfo[10], gain, gain * 1e-4);
    for (int k = 0; k < frame->mAmp.size(); ++k) {
      ASSERT_FLOAT_EQ(frame->mAmp[k], std::exp(logEnv[static_cast<std::size_t>(k)]));
      ASSERT_EQ(frame->mPha[k], 0.0f);
    }
    EXPECT_FALSE(frame->mZeroFrame);
  }
}

TEST(TEnvAnalysis, ZeroFramesInverseAndOrderCheck) {
  trv_test::PrintCapture capture;
  const std::vector<double> a = tenvStepUp({0.5, -0.3});
  {
    auto chain = tenvChain({});
    auto frame = logEnvelopeFrame(a, 1.0);
    frame->mZeroFrame = true;
    chain.method<TEnv>().finishFrame(*frame);
    const auto& lsf = frame->fhead.extInfo.mSpecInfo;
    ASSERT_EQ(lsf.size(), 11);
    for (int k = 1; k <= 10; ++k) EXPECT_FLOAT_EQ(lsf[k - 1], static_cast<float>(k * M_PI / 11));
    EXPECT_EQ(lsf[10], 0.0f);
    EXPECT_FALSE(frame->mZeroFrame);
  }
  {
    TEnvSetup s;
    s.method = "tenv_inv";
    s.lsf = false;
    auto chain = tenvChain(s);
    TEnv& tenv = chain.method<TEnv>();
    // A true-envelope analysis has its estimator; the frame arrives with the cepstrum of its
    // own envelope, which the estimator's later frames do not change.
    ASSERT_NE(tenv.mTrueEnv, nullptr);
    tenv.mTrueEnv->mCepstrum.resize(5);
    auto frame = logEnvelopeFrame(a, 2.0);
    frame->fhead.extInfo.mSpecInfo.resize(3);
    for (int i = 0; i < 3; ++i) frame->fhead.extInfo.mSpecInfo[i] = 0.5f * (i + 1);
    const std::vector<float> logEnv = envelope_test::values(frame->mAmp);
    tenv.finishFrame(*frame);
    const auto& cep = frame->fhead.extInfo.mSpecInfo;
    EXPECT_EQ(frame->fhead.extInfo.mInfo, 3);
    ASSERT_EQ(cep.size(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cep[i], -0.5f * (i + 1));
    for (int k = 0; k < frame->mAmp.size(); ++k) {
      ASSERT_FLOAT_EQ(frame->mAmp[k], std::exp(-logEnv[static_cast<std::size_t>(k)]));
    }
    // A zero frame without automatic order: as many zeros as the fixed envelope order.
    auto zero = logEnvelopeFrame(a, 2.0);
    zero->mZeroFrame = true;
    tenv.finishFrame(*zero);
    EXPECT_EQ(zero->fhead.extInfo.mSpecInfo.size(), tenv.mTEnvOrder);
  }
  {
    TEnvSetup s;
    s.order = 1024;
    auto chain = tenvChain(s);
    auto frame = logEnvelopeFrame(a, 1.0);
    try {
      chain.method<TEnv>().finishFrame(*frame);
      FAIL() << "no error";
    } catch (const kelvo::error& e) {
      EXPECT_NE(std::string(e.what()).find("AR order cannot be bigger than the window length"),
                std::string::npos);
    }
  }
}

// Through the host: a delivered frame leaves with linear amplitudes (exp of what the base
// analysis left) and the requested parameter vector; the end of data passes untouched.
TEST(TEnvAnalysis, RunsThroughTheHost) {
  trv_test::PrintCapture capture;
  auto chain = tenvChain({});
  const auto x = [](double n) { return 0.5 * std::sin(2 * M_PI * 1000.0 * n / kTEnvRate); };
  ASSERT_EQ(chain.pass(0, 256.0, x), 0);
  EXPECT_EQ(chain.out().fhead.extInfo.mInfo, 4);
  EXPECT_EQ(chain.out().fhead.extInfo.mSpecInfo.size(), 11);
  for (int k = 0; k < chain.out().mPha.size(); ++k) ASSERT_EQ(chain.out().mPha[k], 0.0f);
  EXPECT_EQ(chain.pass(1, 256.0, x, true), -1);
  EXPECT_TRUE(chain.out().fhead.eof);
}

}  // namespace
