// The discrete cepstrum of spectral peaks: the regularised fit against the normal equations
// solved in long double, the degenerate cases and the evaluation over a frame's bins.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/analysis/cepdis_param.h"
#include "engine/driver/tests/print_capture.h"
#include "fft_test_support.h"
#include "kelvo/kelvo_error.h"

namespace {

using namespace trv_2_99_115;

struct CepdisPeaks {
  std::vector<float> freqs, amps, weights;
  CepdisView freqView() {
    return CepdisView(freqs.data(), static_cast<int>(freqs.size()), 1, false, false);
  }
  // The amplitudes with stride 2, as a peak frame holds them.
  std::vector<float> ampPairs;
  CepdisView ampView() {
    ampPairs.assign(2 * amps.size(), -7.0f);
    for (std::size_t i = 0; i < amps.size(); ++i) ampPairs[2 * i] = amps[i];
    return CepdisView(ampPairs.data(), static_cast<int>(2 * amps.size() - 1), 2, false, false);
  }
};

kelvo::KelvoVectorDC<float> cepdisWeights(const std::vector<float>& w) {
  kelvo::KelvoVectorDC<float> v;
  for (float x : w) v.push_back(x);
  return v;
}

// The regularised normal equations solved directly.
std::vector<long double> cepdisReference(const CepdisPeaks& p, float sr, int P) {
  const long double pi2 = 6.283185307179586L;
  std::vector<std::vector<long double>> A(P, std::vector<long double>(P + 1, 0.0L));
  for (std::size_t i = 0; i < p.freqs.size(); ++i) {
    const long double w = pi2 * p.freqs[i] / sr;
    const long double y = std::log(static_cast<long double>(p.amps[i]));
    for (int k = 0; k < P; ++k) {
      for (int l = 0; l < P; ++l) A[k][l] += p.weights[i] * std::cos(k * w) * std::cos(l * w);
      A[k][P] += p.weights[i] * y * std::cos(k * w);
    }
  }
  for (int k = 0; k < P; ++k) A[k][k] += static_cast<long double>(k * k) * 0.0039478419L;
  for (int c = 0; c < P; ++c) {
    for (int i = c + 1; i < P; ++i) {
      const long double f = A[i][c] / A[c][c];
      for (int j = c; j <= P; ++j) A[i][j] -= f * A[c][j];
    }
  }
  std::vector<long double> x(P);
  for (int i = P - 1; i >= 0; --i) {
    long double s = A[i][P];
    for (int j = i + 1; j < P; ++j) s -= A[i][j] * x[j];
    x[i] = s / A[i][i];
  }
  return x;
}

TEST(Cepdis, FitMatchesTheNormalEquations) {
  const float sr = 16000.0f;
  CepdisPeaks p;
  for (int h = 1; h <= 30; ++h) {
    const float f = 250.0f * h;
    p.freqs.push_back(f);
    p.amps.push_back(std::exp(1.0f - 0.0003f * f + 0.8f * std::cos(6.2831853f * f / 3000.0f)));
    p.weights.push_back(1.0f + 0.1f * (h % 3));
  }
  for (int P : {3, 8, 16}) {
    kelvo::KelvoVectorDC<float> c;
    c.resize(P);
    std::vector<float> frame(2 * 64 + 2, 0.0f);
    CepdisView env(frame.data(), 2 * 64 + 1, 2, false, false);
    ASSERT_EQ(env.size(), 65);
    cepdis_param_weighted(p.freqView(), p.ampView(), cepdisWeights(p.weights), env, sr, c);
    const std::vector<long double> want = cepdisReference(p, sr, P);
    for (int k = 0; k < P; ++k) EXPECT_NEAR(c[k], static_cast<double>(want[k]), 2e-3) << P << k;
    // The envelope is the series at the bins, the phase its minimum phase.
    for (int q = 0; q <= 64; ++q) {
      long double v = 0.0L;
      long double ph = 0.0L;
      for (int k = 0; k < P; ++k) {
        v += c[k] * std::cos(6.283185307179586L * k * q / 128);
        ph -= c[k] * std::sin(6.283185307179586L * k * q / 128);
      }
      EXPECT_NEAR(std::log(frame[2 * q]), static_cast<double>(v), 1e-4) << P << " " << q;
      if (q > 0 && q < 64) {
        EXPECT_NEAR(frame[2 * q + 1], static_cast<double>(ph), 1e-4);
      }
    }
    EXPECT_EQ(frame[1], 0.0f);
  }
}

TEST(Cepdis, EqualAmplitudesAndOnePeakGiveAConstant) {
  for (std::vector<float> freqs : {std::vector<float>{100, 900, 4000, 7000}, {1234}}) {
    CepdisPeaks p;
    p.freqs = freqs;
    p.amps.assign(freqs.size(), 0.25f);
    kelvo::KelvoVectorDC<float> c, cw;
    c.resize(6);
    cw.resize(6);
    std::vector<float> a(34), b(34);
    CepdisView ea(a.data(), 33, 2, false, false);
    CepdisView eb(b.data(), 33, 2, false, false);
    cepdis_param(p.freqView(), p.ampView(), ea, 16000.0f, c);
    cepdis_param_weighted(p.freqView(), p.ampView(),
                          cepdisWeights(std::vector<float>(freqs.size(), 1.0f)), eb, 16000.0f, cw);
    EXPECT_NEAR(c[0], std::log(0.25f), 1e-5);
    for (int k = 1; k < 6; ++k) EXPECT_NEAR(c[k], 0.0f, 1e-5) << k;
    for (int k = 0; k < 6; ++k) EXPECT_EQ(c[k], cw[k]);
    for (int q = 0; q <= 16; ++q) EXPECT_NEAR(a[2 * q], 0.25f, 1e-5) << q;
  }
}

TEST(Cepdis, ZeroWeightsGiveZeroCoefficientsAndAMessage) {
  fft_test::loadFftTestMessages();
  trv_test::PrintCapture capture;
  CepdisPeaks p;
  p.freqs = {500, 1500};
  p.amps = {2, 3};
  kelvo::KelvoVectorDC<float> c;
  c.resize(4, 9.0f);
  std::vector<float> frame(34, 5.0f);
  CepdisView env(frame.data(), 33, 2, false, false);
  cepdis_param_weighted(p.freqView(), p.ampView(), cepdisWeights({0, 0}), env, 16000.0f, c);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(c[k], 0.0f);
  for (int q = 0; q <= 16; ++q) EXPECT_EQ(frame[2 * q], 1.0f);
  EXPECT_NE(capture.take().find("a matrix that is not positive definite"), std::string::npos);
  // Too few weights for the peaks is refused.
  EXPECT_THROW(
      cepdis_param_weighted(p.freqView(), p.ampView(), cepdisWeights({1}), env, 16000.0f, c),
      kelvo::error);
}

}  // namespace
