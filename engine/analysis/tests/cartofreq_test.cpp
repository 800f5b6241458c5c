// The spectrum conversion kernels: end bins, zero bins, the phase-difference frequency of an
// exact bin sinusoid, the Nyquist sign rule, the step check, in-place conversion, and the
// agreement of the vector forms with the scalar ones on random spectra.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "engine/analysis/zuzoror-cartofreq.h"
#include "engine/core/trv_error.h"
#include "engine/util/lane_width.h"

namespace {

using namespace trv_2_99_115;

constexpr float kPi = 3.1415927f;

// Distance in units in the last place between two finite floats.
std::int64_t ulps(float a, float b) {
  std::int32_t ia, ib;
  std::memcpy(&ia, &a, 4);
  std::memcpy(&ib, &b, 4);
  if (ia < 0) ia = static_cast<std::int32_t>(0x80000000u - static_cast<std::uint32_t>(ia));
  if (ib < 0) ib = static_cast<std::int32_t>(0x80000000u - static_cast<std::uint32_t>(ib));
  return std::llabs(static_cast<std::int64_t>(ia) - ib);
}

// A packed spectrum of N floats (N + 2 allocated, the last two zero) with DC, Nyquist and bins
// 1 .. N/2-1 given by the generator.
std::vector<float> randomSpectrum(int N, std::mt19937& rng) {
  std::normal_distribution<float> d(0.0f, 100.0f);
  std::vector<float> s(N + 2, 0.0f);
  for (int i = 0; i < N; ++i) s[i] = d(rng);
  return s;
}

TEST(CartToPolarEndBins, NegativeAndZeroDcFollowEachKernelsRule) {
  const int N = 16;
  std::vector<float> s(N + 2, 1.0f);
  s[0] = -2.0f;
  s[1] = 3.0f;
  std::vector<float> out(N + 2), freq(N / 2 + 1), mem(N / 2 + 1, 0.0f);
  for (auto kernel : {&cart2ampphase, &cart2ampphase_sse}) {
    kernel(N, s.data(), out.data());
    EXPECT_EQ(out[0], 2.0f);
    EXPECT_EQ(out[1], kPi);
    EXPECT_EQ(out[N], 3.0f);
    EXPECT_EQ(out[N + 1], 0.0f);
  }
  cart2ampphase_centred(1024, N, s.data(), out.data());
  EXPECT_EQ(out[0], 2.0f);
  EXPECT_EQ(out[1], kPi);
  cart2ampphasefreq(N, N, 44100.0, s.data(), 4.0, out.data(), freq.data(), mem.data());
  EXPECT_EQ(out[0], 2.0f);
  EXPECT_EQ(out[1], kPi);
  EXPECT_EQ(freq[0], 0.0f);
  float amp[1];
  cart2amp_sse(1, s.data(), amp);
  EXPECT_EQ(amp[0], 2.0f);

  // A zero DC: (-0, pi) in the scalar amplitude/phase kernel, (0, 0) elsewhere.
  s[0] = 0.0f;
  cart2ampphase(N, s.data(), out.data());
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_TRUE(std::signbit(out[0]));
  EXPECT_EQ(out[1], kPi);
  cart2ampphase_sse(N, s.data(), out.data());
  EXPECT_EQ(out[1], 0.0f);
  cart2ampphasefreq_sse(N, N, 44100.0, s.data(), 4.0, out.data(), freq.data(), mem.data());
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 0.0f);
}

// The f0 analysis asks for the phases of its low bins only: below the count given they are the
// full call's, above it (the Nyquist bin too) they are 0, and every amplitude is the full call's.
TEST(CartToPolarCentred, PhasesOfTheLowBinsOnly) {
  const int N = 64, W = 48, phases = 21;
  std::vector<float> s(N + 2);
  for (int i = 0; i < N + 2; ++i) s[i] = static_cast<float>(std::sin(0.37 * i * i + 1.0));
  s[1] = -0.5f;  // the Nyquist value
  std::vector<float> all(N + 2), low(N + 2);
  cart2ampphase_centred(W, N, s.data(), all.data());
  cart2ampphase_centred(W, N, s.data(), low.data(), phases);
  for (int k = 0; k <= N / 2; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(low[2 * k], all[2 * k]);
    if (k < phases) {
      EXPECT_EQ(low[2 * k + 1], all[2 * k + 1]);
    } else {
      EXPECT_EQ(low[2 * k + 1], 0.0f);
    }
  }
  EXPECT_NE(all[2 * (phases - 1) + 1], 0.0f);
  EXPECT_NE(all[N + 1], 0.0f);  // a negative Nyquist value: phase pi in the full call
}

