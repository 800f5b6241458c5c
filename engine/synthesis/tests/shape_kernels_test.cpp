// The shape-invariant kernels: the four-lane cosine, the half-bin frequency interpolation and its
// per-window tables, and the voiced/unvoiced compensation model.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/trv_error.h"
#include "engine/synthesis/shape_cos4.h"
#include "engine/synthesis/tests/synth_rig.h"
#include "kelvo/kelvo_error.h"

namespace {

using namespace synth_test;

float cos4One(float x) {
  float in[4] = {x, x, x, x};
  float out[4];
  shapeCos4(in, out);
  EXPECT_EQ(std::memcmp(&out[0], &out[3], sizeof(float)), 0);
  return out[0];
}

TEST(ShapeCos4, ValuesQuadrantsAndSpecialInputs) {
  const float halfPi = 1.5707964f;
  struct Case {
    float x;
    float want;
  };
  const Case cases[] = {{0.0f, 1.0f},
                        {1.0f, 0.5403023f},
                        {2.0f, -0.41614681f},
                        {-3.1415927f, -1.0f},
                        {halfPi, -4.371139e-08f},
                        // n = 1, 2, 3, -1, -2: -sin r, -cos r, sin r, sin r, -cos r
                        {halfPi + 0.3f, static_cast<float>(-std::sin(0.3f))},
                        {2 * halfPi + 0.3f, static_cast<float>(-std::cos(0.3f))},
                        {3 * halfPi + 0.3f, static_cast<float>(std::sin(0.3f))},
                        {-halfPi + 0.3f, static_cast<float>(std::sin(0.3f))},
                        {-2 * halfPi + 0.3f, static_cast<float>(-std::cos(0.3f))}};
  for (const Case& c : cases) {
    EXPECT_NEAR(cos4One(c.x), c.want, 2e-7f) << c.x;
  }
  for (float x : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                  std::numeric_limits<float>::quiet_NaN()}) {
    const float y = cos4One(x);
    std::uint32_t bits;
    std::memcpy(&bits, &y, sizeof bits);
    EXPECT_EQ(bits, 0x7FC00000u) << x;
  }
}

TEST(ShapeCos4, AgreesWithTheLongDoubleCosine) {
  // A dense sweep over the angles the delay scores meet, four different lanes at a time.
  double worst = 0.0;
  std::vector<float> x;
  for (int i = -400000; i <= 400000; ++i) x.push_back(static_cast<float>(i) * 2.5e-4f);
  x.push_back(1000.5f);
  x.push_back(-12345.678f);
  x.push_back(1e-20f);
  std::vector<float> y(x.size());
  shapeCosVec(x.data(), y.data(), static_cast<int>(x.size()));
  for (std::size_t i = 0; i < x.size(); ++i) {
    const long double want = std::cos(static_cast<long double>(x[i]));
    worst = std::max(worst, static_cast<double>(std::fabs(y[i] - want)));
  }
  EXPECT_LT(worst, 2.5e-7);
}

// ---- frequency interpolation -------------------------------------------------------------------

struct InterpRig {
  Rig rig;
  explicit InterpRig(int w = 512, int nfft = 1024, int shape = 1)
      : rig(w, nfft, 44100.0, 1, 0, withShape(w, shape)) {}
  static std::unique_ptr<P_handle> withShape(int w, int shape) {
    auto h = makeHandle(w, 44100.0);
    h->synthesis.shape = shape;
    return h;
  }
  Module_Synthese& m() { return rig.synth(); }
};

TEST(FreqInterpolDesign, FilterLengthsAndShape) {
  Rig rig(512, 1024, 44100.0);
  Module_Synthese& m = rig.synth();
  struct Case {
    float att;
    float width;
    int taps;
  };
  const Case cases[] = {
      {60.0f, 0.07f, 28}, {60.0f, 0.1f, 20}, {40.0f, 0.05f, 24}, {80.0f, 0.07f, 38}};
  for (const Case& c : cases) {
    kelvo::KelvoVectorDC<float> taps;
    float gain = 0.0f;
    m.designFreqInterpol(256, taps, gain, c.att, c.width);
    ASSERT_EQ(taps.size(), c.taps) << c.att << " " << c.width;
    for (int i = 0; i < taps.size(); ++i) EXPECT_EQ(taps[i], taps[taps.size() - 1 - i]);
    // Re X[0] is 2N and the Kaiser centre value 1: the centre gain is 1 up to rounding.
    EXPECT_NEAR(gain, 1.0f, 1e-6f);
    // The nearest bins weigh most, with the rectangle's alternating signs further out.
    const int h = c.taps / 2;
    EXPECT_GT(taps[h], 0.6f);
    EXPECT_LT(taps[h + 1], 0.0f);
  }
  // The filter needs as many bins as its Kaiser length.
  kelvo::KelvoVectorDC<float> taps;
  float gain = 0.0f;
  EXPECT_THROW(m.designFreqInterpol(32, taps, gain, 60.0f, 0.07f), InternalError);
}

