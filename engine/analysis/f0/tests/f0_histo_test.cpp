// The subharmonic histogram: fill, sums, maxima and the least-squares f0 of a point or of a
// harmonic table.

#include "engine/analysis/f0/f0_histo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/analysis/f0/f0_mapping.h"

namespace trv_2_99_115 {
namespace {

// A histogram of `points` points over freq_histo = 2 freq_maximum, with room for 8 peaks.
struct Histogram {
  F0State s;
  std::vector<int> block;
  std::vector<int*> rows;
  explicit Histogram(float freqMax, float f0Min, float f0Max) {
    s.freq_maximum = freqMax;
    s.f0_minimum = f0Min;
    s.f0_maximum = f0Max;
    s.freq_histo = 2.f * freqMax;
    s.nb_pts_histo = static_cast<int>(s.freq_histo / f0Min + 0.5f);
    s.nb_max_pics = 8;
    block.assign(static_cast<size_t>(s.nb_pts_histo) * 8, 0);
    for (int k = 0; k < s.nb_pts_histo; ++k) rows.push_back(&block[static_cast<size_t>(k) * 8]);
  }
  int cell(int k, int i) const { return rows[k][i]; }
};

std::vector<F0Peak> peaks(std::initializer_list<F0Peak> list) {
  std::vector<F0Peak> p{F0Peak{0, 0, 1, 0}};
  p.insert(p.end(), list);
  p.resize(8, F0Peak{0, 0, 1, 0});
  return p;
}

TEST(F0Histo, FillVotesForTheSubharmonicsInTheF0Range) {
  Histogram h(8000.f, 50.f, 200.f);
  ASSERT_EQ(h.s.nb_pts_histo, 320);
  // A peak at 400 Hz: 400 and 200 (= f0_maximum) cast no vote, 50 (= f0_minimum) ends it.
  auto p = peaks({{400.f, 40.f, 100.f, 0.f}});
  remplit_histo(h.s, 1, p.data(), h.rows.data());
  EXPECT_EQ(h.s.nb_lignes_histo, histo_index_of_freq(h.s, 280.f));  // (1 + 0.4) x 200
  std::vector<int> seen(10, 0);
  for (int k = 0; k < 320; ++k) {
    const int u = h.cell(k, 1);
    ASSERT_GE(u, 0);
    ASSERT_LT(u, 10);
    ++seen[u];
    if (k > h.s.nb_lignes_histo) {
      EXPECT_EQ(u, 0) << k;
    }
  }
  EXPECT_EQ(seen[1] + seen[2] + seen[8] + seen[9], 0);
  for (int u = 3; u <= 7; ++u) EXPECT_GT(seen[u], 0) << u;
  // The band of u = 3 (133.3 +- 17.8 Hz) is clipped nowhere and holds 3 at its centre.
  EXPECT_EQ(h.cell(histo_index_of_freq(h.s, 400.f / 3.f), 1), 3);
}

TEST(F0Histo, OverlappingBandsSplitAtTheirMidpoint) {
  // A 300 Hz peak with f0 up to 400 Hz: the band of u = 1 (180 .. 420 Hz) and the band of u = 2
  // (120 .. 180 Hz) meet at 180 Hz. G = 1.2 x 300 = 360: a shared point below 180 Hz goes to
  // u = 2, one at or above it stays with u = 1.
  Histogram h(4000.f, 50.f, 400.f);
  auto p = peaks({{300.f, 40.f, 100.f, 0.f}});
  remplit_histo(h.s, 1, p.data(), h.rows.data());
  const int k180 = histo_index_of_freq(h.s, 180.f);
  const int kLow = histo_index_of_freq(h.s, 120.f);
  const int kHigh = histo_index_of_freq(h.s, 420.f);
  for (int k = kLow; k <= kHigh; ++k) {
    const int expected =
        k < k180 ? 2 : (k > k180 ? 1 : (histo_freq_of_index(h.s, k) < 180.f ? 2 : 1));
    EXPECT_EQ(h.cell(k, 1), expected) << k;
  }
}

TEST(F0Histo, FillWithoutPeaksStillSetsTheTopPoint) {
  Histogram h(8000.f, 50.f, 200.f);
  h.s.nb_lignes_histo = 3;
  remplit_histo(h.s, 0, nullptr, h.rows.data());
  EXPECT_EQ(h.s.nb_lignes_histo, histo_index_of_freq(h.s, 280.f));
  for (int v : h.block) EXPECT_EQ(v, 0);
}

TEST(F0Histo, SumsWeighVotesByTheirDistance) {
  Histogram h(4000.f, 50.f, 200.f);  // point 80 stands for 100 Hz
  auto p = peaks({{100.f, 20.f, 10.f, 0.f}, {300.f, 30.f, 10.f, 0.f}, {205.f, 40.f, 10.f, 0.f}});
  h.rows[80][1] = 1;  // candidate 100 Hz: its own point, weight 1
  h.rows[80][2] = 2;  // candidate 150 Hz: too far, weight 0
  h.rows[80][3] = 2;  // candidate 102.5 Hz at point 82: weight 1 - r
  h.rows[85][1] = 1;
  h.s.nb_lignes_histo = 85;  // the top point itself is not summed
  std::vector<float> sums(160, -1.f);
  calcule_somme_histo(h.s, 3, p.data(), h.rows.data(), sums.data());
  const double edge = 8000.0 / (80 - 0.5);
  const double r = (edge * 2 - 205.0) / (100.0 * 0.4);
  EXPECT_NEAR(sums[80], 20.0 + 40.0 * (1.0 - std::fabs(r)), 1e-3);
  for (int k = 0; k < 160; ++k)
    if (k != 80) {
      EXPECT_EQ(sums[k], 0.f) << k;
    }

  h.s.vote_uniforme = 1;
  calcule_somme_histo(h.s, 3, p.data(), h.rows.data(), sums.data());
  EXPECT_EQ(sums[80], 90.f);

  efface_histo(h.s, h.rows.data());
  for (int v : h.block) EXPECT_EQ(v, 0);
  EXPECT_EQ(h.s.nb_lignes_histo, 0);
}

TEST(F0Histo, EverySumIsItsVotesInPeakOrderFourPointsAtATimeOrAlone) {
  // Random votes of seven peaks on 85 points (the sums run four points at a time and the last
  // one alone): every sum, bit for bit, is the float sum of its votes in peak order, each vote
  // weighted 1 at its own point and 1 - |(e n - f) / (fk delta)| elsewhere (e the edge of point
  // k's band on the vote's side, fk the point's frequency), no less than 0.
  Histogram h(4000.f, 50.f, 200.f);
  std::mt19937 random(86);
  std::uniform_real_distribution<float> freq(60.f, 3500.f), level(0.f, 60.f);
  std::uniform_int_distribution<int> number(-4, 12);
  auto p = peaks({});
  for (int i = 1; i <= 7; ++i) p[i] = F0Peak{freq(random), level(random), 1.f, 0.f};
  h.s.nb_lignes_histo = 85;
  for (int k = 0; k < h.s.nb_lignes_histo; ++k)
    for (int i = 1; i <= 7; ++i) h.rows[k][i] = std::max(0, number(random));
  std::vector<float> sums(160, -1.f);
  for (const int uniform : {0, 1}) {
    h.s.vote_uniforme = uniform;
    calcule_somme_histo(h.s, 7, p.data(), h.rows.data(), sums.data());
    const float points = static_cast<float>(h.s.nb_pts_histo);
    for (int k = 0; k < 160; ++k) {
      float sum = 0.f;
      for (int i = 1; i <= 7 && k < h.s.nb_lignes_histo; ++i) {
        const int n = h.rows[k][i];
        if (n == 0) continue;
        float weight = 1.f;
        const int own = histo_index_of_freq(h.s, p[i].freq / static_cast<float>(n));
        if (uniform == 0 && own != k) {
          const float edge =
              h.s.freq_histo / (points - static_cast<float>(k) + (own < k ? 0.5f : -0.5f));
          const float inverse = 1.f / (histo_freq_of_index(h.s, k) * h.s.delta_f0);
          const float r = std::fabs((edge * static_cast<float>(n) - p[i].freq) * inverse);
          weight = r < 1.f ? 1.f - r : 0.f;
        }
        sum += uniform ? p[i].ampl_db : weight * p[i].ampl_db;
      }
      ASSERT_EQ(sums[k], sum) << "point " << k << ", uniform " << uniform;
    }
  }
}

TEST(F0Histo, MaximaAndTheBestFreeOne) {
  F0State s;
  s.nb_pts_histo = 7;
  const float values[] = {5, 3, 3, 6, 2, 1, 1};
  F0HistoPeak found[7];
  ASSERT_EQ(trouve_pics_histo(s, values, found), 2);
  EXPECT_EQ(found[0].indice, 1);
  EXPECT_EQ(found[1].indice, 3);
  EXPECT_EQ(found[0].valeur, 0.f);
  EXPECT_EQ(meilleur_point_histo(s, values, found, 2), 1);
  found[1].valeur = 120.f;  // taken
  EXPECT_EQ(meilleur_point_histo(s, values, found, 2), 0);
  const float zeros[] = {0, 0, 0, 0, 0, 0, 0};
  found[1].valeur = 0.f;
  EXPECT_EQ(meilleur_point_histo(s, zeros, found, 2), -1);
  const float equal[] = {0, 4, 0, 4, 0, 0, 0};
  F0HistoPeak two[2] = {{1, 0.f}, {3, 0.f}};
  EXPECT_EQ(meilleur_point_histo(s, equal, two, 2), 0);
  EXPECT_EQ(meilleur_point_histo(s, equal, two, 0), -1);
  s.nb_pts_histo = 2;
  EXPECT_EQ(trouve_pics_histo(s, values, found), 0);
}

TEST(F0Histo, LeastSquaresF0OfAPointAndOfAHarmonicTable) {
  Histogram h(4000.f, 50.f, 300.f);
  auto p = peaks({{200.f, 0.f, 1.f, 0.f}, {410.f, 0.f, 1.f, 0.f}});
  const int k = histo_index_of_freq(h.s, 200.f);
  h.rows[k][1] = 1;
  h.rows[k][2] = 2;
  h.s.nb_lignes_histo = k;
  EXPECT_FLOAT_EQ(f0_point_histo(h.s, k, 2, p.data(), h.rows.data()), 204.f);
  h.s.nb_lignes_histo = k - 1;  // above the frame's rows: the point's own frequency
  EXPECT_EQ(f0_point_histo(h.s, k, 2, p.data(), h.rows.data()), histo_freq_of_index(h.s, k));
  h.s.nb_lignes_histo = k;
  EXPECT_EQ(f0_point_histo(h.s, k + 1, 2, p.data(), h.rows.data()),
            histo_freq_of_index(h.s, k + 1));

  const int harmo[] = {0, 1, 2};
  EXPECT_FLOAT_EQ(f0_harmoniques(h.s, 150.f, 2, harmo, p.data()), 204.f);
  h.s.f0_maximum = 201.f;
  EXPECT_EQ(f0_harmoniques(h.s, 150.f, 2, harmo, p.data()), 201.f);
  h.s.f0_maximum = 300.f;
  h.s.f0_minimum = 250.f;
  EXPECT_EQ(f0_harmoniques(h.s, 150.f, 2, harmo, p.data()), 250.f);
  const int none[] = {0, 0, 0};
  EXPECT_EQ(f0_harmoniques(h.s, 37.f, 2, none, p.data()), 37.f);  // not limited
  EXPECT_EQ(f0_harmoniques(h.s, 37.f, 0, harmo, p.data()), 37.f);
}

}  // namespace
}  // namespace trv_2_99_115
