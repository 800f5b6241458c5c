// The glottal pulse spectrum of a frame: flat results, normalisation, noise floor, phase, and
// the two arc tangents.
#include "engine/analysis/glottal/glott_puls_spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace trv_2_99_115;

constexpr int kPulseFft = 1024;
constexpr double kPulseRate = 16000.0;

struct Pulse {
  LFGlottModel model;
  GlottComplexVector work;
  GlottFloatVector amp;
  GlottFloatVector phase;
  float asym = 0, te = 0, ta = 0, epar = 0, alpha = 0;

  explicit Pulse(float rd) { alpha = model.getGlottParsRd(rd, asym, te, ta, epar); }

  void run(float f0, float maxFreq, float& noise, bool simple = false, float teOverride = -1.0f,
           GlottFloatVector* ph = nullptr) {
    getGlottPulsSpectrum(kPulseFft, kPulseRate, model, work, simple, f0, alpha, asym,
                         teOverride >= 0.0f ? teOverride : te, ta, epar, maxFreq, noise, amp,
                         ph == nullptr ? &phase : ph);
  }
};

void expectFlat(const Pulse& p) {
  ASSERT_EQ(p.amp.size(), kPulseFft / 2 + 1);
  ASSERT_EQ(p.phase.size(), kPulseFft / 2 + 1);
  for (int k = 0; k <= kPulseFft / 2; ++k) {
    EXPECT_EQ(p.amp[k], 1.0f);
    EXPECT_EQ(p.phase[k], 0.0f);
  }
}