// The 2N-point DFT of a zero-phase signal s (s[t] for t = -T .. T) at position m.
std::complex<long double> dftAt(const std::vector<double>& s, int T, int n2, int m) {
  std::complex<long double> sum = 0;
  for (int t = -T; t <= T; ++t) {
    const long double a = -2.0L * 3.14159265358979323846264L * m * t / n2;
    sum += static_cast<long double>(s[t + T]) * std::complex<long double>(std::cos(a), std::sin(a));
  }
  return sum;
}

TEST(FreqInterpolApply, HalfBinValuesMatchTheDoubleLengthSpectrum) {
  InterpRig r;
  Module_Synthese& m = r.m();
  const int n = 256;
  kelvo::KelvoVectorDC<float> taps;
  float gain = 0.0f;
  m.designFreqInterpol(n, taps, gain, 60.0f, 0.07f);
  // A Hann-windowed partial of 64 samples, centred on time 0: its half spectrum has n/2 bins.
  const int T = 32;
  std::vector<double> s(2 * T + 1);
  for (int t = -T; t <= T; ++t) {
    const double w = 0.5 + 0.5 * std::cos(kPi * t / T);
    s[t + T] = w * std::cos(2 * kPi * 0.09 * t + 0.4);
  }
  const int M = n / 2;
  kelvo::KelvoVectorDC<ComplexFloat> in;
  in.resize(M);
  long double peak = 0;
  for (int k = 0; k < M; ++k) {
    const auto z = dftAt(s, T, n, k);
    in[k] = ComplexFloat(static_cast<float>(z.real()), static_cast<float>(z.imag()));
    peak = std::max(peak, std::abs(z));
  }
  kelvo::KelvoVectorDC<ComplexFloat> out;
  m.applyFreqInterpol(taps, gain, in, out, M - 1);
  ASSERT_EQ(out.size(), 2 * M);
  double worst = 0.0;
  for (int j = 0; j < 2 * M; ++j) {
    const auto want = dftAt(s, T, 2 * n, j);
    const double err = static_cast<double>(
        std::abs(std::complex<long double>(out[j].real(), out[j].imag()) - want) / peak);
    worst = std::max(worst, err);
  }
  // The 60 dB filter design.
  EXPECT_LT(worst, 2e-3);

  // In place gives the same values.
  kelvo::KelvoVectorDC<ComplexFloat> same = in;
  m.applyFreqInterpol(taps, gain, same, same, M - 1);
  ASSERT_EQ(same.size(), out.size());
  for (int j = 0; j < out.size(); ++j) {
    EXPECT_EQ(same[j].real(), out[j].real());
    EXPECT_EQ(same[j].imag(), out[j].imag());
  }
}

TEST(FreqInterpolApply, SingleBinSpreadsThroughTheTaps) {
  InterpRig r;
  Module_Synthese& m = r.m();
  kelvo::KelvoVectorDC<float> taps;
  float gain = 0.0f;
  m.designFreqInterpol(256, taps, gain, 60.0f, 0.07f);
  const int J = taps.size();
  const int M = 128;
  const int k0 = 40;
  kelvo::KelvoVectorDC<ComplexFloat> in;
  in.resize(M);
  in[k0] = ComplexFloat(0.75f, -0.25f);
  kelvo::KelvoVectorDC<ComplexFloat> out;
  // A gain of exactly 1 keeps the even positions as the bins.
  m.applyFreqInterpol(taps, 1.0f, in, out, M - 1);
  for (int k = 0; k < M; ++k) {
    const int t = k + J / 2 - k0;
    const float want = t >= 0 && t < J ? taps[t] : 0.0f;
    EXPECT_FLOAT_EQ(out[2 * k + 1].real(), want * 0.75f) << k;
    EXPECT_FLOAT_EQ(out[2 * k + 1].imag(), want * -0.25f) << k;
    EXPECT_EQ(out[2 * k].real(), in[k].real());
  }
  // A low last bin: bins above it count as zero, the even positions up to it are scaled.
  kelvo::KelvoVectorDC<ComplexFloat> low;
  m.applyFreqInterpol(taps, 2.0f, in, low, 5);
  EXPECT_EQ(low[2 * k0].real(), 0.75f);  // above the last bin: not scaled
  for (int k = 0; k < M; ++k) EXPECT_EQ(low[2 * k + 1].real(), 0.0f) << k;
}

