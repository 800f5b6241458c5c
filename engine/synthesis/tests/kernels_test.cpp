// The phase and polar kernels: the DC and Nyquist rules of the phase advance, the phase
// interpolation, the packed-spectrum conversion in its scalar and four-wide forms and the
// four-wide sine and cosine, against closed forms, long-double references and an inverse FFT.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/synthesis/synthese_kernels.h"
#include "engine/util/lane_width.h"
#include "fft/plans/fft_plans.h"

namespace {

using namespace trv_2_99_115;

constexpr float kPiF = 3.14159274f;
constexpr double kPi = 3.14159265358979323846;

// A phase advance of N bins with every bin frequency at `freq` except the last one.
std::vector<float> advance(bool sse, int n, float dcPhase, float lastFreq, float nyquistPhase,
                           double hop, double inframeStep, double sr = 1000.0) {
  std::vector<float> freq(n, 10.0f);
  freq[n - 1] = lastFreq;
  std::vector<float> phase(n, 0.25f);
  phase[n - 1] = nyquistPhase;
  if (sse) {
    advancePhasesSSE(sr, inframeStep, dcPhase, freq.data(), n, phase.data(), hop);
  } else {
    advancePhases(sr, inframeStep, dcPhase, freq.data(), n, phase.data(), hop);
  }
  return phase;
}

TEST(PhaseAdvance, DcAndNyquistRules) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    float dc, lastFreq, nyqPhase;
    double hop;
    float wantDc, wantNyq;
  };
  // sr 1000: the Nyquist frequency is 500 Hz; inframeStep 8.
  const Case cases[] = {
      {"DC 3.0 gives pi", 3.0f, 500.0f, 0.0f, 8.0, kPiF, 0.0f},
      {"DC 1.0 gives 0", 1.0f, 500.0f, 0.0f, 8.0, 0.0f, 0.0f},
      {"DC -2.0 gives pi", -2.0f, 500.0f, 0.0f, 8.0, kPiF, 0.0f},
      {"DC NaN gives 0", nan, 500.0f, 0.0f, 8.0, 0.0f, 0.0f},
      {"Nyquist pi stays pi", 0.0f, 500.0f, kPiF, 8.0, 0.0f, kPiF},
      {"Nyquist 0 stays 0", 0.0f, 500.0f, 0.0f, 8.0, 0.0f, 0.0f},
      {"last bin below Nyquist turns 0 into pi", 0.0f, 499.9f, 0.0f, 8.0, 0.0f, kPiF},
      {"a hop one sample longer turns 0 into pi", 0.0f, 500.0f, 0.0f, 9.0, 0.0f, kPiF},
      {"two samples longer leaves 0", 0.0f, 500.0f, 0.0f, 10.0, 0.0f, 0.0f},
  };
  for (const bool sse : {false, true}) {
    for (const int n : {2, 9, 11}) {
      for (const Case& c : cases) {
        const auto p = advance(sse, n, c.dc, c.lastFreq, c.nyqPhase, c.hop, 8.0);
        EXPECT_EQ(p[0], c.wantDc) << c.what << " sse " << sse << " n " << n;
        EXPECT_EQ(p[n - 1], c.wantNyq) << c.what << " sse " << sse << " n " << n;
        // Inner bins advance by hop * 2pi / sr * 10 Hz from 0.25.
        for (int k = 1; k < n - 1; ++k) {
          const double want = std::remainder(0.25 + c.hop * 2 * kPi / 1000.0 * 10.0, 2 * kPi);
          EXPECT_NEAR(p[k], want, 1e-5) << c.what;
        }
      }
    }
  }
}

TEST(PhaseAdvance, FourWideAgreesWithScalarButOnHalfTurnTies) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> f(0.0f, 22050.0f);
  std::uniform_real_distribution<float> ph(-3.2f, 3.2f);
  const int n = 513;
  int differing = 0;
  for (int run = 0; run < 50; ++run) {
    std::vector<float> freq(n), a(n), b;
    for (int k = 0; k < n; ++k) {
      freq[k] = f(rng);
      a[k] = ph(rng);
    }
    b = a;
    advancePhases(44100.0, 256.0, 0.1f, freq.data(), n, a.data(), 256.0);
    advancePhasesSSE(44100.0, 256.0, 0.1f, freq.data(), n, b.data(), 256.0);
    for (int k = 0; k < n; ++k) {
      if (a[k] == b[k]) continue;
      ++differing;
      EXPECT_NEAR(std::fabs(a[k] - b[k]), 2 * kPi, 1e-5) << k;
    }
  }
  EXPECT_LT(differing, 5);
}