TEST(CartToPolarZeroBins, PhaseByKernelAndZeroAmplitudeReported) {
  const int N = 16, W = 9;
  std::vector<float> s(N + 2, 1.0f);
  s[2 * 3] = 0.0f;
  s[2 * 3 + 1] = 0.0f;
  std::vector<float> out(N + 2), freq(N / 2 + 1), mem(N / 2 + 1, 0.0f), cross(N / 2 + 1, 0.5f);
  cart2ampphase(N, s.data(), out.data());
  EXPECT_EQ(out[7], 0.0f);
  cart2ampphase_centred(W, N, s.data(), out.data());
  EXPECT_EQ(out[7], 0.0f);
  const double sr = 16000.0;
  EXPECT_TRUE(cart2ampphasefreq_deriv(W, N, sr, s.data(), out.data(), freq.data(), cross.data()));
  EXPECT_FLOAT_EQ(freq[3], static_cast<float>(3 * sr / N));
  const float g3 = princarg(princarg(princarg(static_cast<float>(kPi * (W - 1) / N)) +
                                     static_cast<float>(kPi * (W - 1) / N)) +
                            static_cast<float>(kPi * (W - 1) / N));
  EXPECT_NEAR(out[7], g3, 1e-6);
  EXPECT_TRUE(cart2ampphasefreq(W, N, sr, s.data(), 2.0, out.data(), freq.data(), mem.data()));
  std::fill(mem.begin(), mem.end(), 0.0f);
  EXPECT_TRUE(cart2ampphasefreq_sse(W, N, sr, s.data(), 2.0, out.data(), freq.data(), mem.data()));
  s[6] = 1.0f;
  std::fill(mem.begin(), mem.end(), 0.0f);
  EXPECT_FALSE(cart2ampphasefreq_sse(W, N, sr, s.data(), 2.0, out.data(), freq.data(), mem.data()));
}

// A sinusoid exactly at bin k, seen in two frames one step apart: its phase advances by k dphi
// and the estimate is k sr / N in both forms.
TEST(CartToPolarFrequency, ExactBinSinusoidGivesTheBinFrequency) {
  const int N = 64, W = 64, k = 5;
  const double sr = 8000.0, step = 16.0;
  for (bool sse : {false, true}) {
    std::vector<float> mem(N / 2 + 1, 0.0f), out(N + 2), freq(N / 2 + 1);
    for (int frame = 0; frame < 2; ++frame) {
      std::vector<float> s(N + 2, 0.0f);
      const double phase = frame * step * 2.0 * M_PI * k / N + 0.3;
      s[2 * k] = static_cast<float>(10.0 * std::cos(phase));
      s[2 * k + 1] = static_cast<float>(10.0 * std::sin(phase));
      auto kernel = sse ? &cart2ampphasefreq_sse : &cart2ampphasefreq;
      kernel(W, N, sr, s.data(), step, out.data(), freq.data(), mem.data());
    }
    EXPECT_NEAR(freq[k], k * sr / N, 1e-3) << "sse " << sse;
    EXPECT_NEAR(out[2 * k], 10.0f, 1e-5);
  }
}

TEST(CartToPolarFrequency, NyquistSignChangeLowersItsFrequency) {
  const int N = 16;
  const double sr = 1000.0;
  for (auto kernel : {&cart2ampphasefreq, &cart2ampphasefreq_sse}) {
    std::vector<float> s(N + 2, 1.0f), out(N + 2), freq(N / 2 + 1), mem(N / 2 + 1, 0.0f);
    kernel(N, N, sr, s.data(), 4.0, out.data(), freq.data(), mem.data());
    EXPECT_EQ(freq[N / 2], 500.0f);
    s[1] = -1.0f;
    kernel(N, N, sr, s.data(), 4.0, out.data(), freq.data(), mem.data());
    EXPECT_EQ(freq[N / 2], static_cast<float>(500.0 - 0.1));
    EXPECT_EQ(mem[N / 2], kPi);
  }
}

