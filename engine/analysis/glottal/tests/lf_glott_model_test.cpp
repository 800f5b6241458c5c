// The LF model: Rd regressions, the solution of alpha and epar, its cache and bounds, and the
// closed-form spectrum against the DFT of one finely sampled period.
#include "engine/analysis/glottal/lf_glott_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "engine/core/trv_error.h"

namespace {

using namespace trv_2_99_115;
using ::testing::HasSubstr;

constexpr long double kPiL = 3.141592653589793238462643383279502884L;

// The LF flow derivative of one period at time t (0 <= t < 1), written from the model's
// definition: E0 e^(alpha t) sin(wg t) up to te, then -(Ee/(eps ta)) (e^(-eps (t - te)) - Q).
long double lfDerivative(long double t, double te, double asym, double ta, double alpha,
                         double epar) {
  const long double wg = kPiL / (asym * te);
  const long double e0 = -1.0L / (std::exp((long double)alpha * te) * std::sin(wg * te));
  if (t <= te) return e0 * std::exp((long double)alpha * t) * std::sin(wg * t);
  if (ta <= 0.0) return 0.0L;
  const long double eps = epar / ta;
  const long double q = std::exp(-eps * (1.0L - te));
  return -(1.0L / (eps * ta)) * (std::exp(-eps * (t - te)) - q);
}

struct Solved {
  float asym, te, ta, epar, alpha;
};

Solved solveRd(LFGlottModel& model, float rd) {
  Solved s{};
  s.alpha = model.getGlottParsRd(rd, s.asym, s.te, s.ta, s.epar);
  return s;
}

TEST(LFGlottModel, RdOneGivesTheDefaultGlottalSettings) {
  LFGlottModel model;
  const Solved s = solveRd(model, 1.0f);
  EXPECT_NEAR(s.te, 0.65, 5e-4);
  EXPECT_NEAR(s.asym, 0.7452, 1e-4);
  EXPECT_FLOAT_EQ(s.ta, 0.038f);
  // Closed forms of the regressions at Rd = 1: Rk = 0.342, Rg from the low-Rd branch.
  const double rk = 0.342;
  const double rg = 0.25 * rk / (0.11 / (0.5 + 1.2 * rk) - 0.038);
  EXPECT_NEAR(s.te, (1.0 + rk) * 0.5 / rg, 1e-6);
  EXPECT_NEAR(s.asym, 1.0 / (1.0 + rk), 1e-6);
}

// The two branch points of the regressions and the limits, against the formulas written out.
TEST(LFGlottModel, RegressionBranches) {
  struct Case {
    float rd;
    bool highRg;
    bool replaced;
  };
  for (const Case c : {Case{1.8475f, false, false}, Case{1.8476f, true, false},
                       Case{2.7f, true, false}, Case{2.71f, true, true}, Case{5.0f, true, true}}) {
    SCOPED_TRACE(c.rd);
    float asym, te, ta;
    lfTimingFromRd(c.rd, asym, te, ta);
    const double rd = c.rd;
    double ra = std::max(0.0, (4.8 * rd - 1.0) * 0.01);
    double rk = (11.8 * rd + 22.4) * 0.01;
    const double q = 1.0 - 1.0 / (2.17 * rd);
    const double rg = c.highRg ? 5.96 / (7.96 - 2.0 * q) + 0.009355246
                               : 0.25 * rk / (0.11 * rd / (0.5 + 1.2 * rk) - ra);
    if (c.replaced) {
      ra = 0.323 / rd;
      rk = 2.0 * q * rg - 1.0 - 0.042752646;
    }
    const double tp = 0.5 / rg;
    EXPECT_NEAR(ta, ra, 1e-6);
    EXPECT_NEAR(te, (1.0 + rk) * tp, 2e-6);
    EXPECT_NEAR(asym, tp / ((1.0 + rk) * tp), 2e-6);
  }
  // Towards large Rd: te about 0.9788, asym about 0.5061, ta towards 0.
  float asym, te, ta;
  lfTimingFromRd(1.0e6f, asym, te, ta);
  EXPECT_NEAR(te, 0.9788, 1e-3);
  EXPECT_NEAR(asym, 0.5061, 1e-3);
  EXPECT_LT(ta, 1e-6);
}

// The solution satisfies its two equations: eps ta = 1 - e^(-eps (1 - te)) and zero net flow.
TEST(LFGlottModel, SolutionSatisfiesTheModelEquations) {
  for (const float rd : {0.3f, 0.5f, 1.0f, 1.8f, 2.5f, 3.0f, 5.0f}) {
    SCOPED_TRACE(rd);
    LFGlottModel model;
    const Solved s = solveRd(model, rd);
    const double eps = s.epar / s.ta;
    EXPECT_NEAR(s.epar, 1.0 - std::exp(-eps * (1.0 - s.te)), 1e-6);
    // Mean of the derivative over the period by the trapezoid rule (the waveform is continuous
    // and periodic), relative to the excitation amplitude 1.
    const int m = 1 << 16;
    long double sum = 0.0L;
    for (int n = 0; n < m; ++n) {
      sum += lfDerivative((long double)n / m, s.te, s.asym, s.ta, s.alpha, s.epar);
    }
    EXPECT_NEAR((double)(sum / m), 0.0, 2e-5);
  }
}

TEST(LFGlottModel, WithoutReturnPhaseEparIsOneAndTheOpenPhaseHasZeroFlow) {
  LFGlottModel model;
  const Solved s = solveRd(model, 0.2f);
  EXPECT_EQ(s.ta, 0.0f);
  EXPECT_EQ(s.epar, 1.0f);
  const double wg = M_PI / (s.asym * s.te);
  const double h =
      (wg * std::cos(wg * s.te) - s.alpha * std::sin(wg * s.te)) * std::exp(s.alpha * s.te) - wg;
  EXPECT_NEAR(h / wg, 0.0, 1e-5);
  // A negative ta passes the bounds and means no return phase as well.
  float epar = 0.0f;
  const float alpha = model.getGlottPars(0.75f, 0.6f, -0.01f, epar);
  EXPECT_EQ(epar, 1.0f);
  EXPECT_EQ(alpha, model.getGlottPars(0.75f, 0.6f, 0.0f, epar));
}

TEST(LFGlottModel, SameTripleComesFromTheCache) {
  LFGlottModel model;
  EXPECT_EQ(model.alpha, -1.0f);
  EXPECT_EQ(model.te, -1.0f);
  float epar = 0.0f;
  const float alpha = model.getGlottPars(0.7452f, 0.65f, 0.038f, epar);
  EXPECT_EQ(model.alpha, alpha);
  EXPECT_EQ(model.epar, epar);
  // A planted solution is returned as it is: the second call does not solve again.
  model.alpha = 123.0f;
  model.epar = 0.5f;
  float again = 0.0f;
  EXPECT_EQ(model.getGlottPars(0.7452f, 0.65f, 0.038f, again), 123.0f);
  EXPECT_EQ(again, 0.5f);
  // Another triple solves again and replaces the cache.
  EXPECT_NE(model.getGlottPars(0.7452f, 0.65f, 0.037f, again), 123.0f);
  EXPECT_EQ(model.ta, 0.037f);
}

TEST(LFGlottModel, OutOfBoundsTriplesAreRejectedAndLeaveTheCache) {
  struct Case {
    float asym, te, ta;
    const char* text;
  };
  const Case cases[] = {
      {0.75f, 0.99999976f, 0.0f,
       "te 1.000000, ta 0.000000 (1 - te 0.000000), asymmetry 0.750000\n"},
      {0.5f, 0.6f, 0.01f, "te 0.600000, ta 0.010000 (1 - te 0.400000), asymmetry 0.500000\n"},
      {0.75f, 0.6f, 0.4f, "te 0.600000, ta 0.400000 (1 - te 0.400000), asymmetry 0.750000\n"},
      {0.75f, 0.0f, 0.01f, "te 0.000000, ta 0.010000 (1 - te 1.000000), asymmetry 0.750000\n"},
      {0.99999976f, 0.6f, 0.01f,
       "te 0.600000, ta 0.010000 (1 - te 0.400000), asymmetry 1.000000\n"},
  };
  LFGlottModel model;
  float epar = 0.0f;
  const float alpha = model.getGlottPars(0.7452f, 0.65f, 0.038f, epar);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      float e = 0.0f;
      model.getGlottPars(c.asym, c.te, c.ta, e);
      FAIL() << "no error";
    } catch (const ParameterError& error) {
      EXPECT_EQ(error.getType(), eParameter);
      EXPECT_EQ(error.getCode(), -1);
      EXPECT_EQ(std::string(error.what()),
                std::string("the glottal pulse needs 0 < te < 1, ta < 1 - te and 0.5 < asymmetry "
                            "< 1: ") +
                    c.text);
    }
    EXPECT_EQ(model.alpha, alpha);
    EXPECT_EQ(model.te, 0.65f);
  }
}