// Autocorrelation of the window at integer lag j, circular over `period` samples (linear when
// the period is at least twice the window), normalised by lag 0.
long double windowAcf(const kelvo::KelvoVectorDC<float>& w, int j, int period) {
  long double s = 0, s0 = 0;
  for (int i = 0; i < w.size(); ++i) {
    s0 += static_cast<long double>(w[i]) * w[i];
    const int k = (i + j) % period;
    if (k < w.size()) s += static_cast<long double>(w[i]) * w[k];
  }
  return s / s0;
}

TEST(FreqInterpolSetup, TablesFollowTheWindowAutocorrelation) {
  struct Case {
    int w;
    int nfft;
    int os;
  };
  for (const Case c : {Case{512, 1024, 1}, Case{256, 1024, 2}, Case{1024, 1024, 1}}) {
    InterpRig r(c.w, c.nfft, c.os);
    r.rig.connect();
    Module_Synthese& m = r.m();
    const auto& win = r.rig.handle->windows[0][0].win;
    ASSERT_EQ(m.mvWinAcf.size(), 1);
    const auto& A = m.mvWinAcf[0];
    const auto& C = m.mvWinAcfInv[0];
    const auto& D = m.mvWinAcfInterp[0];
    const auto& E = m.mvWinAcfInterpInv[0];
    const int no = c.nfft * c.os;
    ASSERT_EQ(A.size(), no);
    ASSERT_EQ(C.size(), no);
    ASSERT_EQ(D.size(), 2 * no);
    ASSERT_EQ(E.size(), 2 * no);
    EXPECT_EQ(m.mvFreqInterpTaps[0].size(), 28);
    EXPECT_FLOAT_EQ(A[0], 1.0f);
    EXPECT_FLOAT_EQ(D[0], 1.0f);
    const int a = static_cast<int>(c.w * c.os * 0.3);
    const int b = static_cast<int>((0.3 + 0.55) * c.w * c.os);
    // Integer lags within the reach: the window's autocorrelation. The direct table wraps over
    // N samples, the interpolated one over 2N.
    for (int j = 0; j * c.os < a; j += 7) {
      EXPECT_NEAR(A[j * c.os], static_cast<double>(windowAcf(win, j, c.nfft)), 2e-5)
          << c.w << " lag " << j;
      EXPECT_NEAR(D[j * c.os], static_cast<double>(windowAcf(win, j, 2 * c.nfft)), 2e-3)
          << c.w << " lag " << j;
    }
    // Symmetric, and cut from the reach index to its mirror image.
    for (int j = 1; j < no; ++j) EXPECT_NEAR(A[j], A[no - j], 1e-5) << j;
    for (int j = 1; j < 2 * no; ++j) EXPECT_NEAR(D[j], D[2 * no - j], 1e-5) << j;
    EXPECT_EQ(A[a], 0.0f);
    EXPECT_NE(A[a - 1], 0.0f);
    EXPECT_EQ(D[a], 0.0f);
    // The floored reciprocal: zero from the floor index on where the band fits.
    if (2 * b <= no) {
      EXPECT_EQ(C[b], 0.0f);
      EXPECT_NE(C[b - 1], 0.0f);
    } else {
      for (int j = 0; j < no; ++j) EXPECT_NE(C[j], 0.0f) << j;
    }
    EXPECT_EQ(E[b], 0.0f);
    EXPECT_NEAR(C[0], 1.0f, 1e-6f);
    EXPECT_NEAR(E[0], 1.0f, 1e-6f);
  }
}

TEST(FreqInterpolSetup, OffWithoutShapeFactorAndRefusedForTinyFft) {
  Rig off(512, 1024, 44100.0);
  off.connect();
  EXPECT_EQ(off.synth().mvWinAcf.size(), 0);
  EXPECT_EQ(off.synth().mvFreqInterpTaps.size(), 0);
  InterpRig tiny(16, 32, 1);
  EXPECT_THROW(tiny.rig.connect(), InternalError);
}

// ---- voiced/unvoiced compensation model --------------------------------------------------------