TEST(PhaseInterpolation, MovesAlongTheShorterArc) {
  struct Case {
    double c;
    float r, p, want;
    float tol;
  };
  const Case cases[] = {
      {0.0, 7.0f, 1.0f, static_cast<float>(7.0 - 2 * kPi), 1e-6f},  // only wrapped
      {1.0, 0.0f, 7.0f, static_cast<float>(7.0 - 2 * kPi), 1e-6f},  // the wrapped target
      {0.5, 1.0f, 2.0f, 1.5f, 1e-6f},
      {0.25, 3.0f, -3.0f, 3.0708f, 1e-4f},  // across pi, not through 0
      {0.5, 3.0f, -2.9f, -3.0916f, 1e-4f},  // past pi, wrapped
  };
  for (const Case& c : cases) {
    float r = c.r;
    float scratch = 0.0f;
    wrapPhaseIncrements(c.c, &r, 1, &c.p, &scratch);
    EXPECT_NEAR(r, c.want, c.tol) << "c " << c.c << " R " << c.r << " P " << c.p;
  }
}

TEST(SinCos, FourWideErrorAtMostOneTenMillionth) {
  const int steps = 400000;
  double worst = 0.0;
  alignas(16) float x[4];
  alignas(16) float a[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  alignas(16) float out[8];
  for (int i = 0; i < steps; i += 4) {
    for (int l = 0; l < 4; ++l) {
      x[l] = static_cast<float>(-4 * kPi + 8 * kPi * (i + l) / steps);
    }
    float* o = out;
    sincos_ps(x, a, o);
    EXPECT_EQ(o, out + 8);
    for (int l = 0; l < 4; ++l) {
      const long double xl = x[l];
      worst = std::max(worst, static_cast<double>(std::fabs(out[2 * l] - std::cos(xl))));
      worst = std::max(worst, static_cast<double>(std::fabs(out[2 * l + 1] - std::sin(xl))));
    }
  }
  EXPECT_LE(worst, 1e-7);
}

TEST(SinCos, SpecialAngles) {
  const float inf = std::numeric_limits<float>::infinity();
  alignas(16) float x[4] = {0.0f, inf, -inf, std::numeric_limits<float>::quiet_NaN()};
  alignas(16) float a[4] = {2.5f, 1.0f, 0.0f, 3.0f};
  alignas(16) float out[8];
  float* o = out;
  sincos_ps(x, a, o);
  EXPECT_EQ(out[0], 2.5f);
  EXPECT_EQ(out[1], 0.0f);
  for (int i = 2; i < 8; ++i) EXPECT_TRUE(std::isnan(out[i])) << i;
}

// Converts with the chosen form into a buffer holding amplitude/phase pairs as a frame does.
std::vector<float> convert(bool sse, bool shift, const std::vector<float>& amp,
                           const std::vector<float>& phase, int w) {
  const int n = static_cast<int>(phase.size());
  std::vector<float> buf(2 * n, 99.0f);
  for (int k = 0; k < n; ++k) buf[2 * k] = amp[k];
  if (sse && shift) {
    ampphase2cart_shift_sse(buf.data(), buf.data(), n, phase.data(), n, w);
  } else if (sse) {
    ampphase2cart_sse(buf.data(), buf.data(), n, phase.data(), n);
  } else if (shift) {
    ampphase2cart_shift(buf.data(), buf.data(), n, 2, phase.data(), n, w);
  } else {
    ampphase2cart(buf.data(), buf.data(), n, 2, phase.data(), n);
  }
  return buf;
}

TEST(Conversion, BinRules) {
  // 9 bins (N - 1 = 8, two blocks of four) and 7 bins (a scalar tail after one block).
  for (const int n : {9, 7, 2}) {
    for (const bool sse : {false, true}) {
      std::vector<float> amp(n, 1.0f), phase(n, 0.5f);
      amp[0] = -2.0f;
      phase[0] = 0.0f;
      if (n > 3) {
        amp[2] = 0.0f;
        amp[3] = -1.0f;
      }
      amp[n - 1] = 2.0f;
      phase[n - 1] = 3.0f;
      const auto out = convert(sse, true, amp, phase, 17);
      EXPECT_NEAR(out[0], -2.0f, 1e-6) << "negative DC amplitude, sse " << sse;
      EXPECT_EQ(out[1], -2.0f) << "Nyquist phase 3.0";
      if (n > 3) {
        EXPECT_EQ(out[4], 0.0f);
        EXPECT_EQ(out[5], 0.0f);
        EXPECT_EQ(out[6], 0.0f);
        EXPECT_EQ(out[7], 0.0f);
        // The shift keeps advancing over empty bins: bin 4 is turned by 4s.
        const double s = 16 * kPi / (2.0 * (n - 1));
        if (n > 5) {
          EXPECT_NEAR(out[8], std::cos(0.5 - 4 * s), 2e-6);
          EXPECT_NEAR(out[9], std::sin(0.5 - 4 * s), 2e-6);
        }
      }
      // The Nyquist amplitude (float 2N-2) is never overwritten.
      EXPECT_EQ(out[2 * n - 2], 2.0f);
      phase[n - 1] = 1.0f;
      EXPECT_EQ(convert(sse, false, amp, phase, 1)[1], 2.0f);
      amp[n - 1] = -3.0f;
      EXPECT_EQ(convert(sse, false, amp, phase, 1)[1], 0.0f);
      // w = 1: no shift.
      EXPECT_EQ(convert(sse, true, amp, phase, 1), convert(sse, false, amp, phase, 1));
    }
  }
}

TEST(Conversion, FourWideAgreesWithScalar) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> a(0.0f, 1.0f), ph(-10.0f, 10.0f);
  for (const int n : {513, 130, 5}) {
    std::vector<float> amp(n), phase(n);
    for (int k = 0; k < n; ++k) {
      amp[k] = a(rng);
      phase[k] = ph(rng);
    }
    // A window of half the FFT size. The forms accumulate the window-centre shift in different
    // orders (bin by bin, or four lanes stepping by 4s), so the angles of high bins differ by a
    // few single-precision roundings of the accumulated shift.
    const int w = n - 1;
    const auto s = convert(false, true, amp, phase, w);
    const auto v = convert(true, true, amp, phase, w);
    for (int i = 0; i < 2 * n; ++i) EXPECT_NEAR(s[i], v[i], 1e-4) << "n " << n << " i " << i;
    const auto sp = convert(false, false, amp, phase, 1);
    const auto vp = convert(true, false, amp, phase, 1);
    for (int i = 0; i < 2 * n; ++i) EXPECT_NEAR(sp[i], vp[i], 3e-7) << "n " << n << " i " << i;
  }
}

