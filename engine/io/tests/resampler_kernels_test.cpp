// The resampler's kernel design against its worked values, the measured frequency response of
// every kernel, the kernel choice and the kernel cache.

#include "engine/io/resampler_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "engine/core/trv_window.h"

namespace trv_2_99_115 {
namespace {

constexpr double kPi = 3.141592653589793;

// Kaiser's rules for 2 dB more than asked (16 dB at least), and the phase count that keeps the
// images of the interpolation between phases under the attenuation up to the reach.
TEST(ResamplerDesign, WorkedValues) {
  struct Case {
    double a;
    double rho;
    double reach;
    double stopAtt;
    int p;
    double beta;
    int h;
  } cases[] = {
      {50.0, 1.0, 1.0, 50.0, 21, 4.77166, 31},
      {50.0, std::pow(2.0, -0.5), std::pow(2.0, -0.5), 50.0, 15, 4.77166, 44},
      {50.0, std::pow(2.0, -0.5), 1.0, 50.0, 21, 4.77166, 44},
      {80.0, 1.0, 1.0, 80.0, 113, 8.07766, 52},
      {20.0, 1.0, 1.0, 20.0, 5, 0.66306, 10},
      {9.0, 1.0, 1.0, 9.0, 3, 0.0, 6},  // designed for 16 dB
      // A kernel of 50 dB would have more than 8000 taps per phase: the design takes the highest
      // attenuation whose kernel fits, the same for every attenuation asked above it.
      // Kaiser's length rule with 8000 taps: 8000 (0.003 pi / 10) / 2.285 + 8 dB, less the 2 dB
      // of the design's margin.
      {50.0, 0.003, 0.003, 23.228493851143867, 3, 1.37346, 4000},
      {120.0, 0.003, 0.003, 23.228493851143867, 3, 1.37346, 4000},
      // An attenuation that fits is designed as asked.
      {20.0, 0.003, 0.003, 20.0, 3, 0.66306, 3251},
  };
  for (const Case& c : cases) {
    const ResamplerDesign d = designResampler(c.a, c.rho, c.reach);
    EXPECT_NEAR(d.stopAtt, c.stopAtt, 1e-12) << c.a << " " << c.rho;
    EXPECT_EQ(d.filterOver, c.p) << c.a << " " << c.rho;
    EXPECT_NEAR(d.kaiserBeta, c.beta, 1e-5) << c.a << " " << c.rho;
    EXPECT_EQ(d.halfLength, c.h) << c.a << " " << c.rho;
  }
  const ResamplerDesign d = designResampler(50.0, 1.0, 1.0);
  EXPECT_EQ(d.transWidth, 0.31415927f);
  EXPECT_EQ(d.windowLength(), 63 * 21);
  EXPECT_EQ(d.rowLength(), 65);
  EXPECT_EQ(d.kernelLength(), 65 * 21);
  EXPECT_EQ(d.setLength(), 21 * 65 * 21);
}

TEST(ResamplerDesign, RefusesRatiosAndAttenuationsWithoutAUsableKernel) {
  EXPECT_THROW(designResampler(50.0, 0.0, 1.0), std::exception);
  EXPECT_THROW(designResampler(50.0, -1.0, 1.0), std::exception);
  EXPECT_THROW(designResampler(NAN, 1.0, 1.0), std::exception);
  EXPECT_THROW(designResampler(400.0, 1.0, 1.0), std::exception);  // the set would not fit in memory
  EXPECT_NO_THROW(designResampler(120.0, 1.0, 1.0));
  EXPECT_THROW(designResampler(50.0, 1.0, 0.0), std::exception);
}

TEST(ResamplerDesign, CutoffsRiseInTwentyStepsToPi) {
  const ResamplerCutoffs one = resamplerCutoffs(1.0);
  EXPECT_EQ(one.cutoff, kPi);
  EXPECT_EQ(one.step, 0.0);
  const ResamplerCutoffs half = resamplerCutoffs(0.5);
  EXPECT_DOUBLE_EQ(half.cutoff, kPi / 2);
  EXPECT_DOUBLE_EQ(half.step, 0.05 * kPi / 2);
  EXPECT_DOUBLE_EQ(half.cutoff + 20 * half.step, kPi);
}

// The prototype filter of kernel k: tap p of the K positions at row p mod P, column p div P.
std::vector<double> prototype(const ResamplerDesign& d, const std::vector<float>& set, int k) {
  const int p = d.filterOver;
  const int r = d.rowLength();
  const int len = d.kernelLength();
  std::vector<double> h(len);
  const float* kernel = set.data() + static_cast<std::size_t>(k) * len;
  for (int pos = 0; pos < len; ++pos) h[pos] = kernel[(pos % p) * r + pos / p];
  return h;
}

// |H(w)| of the prototype at w radians per input sample (the prototype runs at P times the input
// rate): a direct sum in long double, the phasor advanced by one rotation per tap.
double response(const std::vector<double>& h, int p, double w) {
  const long double a = static_cast<long double>(w) / p;
  const long double cr = std::cos(a);
  const long double ci = -std::sin(a);
  long double zr = 1.0L;
  long double zi = 0.0L;
  long double re = 0.0L;
  long double im = 0.0L;
  for (double v : h) {
    re += v * zr;
    im += v * zi;
    const long double nr = zr * cr - zi * ci;
    zi = zr * ci + zi * cr;
    zr = nr;
  }
  return static_cast<double>(std::sqrt(re * re + im * im));
}

// The stop band of every kernel of a set lies at least A dB below its pass band.
void checkStopBands(double a, double rho, bool fixedMode, int firstKernel, int lastKernel,
                    int gridPoints) {
  const ResamplerDesign d = designResampler(a, rho, fixedMode ? std::min(rho, 1.0) : 1.0);
  const ResamplerCutoffs c = resamplerCutoffs(rho);
  std::vector<float> set;
  SWindow window;
  computeResamplerKernels(d, c, fixedMode, set, window);
  const int p = d.filterOver;
  for (int k = firstKernel; k <= lastKernel; ++k) {
    const std::vector<double> h = prototype(d, set, k);
    double sum = 0.0;
    for (double v : h) sum += v;
    EXPECT_NEAR(sum, p, 1e-3 * p) << "kernel " << k;  // one per phase row
    const double theta =
        static_cast<float>(c.cutoff - 0.5 * static_cast<double>(d.transWidth) + k * c.step);
    const double stopStart = theta + 0.5 * static_cast<double>(d.transWidth);
    const double pass = response(h, p, 0.0);
    double worst = 0.0;
    for (int g = 0; g <= gridPoints; ++g) {
      const double w = stopStart + (p * kPi - stopStart) * g / gridPoints;
      worst = std::max(worst, response(h, p, w));
    }
    const double db = 20.0 * std::log10(worst / pass);
    EXPECT_LE(db, -d.stopAtt) << "A " << a << " rho " << rho << " kernel " << k;
  }
}

TEST(ResamplerKernels, EveryKernelStopsAtLeastADecibelsBelowItsPassBand) {
  checkStopBands(50.0, 0.5, false, 0, 20, 3000);  // a transposing set: 21 cut-offs
  checkStopBands(50.0, 1.0, true, 0, 1, 3000);    // a fixed-rate set
  checkStopBands(20.0, 1.0, false, 0, 0, 1000);
  checkStopBands(80.0, 1.0, false, 0, 0, 8000);
}

TEST(ResamplerKernels, FixedModeCopiesKernelZeroAndTinyTapsAreZero) {
  const ResamplerDesign d = designResampler(50.0, 0.7, 0.7);
  const ResamplerCutoffs c = resamplerCutoffs(0.7);
  std::vector<float> set;
  SWindow window;
  computeResamplerKernels(d, c, true, set, window);
  const int k = d.kernelLength();
  for (int i = 2; i < kResamplerKernelCount; ++i) {
    EXPECT_TRUE(std::equal(set.begin(), set.begin() + k, set.begin() + i * k)) << i;
  }
  EXPECT_FALSE(std::equal(set.begin(), set.begin() + k, set.begin() + k));
  // Column 2H + 2 of every row is zero, and no tap is subnormal.
  for (int row = 0; row < d.filterOver; ++row) {
    EXPECT_EQ(set[row * d.rowLength() + 2 * d.halfLength + 2], 0.0f);
  }
  for (float v : set) EXPECT_TRUE(v == 0.0f || std::fabs(v) >= 1.1754944e-38f);
}

TEST(ResamplerKernels, KernelChoice) {
  const ResamplerCutoffs one = resamplerCutoffs(1.0);
  EXPECT_EQ(resamplerKernelIndex(22050.0, 44100.0, one), 0);
  EXPECT_EQ(resamplerKernelIndex(88200.0, 44100.0, one), 0);
  const ResamplerCutoffs half = resamplerCutoffs(0.5);
  EXPECT_EQ(resamplerKernelIndex(22050.0, 44100.0, half), 0);
  EXPECT_EQ(resamplerKernelIndex(10000.0, 44100.0, half), 0);  // below the range: kernel 0
  // Half-way up the range of cut-offs.
  EXPECT_EQ(resamplerKernelIndex(44100.0 * 0.76, 44100.0, half), 10);
  const int top = resamplerKernelIndex(44100.0, 44100.0, half);
  EXPECT_TRUE(top == 19 || top == 20) << top;
}

TEST(ResamplerKernels, TheCacheServesOnlyTheSameDesignAndMode) {
  clearResamplerKernelCache();
  const ResamplerDesign d = designResampler(50.0, 0.6, 0.6);
  const ResamplerCutoffs c = resamplerCutoffs(0.6);
  std::vector<float> fixedSet;
  SWindow w1;
  resamplerKernelSet(d, c, true, true, fixedSet, w1);
  EXPECT_EQ(w1.win.size(), d.windowLength());

  // Same design and mode: served from the cache, no window computed.
  std::vector<float> again;
  SWindow w2;
  resamplerKernelSet(d, c, true, false, again, w2);
  EXPECT_EQ(again, fixedSet);
  EXPECT_EQ(w2.win.size(), 0);
  EXPECT_STREQ(w2.name, "kaiser");

  // A transposing module with the same count and cut-offs gets its own 21 cut-offs.
  std::vector<float> transposing;
  SWindow w3;
  resamplerKernelSet(d, c, false, false, transposing, w3);
  const int k = d.kernelLength();
  EXPECT_FALSE(
      std::equal(transposing.begin(), transposing.begin() + k, transposing.begin() + 2 * k));
  std::vector<float> direct;
  SWindow w4;
  computeResamplerKernels(d, c, false, direct, w4);
  EXPECT_EQ(transposing, direct);
  clearResamplerKernelCache();
}

}  // namespace
}  // namespace trv_2_99_115