TEST(VufCompensationModel, HannFullGainsAndTable) {
  Rig rig(1024, 2048, 44100.0);
  Module_Synthese& m = rig.synth();
  m.initVUFCompensation("hanning", 2048);
  const VufCompensationModel& model = rig.handle->vufCompModel;
  const double gains[] = {1.41421, 1.60357, 2.15141, 2.95683, 4.11964, 5.78175,
                          8.14511, 11.4966, 16.2428, 22.9596, 32.4618};
  ASSERT_EQ(model.lengths.size(), 11);
  ASSERT_EQ(model.fullGain.size(), 11);
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(model.lengths[i], static_cast<float>(2 << i));
    EXPECT_NEAR(model.fullGain[i], gains[i], 1e-4 * gains[i]) << i;
  }
  ASSERT_EQ(model.table.nrows(), 101);
  ASSERT_EQ(model.table.ncols(), 5);
  const double row0[] = {1.00014, 0.99983, 1.00027, 0.99968, 0.99755};
  const double row50[] = {1.10551, 1.22723, 1.36611, 1.45399, 1.50862};
  const double row100[] = {1.41420, 1.60343, 2.15133, 2.95685, 4.11964};
  for (int j = 0; j < 5; ++j) {
    EXPECT_NEAR(model.table(0, j), row0[j], 1e-5) << j;
    EXPECT_NEAR(model.table(50, j), row50[j], 2e-5) << j;
    EXPECT_NEAR(model.table(100, j), row100[j], 1e-5) << j;
    // The curves run from no compensation to the full gain of their length.
    EXPECT_NEAR(model.table(0, j), 1.0, 3e-3);
    EXPECT_NEAR(model.table(100, j), model.fullGain[j], 6e-4);
  }
  // A second build rewrites the same values and does not grow the vectors.
  const kelvo::KelvoMatrixDC<float> first = model.table;
  m.initVUFCompensation("hanning", 2048);
  EXPECT_EQ(model.lengths.size(), 11);
  for (int i = 0; i < first.size(); ++i) EXPECT_EQ(model.table.data()[i], first.data()[i]);
}

TEST(VufCompensationModel, PolynomialTakesItsConstantAtTheCentre) {
  Rig rig(1024, 2048, 44100.0);
  Module_Synthese& m = rig.synth();
  m.initVUFCompensation("hanning", 64);
  // A one-row table evaluated at the centre (alpha 0 with a centre of 0) gives the column's
  // constant term exactly.
  m.mVUFCompAlphaIndexMax = 0;
  kelvo::KelvoVectorDC<double> mu;
  mu.push_back(0.0);
  mu.push_back(0.3260694395169);
  polyval(m, 2, m.mVUFCompPoly, mu);
  EXPECT_EQ(rig.handle->vufCompModel.table(0, 2), static_cast<float>(m.mVUFCompPoly(9, 2)));
  kelvo::KelvoMatrixDC<double> empty;
  EXPECT_THROW(polyval(m, 0, empty, mu), kelvo::error);
}

TEST(VufCompensationModel, LengthsFollowTheFftSize) {
  struct Case {
    int fft;
    int entries;
    int columns;
  };
  for (const Case c : {Case{16, 4, 4}, Case{1500, 10, 5}, Case{1, 0, 0}}) {
    Rig rig(8, 16, 44100.0);
    rig.synth().initVUFCompensation("hanning", c.fft);
    const VufCompensationModel& model = rig.handle->vufCompModel;
    ASSERT_EQ(model.lengths.size(), c.entries) << c.fft;
    if (c.entries > 0) {
      EXPECT_EQ(model.lengths[c.entries - 1], static_cast<float>(1 << c.entries));
    }
    for (int j = 0; j < 5; ++j) {
      EXPECT_EQ(model.table(100, j) != 0.0f, j < c.columns) << c.fft << " column " << j;
    }
  }
}

TEST(VufCompensationModel, FullGainOfEveryWindowType) {
  kelvo::KelvoVectorDC<float> work;
  for (const char* name :
       {"rectangular", "triangular", "hanning", "hamming", "blackman", "exactblackman"}) {
    SWindow w;
    w.setType(name);
    EXPECT_NEAR(vufFullGain(w, 2, work), std::sqrt(2.0f), 1e-6f) << name;
  }
  SWindow rect;
  rect.setType("rectangular");
  for (int L : {4, 16, 256}) {
    EXPECT_NEAR(vufFullGain(rect, L, work), std::sqrt(static_cast<float>(L)), 1e-4f) << L;
  }
}

TEST(VufCompensationModel, RefitEndsTheRun) {
  Rig rig(1024, 2048, 44100.0);
  rig.handle->synthesis.rndCalcPoly = 1;
  try {
    rig.synth().initVUFCompensation("hanning", 2048);
    FAIL() << "no error";
  } catch (const KernelExit& e) {
    EXPECT_EQ(e.getCode(), -42);
    EXPECT_NE(std::string(e.what()).find("-rnd_calcpoly: the computed voiced/unvoiced amplitude "
                                         "compensation is not part of this build"),
              std::string::npos);
  }
  // The first length was recorded before the refit was due.
  EXPECT_EQ(rig.handle->vufCompModel.lengths.size(), 1);
  EXPECT_EQ(rig.synth().mVUFCompPolyRef.nrows(), 10);
}

}  // namespace