// The spectrum of the flow derivative at harmonics 1 ... 30 against the DFT of 2^16 samples of
// one period, within 0.2 dB and 0.02 rad.
TEST(LFGlottSpectrum, MatchesTheDftOfOneSampledPeriod) {
  const int harmonics = 30;
  const int m = 1 << 16;
  for (const float rd : {0.3f, 1.0f, 2.5f, 5.0f}) {
    SCOPED_TRACE(rd);
    LFGlottModel model;
    const Solved s = solveRd(model, rd);
    fillHarmonicGrid(model, harmonics + 1);
    GlottComplexVector spectrum;
    model.getGlottSpectrum(s.te, s.asym, s.ta, 1.0f, s.alpha, s.epar, false, spectrum);
    ASSERT_EQ(spectrum.size(), harmonics + 1);
    EXPECT_EQ(spectrum[0].re, 0.0f);
    EXPECT_EQ(spectrum[0].im, 0.0f);

    std::vector<long double> wave(m);
    for (int n = 0; n < m; ++n) {
      wave[n] = lfDerivative((long double)n / m, s.te, s.asym, s.ta, s.alpha, s.epar);
    }
    for (int h = 1; h <= harmonics; ++h) {
      long double re = 0.0L, im = 0.0L;
      for (int n = 0; n < m; ++n) {
        const long double phase = -2.0L * kPiL * h * ((long double)n / m);
        re += wave[n] * std::cos(phase);
        im += wave[n] * std::sin(phase);
      }
      const std::complex<double> dft((double)(re / m), (double)(im / m));
      const std::complex<double> closed(spectrum[h].re, spectrum[h].im);
      const double db = 20.0 * std::log10(std::abs(closed) / std::abs(dft));
      const double rad = std::arg(closed / dft);
      EXPECT_LT(std::fabs(db), 0.2) << "harmonic " << h;
      EXPECT_LT(std::fabs(rad), 0.02) << "harmonic " << h;
    }
  }
}

