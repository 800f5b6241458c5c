// The LPC analysis on the impulse response of a known all-pole filter 1/A(z): with a
// rectangular window the Yule-Walker equations of that response hold exactly, so the analysis
// must give back A, the gain 1 and the envelope |H| = 1/|A| with the phase of H, both checked
// against a naive long-double DFT of the response.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "engine/analysis/tests/envelope_test_support.h"
#include "engine/analysis/zuzoror-lpc.h"
#include "engine/driver/tests/print_capture.h"

namespace {

using namespace trv_2_99_115;

constexpr double kLpcRate = 16000.0;

// A = 1 + a1 z^-1 + ... from reflection coefficients (minimum phase).
std::vector<double> lpcStepUp(const std::vector<double>& k) {
  std::vector<double> a{1.0};
  for (double ki : k) {
    std::vector<double> b(a.size() + 1, 0.0);
    for (std::size_t j = 0; j < a.size(); ++j) b[j] = a[j];
    for (std::size_t j = 1; j < b.size(); ++j) b[j] += ki * a[a.size() - j];
    a = b;
  }
  return a;
}

// The impulse response of 1/A, `length` samples.
std::vector<double> allPoleResponse(const std::vector<double>& a, int length) {
  std::vector<double> h(static_cast<std::size_t>(length), 0.0);
  for (int n = 0; n < length; ++n) {
    double v = n == 0 ? 1.0 : 0.0;
    for (std::size_t j = 1; j < a.size() && static_cast<int>(j) <= n; ++j) {
      v -= a[j] * h[static_cast<std::size_t>(n) - j];
    }
    h[static_cast<std::size_t>(n)] = v;
  }
  return h;
}

// Bin k of the naive DFT of size N of h.
std::complex<long double> naiveDft(const std::vector<double>& h, int N, int k) {
  std::complex<long double> sum = 0.0L;
  const long double w = -2.0L * 3.14159265358979323846264338L * k / N;
  for (std::size_t n = 0; n < h.size(); ++n) {
    sum += static_cast<long double>(h[n]) * std::polar(1.0L, w * static_cast<long double>(n));
  }
  return sum;
}

struct LpcSetup {
  std::string method = "lpc";
  std::string order = "4";
  bool coefs = true;
  bool trueLpc = false;
};

envelope_test::EnvelopeChain lpcChain(int W, const LpcSetup& s) {
  return envelope_test::EnvelopeChain(
      &new_lpc, W, W, kLpcRate,
      [&](P_handle& h) {
        h.analysis[0].windowName = "rectangle";
        h.analysis[0].trueLpc = s.trueLpc ? 1 : 0;
        h.reader.analysisMethod = s.method;
        h.reader.envelope[0].orderText = s.order;
        h.reader.envelopeOutput = s.coefs;
      },
      false);
}

float wrapDiff(float a, float b) {
  return static_cast<float>(std::remainder(static_cast<double>(a) - b, 2 * M_PI));
}

const std::vector<double> kLpcReflections = {0.5, -0.6, 0.4, -0.3};

TEST(LpcAnalysis, RecoversAllPoleFilterAndItsSpectrum) {
  trv_test::PrintCapture capture;
  const int W = 512;
  const std::vector<double> a = lpcStepUp(kLpcReflections);
  const std::vector<double> h = allPoleResponse(a, W);
  auto chain = lpcChain(W, {});
  ASSERT_EQ(chain.pass(0, 128.0, [&](double n) { return h[static_cast<std::size_t>(n)]; }), 0);
  const DataFrame& out = chain.out();
  const ExtendedHeaderInfo& ext = out.fhead.extInfo;
  EXPECT_EQ(ext.mInfo, 2);
  ASSERT_EQ(ext.mSpecInfo.size(), 5);
  EXPECT_NEAR(ext.mSpecInfo[0], 1.0, 1e-5);  // the innovation is one unit impulse
  for (int j = 1; j <= 4; ++j) EXPECT_NEAR(ext.mSpecInfo[j], a[static_cast<std::size_t>(j)], 1e-5);
  EXPECT_FALSE(out.mZeroFrame);
  ASSERT_EQ(out.mAmp.size(), W / 2 + 1);
  ASSERT_EQ(out.mFre.size(), W / 2 + 2);
  EXPECT_FLOAT_EQ(out.mFre[3], static_cast<float>(3 * kLpcRate / W));
  for (int k = 0; k <= W / 2; ++k) {
    const std::complex<long double> H = naiveDft(h, W, k);
    EXPECT_NEAR(out.mAmp[k], static_cast<double>(std::abs(H)), 1e-4 * std::abs(H)) << k;
    EXPECT_NEAR(wrapDiff(out.mPha[k], static_cast<float>(std::arg(H))), 0.0f, 1e-4f) << k;
    EXPECT_LE(std::fabs(out.mPha[k]), 3.1415927f);
  }
}

// The inverse filter is |A| with the phase of A (true LPC: without the gain); true LPC gives
// the plain reciprocal 1/|A| as envelope.
TEST(LpcAnalysis, InverseAndTrueLpcVariants) {
  trv_test::PrintCapture capture;
  const int W = 512;
  const std::vector<double> a = lpcStepUp(kLpcReflections);
  const std::vector<double> h = allPoleResponse(a, W);
  const auto signal = [&](double n) { return 0.5 * h[static_cast<std::size_t>(n)]; };
  for (const bool trueLpc : {false, true}) {
    LpcSetup inv;
    inv.method = "lpc_inv";
    inv.trueLpc = trueLpc;
    auto chain = lpcChain(W, inv);
    ASSERT_EQ(chain.pass(0, 128.0, signal), 0);
    LpcSetup env;
    env.trueLpc = trueLpc;
    auto envChain = lpcChain(W, env);
    ASSERT_EQ(envChain.pass(0, 128.0, signal), 0);
    // Half the impulse: the gain is 1/2.
    const double gain = trueLpc ? 1.0 : 0.5;
    for (int k = 0; k <= W / 2; k += 7) {
      const std::complex<long double> A = 1.0L / naiveDft(h, W, k);
      const double mag = static_cast<double>(std::abs(A));
      EXPECT_NEAR(chain.out().mAmp[k], mag / gain, 1e-4 * mag / gain) << k;
      EXPECT_NEAR(wrapDiff(chain.out().mPha[k], static_cast<float>(std::arg(A))), 0.0f, 1e-4f);
      EXPECT_NEAR(envChain.out().mAmp[k], gain / mag, 1e-4 * gain / mag) << k;
    }
  }
}

// Silent input: zeros and result 0 for the envelope (the gain and p coefficients 0), a flat
// frame with result 1 for the inverse and true-LPC variants.
TEST(LpcAnalysis, SilentFrames) {
  trv_test::PrintCapture capture;
  const auto silence = [](double) { return 0.0; };
  auto env = lpcChain(256, {});
  EXPECT_EQ(env.pass(0, 64.0, silence), 0);
  EXPECT_TRUE(env.out().mZeroFrame);
  for (int i = 0; i < env.out().mBD.size(); ++i) ASSERT_EQ(env.out().mBD[i], 0.0f);
  EXPECT_EQ(env.out().fhead.extInfo.mSpecInfo.size(), 5);
  for (const char* method : {"lpc_inv", "truelpc"}) {
    LpcSetup s;
    s.method = std::string(method) == "truelpc" ? "lpc" : method;
    s.trueLpc = std::string(method) == "truelpc";
    auto chain = lpcChain(256, s);
    EXPECT_EQ(chain.method<Lpc>().run_analysis(chain.input.get(), chain.host->mOutput), 1)
        << method;
    EXPECT_FALSE(chain.out().mZeroFrame);
    for (int k = 0; k < chain.out().mAmp.size(); ++k) {
      ASSERT_EQ(chain.out().mAmp[k], 1.0f);
      ASSERT_EQ(chain.out().mPha[k], 0.0f);
    }
  }
}

// The order is limited to N - 1 of a short window. Small windows take the FFT autocorrelation;
// the extra coefficients of the response of a fourth-order filter are zero (a filter whose
// response dies out within 64 samples). An order that is no whole number from 1 to 1000 is
// refused before any frame (it was truncated, and 0 or less made a flat envelope).
TEST(LpcAnalysis, OrdersAndTheFftAutocorrelation) {
  trv_test::PrintCapture capture;
  const std::vector<double> a = lpcStepUp({0.3, -0.3, 0.2, -0.1});
  struct Case {
    int W;
    std::string order;
    int p;
  };
  const std::vector<Case> cases = {{64, "1000", 63}, {64, "30", 30}, {256, "", 30}};
  for (const Case& c : cases) {
    const std::vector<double> h = allPoleResponse(a, c.W);
    LpcSetup s;
    s.order = c.order;
    auto chain = lpcChain(c.W, s);
    ASSERT_EQ(chain.pass(0, 64.0, [&](double n) { return h[static_cast<std::size_t>(n)]; }), 0);
    const DataFrame& out = chain.out();
    ASSERT_EQ(out.fhead.extInfo.mSpecInfo.size(), c.p + 1) << c.order;
    if (c.p >= 63) continue;  // beyond the response length the system is singular
    for (int j = 1; j <= c.p; ++j) {
      const double expected = j <= 4 ? a[static_cast<std::size_t>(j)] : 0.0;
      EXPECT_NEAR(out.fhead.extInfo.mSpecInfo[j], expected, 1e-4) << c.order << " " << j;
    }
  }
  for (const char* order : {"12.9", "5000", "-3", "0"}) {
    LpcSetup s;
    s.order = order;
    try {
      lpcChain(256, s);
      ADD_FAILURE() << order << " taken";
    } catch (const ParameterError& e) {
      EXPECT_NE(std::string(e.what()).find("lpcorderrange"), std::string::npos) << e.what();
    }
  }
}

// Two sines are almost perfectly predictable: without a floor, rounding leaves a prediction error
// that is not positive. The white floor under the zero lag keeps the error positive, so that the
// envelope is finite and positive in every frame.
TEST(LpcAnalysis, AlmostPredictableSignalKeepsAPositivePredictionError) {
  trv_test::PrintCapture capture;
  envelope_test::EnvelopeChain chain(
      &new_lpc, 1024, 1024, kLpcRate,
      [&](P_handle& h) {
        h.reader.analysisMethod = "lpc";
        h.reader.envelope[0].orderText = "12";
        h.reader.envelopeOutput = true;
      },
      false);
  const auto x = [](double n) {
    return 0.4 * std::sin(2 * M_PI * 440.0 * n / kLpcRate) +
           0.2 * std::sin(2 * M_PI * 1320.0 * n / kLpcRate) + 0.01 * std::sin(n * n * 0.001);
  };
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(chain.pass(i, 64.0, x), 0);
    const DataFrame& out = chain.out();
    ASSERT_GT(chain.method<Lpc>().mLastError, 0.0) << "frame " << i;
    for (int k = 0; k < out.mAmp.size(); ++k) {
      ASSERT_TRUE(std::isfinite(out.mAmp[k])) << "frame " << i << " bin " << k;
      ASSERT_GT(out.mAmp[k], 0.0f) << "frame " << i << " bin " << k;
    }
  }
}

}  // namespace
