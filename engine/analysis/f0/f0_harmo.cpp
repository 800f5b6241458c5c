/*
 * Measures how well the spectral peaks fit one f0 candidate as a harmonic series. associe_harmo
 * turns the candidate's histogram row into a table of peak indices, and the measures walk that
 * table from harmonic 1 up to n. Peaks are numbered from 1, so 0 in a row or in the table means no
 * peak. irregularite copies the levels into local arrays, which accumule then reshapes in place,
 * leaving the peaks untouched.
 */
#include "engine/analysis/f0/f0_harmo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/analysis/f0/f0_mapping.h"

namespace trv_2_99_115 {

int associe_harmo(const F0State& state, float f0, int nb_pics, const F0Peak* pics,
                  const int* const* histo, int* harmo) {
  // The last peak is taken as the highest in frequency. With it at 1000 and f0 at 200, q is 11, so
  // harmonics 1 to 10 can be filled.
  const float last = nb_pics >= 1 ? pics[nb_pics].freq : 0.f;
  const float q = 2.f * (last / f0 + 0.5f);
  int n;
  // The negated test also catches NaN, and q is converted to int only once it is known to fit the
  // table.
  if (!(q >= 0.f))
    n = 0;
  else if (q >= static_cast<float>(kF0HarmoTableSize))
    n = kF0HarmoTableSize;
  else
    n = static_cast<int>(q);
  // Entries from n up keep their old content; the returned count stays below n, so walks bounded
  // by it read cleared entries only.
  if (n >= 1) std::fill(harmo, harmo + n, 0);
  const int* row = histo[histo_index_of_freq(state, f0)];
  int lastSeen = 0;
  for (int i = 1; i <= nb_pics; ++i) {
    const int u = row[i];
    if (u == 0) continue;
    if (u > 0 && u < n) {
      const float target = static_cast<float>(u) * f0;
      if (harmo[u] == 0 ||
          std::fabs(pics[harmo[u]].freq - target) > std::fabs(pics[i].freq - target))
        harmo[u] = i;
    }
    // Recorded even when u is beyond the table, hence the clamp on return.
    lastSeen = u;
  }
  return std::max(0, std::min(n - 1, lastSeen));
}

float poids_ecart(const F0State& state, float x) {
  x = std::fabs(x);
  if (x < 0.05f) return 1.f;
  if (x > state.delta_f0) return 0.f;
  const float q = (state.delta_f0 - x) / (state.delta_f0 - 0.05f);
  const float w = q * q;
  return std::isfinite(w) ? w : 0.f;
}

float amplitude_harmo(const F0State& state, float f0, int n, const int* harmo, const F0Peak* pics) {
  float sum = 0.f;
  if (n < 1) return sum;
  const float r = 1.f / f0;
  for (int h = 1; h <= n; ++h) {
    if (harmo[h] == 0) continue;
    const F0Peak& p = pics[harmo[h]];
    // The deviation is in units of f0, not of the harmonic's own frequency: for f0 = 200, a fifth
    // harmonic at 1020 deviates by 0.1, not 0.02.
    const float d = std::fabs((p.freq - static_cast<float>(h) * f0) * r);
    sum += poids_ecart(state, d) * p.ampl_db;
  }
  return sum;
}

float energie_harmo(const F0State& /*state*/, int n, const int* harmo, const F0Peak* pics) {
  float sum = 0.f;
  for (int h = 1; h <= n; ++h) {
    if (harmo[h] == 0) continue;
    const float a = pics[harmo[h]].ampl;
    sum += a * a;
  }
  return sum;
}

float proportion_harmo(const F0State& state, int n, const int* harmo, const F0Peak* pics) {
  float highest = 0.f;
  // Empty entries are not skipped here, so pics[0] must be readable and its level takes part in
  // both loops.
  for (int h = 1; h <= n; ++h) highest = std::max(highest, pics[harmo[h]].ampl_db);
  if (state.debug) std::fprintf(stderr, "ampl +haute harmo : %f \n", highest);
  const float threshold = highest * state.seuil_harmo;
  if (state.debug) std::fprintf(stderr, "ampl seuil harmo : %f \n", threshold);
  int compteur = 0;
  for (int h = 1; h <= n; ++h)
    if (!(pics[harmo[h]].ampl_db < threshold)) ++compteur;
  if (state.debug) std::fprintf(stderr, "compteur : %d , nb_max_harmo %d \n", compteur, n);
  if (n <= 0) return 0.f;
  return static_cast<float>(compteur) / static_cast<float>(n);
}

int pic_histo_proche(const F0State& state, const float* somme_histo, int nb_pics_histo,
                     const F0HistoPeak* pics_histo, float f) {
  const int k = histo_index_of_freq(state, f);
  if (nb_pics_histo < 1) return 0;
  int bound = k;
  int nearest = 0;
  int j = 0;
  for (; j < nb_pics_histo; ++j) {
    const int distance = std::abs(pics_histo[j].indice - k);
    // Peaks come in increasing point order, so once the distance stops shrinking no later peak can
    // be nearer.
    if (distance >= bound) break;
    nearest = j;
    bound = distance;
  }
  if (j == nb_pics_histo) return nearest;
  if (std::abs(pics_histo[j].indice - k) > bound) return nearest;
  if (nearest == nb_pics_histo - 1) return nearest;
  return somme_histo[pics_histo[nearest].indice] >= somme_histo[pics_histo[nearest + 1].indice]
             ? nearest + 1
             : nearest;
}

int meilleur_resultat(const F0Result* rows, int count) {
  int best = 0;
  for (int r = 1; r < count; ++r)
    if (rows[r].cand[0].score > rows[best].cand[0].score) best = r;
  return best;
}

void accumule(const F0State& state, int kg, int kd, float& sd, const float* x, float* y) {
  if (state.verbose) std::fprintf(stderr, "rentre dans accumule: kg= %d, kd= %d\n", kg, kd);
  if (kd - kg >= 2) {
    float slope = (y[kd] - y[kg]) / (x[kd] - x[kg]);
    // Chord ends at one abscissa: a level chord.
    if (!std::isfinite(slope)) slope = 0.f;
    int split = -1;
    float largest = 0.f;
    for (int i = kg + 1; i < kd; ++i) {
      const float level = (x[i] - x[kg]) * slope + y[kg];
      const float d = y[i] - level;
      if (d <= 0.f) {
        // A point under the chord is lifted onto it; a later, higher chord adds only the remaining
        // raise.
        sd += -d;
        y[i] = level;
      } else if (d > largest) {
        largest = d;
        split = i;
      }
    }
    // The point farthest above the chord is on the hull, so each side is redone with it as a fixed
    // end.
    if (split >= 0) {
      accumule(state, kg, split, sd, x, y);
      accumule(state, split, kd, sd, x, y);
    }
  }
  if (state.verbose)
    std::fprintf(stderr, "sort de accumule: kg= %d, kd= %d, max= %f\n", kg, kd, sd);
}

float irregularite(const F0State& state, float f0, int n, const int* harmo, const F0Peak* pics) {
  n = std::min(n, kF0HarmoTableSize - 1);
  float x[kF0HarmoTableSize];
  float y[kF0HarmoTableSize];
  x[0] = 0.f;
  y[0] = 0.f;
  float st = 0.f;
  for (int h = 1; h <= n; ++h) {
    const F0Peak& p = pics[harmo[h]];
    x[h] = p.freq == 0.f ? static_cast<float>(h) * f0 : p.freq;
    y[h] = p.ampl_db;
    st += y[h];
  }
  float sd = 0.f;
  if (n < 2) {
    st = 1.f;
  } else {
    // Neighbouring blocks share an end point, which accumule never moves: n = 25 gives 0-10, 10-20
    // and 20-25.
    int kg = 0;
    while (kg + 10 <= n) {
      accumule(state, kg, kg + 10, sd, x, y);
      kg += 10;
    }
    accumule(state, kg, n, sd, x, y);
  }
  if (state.debug) std::fprintf(stderr, "\t sd: %f st: %f\n", sd, st);
  // Evenly spaced levels 10, 30, 10, 0 split at 30; the first and third each rise by 5, so sd =
  // 10, st = 50 and the result is 1.4.
  const double q = static_cast<double>(sd + sd) / st + 1.0;
  // No level at all (st = 0): no measurable irregularity.
  if (!std::isfinite(q)) return 1.f;
  return static_cast<float>(q);
}

}  // namespace trv_2_99_115
