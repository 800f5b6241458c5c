// The true-envelope estimator: its cosine transform, interpolation and warped axis, the order
// and size rules, degenerate inputs, and the envelopes of both roads against closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/analysis/true_env_estimator.h"
#include "kelvo/kelvo_error.h"

namespace {

using namespace trv_2_99_115;
using Vec = kelvo::KelvoVectorDC<float>;

Vec teVec(const std::vector<float>& v) {
  Vec out;
  out.resize(static_cast<int>(v.size()));
  for (std::size_t i = 0; i < v.size(); ++i) out[static_cast<int>(i)] = v[i];
  return out;
}

long double teNaiveDct(const std::vector<float>& x, int k) {
  const int M = static_cast<int>(x.size()) - 1;
  long double s = 0.5L * (x[0] + ((k % 2) != 0 ? -1.0L : 1.0L) * x[M]);
  for (int m = 1; m < M; ++m) {
    s += x[m] * std::cos(3.14159265358979323846L * k * m / M);
  }
  return s;
}

TEST(TrueEnvDct, MatchesTheNaiveCosineTransformAndInverts) {
  for (int M : {2, 4, 16, 256}) {
    for (int tableN : {2 * M, 8 * M}) {
      TrueEnvEstimator e;
      e.growTrigTable(tableN);
      std::vector<float> x(M + 1);
      for (int i = 0; i <= M; ++i) x[i] = std::sin(0.37f * i) + 0.01f * i * i / M;
      std::vector<float> y = x;
      trueEnvDct(y.data(), M, e.mTrigTable, false, nullptr);
      for (int k = 0; k <= M; ++k) {
        EXPECT_NEAR(y[k], static_cast<double>(teNaiveDct(x, k)), 2e-4 * M) << M << " " << k;
      }
      trueEnvDct(y.data(), M, e.mTrigTable, true, nullptr);
      for (int k = 0; k <= M; ++k) EXPECT_NEAR(y[k], x[k], 1e-4) << M << " " << k;
    }
  }
}

TEST(TrueEnvInterp, LinearInsideConstantOutside) {
  const Vec x = teVec({0, 1});
  const Vec y = teVec({2, 4});
  Vec out;
  out.resize(5);
  interp1m(x.data(), 2, y.data(), 2, 1, teVec({-1, 0, 0.5f, 1, 2}), out);
  const std::vector<float> want = {2, 2, 3, 4, 4};
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(out[i], want[i]);
  // A segment narrower than the float epsilon takes its left value.
  const Vec xs = teVec({0, 1, 1 + 1e-8f, 2});
  const Vec ys = teVec({0, 1, 5, 6});
  interp1m(xs.data(), 4, ys.data(), 4, 1, teVec({1 + 1e-8f}), out);
  EXPECT_EQ(out.size(), 1);
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  // Errors: too small an output, mismatched or empty tables.
  Vec small;
  EXPECT_THROW(interp1m(x.data(), 2, y.data(), 2, 1, teVec({0.5f}), small), kelvo::error);
  out.resize(1);
  EXPECT_THROW(interp1m(x.data(), 2, y.data(), 1, 1, teVec({0.5f}), out), kelvo::error);
  EXPECT_THROW(interp1m(x.data(), 0, y.data(), 0, 1, teVec({0.5f}), out), kelvo::error);
}

TEST(TrueEnvWarp, AxesOf513Bins) {
  TrueEnvEstimator e;
  e.setSpectrumSize(513, true);
  EXPECT_NEAR(e.mWarpRatio, 0.185638, 1e-5);
  ASSERT_EQ(e.mWarpAxis.size(), 513);
  EXPECT_NEAR(e.mWarpAxis[23], 123.90, 0.01);
  EXPECT_NEAR(e.mWarpAxis[24], 129.22, 0.01);
  EXPECT_EQ(e.mWarpAxis[512], 512.0f);
  for (int i = 1; i < 513; ++i) EXPECT_GT(e.mWarpAxis[i], e.mWarpAxis[i - 1]);
  // The same count again keeps the axes; a new break frequency rebuilds them.
  const float before = e.mWarpAxis[100];
  e.setSpectrumSize(513, true);
  EXPECT_EQ(e.mWarpAxis[100], before);
  e.mWarpSettings[1] = 2000.0 / 44100.0;
  e.setSpectrumSize(513, true);
  EXPECT_NE(e.mWarpAxis[100], before);
  EXPECT_GT(e.mWarpRatio, 0.185638 + 0.01);
  // A break at the Nyquist frequency leaves the axis linear.
  TrueEnvEstimator lin;
  lin.mWarpSettings[1] = 0.5;
  lin.setSpectrumSize(65, true);
  EXPECT_DOUBLE_EQ(lin.mWarpRatio, 1.0);
  for (int i = 0; i < 65; ++i) EXPECT_FLOAT_EQ(lin.mWarpAxis[i], static_cast<float>(i));
}

TEST(TrueEnvSizes, DegenerateInputsAndLengthCheck) {
  TrueEnvEstimator e;
  Vec out = teVec({1, 2, 3});
  EXPECT_EQ(getTrueEnv(e, Vec(), out, 2.0, 0, nullptr), 0);
  EXPECT_EQ(out.size(), 0);
  EXPECT_EQ(getTrueEnv(e, teVec({0.5f}), out, 2.0, 0, nullptr), 0);
  ASSERT_EQ(out.size(), 1);
  EXPECT_EQ(out[0], 0.5f);
  try {
    getTrueEnv(e, teVec({1, 1, 1, 1}), out, 2.0, 4, nullptr);
    FAIL() << "a length of 4 is refused";
  } catch (const kelvo::error& err) {
    EXPECT_NE(std::string(err.what()).find("input vector has to have length 2^N+1 !"),
              std::string::npos);
  }
  for (int n : {2, 3, 5, 9, 513}) {
    TrueEnvEstimator f;
    f.mFlags = TrueEnvEstimator::kLogInput;
    Vec in;
    in.resize(n, 1.5f);
    EXPECT_NO_THROW(getTrueEnv(f, in, out, 2.0, 4, nullptr)) << n;
    EXPECT_EQ(out.size(), n);
  }
}

TEST(TrueEnvSizes, EffectiveOrderAndCepstralSize) {
  struct Case {
    int window;
    bool warp;
    int order;
    int wantOrder;
    int wantF;
  };
  const Case cases[] = {
      {0, false, 40, 40, 512}, {0, false, 300, 300, 1024}, {0, false, 600, 511, 1024},
      {3, false, 40, 48, 512}, {0, true, 40, 8, 512},
  };
  for (const Case& c : cases) {
    TrueEnvEstimator e;
    e.mCepWinType = c.window;
    e.mOrderScale = c.window == 3 ? 1.2 : 1.0;
    e.mFlags = TrueEnvEstimator::kLogInput | (c.warp ? TrueEnvEstimator::kMelLogWarping : 0u);
    e.mAnalysisWindowSize = 1024;
    Vec in;
    in.resize(513, 0.0f);
    Vec out;
    EXPECT_EQ(getTrueEnv(e, in, out, 2.0, c.order, nullptr), c.wantOrder) << c.order;
    EXPECT_EQ(e.mCepFftSize, c.wantF) << c.order;
    EXPECT_EQ(out.size(), 513);
  }
}

// A harmonic log spectrum: peaks every `spacing` bins on a smooth formant curve, deep valleys.
std::vector<float> teHarmonicLogSpectrum(int bins, int spacing) {
  std::vector<float> s(bins);
  for (int k = 0; k < bins; ++k) {
    const double f = static_cast<double>(k) / (bins - 1);
    const double formant = -3.0 * f + 2.0 * std::exp(-std::pow((f - 0.15) / 0.05, 2)) +
                           1.5 * std::exp(-std::pow((f - 0.4) / 0.08, 2));
    const int off = k % spacing;
    const int dist = std::min(off, spacing - off);
    s[k] = static_cast<float>(formant - 1.5 * dist);
  }
  return s;
}

struct TeRoad {
  const char* name;
  unsigned flags;
  int window;
};

// The envelope lies above every bin but by at most the threshold below the peaks, and it is the
// cosine series of the returned cepstrum (with the minimum phase as its sine series).
TEST(TrueEnvEstimate, EnvelopeFollowsThePeaksAndIsItsCepstrum) {
  const TeRoad roads[] = {
      {"plain", TrueEnvEstimator::kNoFastPath, 0},
      {"plain hamming", TrueEnvEstimator::kNoFastPath, 3},
      {"fast", 0, 0},
      {"fast hamming", 0, 3},
      {"fast presmooth", TrueEnvEstimator::kPreSmoothing, 3},
      {"plain presmooth", TrueEnvEstimator::kNoFastPath | TrueEnvEstimator::kPreSmoothing, 0},
  };
  const int N = 2048;
  const std::vector<float> spec = teHarmonicLogSpectrum(N / 2 + 1, 20);
  const Vec in = teVec(spec);
  for (const TeRoad& road : roads) {
    for (bool phase : {false, true}) {
      TrueEnvEstimator e;
      e.mCepWinType = road.window;
      e.mOrderScale = road.window == 3 ? 1.2 : 1.0;
      e.mFlags =
          road.flags | TrueEnvEstimator::kLogInput | (phase ? TrueEnvEstimator::kKeepPhases : 0u);
      e.mAnalysisWindowSize = N;
      Vec out;
      const double dB = 2.0;
      const int order = getTrueEnv(e, in, out, dB, 40, nullptr);
      ASSERT_EQ(out.size(), N / 2 + 1) << road.name;
      ASSERT_EQ(e.mCepstrum.size(), order + 1) << road.name;
      // The peaks (within the deviation and a little interpolation slack).
      const double thr = dB * 0.11512925464970224;
      for (int k = 0; k <= N / 2; k += 20) {
        EXPECT_GT(out[k], spec[k] - thr - 0.05) << road.name << " bin " << k;
        // The presmoothing passes blend the edges into the first pass's envelope.
        if (k > 40 && k < N / 2 - 40) {
          EXPECT_LT(out[k], spec[k] + 0.6) << road.name << " bin " << k;
        }
      }
      // Closed forms of the cepstrum.
      for (int k = 0; k <= N / 2; k += 7) {
        long double v = e.mCepstrum[0];
        long double ph = 0.0L;
        for (int q = 1; q <= order; ++q) {
          const long double a = 2.0L * 3.14159265358979323846L * q * k / N;
          v += 2.0L * e.mCepstrum[q] * std::cos(a);
          ph -= 2.0L * e.mCepstrum[q] * std::sin(a);
        }
        // The fast road interpolates between the bins of its cepstral grid.
        const double tol = e.mCepFftSize < N ? 0.05 : 2e-3;
        EXPECT_NEAR(out[k], static_cast<double>(v), tol) << road.name << " bin " << k;
        if (phase) {
          ASSERT_EQ(e.mPhaseView.size, N / 2 + 1);
          EXPECT_NEAR(e.mPhaseView.data[k], static_cast<double>(ph), tol)
              << road.name << " bin " << k;
        }
      }
      if (phase) {
        EXPECT_FLOAT_EQ(e.mPhaseView.data[0], 0.0f);
        EXPECT_NEAR(e.mPhaseView.data[N / 2], 0.0f, 1e-5);
      } else {
        EXPECT_EQ(e.mPhaseView.data, nullptr);
      }
    }
  }
}

TEST(TrueEnvEstimate, FastAndPlainRoadsAgree) {
  const int N = 4096;
  const Vec in = teVec(teHarmonicLogSpectrum(N / 2 + 1, 24));
  Vec plain, fast;
  TrueEnvEstimator a, b;
  a.mFlags = TrueEnvEstimator::kLogInput | TrueEnvEstimator::kNoFastPath;
  b.mFlags = TrueEnvEstimator::kLogInput;
  a.mAnalysisWindowSize = b.mAnalysisWindowSize = N;
  getTrueEnv(a, in, plain, 1.0, 60, nullptr);
  getTrueEnv(b, in, fast, 1.0, 60, nullptr);
  ASSERT_EQ(plain.size(), fast.size());
  EXPECT_GE(b.mCepFftSize / b.mFastFftSize, 2) << "the fast road iterates on a reduced grid";
  double worst = 0.0;
  for (int k = 0; k < plain.size(); ++k) {
    worst = std::max(worst, static_cast<double>(std::fabs(plain[k] - fast[k])));
  }
  EXPECT_LT(worst, 0.35);
}

TEST(TrueEnvEstimate, FlatSpectrumTakesOneStepAndRepeatsBitForBit) {
  const Vec in = [] {
    Vec v;
    v.resize(1025, -2.5f);
    return v;
  }();
  for (unsigned road : {TrueEnvEstimator::kNoFastPath, 0u}) {
    TrueEnvEstimator e;
    e.mFlags = TrueEnvEstimator::kLogInput | road;
    e.mAnalysisWindowSize = 2048;
    Vec out, again;
    getTrueEnv(e, in, out, 0.0, 30, nullptr);
    EXPECT_EQ(e.mLastDifference, 0.0f);
    for (int k = 0; k < out.size(); ++k) ASSERT_NEAR(out[k], -2.5f, 1e-4) << k;
    EXPECT_NEAR(e.mCepstrum[0], -2.5f, 1e-4);
    getTrueEnv(e, in, again, 0.0, 30, nullptr);
    for (int k = 0; k < out.size(); ++k) ASSERT_EQ(out[k], again[k]);
  }
}

TEST(TrueEnvEstimate, LinearInputSilenceAndZeros) {
  TrueEnvEstimator e;
  e.mFlags = TrueEnvEstimator::kNoFastPath | TrueEnvEstimator::kKeepPhases;
  Vec out;
  Vec silent;
  silent.resize(9, 0.0f);
  const int order = getTrueEnv(e, silent, out, 2.0, 2, nullptr);
  ASSERT_EQ(out.size(), 9);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(out[k], 1.0f);
  EXPECT_EQ(e.mCepstrum.size(), order);
  ASSERT_EQ(e.mPhaseView.size, 9);
  // Zeros between values are bridged in the log domain: a spectrum of 1 with every other bin 0
  // is flat at 0 after bridging, so its envelope is 0.
  Vec gaps = teVec({1, 0, 1, 0, 1, 0, 1, 0, 1});
  getTrueEnv(e, gaps, out, 0.0, 2, nullptr);
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(out[k], 0.0f, 1e-5) << k;
}

TEST(TrueEnvEstimate, WarpedEnvelopeOfASmoothCurve) {
  // A curve already smooth on the warped axis is reproduced by the warped estimation.
  const int N = 2048;
  std::vector<float> s(N / 2 + 1);
  for (int k = 0; k <= N / 2; ++k) s[k] = static_cast<float>(-2.0 * k / (N / 2));
  for (unsigned road : {TrueEnvEstimator::kNoFastPath, 0u}) {
    TrueEnvEstimator e;
    e.mFlags = TrueEnvEstimator::kLogInput | TrueEnvEstimator::kMelLogWarping | road;
    e.mAnalysisWindowSize = N;
    Vec out;
    getTrueEnv(e, teVec(s), out, 0.5, 120, nullptr);
    ASSERT_EQ(out.size(), N / 2 + 1);
    for (int k = 8; k <= N / 2 - 8; k += 5) EXPECT_NEAR(out[k], s[k], 0.1) << road << " " << k;
  }
}

}  // namespace
