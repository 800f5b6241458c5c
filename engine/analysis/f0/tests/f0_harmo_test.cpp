// Harmonic table, harmonic measures, spectral irregularity and the scoring of histogram
// candidates.

#include "engine/analysis/f0/f0_harmo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/analysis/f0/f0_histo.h"
#include "engine/analysis/f0/f0_mapping.h"
#include "engine/analysis/f0/f0_score.h"

namespace trv_2_99_115 {
namespace {

const F0Peak kSentinel{0.f, 0.f, 1.f, 0.f};

TEST(F0Harmo, DeviationWeight) {
  F0State s;  // delta_f0 0.4
  const struct {
    float x, w;
  } cases[] = {{0.f, 1.f},     {0.049f, 1.f}, {0.05f, 1.f}, {-0.05f, 1.f},
               {0.225f, .25f}, {0.4f, 0.f},   {0.5f, 0.f},  {0.12f, 0.64f}};
  for (const auto& c : cases) EXPECT_NEAR(poids_ecart(s, c.x), c.w, 1e-6f) << c.x;
  s.delta_f0 = 0.05f;  // degenerate law: no weight instead of 0 / 0
  EXPECT_EQ(poids_ecart(s, 0.05f), 0.f);
}

TEST(F0Harmo, TableFromTheHistogramRow) {
  F0State s;
  s.freq_maximum = 4000.f;
  s.freq_histo = 8000.f;
  s.nb_pts_histo = 160;
  std::vector<int> block(160 * 8, 0);
  std::vector<int*> rows;
  for (int k = 0; k < 160; ++k) rows.push_back(&block[static_cast<size_t>(k) * 8]);
  const int k100 = histo_index_of_freq(s, 100.f);
  std::vector<F0Peak> pics = {kSentinel,        {195.f, 0, 1, 0}, {205.f, 0, 1, 0},
                              {290.f, 0, 1, 0}, {310.f, 0, 1, 0}, {620.f, 0, 1, 0}};
  rows[k100][1] = 2;
  rows[k100][2] = 2;  // as near to 200 Hz as peak 1: the earlier one stays
  rows[k100][3] = 3;
  rows[k100][4] = 3;  // as near to 300 Hz: peak 3 stays
  rows[k100][5] = 6;
  int harmo[kF0HarmoTableSize];
  std::fill(harmo, harmo + kF0HarmoTableSize, 77);
  // Table length trunc(2 (620 / 100 + 0.5)) = 13: entries 0 .. 12 cleared.
  EXPECT_EQ(associe_harmo(s, 100.f, 5, pics.data(), rows.data(), harmo), 6);
  EXPECT_EQ(harmo[1], 0);
  EXPECT_EQ(harmo[2], 1);
  EXPECT_EQ(harmo[3], 3);
  EXPECT_EQ(harmo[6], 5);
  EXPECT_EQ(harmo[12], 0);
  EXPECT_EQ(harmo[13], 77);
  // A nearer peak replaces a farther one.
  pics[2].freq = 199.f;
  associe_harmo(s, 100.f, 5, pics.data(), rows.data(), harmo);
  EXPECT_EQ(harmo[2], 2);
  // A last peak below half the f0: table length 1, no harmonic.
  std::vector<F0Peak> low = {kSentinel, {40.f, 0, 1, 0}};
  rows[k100][1] = 1;
  EXPECT_EQ(associe_harmo(s, 100.f, 1, low.data(), rows.data(), harmo), 0);
  // A harmonic number beyond the table still counts as seen: nb_max_harmo = length - 1.
  std::vector<F0Peak> two = {kSentinel, {100.f, 0, 1, 0}, {240.f, 0, 1, 0}};
  rows[k100][2] = 9;
  EXPECT_EQ(associe_harmo(s, 100.f, 2, two.data(), rows.data(), harmo), 4);
  EXPECT_EQ(harmo[1], 1);
}

TEST(F0Harmo, MeasuresOverTheTable) {
  F0State s;
  const std::vector<F0Peak> pics = {kSentinel, {100.f, 40.f, 100.f, 0}, {212.f, 30.f, 10.f, 0}};
  const int harmo[] = {0, 1, 2, 0};
  EXPECT_NEAR(amplitude_harmo(s, 100.f, 2, harmo, pics.data()), 59.2f, 1e-4f);
  EXPECT_EQ(amplitude_harmo(s, 100.f, 0, harmo, pics.data()), 0.f);
  EXPECT_EQ(energie_harmo(s, 2, harmo, pics.data()), 10100.f);
  EXPECT_NEAR(proportion_harmo(s, 3, harmo, pics.data()), 2.f / 3.f, 1e-6f);
  EXPECT_EQ(proportion_harmo(s, 0, harmo, pics.data()), 0.f);
  const std::vector<F0Peak> floorLevels = {kSentinel, {100.f, 0.f, 1.f, 0}};
  const int one[] = {0, 0, 1, 0};
  EXPECT_EQ(proportion_harmo(s, 3, one, floorLevels.data()), 1.f);
  s.debug = 1;
  testing::internal::CaptureStderr();
  proportion_harmo(s, 0, harmo, pics.data());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ampl +haute harmo : 0.000000 \nampl seuil harmo : 0.000000 \n"
            "compteur : 0 , nb_max_harmo 0 \n");
}

TEST(F0Harmo, NearestHistogramPeak) {
  F0State s;
  s.freq_maximum = 4000.f;
  s.freq_histo = 8000.f;
  s.nb_pts_histo = 160;
  std::vector<float> sums(160, 0.f);
  const int k = histo_index_of_freq(s, 100.f);  // 80
  F0HistoPeak entries[] = {{10, 0}, {k - 3, 0}, {k + 3, 0}, {150, 0}};
  sums[k - 3] = 5.f;
  sums[k + 3] = 2.f;
  EXPECT_EQ(pic_histo_proche(s, sums.data(), 4, entries, 100.f), 2);  // the smaller sum
  sums[k + 3] = 5.f;
  EXPECT_EQ(pic_histo_proche(s, sums.data(), 4, entries, 100.f), 2);  // equal: the later one
  sums[k + 3] = 9.f;
  EXPECT_EQ(pic_histo_proche(s, sums.data(), 4, entries, 100.f), 1);
  EXPECT_EQ(pic_histo_proche(s, sums.data(), 4, entries, 3000.f), 3);
  F0HistoPeak single[] = {{150, 0}};
  EXPECT_EQ(pic_histo_proche(s, sums.data(), 1, single, 60.f), 0);
  EXPECT_EQ(pic_histo_proche(s, sums.data(), 0, single, 60.f), 0);
}

TEST(F0Harmo, BestRecord) {
  F0Result rows[3] = {};
  rows[0].cand[0].score = 1.f;
  rows[1].cand[0].score = 3.f;
  rows[2].cand[0].score = 3.f;
  EXPECT_EQ(meilleur_resultat(rows, 3), 1);
  EXPECT_EQ(meilleur_resultat(rows, 1), 0);
}

TEST(F0Harmo, IrregularityIsTheRaiseToTheUpperHull) {
  F0State s;
  // (0, 0), (100, 40), (200, 0) for the missing harmonic, (300, 40): sd 40, st 80.
  const std::vector<F0Peak> pics = {kSentinel, {100.f, 40.f, 100.f, 0}, {300.f, 40.f, 100.f, 0}};
  const int harmo[] = {0, 1, 0, 2};
  EXPECT_FLOAT_EQ(irregularite(s, 100.f, 3, harmo, pics.data()), 2.f);
  EXPECT_EQ(irregularite(s, 100.f, 1, harmo, pics.data()), 1.f);
  EXPECT_EQ(irregularite(s, 100.f, 0, harmo, pics.data()), 1.f);
  // Concave levels: nothing below a chord.
  std::vector<F0Peak> concave = {kSentinel};
  std::vector<int> all = {0};
  for (int h = 1; h <= 10; ++h) {
    concave.push_back({100.f * h, 60.f - 0.5f * (h - 4) * (h - 4), 1.f, 0});
    all.push_back(h);
  }
  EXPECT_EQ(irregularite(s, 100.f, 10, all.data(), concave.data()), 1.f);
  // Ten harmonics: one block and an empty remainder, each traced.
  s.verbose = 1;
  s.debug = 1;
  testing::internal::CaptureStderr();
  irregularite(s, 100.f, 10, all.data(), concave.data());
  const std::string trace = testing::internal::GetCapturedStderr();
  EXPECT_NE(trace.find("rentre dans accumule: kg= 0, kd= 10\n"), std::string::npos);
  EXPECT_NE(trace.find("rentre dans accumule: kg= 10, kd= 10\n"), std::string::npos);
  EXPECT_NE(trace.find("sort de accumule: kg= 10, kd= 10, max= 0.000000\n"), std::string::npos);
  EXPECT_NE(trace.find("\t sd: 0.000000 st: "), std::string::npos);
  s.verbose = 0;
  s.debug = 0;
  // All levels 0 (st = 0): no irregularity rather than a quotient that is not finite.
  const std::vector<F0Peak> silent = {kSentinel};
  const int empty[] = {0, 0, 0, 0};
  EXPECT_EQ(irregularite(s, 100.f, 3, empty, silent.data()), 1.f);
}

TEST(F0Harmo, ChordPointsAreRaisedAndTheHighestSplits) {
  F0State s;
  const float x[] = {0, 1, 2, 3, 4};
  float y[] = {0, 2, 3, 1, 0};
  float sd = 0.f;
  accumule(s, 0, 4, sd, x, y);
  // Split at point 2 (highest above the level chord 0-4); point 1 is a hull vertex of 0-2;
  // point 3 lies 0.5 below the chord 2-4 and is raised onto it.
  EXPECT_FLOAT_EQ(sd, 0.5f);
  EXPECT_FLOAT_EQ(y[1], 2.f);
  EXPECT_FLOAT_EQ(y[3], 1.5f);
  EXPECT_FLOAT_EQ(y[4], 0.f);
  // A chord whose ends share their abscissa is taken as level.
  const float same[] = {0, 1, 1, 1};
  float levels[] = {0, 5, -2, 3};
  sd = 0.f;
  accumule(s, 1, 3, sd, same, levels);
  EXPECT_FLOAT_EQ(sd, 7.f);
  EXPECT_FLOAT_EQ(levels[2], 5.f);
}

TEST(F0Score, WorkedCandidateMeasures) {
  F0State s;
  s.resultat_p = 1;
  const std::vector<F0Peak> pics = {kSentinel, {100.f, 40.f, 100.f, 0}, {300.f, 40.f, 100.f, 0}};
  const int harmo[] = {0, 1, 0, 2};
  const F0CandidateMeasures m = mesure_candidat(s, 100.f, 3, harmo, pics.data(), 100.f);
  EXPECT_FLOAT_EQ(m.a_p, 80.f);
  EXPECT_FLOAT_EQ(m.energie, 20000.f);
  EXPECT_FLOAT_EQ(m.irrg, 2.f);
  EXPECT_FLOAT_EQ(m.scorei, 0.4f);
  EXPECT_FLOAT_EQ(m.scorep, 53.333336f);
  // A frame without level: score 0 instead of a quotient that is not finite.
  const F0CandidateMeasures z = mesure_candidat(s, 100.f, 3, harmo, pics.data(), 0.f);
  EXPECT_EQ(z.scorei, 0.f);
}

// A frame of two 40 dB peaks at 100 and 300 Hz, histogram 160 points over 8000 Hz.
struct ScoredFrame {
  F0State s;
  std::vector<int> block;
  std::vector<int*> rows;
  std::vector<float> sums;
  std::vector<F0HistoPeak> maxima;
  std::vector<F0Peak> pics = {kSentinel, {100.f, 40.f, 100.f, 0}, {300.f, 40.f, 100.f, 0}};
  F0Result res[kF0ResultRows] = {};
  F0Result res2[kF0ResultRows] = {};
  ScoredFrame() {
    s.freq_maximum = 4000.f;
    s.freq_histo = 8000.f;
    s.nb_pts_histo = 160;
    s.f0_minimum = 50.f;
    s.f0_maximum = 200.f;
    s.nb_max_pics = 8;
    block.assign(160 * 8, 0);
    for (int k = 0; k < 160; ++k) rows.push_back(&block[static_cast<size_t>(k) * 8]);
    sums.assign(160, 0.f);
    maxima.assign(160, F0HistoPeak{0, 0.f});
    remplit_histo(s, 2, pics.data(), rows.data());
    calcule_somme_histo(s, 2, pics.data(), rows.data(), sums.data());
  }
};

TEST(F0Score, WorkedFrameFillsTheFirstRecord) {
  ScoredFrame f;
  f.s.resultat_p = 1;
  score_candidats(f.s, 2, f.pics.data(), f.rows.data(), f.sums.data(), f.maxima.data(), f.res,
                  f.res2, 2.f, 100.f);
  const F0Candidate& c = f.res[0].cand[0];
  EXPECT_FLOAT_EQ(c.f0, 100.f);
  EXPECT_FLOAT_EQ(c.score, 0.4f);
  EXPECT_FLOAT_EQ(c.ampl_reelle, 5000.f);
  EXPECT_EQ(c.coeff_bon_pitch, 80.f * (1.f / 100.f));
  EXPECT_FLOAT_EQ(c.coeff_bon_pitch, 0.79999995f);
  EXPECT_FLOAT_EQ(f.res2[0].cand[0].score, 53.333336f);
  EXPECT_EQ(f.res2[0].cand[0].f0, 100.f);
  for (int r = 0; r < kF0ResultRows; ++r) {
    float previous = INFINITY;
    for (const F0Candidate& k : f.res[r].cand) {
      if (k.f0 == 0.f) break;
      EXPECT_LE(k.score, previous);
      previous = k.score;
    }
  }
}

TEST(F0Score, UnopenableDebugFilesAreSkipped) {
  ScoredFrame f;
  f.s.debug = 1;
  // A directory named like the debug file cannot be opened as a file.
  const std::string dir = ::testing::TempDir() + "/f0_score_dir";
  std::filesystem::create_directories(dir + "/SCOREi.g");
  std::filesystem::create_directories(dir + "/SCOREp.g");
  const auto here = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  testing::internal::CaptureStderr();
  score_candidats(f.s, 2, f.pics.data(), f.rows.data(), f.sums.data(), f.maxima.data(), f.res,
                  f.res2, 2.f, 100.f);
  const std::string trace = testing::internal::GetCapturedStderr();
  std::filesystem::current_path(here);
  std::filesystem::remove_all(dir);
  EXPECT_NE(trace.find("erreur d'ouverture du fichier score_i"), std::string::npos);
  EXPECT_NE(trace.find("erreur d'ouverture du fichier score_p"), std::string::npos);
  EXPECT_NE(trace.find("   RESULT: NUM_SCORE 0 :  100.000000 ->  0.400000\n"), std::string::npos);
  EXPECT_FLOAT_EQ(f.res[0].cand[0].f0, 100.f);
}

}  // namespace
}  // namespace trv_2_99_115