TEST(CartToPolarFrequency, StepZeroOrNanEndsTheRunBeforeWriting) {
  const int N = 16;
  std::vector<float> s(N + 2, 1.0f), out(N + 2, 7.0f), freq(N / 2 + 1, 7.0f), mem(N / 2 + 1, 7.0f);
  for (auto kernel : {&cart2ampphasefreq, &cart2ampphasefreq_sse}) {
    for (double step : {0.0, std::nan("")}) {
      try {
        kernel(N, N, 1000.0, s.data(), step, out.data(), freq.data(), mem.data());
        FAIL() << "no error for step " << step;
      } catch (const KernelExit& e) {
        EXPECT_EQ(e.getCode(), -42);
      }
    }
  }
  EXPECT_EQ(out[0], 7.0f);
  EXPECT_EQ(freq[1], 7.0f);
  EXPECT_EQ(mem[1], 7.0f);
}

TEST(CartToAmplitude, ShortCountsAndInPlaceComplexAmplitudes) {
  const int N = 32;
  std::mt19937 rng(7);
  const std::vector<float> s = randomSpectrum(N, rng);
  for (int count = 1; count <= N / 2; ++count) {
    std::vector<float> a(count + 1, -1.0f), b(count + 1, -1.0f);
    cart2amp(count, s.data(), a.data());
    cart2amp_sse(count, s.data(), b.data());
    for (int i = 0; i < count; ++i) EXPECT_LE(ulps(a[i], b[i]), 2) << count << " " << i;
    EXPECT_EQ(b[count], -1.0f) << "wrote past the count " << count;
    EXPECT_EQ(b[0], std::fabs(s[0]));
  }
  for (auto kernel : {&cart2ampcplx, &cart2ampcplx_sse}) {
    std::vector<float> separate(N + 2), inPlace = s;
    kernel(N, s.data(), separate.data());
    kernel(N, inPlace.data(), inPlace.data());
    EXPECT_EQ(separate, inPlace);
    EXPECT_EQ(separate[N], std::fabs(s[1]));
    EXPECT_EQ(separate[N + 1], 0.0f);
  }
}

// The vector forms against the scalar ones on random spectra of 8 to 4096 bins: amplitudes
// within 2 ulp; phases within the polynomial's accuracy (the documented difference), and so
// the frequencies within what that phase difference makes over the step.
TEST(CartToPolarVectorForms, AgreeWithTheScalarFormsOnRandomSpectra) {
  std::mt19937 rng(2024);
  for (int bins = 8; bins <= 4096; bins *= 2) {
    const int N = 2 * bins;
    const int W = N - 3;
    const double sr = 44100.0, step = N / 8.0;
    const std::vector<float> s = randomSpectrum(N, rng);
    std::vector<float> a(N + 2), b(N + 2);
    cart2ampphase(N, s.data(), a.data());
    cart2ampphase_sse(N, s.data(), b.data());
    for (int i = 0; i < N + 2; i += 2) {
      ASSERT_LE(ulps(a[i], b[i]), 2) << "bins " << bins << " amplitude " << i / 2;
      ASSERT_NEAR(princarg(a[i + 1] - b[i + 1]), 0.0f, 2e-6f) << "bins " << bins << " phase " << i;
    }
    std::vector<float> ca(N + 2), cb(N + 2);
    cart2ampcplx(N, s.data(), ca.data());
    cart2ampcplx_sse(N, s.data(), cb.data());
    for (int i = 0; i < N + 2; ++i) ASSERT_LE(ulps(ca[i], cb[i]), 2) << bins << " " << i;

    std::vector<float> memA(bins + 1), memB(bins + 1), fa(bins + 1), fb(bins + 1);
    for (int i = 0; i <= bins; ++i)
      memA[i] = memB[i] = std::uniform_real_distribution<float>(-3, 3)(rng);
    const bool za = cart2ampphasefreq(W, N, sr, s.data(), step, a.data(), fa.data(), memA.data());
    const bool zb =
        cart2ampphasefreq_sse(W, N, sr, s.data(), step, b.data(), fb.data(), memB.data());
    EXPECT_EQ(za, zb);
    const double hzPerRad = sr / (2.0 * M_PI * step);
    for (int k = 1; k < bins; ++k) {
      ASSERT_LE(ulps(a[2 * k], b[2 * k]), 2) << bins << " amplitude " << k;
      // The phase of a bin goes through the expected advance k dphi, which the two forms
      // accumulate in single precision in different orders: they differ by a few ulp of it.
      const double advance = k * 2.0 * M_PI * step / N;
      const double tolerance = 2e-6 + 1e-6 * advance;
      ASSERT_NEAR(princarg(a[2 * k + 1] - b[2 * k + 1]), 0.0f, tolerance) << bins << " phase " << k;
      // A deviation within rounding of +-pi may wrap to the other side in one form: the two
      // frequencies then differ by one turn over the step, sr / step.
      const double turn = sr / step;
      const double diff = fa[k] - fb[k];
      const double wrapped = diff - turn * std::nearbyint(diff / turn);
      ASSERT_NEAR(wrapped, 0.0, tolerance * hzPerRad + 1e-6 * std::fabs(fa[k])) << bins << " " << k;
    }
    EXPECT_EQ(fa[bins], fb[bins]);
    EXPECT_EQ(memA[bins], memB[bins]);
  }
}

