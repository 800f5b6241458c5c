// The minimum-phase spectrum: flat and constant spectra, a known minimum-phase filter, its
// maximum-phase twin, and the floor under zero amplitudes.
#include "engine/analysis/glottal/min_phase_spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace {

using namespace trv_2_99_115;

struct Work {
  GlottComplexVector m, logAmp, logMinPhase;
  GlottFloatVector cepstrum;
  GlottComplexVector& run(const GlottComplexVector& x) {
    return minPhaseSpectrum(x, m, logAmp, cepstrum, logMinPhase);
  }
};

GlottComplexVector spectrumOf(int n, std::complex<double> (*h)(double, int)) {
  GlottComplexVector x;
  x.resize(n);
  for (int k = 0; k < n; ++k) {
    const std::complex<double> v = h(M_PI * k / (n - 1), n);
    x[k] = ComplexFloat((float)v.real(), (float)v.imag());
  }
  return x;
}

TEST(MinPhaseSpectrum, FlatAndConstantSpectra) {
  Work w;
  GlottComplexVector unit;
  unit.resize(9);
  for (int k = 0; k < 9; ++k) unit[k] = ComplexFloat(std::cos(0.3f * k), std::sin(0.3f * k));
  GlottComplexVector& m = w.run(unit);
  ASSERT_EQ(m.size(), 9);
  EXPECT_EQ(w.cepstrum.size(), 16);
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(w.cepstrum[k], 0.0f, 1e-6);
  for (int k = 0; k < 9; ++k) {
    EXPECT_NEAR(m[k].re, 1.0f, 1e-6);
    EXPECT_NEAR(m[k].im, 0.0f, 1e-6);
  }
  GlottComplexVector two;
  two.resize(3, ComplexFloat(2.0f, 0.0f));
  w.run(two);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(w.m[k].re, 2.0f, 1e-5);
    EXPECT_NEAR(w.m[k].im, 0.0f, 1e-6);
  }
}

// 1 - 0.5 z^-1 is minimum phase and comes back unchanged; -0.5 + z^-1 has the same amplitudes
// but its zero outside the unit circle, and maps to the same minimum-phase filter. So does a
// two-resonance all-pole filter and its reflected twin.
TEST(MinPhaseSpectrum, RecoversAMinimumPhaseFilterFromItsMaximumPhaseTwin) {
  auto minPhase = [](double w, int) { return 1.0 - 0.5 * std::exp(std::complex<double>(0.0, -w)); };
  auto maxPhase = [](double w, int) { return -0.5 + std::exp(std::complex<double>(0.0, -w)); };
  auto resonances = [](double w, int) {
    const std::complex<double> z1 = std::exp(std::complex<double>(0.0, -w));
    std::complex<double> d = 1.0;
    for (const double f : {0.1, 0.3}) {
      const std::complex<double> p = std::polar(0.9, M_PI * f);
      d *= (1.0 - p * z1) * (1.0 - std::conj(p) * z1);
    }
    return 1.0 / d;
  };
  auto reflected = [](double w, int) {
    // Each pole p replaced by 1/conj(p), scaled to the same amplitude: |1 - p z^-1| =
    // |conj(p) - z^-1|.
    const std::complex<double> z1 = std::exp(std::complex<double>(0.0, -w));
    std::complex<double> d = 1.0;
    for (const double f : {0.1, 0.3}) {
      const std::complex<double> p = std::polar(0.9, M_PI * f);
      d *= (std::conj(p) - z1) * (p - z1);
    }
    return 1.0 / d;
  };
  struct Case {
    const char* name;
    std::complex<double> (*input)(double, int);
    std::complex<double> (*expected)(double, int);
    double tolerance;
  };
  const Case cases[] = {{"zero inside", minPhase, minPhase, 1e-5},
                        {"zero outside", maxPhase, minPhase, 1e-5},
                        {"poles inside", resonances, resonances, 1e-3},
                        {"poles outside", reflected, resonances, 1e-3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = 257;
    const GlottComplexVector x = spectrumOf(n, c.input);
    Work w;
    const GlottComplexVector& m = w.run(x);
    ASSERT_EQ(m.size(), n);
    EXPECT_EQ(m[0].im, 0.0f);
    EXPECT_EQ(m[n - 1].im, 0.0f);
    for (int k = 0; k < n; ++k) {
      const std::complex<double> e = c.expected(M_PI * k / (n - 1), n);
      const std::complex<double> got(m[k].re, m[k].im);
      EXPECT_LT(std::abs(got - e) / std::abs(e), c.tolerance) << k;
    }
  }
}

TEST(MinPhaseSpectrum, ZeroAmplitudeTakesTheFloor) {
  GlottComplexVector x;
  x.resize(5, ComplexFloat(1.0f, 0.0f));
  x[2] = ComplexFloat(0.0f, 0.0f);
  Work w;
  w.run(x);
  EXPECT_NEAR(w.logAmp[2].re, 0.5 * std::log(1.1920929e-7), 1e-5);
  EXPECT_NEAR(w.logAmp[2].re, -7.97, 0.01);
}

}  // namespace
