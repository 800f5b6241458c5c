// Histogram point mapping and the ranked candidate lists.

#include "engine/analysis/f0/f0_mapping.h"

#include <gtest/gtest.h>

namespace trv_2_99_115 {
namespace {

// Point k stands for freq_histo / (nb_pts_histo - k), so these settings spread 50 to 8000 Hz over
// points 0 to 159, finely at the low end and coarsely at the top.
F0State histogram160() {
  F0State s;
  s.freq_maximum = 4000.f;
  s.freq_histo = 8000.f;
  s.nb_pts_histo = 160;
  return s;
}

TEST(F0Mapping, FrequencyOfPoint) {
  const F0State s = histogram160();
  EXPECT_EQ(histo_freq_of_index(s, 0), 50.f);
  EXPECT_NEAR(histo_freq_of_index(s, 1), 50.3145f, 1e-4f);
  EXPECT_EQ(histo_freq_of_index(s, 80), 100.f);
  EXPECT_EQ(histo_freq_of_index(s, 158), 4000.f);
  EXPECT_EQ(histo_freq_of_index(s, 159), 8000.f);
  // Outside the histogram: clamped, never a division by zero.
  EXPECT_EQ(histo_freq_of_index(s, 160), 8000.f);
  EXPECT_EQ(histo_freq_of_index(s, -3), 50.f);
}

TEST(F0Mapping, PointOfFrequency) {
  const F0State s = histogram160();
  // The point is 160 minus 8000 / f rounded to nearest, halves up: 51 Hz gives 156.86, so 157 and
  // point 3; 3200 Hz gives 2.5, so 3 and point 157. Above freq_maximum the last point is taken,
  // although 8000 / 4000.5 would still round to 2. At 1e-30 Hz the quotient exceeds the int range
  // and must still end at point 0.
  const struct {
    float f;
    int k;
  } cases[] = {{50.f, 0},     {49.f, 0},     {50.2f, 1},    {51.f, 3},      {100.f, 80},
               {3000.f, 157}, {3200.f, 157}, {4000.f, 158}, {4000.5f, 159}, {8000.f, 159},
               {0.f, 0},      {-10.f, 0},    {1e-30f, 0}};
  for (const auto& c : cases) EXPECT_EQ(histo_index_of_freq(s, c.f), c.k) << c.f;
}

TEST(F0Mapping, PointStaysInsideTheHistogramForSmallSubdivisions) {
  F0State s = histogram160();
  s.freq_histo = 1000.f;  // subdivision 0.25: 3000 Hz gives the subharmonic number 0
  s.nb_pts_histo = 20;
  // 1000 / 3000 + 0.5 truncates to 0, and 20 - 0 would be one past the last point.
  EXPECT_EQ(histo_index_of_freq(s, 3000.f), 19);
  for (float f = 1.f; f < 5000.f; f *= 1.3f) {
    const int k = histo_index_of_freq(s, f);
    EXPECT_GE(k, 0);
    EXPECT_LT(k, 20);
  }
}

TEST(F0Mapping, InsertKeepsFiveBestInOrder) {
  const F0State s;
  F0Result res[kF0ResultRows];
  // Stale values in the first and last slots of different rows show that clearing reaches beyond
  // the leading entries.
  res[0].cand[0].f0 = 7.f;
  res[2].cand[4].score = 7.f;
  efface_resultats(s, res);
  for (const F0Result& r : res)
    for (const F0Candidate& c : r.cand) {
      EXPECT_EQ(c.f0, 0.f);
      EXPECT_EQ(c.score, 0.f);
      EXPECT_EQ(c.ampl_reelle, 0.f);
      EXPECT_EQ(c.coeff_bon_pitch, 0.f);
    }
  for (int i = 5; i >= 1; --i)
    insert_candidate(s, 100.f * i, static_cast<float>(i), 1.f, 2.f, res, 1);
  insert_candidate(s, 50.f, 0.5f, 0.f, 0.f, res, 1);  // below all five: not kept
  insert_candidate(s, 333.f, 3.f, 9.f, 8.f, res, 1);  // in front of the older score 3
  // The 333 Hz entry moves 300 and 200 Hz down one slot and pushes out 100 Hz, which had score 1.
  const float f0s[] = {500.f, 400.f, 333.f, 300.f, 200.f};
  const float scores[] = {5.f, 4.f, 3.f, 3.f, 2.f};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(res[1].cand[i].f0, f0s[i]) << i;
    EXPECT_EQ(res[1].cand[i].score, scores[i]) << i;
  }
  EXPECT_EQ(res[1].cand[2].ampl_reelle, 9.f);
  EXPECT_EQ(res[1].cand[2].coeff_bon_pitch, 8.f);
  // An insertion touches just the row given as its last argument.
  for (int r : {0, 2}) EXPECT_EQ(res[r].cand[0].f0, 0.f);
  // A zero score goes in front of nothing but empty slots or other zero scores.
  insert_candidate(s, 90.f, 0.f, 0.f, 0.f, res, 0);
  insert_candidate(s, 80.f, 0.f, 0.f, 0.f, res, 0);
  EXPECT_EQ(res[0].cand[0].f0, 80.f);
  EXPECT_EQ(res[0].cand[1].f0, 90.f);
}

}  // namespace
}  // namespace trv_2_99_115