// The eight-lane form gives the four-lane form's bits in every output, the zero-amplitude report
// included, also with zero, infinite and NaN bins; sizes whose half is not a multiple of 8 take
// the four-lane form.
TEST(CartToPolarVectorForms, EightLanesGiveTheBitsOfFourLanes) {
  if (!eightLaneKernels()) GTEST_SKIP() << "the processor runs no AVX2 code";
  std::mt19937 rng(77);
  for (int N : {8, 16, 24, 48, 64, 1024, 4096}) {
    for (int variant = 0; variant < 4; ++variant) {
      std::vector<float> s = randomSpectrum(N, rng);
      if (variant == 1) s[2 * 3] = s[2 * 3 + 1] = 0.0f;  // a zero bin
      if (variant == 2 && 2 * 9 + 1 < N) s[2 * 9 + 1] = NAN;
      if (variant == 3 && 2 * 14 < N) s[2 * 14] = -INFINITY;
      const int bins = N / 2;
      std::vector<float> mem4(bins + 1), out4(N + 2), f4(bins + 1);
      for (float& m : mem4) m = std::uniform_real_distribution<float>(-3, 3)(rng);
      std::vector<float> mem8 = mem4, out8(N + 2), f8(bins + 1);
      const bool z4 = cart2ampphasefreq_lanes(4, N - 5, N, 44100.0, s.data(), N / 8.0, out4.data(),
                                              f4.data(), mem4.data());
      const bool z8 = cart2ampphasefreq_lanes(8, N - 5, N, 44100.0, s.data(), N / 8.0, out8.data(),
                                              f8.data(), mem8.data());
      SCOPED_TRACE(testing::Message() << "N " << N << " variant " << variant);
      EXPECT_EQ(z4, z8);
      EXPECT_EQ(0, std::memcmp(out4.data(), out8.data(), out4.size() * sizeof(float)));
      EXPECT_EQ(0, std::memcmp(f4.data(), f8.data(), f4.size() * sizeof(float)));
      EXPECT_EQ(0, std::memcmp(mem4.data(), mem8.data(), mem4.size() * sizeof(float)));
    }
  }
}

// Sizes whose vector form cannot run (fewer than 8 points, not a multiple of 8) give exactly
// the scalar result.
TEST(CartToPolarVectorForms, SmallSizesFallBackToTheScalarForm) {
  std::mt19937 rng(3);
  for (int N : {2, 4, 6}) {
    const std::vector<float> s = randomSpectrum(N, rng);
    std::vector<float> a(N + 2), b(N + 2);
    cart2ampphase(N, s.data(), a.data());
    cart2ampphase_sse(N, s.data(), b.data());
    EXPECT_EQ(a, b);
    std::vector<float> fa(N / 2 + 1), fb(N / 2 + 1), ma(N / 2 + 1, 0.0f), mb(N / 2 + 1, 0.0f);
    cart2ampphasefreq(N, N, 100.0, s.data(), 1.0, a.data(), fa.data(), ma.data());
    cart2ampphasefreq_sse(N, N, 100.0, s.data(), 1.0, b.data(), fb.data(), mb.data());
    EXPECT_EQ(a, b);
    EXPECT_EQ(fa, fb);
  }
}

}  // namespace
