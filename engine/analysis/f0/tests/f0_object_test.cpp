// The F0 object: defaults, setters and getters, preparation and buffer allocation.

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "engine/analysis/f0/f0.h"

namespace trv_2_99_115 {
namespace {

TEST(F0Object, FreshObjectHoldsTheDefaults) {
  F0 f0;
  EXPECT_EQ(f0.getF0Min(), 50.0);
  EXPECT_EQ(f0.getF0Max(), 200.0);
  EXPECT_EQ(f0.getFreqMax(), 0.0);
  EXPECT_EQ(f0.getFreqMin(), -1.0);
  // The threshold is held as an amplitude ratio and converted back to decibels, so it is compared
  // with a tolerance.
  EXPECT_NEAR(f0.getNormThresholdDb(), 50.0, 1e-5);
  EXPECT_EQ(f0.getNbF0(), 1);
  EXPECT_TRUE(f0.getHistoMode());
  EXPECT_FALSE(f0.getSalienceMode());
  // The state keeps floats while the getters return doubles; 0.3 differs between the two, so the
  // value is narrowed before comparing. Values such as 0.5 and 229 are exact in both.
  EXPECT_FLOAT_EQ(static_cast<float>(f0.getHarmoThreshold()), 0.3f);
  EXPECT_FLOAT_EQ(static_cast<float>(f0.getPoidsM()), 0.26f);
  EXPECT_FLOAT_EQ(static_cast<float>(f0.getPoidsE()), 0.14f);
  EXPECT_EQ(f0.getCgn(), -1.0);
  EXPECT_FALSE(f0.usesDIPWeights());
  EXPECT_EQ(f0.getIprimesWeight(), 0.0);
  EXPECT_EQ(f0.getWfexp(), 0.5);
  EXPECT_EQ(f0.getErbFreq(), 229.0);
  const F0State& s = f0.state();
  EXPECT_EQ(s.freq_ech, 16000.f);
  EXPECT_EQ(s.nb_pts_fft, 512);
  EXPECT_EQ(s.pas_freq, 15.625f);
  EXPECT_EQ(s.nb_max_pics, 256);
  EXPECT_EQ(s.fin, 2147483647);
  // The bin limits and histogram sizes stay 0 until prepare() derives them, and the buffers stay
  // empty until allocate().
  EXPECT_EQ(s.bin_minimum, 0);
  EXPECT_EQ(s.bin_maximum, 0);
  EXPECT_EQ(s.freq_histo, 0.f);
  EXPECT_EQ(s.nb_pts_histo, 0);
  EXPECT_TRUE(s.pics.empty());
}

TEST(F0Object, NormalisationThresholdInDecibels) {
  F0 f0;
  f0.setNormThresholdDb(50);
  // 10^(50 / 20) = 316.2278, an amplitude ratio rather than a power ratio.
  EXPECT_NEAR(f0.state().seuil_normalisation_inv, 316.2278f, 1e-3f);
  f0.setNormThresholdDb(0);
  EXPECT_EQ(f0.state().seuil_normalisation_inv, 1.f);
  EXPECT_EQ(f0.getNormThresholdDb(), 0.0);
  // -500 dB is a ratio of 1e-25. The getter then returns the same 0 as for a true 0 dB setting, so
  // the two cannot be told apart through it.
  f0.setNormThresholdDb(-500);  // below 1e-20: reported as 0
  EXPECT_EQ(f0.getNormThresholdDb(), 0.0);
}

TEST(F0Object, PreparationDerivesBinsAndHistogram) {
  // Inputs come first, then the values prepare() must derive. The bin step is the rate over the
  // effective FFT size, and the histogram has freq_histo / f0 minimum points: 44100 / 50 = 882. A
  // freq_maximum of 0 becomes half the rate, and freq_histo is that limit times the subdivision.
  // The lowest bin for 100 Hz is 100 / 15.625 = 6.4, cut to 6; a freq_minimum of -1 gives bin 0.
  // Peak capacity is half the bin count, rounded down.
  struct Case {
    int fftsize, bins;
    double rate, freqMax, f0Min, freqMin, subdivision;
    float pas;
    int binMin, binMax, maxPics, points;
    float freqMaxAfter, freqHisto;
  };
  const Case cases[] = {
      // 44.1 kHz, 1024-point FFT, limit at half the rate.
      {1024, 513, 44100, 0, 50, -1, 2, 43.066406f, 0, 512, 256, 882, 22050, 44100},
      // FFT size derived from the bin count.
      {0, 513, 44100, 0, 50, -1, 2, 43.066406f, 0, 512, 256, 882, 22050, 44100},
      // The defaults' bin step; the lowest bin from freq_minimum.
      {0, 512, 16000, 4000, 50, 100, 2, 15.625f, 6, 256, 256, 160, 4000, 8000},
      {0, 512, 16000, 4000, 50, -1, 2, 15.625f, 0, 256, 256, 160, 4000, 8000},
  };
  for (const Case& c : cases) {
    F0 f0;
    f0.setSampleRate(c.rate);
    f0.setFFTSize(c.fftsize, c.bins);
    f0.setFreqRange(c.freqMax, c.f0Min, 200, c.freqMin);
    f0.setSubdivision(c.subdivision);
    f0.prepare();
    const F0State& s = f0.state();
    EXPECT_FLOAT_EQ(s.pas_freq, c.pas);
    // A size of 0 therefore remains 0 after preparation, and a later prepare() can derive it again
    // from a new bin count.
    EXPECT_EQ(s.fftsize, c.fftsize);  // the effective size is not stored
    EXPECT_EQ(s.bin_minimum, c.binMin);
    EXPECT_EQ(s.bin_maximum, c.binMax);
    EXPECT_EQ(s.nb_max_pics, c.maxPics);
    EXPECT_EQ(s.nb_pts_histo, c.points);
    EXPECT_EQ(s.freq_maximum, c.freqMaxAfter);
    EXPECT_EQ(s.freq_histo, c.freqHisto);
  }
}

TEST(F0Object, PreparationRefusesSettingsWithoutHistogram) {
  // Each case spoils a fresh object, so the defaults supply the other settings. The lambdas
  // capture nothing and so convert to a plain function pointer.
  struct Case {
    const char* name;
    void (*apply)(F0&);
  };
  const Case cases[] = {
      {"f0 minimum 0", [](F0& f) { f.setFreqRange(0, 0, 200, -1); }},
      {"negative f0 minimum", [](F0& f) { f.setFreqRange(0, -5, 200, -1); }},
      {"no bins", [](F0& f) { f.setFFTSize(0, 0); }},
      {"sampling rate 0", [](F0& f) { f.setSampleRate(0); }},
      {"subdivision 0", [](F0& f) { f.setSubdivision(0); }},
      {"absurd histogram", [](F0& f) { f.setFreqRange(0, 1e-4, 200, -1); }},
      {"absurd harmonic count",
       [](F0& f) {
         // With half the default 16000 Hz rate as the limit, freq_histo is 8000 x 1e-6 = 0.008 Hz,
         // so the histogram has a mere 8 points. It is the 8000 / 0.001 = 8 million harmonics that
         // get refused.
         f.setFreqRange(0, 1e-3, 200, -1);
         f.setSubdivision(1e-6);
       }},
  };
  for (const Case& c : cases) {
    F0 f0;
    c.apply(f0);
    EXPECT_THROW(f0.prepare(), std::invalid_argument) << c.name;
  }
}

TEST(F0Object, EvaluationSetters) {
  F0 f0;
  // The fourth argument is the number of f0 values, limited to 1 .. 3: 0 becomes 1 and 7 becomes
  // 3.
  f0.setEvalParams(0.5, 0.2, 3, 0, 0.7);
  EXPECT_EQ(f0.getNbF0(), 1);
  EXPECT_FLOAT_EQ(f0.state().pre_process_exp, 0.7f);
  f0.setEvalParams(0.5, 0.2, 3, 7, 0.7);
  EXPECT_EQ(f0.getNbF0(), 3);
  f0.setEvalParams(0.5, 0.2, 3, -1, 0.7);  // as an unsigned value: large
  EXPECT_EQ(f0.getNbF0(), 3);

  // The voicing setter shares the f0 count with setEvalParams and replaces the 3 left by it.
  f0.setVI(0.2, 0.8, 5, 0.4, 2);
  EXPECT_EQ(f0.state().mode_vi, 1);
  EXPECT_EQ(f0.getNbF0(), 2);
  EXPECT_FLOAT_EQ(f0.state().param_vi, 5.f);

  // With both weights 0 the call throws, but only after storing the weights, their flags and the
  // exponent. A caller that catches the exception keeps those changes, while mode_vi and the f0
  // count hold their earlier values.
  EXPECT_THROW(f0.setDIPr(0, 0, 0.3, 2, 0.6, 100, 2), std::runtime_error);
  EXPECT_EQ(f0.state().use_iprimes, 0);
  EXPECT_EQ(f0.state().use_diff_stat, 0);
  EXPECT_EQ(f0.state().iprimes_weight, 0.f);
  EXPECT_EQ(f0.state().diff_stat_weight, 0.f);
  EXPECT_FLOAT_EQ(f0.state().pre_process_exp, 0.3f);  // stored before the check
  EXPECT_EQ(f0.state().mode_vi, 1);                   // the rest is unchanged
  EXPECT_EQ(f0.getNbF0(), 2);

  // One nonzero weight is enough. A successful call also switches mode_vi off and limits the f0
  // count, here from 7 to 3.
  f0.setDIPr(1, 0, 0.3, 2, 0.6, 100, 7);
  EXPECT_EQ(f0.state().use_iprimes, 1);
  EXPECT_EQ(f0.state().use_diff_stat, 0);
  EXPECT_EQ(f0.state().mode_vi, 0);
  EXPECT_EQ(f0.getNbF0(), 3);
  EXPECT_TRUE(f0.usesDIPWeights());
  EXPECT_EQ(f0.getIprimesWeight(), 1.0);
  EXPECT_EQ(f0.getDiffStatWeight(), 0.0);
  EXPECT_FLOAT_EQ(static_cast<float>(f0.getErbFreq()), 100.f);
}

TEST(F0Object, AllocationFollowsTheHistogramMode) {
  F0 f0;
  f0.setHistoMode(false);
  f0.prepare();
  f0.allocate();
  // This reference follows the object, so the checks after the later allocations read the new
  // buffers through it.
  const F0State& s = f0.state();
  EXPECT_TRUE(s.histo.empty());
  EXPECT_TRUE(s.somme_histo.empty());
  EXPECT_EQ(s.pics.size(), 256u);
  EXPECT_EQ(s.pics_histo.size(), static_cast<size_t>(s.nb_pts_histo));

  f0.setHistoMode(true);
  f0.allocate();
  ASSERT_EQ(s.histo.size(), static_cast<size_t>(s.nb_pts_histo));
  EXPECT_EQ(s.histo_bloc.size(), static_cast<size_t>(s.nb_pts_histo) * 256u);
  // The rows are pointers into one contiguous block, nb_max_pics entries apart. Replacing the
  // block invalidates them, so both must be rebuilt together.
  EXPECT_EQ(s.histo[1], s.histo[0] + 256);
  // A second allocation replaces the buffers with zero-filled ones of the new sizes.
  f0.state().histo[3][5] = 9;
  // 256 bins halve the peak capacity to 128, which changes the row stride as well as the block
  // size.
  f0.setFFTSize(0, 256);
  f0.prepare();
  f0.allocate();
  EXPECT_EQ(s.pics.size(), 128u);
  EXPECT_EQ(s.histo_bloc.size(), static_cast<size_t>(s.nb_pts_histo) * 128u);
  // ASSERT stops at the first nonzero cell instead of reporting thousands of them.
  for (int v : s.histo_bloc) ASSERT_EQ(v, 0);
}

TEST(F0Object, ResetKeepsTheBuffers) {
  F0 f0;
  f0.prepare();
  f0.allocate();
  f0.setFreqRange(1000, 80, 300, 60);
  f0.setSalienceMode(true);
  // The settings return to their defaults, but the 256 peaks allocated earlier stay.
  f0.resetDefaults();
  EXPECT_EQ(f0.getF0Min(), 50.0);
  EXPECT_EQ(f0.getFreqMin(), -1.0);
  EXPECT_FALSE(f0.getSalienceMode());
  EXPECT_EQ(f0.state().pics.size(), 256u);
}

TEST(F0Object, AllocationFailureThrowsBadAllocNamingTheBuffer) {
  // Sizes beyond the buffers' bounds fail before any memory is taken.
  struct Case {
    int fftsize, bins;
    const char* text;
  };
  // The explicit FFT size keeps prepare() from deriving one from these bin counts, so the failure
  // comes from allocate(). 200 million bins ask for 100 million peaks and fail at pics; 4 million
  // bins ask for 2 million, which pass there, but multiplied by the histogram points they are too
  // many for histo.
  const Case cases[] = {
      {65536, 200000000, "erreur: allocation memoire pour pics"},
      {65536, 4000000, "erreur: allocation memoire pour histo"},
  };
  for (const Case& c : cases) {
    F0 f0;
    f0.setFFTSize(c.fftsize, c.bins);
    f0.prepare();
    try {
      f0.allocate();
      ADD_FAILURE() << "no exception for " << c.bins;
    } catch (const std::bad_alloc& e) {
      // The text names the buffer, so callers catching std::bad_alloc can report which allocation
      // failed.
      EXPECT_STREQ(e.what(), c.text);
    }
  }
  F0 f0;
  // Doubling 2000000000 bins gives about 4e9, above the int limit of 2147483647, so prepare()
  // already refuses.
  f0.setFFTSize(0, 2000000000);  // an FFT size beyond the int range
  EXPECT_THROW(f0.prepare(), std::invalid_argument);
}

}  // namespace
}  // namespace trv_2_99_115
