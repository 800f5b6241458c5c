// Spectral peak picking and the frame steps around it: normalisation, peak energy, lobe sums,
// histogram row clearing and the peak-chord helpers.

#include "engine/analysis/f0/f0_peaks.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/analysis/f0/f0_frame.h"

namespace trv_2_99_115 {
namespace {

// A record over a spectrum of `bins` bins at 15.625 Hz each, every bin analysed.
F0State record(int bins) {
  F0State s;
  s.nb_pts_fft = bins;
  s.pas_freq = 15.625f;
  s.bin_minimum = 0;
  s.bin_maximum = bins;
  // The tests size their peak buffers to this count. Entry 0 is taken by the sentinel, so at most
  // bins / 2 - 1 peaks fit.
  s.nb_max_pics = bins / 2;
  return s;
}

std::vector<float> spectrum(const std::vector<float>& magnitudes) {
  std::vector<float> s(2 * magnitudes.size(), -7.f);  // second floats must stay untouched
  for (size_t i = 0; i < magnitudes.size(); ++i) s[2 * i] = magnitudes[i];
  return s;
}

TEST(F0Peaks, CubicAndParabolicMaxima) {
  float x, v;
  lagrange_max(1, 3, 1, 0, &x, &v);
  EXPECT_NEAR(x, 0.8134f, 1e-4f);
  EXPECT_NEAR(v, 3.0804f, 1e-4f);
  // The cubic runs through samples at 0, 1, 2 and 3. For these symmetric values its cubic term
  // vanishes and leaves 1 + 4.5x - 1.5x^2, whose top is at x = 1.5 with the value 4.375.
  lagrange_max(1, 4, 4, 1, &x, &v);
  EXPECT_FLOAT_EQ(x, 1.5f);
  EXPECT_FLOAT_EQ(v, 4.375f);
  parabole_max(2, 4, 2, &x, &v);
  EXPECT_EQ(x, 0.f);
  EXPECT_FLOAT_EQ(v, 4.f);
  // The parabola is fitted to the logarithms, and x is the offset from the middle sample. For 1,
  // 4, 2 that gives ln 2 / (6 ln 2 - 2 ln 2 + 2 ln 2) = 1/6; fitted to the plain values it would
  // be 0.1.
  parabole_max(1, 4, 2, &x, &v);
  EXPECT_NEAR(x, 1.f / 6.f, 1e-6f);
  EXPECT_NEAR(v, 4.1172f, 1e-4f);
  // The logarithm of 0 does not exist, so the plain values are used: (0 - 2) / (2 * (0 - 8 + 2)) =
  // 1/6 again, but with the top at 4.0833 instead of 4.1172.
  parabole_max(0, 4, 2, &x, &v);  // a zero: fitted to the values themselves
  EXPECT_NEAR(x, 1.f / 6.f, 1e-6f);
  EXPECT_NEAR(v, 4.083333f, 1e-5f);
}

TEST(F0Peaks, NegativeDiscriminantFallsBackToTheLargerMiddleSampleAndWarnsOnce) {
  // y = x^3 + x sampled at 0 .. 3 has no extremum.
  float x, v;
  // The warning is given once per process, not once per call, so no test that runs earlier in the
  // same program may set it off, or the first capture would stay empty.
  testing::internal::CaptureStderr();
  lagrange_max(0, 2, 10, 30, &x, &v);
  const std::string first = testing::internal::GetCapturedStderr();
  EXPECT_EQ(x, 2.f);
  EXPECT_EQ(v, 10.f);
  testing::internal::CaptureStderr();
  lagrange_max(0, 5, 3, 1e9, &x, &v);
  const std::string second = testing::internal::GetCapturedStderr();
  EXPECT_NE(first.find("error:lagrange->descriminant negatif"), std::string::npos);
  EXPECT_EQ(second, "");
}

TEST(F0Peaks, FlatSpectrumHasNoPeak) {
  const F0State s = record(32);
  const auto flat = spectrum(std::vector<float>(32, 1.f));
  // Filled with 5 so that the checks can tell which fields a picker writes. Even with no peak
  // found, entry 0 must become the sentinel: frequency 0 and amplitude 1.
  std::vector<F0Peak> pics(16, F0Peak{5, 5, 5, 5});
  EXPECT_EQ(detecte_pics_lagrange(s, flat.data(), pics.data()), 0);
  EXPECT_EQ(pics[0].freq, 0.f);
  EXPECT_EQ(pics[0].ampl, 1.f);
  EXPECT_EQ(pics[0].lobe, 0.f);
  pics[0].lobe = 5.f;
  EXPECT_EQ(detecte_pics_parabole(s, flat.data(), pics.data()), 0);
  EXPECT_EQ(pics[0].lobe, 5.f);  // the parabolic picker leaves the sentinel's lobe
}

TEST(F0Peaks, TwoBinTopIsOnePeakInEachPicker) {
  const F0State s = record(16);
  const auto a = spectrum({1, 1, 1, 1, 2, 6, 6, 2, 1, 1, 1, 1, 1, 1, 1, 1});
  std::vector<F0Peak> pics(8);
  ASSERT_EQ(detecte_pics_lagrange(s, a.data(), pics.data()), 1);
  // Window 4 .. 7 (one bin before the first top bin): the symmetric cubic peaks at 5.5.
  EXPECT_FLOAT_EQ(pics[1].freq, 5.5f * 15.625f);
  ASSERT_EQ(detecte_pics_parabole(s, a.data(), pics.data()), 1);
  // This picker centres on the second of the two equal bins, 6. With the left neighbour equal to
  // the centre the offset is -0.5, here with its float rounding, so both pickers agree on bin 5.5.
  EXPECT_FLOAT_EQ(pics[1].freq, (6.f - 0.49999994f) * 15.625f);
}

TEST(F0Peaks, TwoBinTopAtTheStartOfTheRangeIsReportedOnce) {
  const F0State s = record(16);
  const auto a = spectrum({1, 2, 6, 6, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  std::vector<F0Peak> pics(8);
  ASSERT_EQ(detecte_pics_parabole(s, a.data(), pics.data()), 1);
  // The top covers bins 2 and 3; the peak is again taken from the second one, at 3 - 0.5 = 2.5
  // bins, and bin 2 does not report it as well.
  EXPECT_FLOAT_EQ(pics[1].freq, (3.f - 0.49999994f) * 15.625f);
}

TEST(F0Peaks, NeighbourWithinTheToleranceCountsAsEqual) {
  const F0State s = record(16);
  // The factor lowers bin 6 by about 3e-6, which a float near 6 can still tell from 6. An exact
  // comparison would see a single top bin at 5; the tolerance makes it the two-bin top of the test
  // before.
  const auto a = spectrum({1, 1, 1, 1, 2, 6, 6 * 0.9999995f, 2, 1, 1, 1, 1, 1, 1, 1, 1});
  std::vector<F0Peak> pics(8);
  ASSERT_EQ(detecte_pics_lagrange(s, a.data(), pics.data()), 1);
  EXPECT_NEAR(pics[1].freq, 5.5f * 15.625f, 0.01f);
}

TEST(F0Peaks, PeaksAreRefinedAndLevelledInDecibels) {
  const F0State s = record(16);
  const auto a = spectrum({1, 1, 1, 2, 10, 3, 1, 1, 1, 5, 1, 1, 1, 1, 1, 1});
  std::vector<F0Peak> pics(8);
  const int n = detecte_pics_lagrange(s, a.data(), pics.data());
  ASSERT_EQ(n, 2);
  float x, v;
  // Both sides fall away from bin 4 and its outer bins are equal: the right window 3 .. 6.
  lagrange_max(2, 10, 3, 1, &x, &v);
  EXPECT_FLOAT_EQ(pics[1].freq, (3.f + x) * 15.625f);
  EXPECT_FLOAT_EQ(pics[1].ampl, v);
  EXPECT_FLOAT_EQ(pics[1].ampl_db, f0_niveau_db(v));
  EXPECT_LT(pics[1].freq, pics[2].freq);
  // Amplitudes near zero get level 0 instead of the -420 dB that 20 * log10 would give.
  EXPECT_EQ(f0_niveau_db(1e-21f), 0.f);
  EXPECT_FLOAT_EQ(f0_niveau_db(100.f), 40.f);
  for (size_t i = 1; i < a.size(); i += 2) EXPECT_EQ(a[i], -7.f);
}

TEST(F0Peaks, PeakAtTheFirstBinTakesTheRightWindow) {
  const F0State s = record(16);
  const auto a = spectrum({2, 8, 5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  std::vector<F0Peak> pics(8);
  ASSERT_EQ(detecte_pics_lagrange(s, a.data(), pics.data()), 1);
  float x, v;
  lagrange_max(2, 8, 5, 1, &x, &v);
  // A left window around bin 1 would begin at bin -1, so bins 0 to 3 are used; the window starts
  // at bin 0 and nothing is added to x.
  EXPECT_FLOAT_EQ(pics[1].freq, x * 15.625f);
  EXPECT_FLOAT_EQ(pics[1].ampl, v);
}

TEST(F0Peaks, PickersStoreAtMostTheBufferLessOne) {
  F0State s = record(64);
  s.nb_max_pics = 8;
  std::vector<float> comb(64, 1.f);
  // Puts 20 peaks at bins 2, 5, up to 59, far more than the 7 that fit beside the sentinel in a
  // buffer of 8.
  for (int i = 2; i < 62; i += 3) comb[i] = 5.f;
  const auto a = spectrum(comb);
  std::vector<F0Peak> pics(8);
  EXPECT_EQ(detecte_pics_lagrange(s, a.data(), pics.data()), 7);
  EXPECT_EQ(detecte_pics_parabole(s, a.data(), pics.data()), 7);
}

TEST(F0Frame, NormalisationLiftsTheFloorAndCapsTheLowBins) {
  F0State s = record(8);
  s.seuil_normalisation_inv = 316.2278f;
  s.bin_minimum = 2;
  auto a = spectrum({5, 0.5f, 2, 0.001f, 2, 1, 0, 0.5f});
  // The gain brings the largest magnitude from bin_minimum up to the ceiling: 316.2278 / 2 =
  // 158.1139. The 5 in bin 0 lies below bin_minimum and takes no part in the search.
  const float gain = normalise_spectre(s, a.data());
  EXPECT_NEAR(gain, 158.1139f, 1e-3f);
  EXPECT_EQ(s.pic_max.freq, 2 * 15.625f);  // two equal maxima: the lower bin
  // The maximum is kept as it was before the gain.
  EXPECT_EQ(s.pic_max.ampl, 2.f);
  // Bin 0 would reach 5 * 158.1 = 790 and is cut to the ceiling.
  EXPECT_EQ(a[0], 316.2278f);  // below bin_minimum and above the ceiling
  EXPECT_FLOAT_EQ(a[2], 0.5f * gain);
  EXPECT_FLOAT_EQ(a[4], 316.2278f);
  // 0.001 * 158.1 = 0.158 is lifted to 1, the floor, so that no level in dB falls below 0. The
  // empty bin 6 is lifted in the same way.
  EXPECT_EQ(a[6], 1.f);
  EXPECT_EQ(a[12], 1.f);
  EXPECT_EQ(a[1], -7.f);
  // A silent spectrum is left alone.
  auto silent = spectrum(std::vector<float>(8, 0.f));
  // With no maximum to divide by, the gain is 1 and the floor is not applied either.
  EXPECT_EQ(normalise_spectre(s, silent.data()), 1.f);
  EXPECT_EQ(silent[2], 0.f);
}

TEST(F0Frame, PeakEnergyAndLobeSums) {
  const F0State s = record(32);
  std::vector<F0Peak> pics(8, F0Peak{0, 0, 1, 0});
  pics[1].ampl_db = 10;
  pics[2].ampl_db = 20;
  pics[3].ampl_db = 30;
  EXPECT_EQ(energie_pics(s, 3, pics.data()), 60.f);
  EXPECT_EQ(energie_pics(s, 0, pics.data()), 0.f);

  std::vector<float> m(32, 1.f);
  // The two shapes differ only in the second bin past the top, 4 against 6. The level one is
  // summed over 3 + 5 + 9 + 4 + 4 = 25; the rise in the other one marks the end of the lobe, and
  // its sum is smaller although its magnitudes are larger.
  const float plateau[] = {1, 3, 5, 9, 4, 4, 1};
  const float rising[] = {1, 3, 5, 9, 4, 6, 1};
  for (int i = 0; i < 7; ++i) m[7 + i] = plateau[i];
  for (int i = 0; i < 7; ++i) m[20 + i] = rising[i];
  const auto a = spectrum(m);
  // A peak between two bins is summed around the nearest one, here bin 10, which holds the 9.
  pics[1].freq = 10.2f * 15.625f;
  pics[2].freq = 23.f * 15.625f;
  EXPECT_EQ(somme_lobes(s, a.data(), 2, pics.data()), 2);
  EXPECT_EQ(pics[1].lobe, 25.f);
  EXPECT_EQ(pics[2].lobe, 19.f);
  // A frame of one peak gets its lobe too.
  pics[1].lobe = 0.f;
  somme_lobes(s, a.data(), 1, pics.data());
  EXPECT_EQ(pics[1].lobe, 25.f);
}

TEST(F0Frame, RowClearingAndChordHelpers) {
  F0State s = record(16);
  s.nb_pts_histo = 4;
  std::vector<int> block(4 * 8, 3);
  int* rows[4] = {&block[0], &block[8], &block[16], &block[24]};
  s.nb_lignes_histo = 1;
  // Both bounds are inclusive: rows 0 to nb_lignes_histo and columns 0 to the peak count are
  // cleared, the rest of the block keeps its 3, and the row count then starts again from 0.
  efface_lignes_histo(s, rows, 2);
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 8; ++i) EXPECT_EQ(rows[k][i], (k <= 1 && i <= 2) ? 0 : 3) << k << i;
  EXPECT_EQ(s.nb_lignes_histo, 0);

  std::vector<F0Peak> pics = {
      {0, 0, 1, 0}, {100, 0, 10, 0}, {200, 0, 5, 0}, {300, 0, 40, 0}, {400, 0, 30, 0}};
  float deficit = 0.f;
  // Chord from peak 1 (10) to peak 4 (30): peak 2 lies 11.67 below it, peak 3 is above it.
  EXPECT_EQ(raccorde_pics(1, 4, deficit, pics.data()), 3);
  EXPECT_NEAR(deficit, 11.6667f, 1e-3f);
  // Peak 2 is raised onto the chord in the array itself: 10 + (30 - 10) * (200 - 100) / (400 -
  // 100) = 16.667.
  EXPECT_NEAR(pics[2].ampl, 16.6667f, 1e-3f);
  s.f0_maximum = 350.f;
  // Between 150 Hz and the limit of 350 Hz lie the peaks at 200 and 300 Hz, and the stronger one
  // wins; the one at 400 Hz is beyond the limit.
  EXPECT_EQ(pic_fort_sous_f0max(s, pics.data(), 4, 150.f), 300.f);
  // The lower bound itself is excluded, so no peak is left and f0_maximum is returned.
  EXPECT_EQ(pic_fort_sous_f0max(s, pics.data(), 4, 300.f), 350.f);
}

}  // namespace
}  // namespace trv_2_99_115