// The eight-lane conversion gives the four-lane bits, with and without the shift, for bin counts
// that leave four-lane groups and scalar bins after the eight-lane ones, and for negative,
// infinite and NaN amplitudes and angles.
TEST(Conversion, EightLanesGiveTheBitsOfFourLanes) {
  if (!eightLaneKernels()) GTEST_SKIP() << "the processor runs no AVX2 code";
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> a(-0.2f, 1.0f), ph(-40.0f, 40.0f);
  for (const int n : {513, 129, 133, 135, 17, 9, 8, 5}) {
    std::vector<float> amp(n), phase(n);
    for (int k = 0; k < n; ++k) {
      amp[k] = a(rng);
      phase[k] = ph(rng);
    }
    if (n > 12) {
      amp[5] = std::numeric_limits<float>::quiet_NaN();
      phase[7] = std::numeric_limits<float>::infinity();
      amp[11] = std::numeric_limits<float>::infinity();
    }
    for (const bool shifted : {false, true}) {
      std::vector<float> four(2 * n, 99.0f), eight(2 * n, 99.0f);
      for (int k = 0; k < n; ++k) four[2 * k] = eight[2 * k] = amp[k];
      ampphase2cart_lanes(4, four.data(), four.data(), n, phase.data(), n, shifted, n - 1);
      ampphase2cart_lanes(8, eight.data(), eight.data(), n, phase.data(), n, shifted, n - 1);
      EXPECT_EQ(0, std::memcmp(four.data(), eight.data(), four.size() * sizeof(float)))
          << "n " << n << " shifted " << shifted;
    }
  }
}