// Degenerate frames get the flat source and keep their noise level. The last two are frames
// whose fundamental has no bin to normalise on (f0 above half the sample rate) or whose
// spectrum vanishes there.
TEST(GlottPulsSpectrum, DegenerateFramesGiveTheFlatSource) {
  struct Case {
    const char* name;
    float f0, maxFreq, te;
  };
  const Case cases[] = {
      {"te 0", 200.0f, 4000.0f, 0.0f},
      {"f0 0", 0.0f, 4000.0f, -1.0f},
      {"maxFreq below 1.5 bins", 200.0f, 1.4f * 16000.0f / kPulseFft, -1.0f},
      {"f0 not a number", std::numeric_limits<float>::quiet_NaN(), 4000.0f, -1.0f},
      {"f0 beyond the last bin", 9000.0f, 7000.0f, -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pulse p(1.0f);
    p.amp.resize(3, 7.0f);
    p.phase.resize(5, 7.0f);
    float noise = 0.25f;
    p.run(c.f0, c.maxFreq, noise, false, c.te);
    expectFlat(p);
    EXPECT_EQ(noise, 0.25f);
  }
}

// LF values whose spectrum has no usable magnitude at the fundamental (asym 0.5 puts the
// end of the open phase on a zero of its sine) give the flat source instead of a division by 0.
TEST(GlottPulsSpectrum, UnusableReferenceMagnitudeGivesTheFlatSource) {
  Pulse p(1.0f);
  float noise = 0.0f;
  getGlottPulsSpectrum(kPulseFft, kPulseRate, p.model, p.work, false, 200.0f, 0.0f, 0.5f, 0.6f, 0.0f, 1.0f,
                       4000.0f, noise, p.amp, &p.phase);
  expectFlat(p);
  EXPECT_EQ(noise, 0.0f);
}

TEST(GlottPulsSpectrum, NormalisedOnTheFundamentalWithANoiseFloorNearTheCutOff) {
  Pulse p(1.0f);
  const float f0 = 200.0f;
  const float maxFreq = 4000.0f;
  float noise = 0.0f;
  p.run(f0, maxFreq, noise);
  const int bins = kPulseFft / 2 + 1;
  ASSERT_EQ(p.work.size(), bins);
  ASSERT_EQ(p.model.omega.size(), bins);
  // Bin grid: bin k lies at k sr / (N f0) harmonics.
  EXPECT_NEAR(p.model.omega[64], 2.0 * M_PI * 64 * kPulseRate / (kPulseFft * f0), 1e-4);
  const int k0 = static_cast<int>(std::lround(f0 * kPulseFft / kPulseRate));
  const ComplexFloat x0 = p.work[0];
  const ComplexFloat x1 = p.work[1];
  EXPECT_EQ(x0.im, 0.0f);
  EXPECT_NEAR(x0.re, std::hypot(x1.re, x1.im), 1e-6 * x0.re);
  EXPECT_NEAR(std::hypot(p.work[k0].re, p.work[k0].im), p.te * p.te, 1e-6);

  // The noise level: the largest power within sqrt(pi/8) f0 of the cut-off bin.
  const int nLim = static_cast<int>(std::lround(kPulseFft * maxFreq / kPulseRate));
  const int w = static_cast<int>(std::lround(std::sqrt(M_PI / 8.0) * kPulseFft * f0 / kPulseRate));
  double largest = 0.0;
  for (int k = nLim - w; k <= nLim + w; ++k) {
    largest = std::max(largest,
                       (double)p.work[k].re * p.work[k].re + (double)p.work[k].im * p.work[k].im);
  }
  EXPECT_NEAR(noise, largest, 1e-6 * largest);
  for (int k = 0; k < bins; ++k) {
    const double power = (double)p.work[k].re * p.work[k].re + (double)p.work[k].im * p.work[k].im;
    EXPECT_NEAR(p.amp[k], std::sqrt(power + 0.25 * noise), 1e-5 * p.amp[k]);
  }

  // Phases: wrapped into [-pi, pi] before unwrapping, neighbours within pi after it; with the
  // linear term of the maximal-flow instant removed, bin k0 shows the pulse's own phase.
  for (int k = 1; k < bins; ++k) EXPECT_LE(std::fabs(p.phase[k] - p.phase[k - 1]), M_PI + 1e-5);
  const double delta = 2.0 * M_PI * (p.te * p.asym) * kPulseRate / f0 / kPulseFft;
  const double expected = std::atan2(p.work[k0].im, p.work[k0].re) + k0 * delta;
  const double diff = std::remainder(p.phase[k0] - expected, 2.0 * M_PI);
  EXPECT_NEAR(diff, 0.0, 1e-5);

  // A second call for the same frame with another pulse reuses the noise level.
  Pulse q(2.0f);
  float again = noise;
  q.run(f0, maxFreq, again);
  EXPECT_EQ(again, noise);
  EXPECT_NEAR(q.amp[nLim],
              std::sqrt((double)q.work[nLim].re * q.work[nLim].re +
                        (double)q.work[nLim].im * q.work[nLim].im + 0.25 * noise),
              1e-5);
}

// A power spectrum peaking at or above the cut-off bin is rejected while the noise level is
// still to be computed; a known noise level skips the test.
TEST(GlottPulsSpectrum, PeakAboveTheCutOffIsRejectedUnlessTheNoiseIsKnown) {
  Pulse p(1.0f);
  float noise = 0.0f;
  // f0 of 1000 Hz puts the spectral maximum (near the fundamental, bin 64) above a cut-off at
  // bin 3.
  p.run(1000.0f, 3.0f * kPulseRate / kPulseFft, noise);
  expectFlat(p);
  EXPECT_EQ(noise, 0.0f);
  noise = 1e-3f;
  p.run(1000.0f, 3.0f * kPulseRate / kPulseFft, noise);
  EXPECT_NE(p.amp[10], 1.0f);
  EXPECT_EQ(noise, 1e-3f);
}

TEST(GlottPulsSpectrum, FourWideAndLibraryArcTangentsAgree) {
  const float values[][2] = {{1.0f, 0.0f},   {0.0f, 0.0f},      {0.0f, 2.0f},    {0.0f, -2.0f},
                             {-1.0f, 0.0f},  {-1.0f, 1e-3f},    {-1.0f, -1e-3f}, {3.0f, 4.0f},
                             {-3.0f, 4.0f},  {-3.0f, -4.0f},    {3.0f, -4.0f},   {1e-30f, 1.0f},
                             {2.0f, 1.999f}, {1e-30f, -1e-30f}, {-5.0f, 0.5f},   {0.7f, -0.1f}};
  const int n = sizeof values / sizeof values[0];
  std::vector<ComplexFloat> z;
  for (const auto& v : values) z.emplace_back(v[0], v[1]);
  std::vector<double> wide(n), scalar(n);
  glottArgs(z.data(), n, true, wide.data());
  glottArgs(z.data(), n, false, scalar.data());
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    const double expected = std::atan2((double)z[i].im, (double)z[i].re);
    EXPECT_NEAR(scalar[i], z[i].re == 0.0f && z[i].im == 0.0f ? 0.0 : expected, 1e-7);
    // The four-wide form agrees in single precision; on the negative real axis it may take
    // either of +-pi.
    const double d = std::remainder(wide[i] - scalar[i], 2.0 * M_PI);
    EXPECT_NEAR(d, 0.0, 4e-7);
  }
  EXPECT_EQ(wide[1], 0.0);
  EXPECT_NEAR(wide[2], M_PI / 2, 1e-7);

  // The frame's phases agree between the two forms too.
  Pulse p(1.0f);
  GlottFloatVector simple;
  float noise = 0.0f;
  p.run(180.0f, 5000.0f, noise, false);
  float noise2 = 0.0f;
  p.run(180.0f, 5000.0f, noise2, true, -1.0f, &simple);
  ASSERT_EQ(simple.size(), p.phase.size());
  for (int k = 0; k < simple.size(); ++k) EXPECT_NEAR(simple[k], p.phase[k], 2e-5) << k;
}

}  // namespace
