// The f0 estimator on whole frames: synthetic harmonic spectra in both modes, repeated and
// silent frames, and the minimum bin 0 of the default set-up.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/analysis/f0/f0.h"
#include "engine/analysis/f0/f0_harmo.h"
#include "engine/analysis/f0/tests/f0_test_support.h"

namespace trv_2_99_115 {
namespace {

using f0_test::harmoniques;
using f0_test::spectreHann;

constexpr double kRate = 44100.0;
constexpr int kSize = 4096;

// An estimator set up as the f0 analysis module sets it, for an f0 range of 50 to 1000 Hz.
void configure(F0& f0, bool histogram) {
  f0.resetDefaults();
  f0.setNormThresholdDb(50);
  f0.setHistoMode(histogram);
  f0.setFreqRange(0, 50, 1000, -1);
  if (!histogram) f0.setEvalParams(0.26, 0.14, -1, 1, 0.5);
  f0.setSampleRate(kRate);
  f0.setFFTSize(kSize, kSize / 2 + 1);
  f0.prepare();
  f0.allocate();
}

float bestF0(F0& f0, std::vector<float> spectrum) {
  F0Result res[kF0ResultRows];
  F0Result res2[kF0ResultRows];
  f0.estimate(0.0, spectrum.data(), res, res2);
  return res[meilleur_resultat(res, kF0ResultRows)].cand[0].f0;
}

// Jittered sounds keep their first twelve harmonics, so that every harmonic stays nearer its own
// multiple of f0 than the next one.
double topFrequency(double f0, double jitter) {
  return jitter > 0.0 ? 12.5 * f0 : 20000.0;
}

struct Case {
  const char* name;
  double f0;
  int firstHarmonic;
  double jitter;
  double noiseDb;  // noise RMS relative to the signal RMS; 0 for none
};

// The f0 a frame stands for: with jittered harmonics, their least-squares harmonic fit weighted
// by amplitude (amplitudes 1/h: the sum of the frequencies over the sum of the harmonic numbers).
double expectedF0(const Case& c) {
  if (c.jitter == 0.0) return c.f0;
  double frequencies = 0.0, numbers = 0.0;
  int h = c.firstHarmonic;
  for (const auto& p : harmoniques(c.f0, topFrequency(c.f0, c.jitter), c.firstHarmonic, c.jitter)) {
    frequencies += p.freq;
    numbers += h++;
  }
  return frequencies / numbers;
}

std::vector<float> caseSpectrum(const Case& c) {
  const auto partials = harmoniques(c.f0, topFrequency(c.f0, c.jitter), c.firstHarmonic, c.jitter);
  double power = 0.0;
  for (const auto& p : partials) power += 0.5 * p.ampl * p.ampl;
  const double noise = c.noiseDb < 0.0 ? std::sqrt(power) * std::pow(10.0, c.noiseDb / 20.0) : 0.0;
  return spectreHann(partials, kRate, kSize, noise);
}

const Case kCases[] = {
    {"80 Hz", 80.0, 1, 0.0, 0.0},
    {"110 Hz", 110.0, 1, 0.0, 0.0},
    {"220 Hz", 220.0, 1, 0.0, 0.0},
    {"440 Hz", 440.0, 1, 0.0, 0.0},
    {"700 Hz", 700.0, 1, 0.0, 0.0},
    {"missing fundamental 220 Hz", 220.0, 2, 0.0, 0.0},
    {"2% jitter 220 Hz", 220.0, 1, 0.02, 0.0},
    {"2% jitter 110 Hz", 110.0, 1, 0.02, 0.0},
    {"noise -20 dB 220 Hz", 220.0, 1, 0.0, -20.0},
    {"noise -20 dB 110 Hz", 110.0, 1, 0.0, -20.0},
};

TEST(F0Estimate, SyntheticHarmonicSpectraWithinToleranceInBothModes) {
  F0 histogram, candidates;
  configure(histogram, true);
  configure(candidates, false);
  for (const Case& c : kCases) {
    const auto spectrum = caseSpectrum(c);
    const double expected = expectedF0(c);
    ASSERT_NEAR(expected, c.f0, 0.02 * c.f0);
    const float h = bestF0(histogram, spectrum);
    const float s = bestF0(candidates, spectrum);
    EXPECT_NEAR(h, expected, 0.003 * expected) << c.name << " (histogram mode)";
    EXPECT_NEAR(s, expected, 0.01 * expected) << c.name << " (candidate mode)";
  }
}

TEST(F0Estimate, AFrameDoesNotDependOnTheFrameBeforeIt) {
  for (const bool histogram : {true, false}) {
    F0 reused, fresh;
    configure(reused, histogram);
    configure(fresh, histogram);
    reused.setSalienceMode(!histogram);
    fresh.setSalienceMode(!histogram);
    auto a = spectreHann(harmoniques(330.0, 20000.0), kRate, kSize);
    auto b = spectreHann(harmoniques(97.0, 20000.0), kRate, kSize, 0.01);
    F0Result resA[kF0ResultRows], resB[kF0ResultRows], resFresh[kF0ResultRows];
    F0Result res2[kF0ResultRows];
    reused.estimate(0.0, a.data(), resA, res2);
    auto b1 = b;
    reused.estimate(0.0, b1.data(), resB, res2);
    fresh.estimate(0.0, b.data(), resFresh, res2);
    for (int r = 0; r < kF0ResultRows; ++r)
      for (int s = 0; s < kF0CandidatesPerResult; ++s) {
        EXPECT_EQ(resB[r].cand[s].f0, resFresh[r].cand[s].f0) << histogram << r << s;
        EXPECT_EQ(resB[r].cand[s].score, resFresh[r].cand[s].score) << histogram << r << s;
        EXPECT_EQ(resB[r].cand[s].ampl_reelle, resFresh[r].cand[s].ampl_reelle);
      }
  }
}

TEST(F0Estimate, SilentFrameGivesTheDefaultF0AndZeros) {
  F0 f0;
  configure(f0, true);
  f0.state().f0_defaut = 123.f;
  f0.state().resultat_p = 1;
  std::vector<float> silence(2 * (kSize / 2 + 1), 0.f);
  F0Result res[kF0ResultRows], res2[kF0ResultRows];
  for (auto* array : {res, res2})
    for (int r = 0; r < kF0ResultRows; ++r) array[r].cand[3].score = 9.f;  // cleared by estimate
  f0.estimate(0.0, silence.data(), res, res2);
  for (auto* array : {res, res2})
    for (int r = 0; r < kF0ResultRows; ++r)
      for (int s = 0; s < kF0CandidatesPerResult; ++s) {
        const F0Candidate& c = array[r].cand[s];
        EXPECT_EQ(c.f0, s == 0 ? 123.f : 0.f);
        EXPECT_EQ(c.score, 0.f);
        EXPECT_EQ(c.ampl_reelle, 0.f);
        EXPECT_EQ(c.coeff_bon_pitch, 0.f);
      }
  for (float v : silence) EXPECT_EQ(v, 0.f);
  EXPECT_EQ(f0.state().pic_max.freq, 0.f);
  EXPECT_EQ(f0.state().pic_max.ampl, 0.f);
}

TEST(F0Estimate, MinimumBinZeroWithAPeakInBinOne) {
  // At 44.1 kHz the default lowest bin is 0: a peak at bin 1 must be refined without reading
  // before the spectrum (ASan checks the reads).
  F0 f0;
  f0.setSampleRate(kRate);
  f0.setFFTSize(1024, 513);
  f0.prepare();
  f0.allocate();
  ASSERT_EQ(f0.state().bin_minimum, 0);
  std::vector<float> spectrum(2 * 513, 0.001f);
  spectrum[0] = 0.5f;
  spectrum[2] = 1.f;
  spectrum[4] = 0.4f;
  spectrum[6] = 0.1f;
  F0Result res[kF0ResultRows];
  f0.estimate(0.0, spectrum.data(), res, nullptr);
  const F0Peak& p = f0.state().pics[1];
  EXPECT_GT(p.freq, 0.f);
  EXPECT_LT(p.freq, 2.f * f0.state().pas_freq);
  for (const F0Result& r : res)
    for (const F0Candidate& c : r.cand) EXPECT_TRUE(std::isfinite(c.f0) && std::isfinite(c.score));
}

TEST(F0Estimate, CandidateModeReportsEnergyInInputUnits) {
  // The candidate energies are computed on the normalised spectrum and divided by the square
  // of the normalisation gain: scaling the input by 10 scales them by 100.
  F0 a, b;
  configure(a, false);
  configure(b, false);
  auto spectrum = spectreHann(harmoniques(200.0, 20000.0), kRate, kSize);
  auto scaled = spectrum;
  for (float& v : scaled) v *= 10.f;
  F0Result resA[kF0ResultRows], resB[kF0ResultRows];
  a.estimate(0.0, spectrum.data(), resA, nullptr);
  b.estimate(0.0, scaled.data(), resB, nullptr);
  ASSERT_GT(resA[0].cand[0].ampl_reelle, 0.f);
  EXPECT_NEAR(resB[0].cand[0].ampl_reelle / resA[0].cand[0].ampl_reelle, 100.f, 1e-2f);
}

TEST(F0Estimate, DegenerateSettingsNeverGiveNaN) {
  struct Setting {
    const char* name;
    void (*apply)(F0&);
  };
  const Setting settings[] = {
      {"zero-width vote law", [](F0& f) { f.setDeltaF0(0.f); }},
      {"vote law at the flat limit", [](F0& f) { f.setDeltaF0(0.05f); }},
      {"dip with exponent 0",
       [](F0& f) {
         f.setHistoMode(false);
         f.setDIPr(1, 1, 0, 1, 0.5, 229, 3);
       }},
      {"vi with zero spread",
       [](F0& f) {
         f.setHistoMode(false);
         f.setVI(0, 0.9, 0, 0.5, 2);
       }},
      {"salience default costs",
       [](F0& f) {
         f.setHistoMode(false);
         f.setSalienceMode(true);
         f.setEvalParams(0.6, 0.6, -2, 3, 1);
       }},
  };
  for (const Setting& s : settings) {
    F0 f0;
    f0.setFreqRange(0, 50, 1000, -1);
    f0.setSampleRate(kRate);
    f0.setFFTSize(kSize, kSize / 2 + 1);
    s.apply(f0);
    f0.prepare();
    f0.allocate();
    auto spectrum = spectreHann(harmoniques(150.0, 20000.0), kRate, kSize);
    F0Result res[kF0ResultRows];
    f0.estimate(0.0, spectrum.data(), res, nullptr);
    for (const F0Result& r : res)
      for (const F0Candidate& c : r.cand) {
        EXPECT_TRUE(std::isfinite(c.f0)) << s.name;
        EXPECT_TRUE(std::isfinite(c.score)) << s.name;
        EXPECT_TRUE(std::isfinite(c.ampl_reelle)) << s.name;
        EXPECT_TRUE(std::isfinite(c.coeff_bon_pitch)) << s.name;
      }
  }
}

TEST(F0Estimate, RefusesAFrameBeforeItsBuffersFitTheSettings) {
  F0 f0;
  auto spectrum = std::vector<float>(1024, 1.f);
  F0Result res[kF0ResultRows];
  EXPECT_THROW(f0.estimate(0.0, spectrum.data(), res, nullptr), std::logic_error);
  f0.prepare();
  f0.allocate();
  f0.setFFTSize(0, 256);
  f0.prepare();  // smaller peak buffer needed: allocate must run again
  EXPECT_THROW(f0.estimate(0.0, spectrum.data(), res, nullptr), std::logic_error);
  f0.allocate();
  EXPECT_NO_THROW(f0.estimate(0.0, spectrum.data(), res, nullptr));
}

}  // namespace
}  // namespace trv_2_99_115