// A windowed frame at samples 0..w-1 of an N-point buffer: its spectrum turned to the window centre
// and converted to amplitudes and phases, then back with the shifted conversion and the inverse
// FFT, gives the frame again.
TEST(Conversion, ShiftedConversionAndInverseFftReproduceAWindowedFrame) {
  const int nfft = 512;
  const int w = 301;
  const int bins = nfft / 2 + 1;
  std::vector<double> frame(nfft, 0.0);
  for (int j = 0; j < w; ++j) {
    const double hann = 0.5 - 0.5 * std::cos(2 * kPi * (j + 1) / (w + 1));
    frame[j] = hann * (0.6 * std::sin(0.05 * j) + 0.3 * std::cos(0.31 * j + 1.0));
  }
  // Naive DFT in long double, turned by +(w - 1)/2 samples for bins 1..N/2-1.
  std::vector<float> amp(bins), phase(bins);
  for (int k = 0; k < bins; ++k) {
    long double re = 0, im = 0;
    for (int j = 0; j < nfft; ++j) {
      const long double ang = -2.0L * kPi * k * j / nfft;
      re += frame[j] * std::cos(ang);
      im += frame[j] * std::sin(ang);
    }
    long double mag = std::sqrt(re * re + im * im);
    long double arg = std::atan2(im, re);
    if (k > 0 && k < bins - 1) arg += kPi * (w - 1) * k / nfft;
    if (k == 0 || k == bins - 1) {
      // DC and Nyquist are real: the magnitude with phase 0 or pi.
      mag = std::fabs(re);
      arg = re < 0 ? kPi : 0.0;
    }
    amp[k] = static_cast<float>(mag);
    phase[k] = static_cast<float>(std::remainder(arg, 2.0L * kPi));
  }
  for (const bool sse : {false, true}) {
    auto buf = convert(sse, true, amp, phase, w);
    ASSERT_TRUE(libfft::realfft(buf.data(), buf.data(), nfft, -1, nullptr));
    double worst = 0.0;
    for (int j = 0; j < nfft; ++j) worst = std::max(worst, std::fabs(buf[j] - frame[j]));
    EXPECT_LE(worst, 1e-6) << "sse " << sse;
  }
}

// princargEven takes the nearest integer without the library: the same bits as
// x - 2pi nearbyint(x / 2pi) for ordinary phases, halfway cases, huge values, signed zeros,
// infinities and NaN.
TEST(PrincargEven, SameBitsAsTheLibraryNearestInteger) {
  const float twoPi = 6.28318548f;
  auto reference = [&](float x) { return x - twoPi * std::nearbyint(x * 0.159154937f); };
  std::vector<float> xs = {0.0f,
                           -0.0f,
                           1e-30f,
                           -1e-30f,
                           3.14159274f,
                           -3.14159274f,
                           1e7f,
                           -1e7f,
                           5.3e7f,
                           1e30f,
                           -1e30f,
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN()};
  // Points whose quotient by 2 pi lies near k + 1/2, where the rounding picks the even side.
  for (int k = -6; k <= 6; ++k) {
    const float half = (static_cast<float>(k) + 0.5f) * twoPi;
    xs.push_back(half);
    xs.push_back(std::nextafter(half, 1e30f));
    xs.push_back(std::nextafter(half, -1e30f));
  }
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> wide(-1e4f, 1e4f);
  for (int i = 0; i < 20000; ++i) xs.push_back(wide(rng));
  for (const float x : xs) {
    const float a = princargEven(x);
    const float b = reference(x);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << x << ": " << a << " " << b;
  }
}

