// Candidate search and its cost functions.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/analysis/f0/f0_candidates.h"

namespace trv_2_99_115 {
namespace {

using List = std::vector<F0WeightedPeak>;

float defaultCost(F0State& s, float f, const List& list, const F0WeightedPeak*& cursor) {
  float sum = 0.f, sum2 = 0.f;
  for (const auto& e : list) {
    sum += e.w;
    sum2 += e.w * e.w;
  }
  return eval_f0_cand(s, f, cursor, list.data() + list.size(), sum, 1.f / sum,
                      1.f / std::sqrt(sum2), 0.25f, 1.f + f / 4000.f);
}

TEST(F0Cost, DefaultEvaluation) {
  F0State s;
  s.freq_maximum = 4000.f;
  const List list = {{40.f, 1.f}, {100.f, 2.f}};
  // Everything below half the candidate: the list is exhausted, cost 1.
  const F0WeightedPeak* cursor = list.data();
  EXPECT_FLOAT_EQ(defaultCost(s, 1000.f, list, cursor), 1.f);
  EXPECT_EQ(cursor, list.data() + 2);
  // One entry exactly at f with M = 1, E = 0 in a one-peak frame: cost 0.
  s.poids_M = 1.f;
  s.poids_E = 0.f;
  const List single = {{100.f, 2.f}};
  cursor = single.data();
  EXPECT_FLOAT_EQ(defaultCost(s, 100.f, single, cursor), 0.f);
  // A peak at 0.4 f is skipped, and stays skipped for the later candidates of the pass.
  cursor = list.data();
  const float cost = defaultCost(s, 100.f, list, cursor);
  EXPECT_EQ(cursor, list.data() + 1);
  EXPECT_FLOAT_EQ(cost, (3.f - 2.f) / 3.f);
}

TEST(F0Cost, SpacingTerm) {
  F0State s;
  const struct {
    float second;
    float expected;
  } cases[] = {{200.f, 1.f - 1.f}, {240.f, 1.f - std::sqrt(0.6f)}, {260.f, 1.f}};
  for (const auto& c : cases) {
    const List list = {{100.f, 1.f}, {c.second, 1.f}};
    const F0WeightedPeak* cursor = list.data();
    EXPECT_NEAR(cout_freq_diff_stat(s, 100.f, cursor, list.data() + 2, 1.f), c.expected, 1e-6f)
        << c.second;
  }
  const List list = {{30.f, 1.f}, {100.f, 1.f}, {200.f, 1.f}};
  const F0WeightedPeak* cursor = list.data();
  cout_freq_diff_stat(s, 100.f, cursor, list.data() + 3, 1.f);
  EXPECT_EQ(cursor, list.data() + 1);  // moved past the entries below 0.7 f0
  EXPECT_EQ(cout_freq_diff_stat(s, 100.f, cursor, cursor, 1.f), 1.f);
}

TEST(F0Cost, PrimeHarmonicTerm) {
  F0State s;
  s.pre_process_exp = 0.5f;  // p = 1
  s.wfexp = 0.f;             // flat weighting law
  s.erbfreq = 0.f;
  const struct {
    float freq;
    float expected;
  } cases[] = {
      {100.f, 0.f},  // harmonic 1, harmonicity 1, norm 1
      {400.f, 1.f},  // harmonic 4 is not prime-like: nothing
      {50.f, 1.5f},  // between harmonics: -0.5 weighted by W(0.7 f0) = 1, no norm
  };
  for (const auto& c : cases) {
    const List list = {{c.freq, 1.f}};
    const F0WeightedPeak* cursor = list.data();
    EXPECT_NEAR(cout_iprimes(s, 100.f, cursor, list.data() + 1, 1.f), c.expected, 1e-6f) << c.freq;
    EXPECT_EQ(cursor, list.data());  // never moved
  }
  // With the weighting law x^-1 the notch is weighted at 0.7 f0.
  s.wfexp = 1.f;
  const List notch = {{50.f, 1.f}};
  const F0WeightedPeak* cursor = notch.data();
  EXPECT_NEAR(cout_iprimes(s, 100.f, cursor, notch.data() + 1, 1.f), 1.f + 0.5f / 70.f, 1e-6f);
  // A non-positive exponent gives no finite term: cost 1.
  s.pre_process_exp = 0.f;
  const List list = {{100.f, 1.f}};
  cursor = list.data();
  EXPECT_EQ(cout_iprimes(s, 100.f, cursor, list.data() + 1, 1.f), 1.f);
}

TEST(F0Cost, SequenceTerm) {
  F0State s;  // max_abs_freq_dif 0.9, df_std 0.3
  const List list = {{100.f, 0.5f}};
  const F0WeightedPeak* cursor = list.data();
  EXPECT_NEAR(cout_vi(s, 100.f, cursor, list.data() + 1, 1.f), 1.f - std::sqrt(0.25f), 1e-6f);
  const List empty;
  cursor = empty.data();
  EXPECT_EQ(cout_vi(s, 100.f, cursor, cursor, 1.f), 1.f);
  // A dense list: entries lie in two layers each, so a pass needs more nodes than reserved.
  List dense;
  for (int i = 0; i < 400; ++i) dense.push_back({100.f + 2.5f * i, 1.f});
  cursor = dense.data();
  const float cost = cout_vi(s, 100.f, cursor, dense.data() + dense.size(), 1.f / 400.f);
  EXPECT_TRUE(std::isfinite(cost));
  EXPECT_GT(s.cand_vecteur.size(), 400u * 1 + 2u * 12);
}

TEST(F0Cost, DipEvaluationCombinesItsTerms) {
  F0State s;
  s.use_diff_stat = 1;
  s.use_iprimes = 1;
  s.diff_stat_weight = 1.f;
  s.iprimes_weight = 3.f;
  s.pre_process_exp = 0.5f;
  const List list = {{30.f, 1.f}, {100.f, 1.f}, {200.f, 1.f}, {300.f, 0.5f}};
  const F0WeightedPeak* end = list.data() + list.size();
  const F0WeightedPeak* c1 = list.data();
  const float d = cout_freq_diff_stat(s, 100.f, c1, end, 0.5f);
  const F0WeightedPeak* c2 = list.data();
  const float i = cout_iprimes(s, 100.f, c2, end, 0.25f);
  const F0WeightedPeak* cursor = list.data();
  EXPECT_FLOAT_EQ(eval_f0_cand(s, 100.f, cursor, end, 2.f, 0.5f, 0.25f, 1.f, 1.f),
                  (d + 3.f * i) / 4.f);
  EXPECT_EQ(cursor, list.data());  // put back
  s.use_iprimes = 0;
  EXPECT_FLOAT_EQ(eval_f0_cand(s, 100.f, cursor, end, 2.f, 0.5f, 0.25f, 1.f, 1.f), d);
  EXPECT_EQ(cursor, list.data() + 1);  // the spacing term alone keeps its move
}

std::vector<F0Peak> peakList(std::initializer_list<F0Peak> list) {
  std::vector<F0Peak> p{F0Peak{0, 0, 1, 0}};
  p.insert(p.end(), list);
  return p;
}

F0State searchRecord() {
  F0State s;
  s.freq_maximum = 4000.f;
  s.freq_histo = 8000.f;
  s.nb_pts_histo = 160;
  s.f0_minimum = 50.f;
  s.f0_maximum = 400.f;
  s.seuil_normalisation_inv = 316.2278f;
  return s;
}

TEST(F0Candidates, DominantPeakIsTakenWithoutSearch) {
  F0State s = searchRecord();
  s.use_diff_stat = 1;
  auto pics = peakList({{150.f, 46.f, 200.f, 0}, {300.f, 3.5f, 1.5f, 0}, {450.f, 1.6f, 1.2f, 0}});
  F0Result res[kF0ResultRows] = {};
  evalue_candidats(s, 3, pics.data(), res);
  const F0Candidate& c = res[0].cand[0];
  EXPECT_EQ(c.score, 1.f);
  EXPECT_FLOAT_EQ(c.f0, 150.f);  // exact harmonics: the fit stays at 150 Hz
  EXPECT_FLOAT_EQ(c.ampl_reelle, 200.f * 200.f + 1.5f * 1.5f + 1.2f * 1.2f);
  // The fit weighs each peak by its amplitude and harmonic number.
  pics = peakList({{100.f, 0, 300.f, 0}, {201.f, 0, 1.f, 0}, {299.f, 0, 1.f, 0}});
  evalue_candidats(s, 3, pics.data(), res);
  EXPECT_FLOAT_EQ(res[0].cand[0].f0, (300.f * 100.f + 201.f * 2.f + 299.f * 3.f) / 313.f);
  // Clamped into the f0 range.
  s.f0_minimum = 120.f;
  evalue_candidats(s, 3, pics.data(), res);
  EXPECT_EQ(res[0].cand[0].f0, 120.f);
}

TEST(F0Candidates, NothingExplainedKeepsTheEmptyCandidate) {
  F0State s = searchRecord();
  s.mode_vi = 1;
  s.pre_process_exp = 1000.f;  // every weight underflows to 0
  auto pics = peakList({{150.f, 20.f, 10.f, 0}, {300.f, 20.f, 10.f, 0}});
  F0Result res[kF0ResultRows] = {};
  res[0].cand[0].f0 = 5.f;
  evalue_candidats(s, 2, pics.data(), res);
  EXPECT_EQ(res[0].cand[0].f0, 0.f);
  EXPECT_EQ(res[0].cand[0].score, 0.f);
  EXPECT_EQ(res[0].cand[0].ampl_reelle, 0.f);
}

TEST(F0Candidates, GridCoversTheAxisUpToTheF0Limit) {
  F0State s = searchRecord();
  auto pics = peakList({{200.f, 40.f, 100.f, 0}, {400.f, 34.f, 50.f, 0}, {600.f, 30.f, 33.f, 0}});
  F0Result res[kF0ResultRows] = {};
  s.nb_f0 = 3;
  evalue_candidats(s, 3, pics.data(), res);
  EXPECT_EQ(s.nb_lignes_histo, 160 - static_cast<int>(8000.f / 400.f + 0.5f) + 1);
  EXPECT_NEAR(res[0].cand[0].f0, 200.f, 2.f);
  EXPECT_GE(res[0].cand[0].score, res[1].cand[0].score);
  EXPECT_GE(res[1].cand[0].score, res[2].cand[0].score);
  s.f0_maximum = 5000.f;  // above freq_maximum: the whole axis
  evalue_candidats(s, 3, pics.data(), res);
  EXPECT_EQ(s.nb_lignes_histo, 159);
}

TEST(F0Candidates, LargeFramesUseTheGrowingWorkList) {
  F0State s = searchRecord();
  s.pre_process_exp = 1.f;
  std::vector<F0Peak> pics{F0Peak{0, 0, 1, 0}};
  for (int i = 1; i <= 1500; ++i) pics.push_back({2.5f * i, 0.f, i % 40 == 0 ? 100.f : 2.f, 0.f});
  F0Result res[kF0ResultRows] = {};
  evalue_candidats(s, 1500, pics.data(), res);
  EXPECT_GE(s.cand_capacite, 1500);
  EXPECT_EQ(s.cand_travail.size(), 1500u);
  // The strong peaks lie every 100 Hz: the candidate is one of their common f0s.
  const float ratio = res[0].cand[0].f0 / 100.f;
  EXPECT_NEAR(ratio, std::round(ratio), 0.01f);
  EXPECT_GE(ratio, 0.99f);
}

}  // namespace
}  // namespace trv_2_99_115
