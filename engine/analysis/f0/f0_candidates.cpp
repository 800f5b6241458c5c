/*
 * Turns one frame's peaks into the first result rows, cheapest candidate first. Peak amplitudes
 * become weights whose sums are taken once and handed to each eval_f0_cand call; the grid is then
 * walked with f0 rising, so one cursor only moves forward through the list. Survivors are retried
 * at small multiples, sorted, then refitted. The peaks must come in ascending frequency, and pics
 * counts from 1 while the weighted list counts from 0, so list[e] belongs to pics[e + 1].
 */
#include "engine/analysis/f0/f0_candidates.h"

#include <algorithm>
#include <cmath>

namespace trv_2_99_115 {

namespace {

// Frames with fewer peaks keep their weighted list on the stack.
constexpr int kListeFixe = 1000;

struct Retenu {
  float f0;
  float cost;
};

// The slot a new candidate has to beat; among equal costs the lowest index is given up first.
int plusCher(const Retenu* kept, int count) {
  int worst = 0;
  for (int i = 1; i < count; ++i)
    if (kept[i].cost > kept[worst].cost) worst = i;
  return worst;
}

}  // namespace

void evalue_candidats(F0State& state, int nb_pics, const F0Peak* pics, F0Result* res) {
  F0WeightedPeak fixe[kListeFixe];
  F0WeightedPeak* list = fixe;
  const int count = std::max(nb_pics, 0);
  if (count >= kListeFixe) {
    if (state.cand_capacite < count) {
      state.cand_travail.assign(static_cast<size_t>(count), F0WeightedPeak{0.f, 0.f});
      state.cand_capacite = count;
    }
    list = state.cand_travail.data();
  }
  const int nbF0 = std::clamp(state.nb_f0, 1, kF0ResultRows);
  for (int p = 0; p < nbF0; ++p) res[p].cand[0].f0 = 0.f;

  // Last grid point: the point of f0_maximum, or the whole axis.
  const int points = state.nb_pts_histo;
  int last = points;
  // The axis runs from low to high f0, so the upper bound sits near its end. With freq_histo 8000,
  // f0_maximum 200 and 160 points, j is 40 and last 121: k = 120 gives 200 Hz, and the extra step,
  // 8000 / 39 = 205 Hz, is clamped back to 200.
  if (state.f0_maximum <= state.freq_maximum) {
    const int j = static_cast<int>(state.freq_histo / state.f0_maximum + 0.5f);
    last = j <= points ? points - j + 1 : 1;
  }
  // Keeps points - k at 1 or more in the grid loop, which divides by it.
  if (last >= points) last = points - 1;
  state.nb_lignes_histo = last;

  // The weighted list and its sums.
  float sommeW = 0.f, sommeW2 = 0.f, sommeFW = 0.f, freqWMax = 0.f, wMax = 0.f;
  float aMax = 0.f, aSecond = 0.f;
  int picDominant = 0;
  for (int i = 1; i <= count; ++i) {
    const float a = state.mode_salience ? pics[i].lobe : pics[i].ampl;
    float w = static_cast<float>(std::pow(static_cast<double>(a / state.seuil_normalisation_inv),
                                          static_cast<double>(state.pre_process_exp)));
    // One infinite or NaN weight would spoil the sums shared by all the candidates.
    if (!std::isfinite(w)) w = 0.f;
    list[i - 1] = F0WeightedPeak{pics[i].freq, w};
    sommeW += w;
    sommeW2 += w * w;
    sommeFW += pics[i].freq * w;
    if (w > wMax) {
      wMax = w;
      freqWMax = pics[i].freq;
    }
    if (a > aMax) {
      aSecond = aMax;
      aMax = a;
      picDominant = i;
    } else if (a > aSecond) {
      aSecond = a;
    }
  }
  const F0WeightedPeak* const begin = list;
  const F0WeightedPeak* const end = list + count;
  const float invSommeW = 1.f / sommeW;
  const float invNormeW2 = 1.f / std::sqrt(sommeW2);

  float normeCg;
  // A positive cgn is inverted as it stands; from -1.1 to 0 the scale is f0_minimum /
  // freq_maximum; below that, -cgn times the ratio of the mean weighted frequency to the strongest
  // peak's. The negated test on r also turns a NaN, from a list without weight, into 1.
  if (state.cgn > 0.f) {
    normeCg = 1.f / state.cgn;
  } else if (state.cgn >= -1.1f) {
    normeCg = (1.f / state.freq_maximum) * state.f0_minimum;
  } else {
    float r = sommeFW / (freqWMax * sommeW);
    if (!(r > 1.f)) r = 1.f;
    normeCg = 1.f / (-state.cgn * r);
  }

  Retenu kept[kF0ResultRows];
  // A slot starts at cost 1, so a candidate that explains nothing never enters; a slot left with
  // f0 0 ends with score 0.
  for (int p = 0; p < nbF0; ++p) kept[p] = Retenu{0.f, 1.f};

  auto evalue = [&](float f, const F0WeightedPeak*& cursor) {
    return eval_f0_cand(state, f, cursor, end, sommeW, invSommeW, invNormeW2, normeCg,
                        1.f + f / state.freq_maximum);
  };

  // A peak 100 times above the next has no partner of note for the spacing cost to measure, so its
  // own frequency is taken at cost 0.
  if (state.use_diff_stat && !state.use_iprimes && picDominant > 0 && aMax >= 100.f * aSecond) {
    kept[plusCher(kept, nbF0)] = Retenu{pics[picDominant].freq, 0.f};
  } else {
    const F0WeightedPeak* cursor = begin;
    for (int k = 0; k <= last && points > 0; ++k) {
      float f = state.freq_histo / static_cast<float>(points - k);
      f = std::min(std::max(f, state.f0_minimum), state.f0_maximum);
      const float cost = evalue(f, cursor);
      const int worst = plusCher(kept, nbF0);
      if (cost < kept[worst].cost) kept[worst] = Retenu{f, cost};
    }
    for (int p = 0; p < nbF0; ++p) {
      const float f0c = kept[p].f0;
      const float base = std::max(f0c, state.f0_minimum);
      if (!(2.f * base < state.f0_maximum)) continue;
      const float limit = 4.f * f0c;
      // The multiples start below where the last pass left the cursor, so it rewinds. For 60 Hz
      // under a 200 Hz maximum, 120 and 180 are tried; an empty slot has limit 0 and stops at
      // once.
      cursor = begin;
      for (int mult = 2;; ++mult) {
        const float g = static_cast<float>(mult) * base;
        if (!(g <= limit)) break;
        const float cost = evalue(g, cursor);
        if (cost < kept[p].cost) kept[p] = Retenu{g, cost};
        if (g + base >= state.f0_maximum) break;
      }
    }
  }
  if (nbF0 > 1)
    std::stable_sort(kept, kept + nbF0,
                     [](const Retenu& a, const Retenu& b) { return a.cost < b.cost; });

  // Refinement: least-squares f0 over the peaks each candidate explains as harmonics.
  const bool dip = state.use_diff_stat || state.use_iprimes;
  const float cM = dip ? 1.f : state.poids_M;
  const float cE = dip ? 0.f : state.poids_E;
  for (int p = 0; p < nbF0; ++p) {
    F0Candidate& c = res[p].cand[0];
    const float f0c = kept[p].f0;
    c.score = 1.f - kept[p].cost;
    c.ampl_reelle = 0.f;
    if (f0c <= 0.f) {
      c.f0 = f0c;
      continue;
    }
    const float inv = 1.f / f0c;
    float num = 0.f, den = 0.f, energy = 0.f;
    long t = 1;
    float ref = 1.f, prev = 1.f;
    int best = -1;
    float bestMerit = 0.f;
    // Adds a peak to the amplitude-weighted fit f0 = sum(a t f) / sum(a t t). Equal peaks at 100
    // and 202 Hz, harmonics 1 and 2, give 504 / 5 = 100.8 Hz.
    auto commit = [&](int index, long harmonic) {
      const float x = pics[index + 1].ampl;
      const float tf = static_cast<float>(harmonic);
      num += x * list[index].freq * tf;
      den += tf * tf * x;
      energy += x * x;
    };
    for (int e = 0; e < count; ++e) {
      const float r = list[e].freq * inv;
      if (r < 0.5f) continue;
      // Passing t + 0.5 closes harmonic t: of ratios 1.02, 1.3 and 2.05, the first two compete for
      // harmonic 1 and the third commits the winner.
      if (r > static_cast<float>(t) + 0.5f) {
        if (best >= 0) {
          commit(best, t);
          ref = (prev + list[best].w) * 0.5f;
          prev = list[best].w;
        }
        t = std::lrint(r);
        best = -1;
        bestMerit = 0.f;
      }
      const float w = list[e].w;
      const float merit =
          cM * w * (1.f - 2.f * std::fabs(r - static_cast<float>(t))) - cE * std::fabs(ref - w);
      if (best < 0 || merit > bestMerit) {
        best = e;
        bestMerit = merit;
      }
    }
    // The last harmonic counts only if its whole half-spacing band ends under freq_maximum; the
    // fundamental is exempt, so a lone peak can still be fitted.
    if (best >= 0 && (t == 1 || (static_cast<float>(t) + 0.5f) * f0c < state.freq_maximum))
      commit(best, t);
    c.ampl_reelle = energy;
    if (den > 0.f) {
      float f = num / den;
      if (f <= state.f0_minimum) f = state.f0_minimum;
      if (f >= state.f0_maximum) f = state.f0_maximum;
      c.f0 = f;
    } else {
      c.f0 = f0c;
    }
  }
}

}  // namespace trv_2_99_115