// The tied-phase kernel: the four-wide form against the scalar one, bit for bit, for bins tied
// to the reference of their peak, to a bin tied before them (which the four-wide form leaves to
// the scalar rule) and to bins ahead, on phase strides 1 to 3 and both time directions.
TEST(TiedPhases, FourWideEqualsScalar) {
  std::mt19937 rng(23);
  std::uniform_real_distribution<float> u(-3.5f, 3.5f);
  std::uniform_int_distribution<int> width(1, 9);
  for (int trial = 0; trial < 60; ++trial) {
    const int n = 40 + trial;
    std::vector<signed char> offset(n, 0);
    // Peaks of random widths, each tied to a reference inside it.
    for (int s = 0; s < n;) {
      const int e = std::min(n - 1, s + width(rng));
      const int r = s + static_cast<int>(rng() % static_cast<unsigned>(e - s + 1));
      for (int k = s; k <= e; ++k) offset[k] = static_cast<signed char>(r - k);
      s = e + 1;
    }
    // Every fifth trial: a few bins tied to a bin that is itself tied.
    if (trial % 5 == 0) {
      for (int k = 2; k < n; k += 7) {
        if (offset[k - 1] != 0) offset[k] = -1;
      }
    }
    const int stride = 1 + trial % 3;
    // As a frame's phases: the last one may end the storage.
    std::vector<float> ana(static_cast<std::size_t>(n - 1) * stride + 1);
    for (float& a : ana) a = u(rng);
    std::vector<float> a(n), b(n);
    for (int k = 0; k < n; ++k) a[k] = b[k] = u(rng);
    const float sign = trial % 2 == 0 ? 1.0f : -1.0f;
    const int from = trial % 4;
    syncTiedPhases(offset.data(), from, n, ana.data(), stride, sign, a.data());
    syncTiedPhasesSse(offset.data(), from, n, ana.data(), stride, sign, b.data());
    ASSERT_EQ(std::memcmp(a.data(), b.data(), n * sizeof(float)), 0) << "trial " << trial;
    // The rule itself on one tied bin of the scalar result.
    for (int k = from; k < n; ++k) {
      const int t = k + offset[k];
      if (t == k || offset[t] != 0 || t < from) continue;
      const float want = princargEven((ana[k * stride] - ana[t * stride]) * sign + a[t]);
      EXPECT_EQ(a[k], want) << k;
      break;
    }
  }
}

// The largest quotient of a sound over a window: the four-wide form against the scalar one, bit
// for bit, and both against the rule (NaN passed over), on runs of every length from every start
// and with zeros, infinities, NaNs and subnormals in the sound; and the split of the phases from
// interleaved amplitude/phase data.
TEST(WindowedLevel, FourWideEqualsScalarAndTheRule) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float special[] = {0.0f, -0.0f, inf, -inf, nan, 1e-40f, -3e-39f, 1e30f};
  std::mt19937 rng(29);
  std::uniform_real_distribution<float> u(-2.0f, 2.0f);
  std::uniform_real_distribution<float> positive(0.3f, 1.0f);
  for (int trial = 0; trial < 40; ++trial) {
    const int n = 1 + trial % 19;
    std::vector<float> sound(n + 3), window(n + 3);
    for (float& x : sound) x = u(rng);
    for (float& w : window) w = positive(rng);
    if (trial % 2 == 1) sound[rng() % sound.size()] = special[trial / 2 % 8];
    if (trial % 4 == 3) sound[rng() % sound.size()] = nan;
    for (int first = 0; first <= 3; ++first) {
      const int end = first + n;
      float want = 0.0f;
      for (int i = first; i < end; ++i) {
        const float q = std::fabs(sound[i]) / window[i];
        if (q > want) want = q;
      }
      const float a = largestQuotient(sound.data(), window.data(), first, end);
      const float b = largestQuotientSse(sound.data(), window.data(), first, end);
      EXPECT_EQ(std::memcmp(&a, &want, sizeof a), 0) << trial << " " << first;
      EXPECT_EQ(std::memcmp(&b, &want, sizeof b), 0) << trial << " " << first;
    }
    std::vector<float> data(2 * n);
    for (float& x : data) x = u(rng);
    std::vector<float> p(n), q(n);
    splitPhases(data.data(), n, p.data());
    splitPhasesSse(data.data(), n, q.data());
    for (int k = 0; k < n; ++k) {
      EXPECT_EQ(p[k], data[2 * k + 1]);
      EXPECT_EQ(q[k], data[2 * k + 1]);
    }
  }
  EXPECT_EQ(largestQuotientSse(special, special, 2, 2), 0.0f);
}

}  // namespace
