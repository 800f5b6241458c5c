// The peak-slope tables: oversampling and sizes, the slope step, the zero-slope table against a
// naive DFT of the windowed chirp, the bias-correction coefficients by window type, and the
// refusals (window types without coefficients, a change of the transform size).
#include "engine/analysis/peak_slope_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "engine/core/trv_window.h"
#include "kelvo/kelvo_error.h"

namespace {

using namespace trv_2_99_115;

SWindow window(const char* name, int W) {
  SWindow w;
  w.initByName(name, W, 0.0f);
  return w;
}

TEST(PeakSlopeTables, SizesFollowTheOversamplingTarget) {
  PeakSLInfo2 a;
  EXPECT_EQ(a.getFFTSize(), -1);
  a.init(2048, window("hanning", 2048), 3, 5.0, 2);
  EXPECT_EQ(a.mOverSamp, 2);
  EXPECT_EQ(a.getFFTSize(), 4096);
  EXPECT_EQ(a.mCenterBin, 1024);
  EXPECT_EQ(a.mvSlopeTables.size(), 3);
  EXPECT_EQ(a.mvSlopeTables[2].size(), 2049);
  EXPECT_DOUBLE_EQ(a.mFacBin2Rad, 2 * 2.0 * M_PI / 4096);
  PeakSLInfo2 b;
  b.init(4096, window("hanning", 1024), 1, 5.0, 2);
  EXPECT_EQ(b.mOverSamp, 1);
  EXPECT_EQ(b.getFFTSize(), 4096);
}

TEST(PeakSlopeTables, SlopeStepAndTheZeroSlopeCase) {
  PeakSLInfo2 a;
  a.init(64, window("hanning", 32), 200, -5.0, 2);
  EXPECT_DOUBLE_EQ(a.mSlopeStep, 0.025);
  EXPECT_EQ(a.mMaxSlope, 5.0);
  EXPECT_EQ(a.mvSlopeTables.size(), 200);
  PeakSLInfo2 flat;
  flat.init(64, window("hanning", 32), 10, 0.0, 2);
  EXPECT_EQ(flat.mSlopeStep, 0.0);
  EXPECT_EQ(flat.mvSlopeTables[0].size(), 33);
  EXPECT_EQ(flat.mvSlopeTables[1].size(), 0);
}

// Table 0 is the spectrum of the window modulated to pi/2 (normalised by its sum), phases
// referred to the window centre: its peak is at M/4 and its values match a naive DFT.
TEST(PeakSlopeTables, ZeroSlopeTableAgainstANaiveDft) {
  const int W = 24, N = 32;
  const SWindow w = window("hanning", W);
  PeakSLInfo2 t;
  t.init(N, w, 2, 1.0, 2);
  const int M = t.getFFTSize();
  ASSERT_EQ(M, 64);  // N / W = 1, oversampled twice
  double sum = 0;
  for (int n = 0; n < W; ++n) sum += w.win[n];
  long double energy = 0;
  int peak = 0;
  for (int j = 0; j <= M / 2; ++j) {
    std::complex<long double> X = 0;
    for (int n = 0; n < W; ++n) {
      const long double phi = (M_PIl / 2) * (n - (W - 1) / 2.0L);
      X += static_cast<long double>(w.win[n]) / sum * std::polar(1.0L, phi) *
           std::polar(1.0L, -2.0L * M_PIl * j * n / M);
    }
    X *= std::polar(1.0L, j * (W - 1) * M_PIl / M);
    const ComplexFloat v = t.mvSlopeTables[0][j];
    EXPECT_NEAR(v.re, static_cast<double>(X.real()), 1e-6) << j;
    EXPECT_NEAR(v.im, static_cast<double>(X.imag()), 1e-6) << j;
    energy += std::norm(X);
    if (std::abs(v.re) + std::abs(v.im) >
        std::abs(t.mvSlopeTables[0][peak].re) + std::abs(t.mvSlopeTables[0][peak].im)) {
      peak = j;
    }
  }
  EXPECT_EQ(peak, t.mCenterBin);
  EXPECT_NEAR(t.mDecPics_Ener, static_cast<double>(energy), 1e-5);
}

TEST(PeakSlopeTables, BiasCorrectionByWindowType) {
  PeakSLInfo2 t;
  t.initBiasCorrection(2);
  ASSERT_EQ(t.mvBCor.size(), 4);
  EXPECT_EQ(t.mvBCor[0], 0.24320897251294);
  ASSERT_EQ(t.mvBCorAbe.size(), 9);
  EXPECT_EQ(t.mvBCorAbe[8], -0.503299);
  t.initBiasCorrection(6);
  EXPECT_EQ(t.mvBCorDem1[3], -0.00063173888);
  for (int type : {0, 4, 5}) {
    try {
      t.initBiasCorrection(type);
      FAIL() << type;
    } catch (const kelvo::error& e) {
      EXPECT_NE(std::string(e.what()).find(type == 4 ? "gaussian" : "selected window type"),
                std::string::npos);
    }
  }
  PeakSLInfo2 kaiser;
  EXPECT_THROW(kaiser.init(64, window("kaiser", 32), 2, 1.0, 2), kelvo::error);
}

TEST(PeakSlopeTables, SameWindowAgainIsKeptAnotherSizeRefused) {
  PeakSLInfo2 t;
  const SWindow w = window("hamming", 32);
  t.init(64, w, 4, 2.0, 2);
  const ComplexFloat before = t.mvSlopeTables[3][10];
  t.init(64, w, 4, 2.0, 2);
  EXPECT_EQ(t.mvSlopeTables[3][10].re, before.re);
  testing::internal::CaptureStderr();
  EXPECT_THROW(t.init(128, w, 4, 2.0, 2), kelvo::error);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("fftSize 128  window.size() 32 windowType 3"), std::string::npos);
  EXPECT_NE(printed.find("mvBCorAbe 9x1"), std::string::npos);
}

}  // namespace