// The flow variant: the derivative's spectrum divided by j omega, and at zero frequency the
// mean of the flow over the period (flow accumulated from t = 0).
TEST(LFGlottSpectrum, FlowVariantDividesByJOmegaAndGivesTheMeanFlow) {
  for (const float rd : {0.2f, 1.0f, 3.0f}) {
    SCOPED_TRACE(rd);
    LFGlottModel model;
    const Solved s = solveRd(model, rd);
    fillHarmonicGrid(model, 6);
    GlottComplexVector derivative;
    GlottComplexVector flow;
    model.getGlottSpectrum(s.te, s.asym, s.ta, 1.0f, s.alpha, s.epar, false, derivative);
    model.getGlottSpectrum(s.te, s.asym, s.ta, 1.0f, s.alpha, s.epar, true, flow);
    for (int k = 1; k < 6; ++k) {
      const std::complex<double> d(derivative[k].re, derivative[k].im);
      const std::complex<double> f(flow[k].re, flow[k].im);
      const std::complex<double> expected = d / std::complex<double>(0.0, 2.0 * M_PI * k);
      EXPECT_NEAR(std::abs(f - expected) / std::abs(expected), 0.0, 1e-5);
    }
    const int m = 1 << 16;
    long double u = 0.0L;
    long double mean = 0.0L;
    for (int n = 0; n < m; ++n) {
      const long double t = (long double)n / m;
      const long double next = (long double)(n + 1) / m;
      const long double step = 0.5L *
                               (lfDerivative(t, s.te, s.asym, s.ta, s.alpha, s.epar) +
                                lfDerivative(next, s.te, s.asym, s.ta, s.alpha, s.epar)) /
                               m;
      mean += (u + 0.5L * step) / m;
      u += step;
    }
    // alpha is single precision, which leaves a flow of about 1e-3 of the mean at the period's
    // end; the tolerance allows for it.
    EXPECT_NEAR(flow[0].re, (double)mean, 2e-3 * std::fabs((double)mean));
    EXPECT_EQ(flow[0].im, 0.0f);
  }
}

}  // namespace
