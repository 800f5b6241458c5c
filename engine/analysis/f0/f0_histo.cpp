#include "engine/analysis/f0/f0_histo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/analysis/f0/f0_histo_lanes.h"
#include "engine/analysis/f0/f0_mapping.h"
#include "engine/util/lane_width.h"

namespace trv_2_99_115 {

namespace {

// The bands of four subharmonics u0 .. u0 + 3 of a peak at f: each subharmonic w = f / u, the
// half-width of its band and the histogram points its band covers.
constexpr int kBandes = 4;
struct Bandes {
  float w[kBandes];
  float band[kBandes];
  int km[kBandes];
  int kp[kBandes];
};

[[maybe_unused]] void bandes(float f, int u0, float delta, float fmin, float fMaxPics,
                             const F0HistoMapping& map, Bandes& b) {
  for (int j = 0; j < kBandes; ++j) {
    const float uf = static_cast<float>(u0 + j);
    const float w = f / uf;
    const float band = delta * w / uf;
    b.w[j] = w;
    b.band[j] = band;
    b.kp[j] = map.indexOf(std::min(w + band, fMaxPics));
    b.km[j] = map.indexOf(std::max(w - band, fmin));
  }
}

#if defined(__SSE2__)
// bandes in four lanes: the same operations on each subharmonic, its divisions at once.
struct BandesParQuatre {
  __m128 delta, fmin, fMaxPics;
  HistoPointLanes<SseLanes> pointDe;
  explicit BandesParQuatre(const F0State& state)
      : delta(_mm_set1_ps(state.delta_f0)),
        fmin(_mm_set1_ps(state.f0_minimum)),
        fMaxPics(_mm_set1_ps(state.freq_maximum)),
        pointDe(state.nb_pts_histo, state.freq_histo, state.freq_maximum) {}

  void operator()(float f, int u0, Bandes& b) const {
    const __m128 uf = _mm_cvtepi32_ps(_mm_setr_epi32(u0, u0 + 1, u0 + 2, u0 + 3));
    const __m128 w = _mm_div_ps(_mm_set1_ps(f), uf);
    const __m128 band = _mm_div_ps(_mm_mul_ps(delta, w), uf);
    // std::min(w + band, fMaxPics) and std::max(w - band, fmin), as they choose.
    const __m128 haut = _mm_add_ps(w, band);
    const __m128 bas = _mm_sub_ps(w, band);
    const __m128 hi = selectLanes<SseLanes>(_mm_cmplt_ps(fMaxPics, haut), fMaxPics, haut);
    const __m128 lo = selectLanes<SseLanes>(_mm_cmplt_ps(bas, fmin), fmin, bas);
    _mm_storeu_ps(b.w, w);
    _mm_storeu_ps(b.band, band);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b.kp), _mm_cvttps_epi32(pointDe(hi)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b.km), _mm_cvttps_epi32(pointDe(lo)));
  }
};
#endif

}  // namespace

void remplit_histo(F0State& state, int nb_pics, const F0Peak* pics, int* const* histo) {
  // Read once: the stores to the cells could otherwise be taken for stores to the state.
  const float delta = state.delta_f0;
  const float fmin = state.f0_minimum;
  const float fmax = state.f0_maximum;
  const float fMaxPics = state.freq_maximum;
  const bool verbose = state.verbose != 0;
  const F0HistoMapping map(state);
  const float top = std::min((1.f + delta) * fmax, fMaxPics);
  state.nb_lignes_histo = std::min(map.indexOf(top), map.points - 1);
  if (nb_pics < 1 || !(fmin > 0.f)) return;
#if defined(__SSE2__)
  const BandesParQuatre bandesDe(state);
#endif
  for (int i = 1; i <= nb_pics; ++i) {
    const float f = pics[i].freq;
    if (!(f < fMaxPics)) break;
    // The subharmonics u = 1, 2, ... of the peak while f / u lies above fmin, four at a time.
    bool fini = false;
    int lowest = map.points;
    for (int u0 = 1; !fini; u0 += kBandes) {
      Bandes b;
#if defined(__SSE2__)
      bandesDe(f, u0, b);
#else
      bandes(f, u0, delta, fmin, fMaxPics, map, b);
#endif
      for (int j = 0; j < kBandes; ++j) {
        const int u = u0 + j;
        const float w = b.w[j];
        if (w <= fmin) {
          fini = true;
          break;
        }
        if (w >= fmax) continue;
        const float band = b.band[j];
        const int kp = b.kp[j];
        const int km = b.km[j];
        // The bands move down the points as u grows: below the lowest point the peak's earlier
        // bands wrote, its cells are still empty.
        const int empty = std::min(kp + 1, lowest);
        for (int k = km; k < empty; ++k) histo[k][i] = u;
        if (km <= kp) lowest = std::min(lowest, km);
        for (int k = std::max(km, empty); k <= kp; ++k) {
          int& cell = histo[k][i];
          if (cell == 0) {
            cell = u;
            continue;
          }
          const float um1 = static_cast<float>(u - 1);
          const float g = ((w - band / um1) * static_cast<float>(2 * u - 1)) / um1;
          const float fk = map.freqOf(k);
          if (verbose) {
            const float hautN = w + band;
            const float basN1 = (f / um1) * (1.f - delta / um1);
            const double milieu = (static_cast<double>(hautN) + basN1) * 0.5;
            std::fprintf(stderr, "ATTENTION: recouvrement de la bande %d de l'histogramme\n", k);
            std::fprintf(stderr, "           pour le pic %d du spectre\n", i);
            std::fprintf(stderr, "           on choisit n =  %d \n", milieu > fk ? u : u - 1);
            std::fprintf(stderr, "\tfmax n = %f   fmin n-1 = %f   milieu = %f\n\t   f kc = %f\n",
                         hautN, basN1, milieu, fk);
          }
          if (g > 2.f * fk) cell = u;
        }
        if (verbose)
          std::fprintf(stderr, "HHHH km %d k %d kp %d i %d n %d f %f\n", km, map.indexOf(w), kp, i,
                       u, w);
      }
    }
  }
}

void calcule_somme_histo(F0State& state, int nb_pics, const F0Peak* pics, const int* const* histo,
                         float* somme_histo) {
  const int points = state.nb_pts_histo;
  const int lignes = std::min(state.nb_lignes_histo, points);
  int k = 0;
#if defined(__SSE2__)
  // Eight or four points at a time, each lane as the scalar sum below sums its point.
  const F0HistoSums h{points, state.freq_histo, state.freq_maximum, state.delta_f0,
                      state.vote_uniforme != 0};
  if (eightLaneKernels()) k = histoSumsAvx2(h, lignes, nb_pics, pics, histo, somme_histo);
  k = histoSumsLanes<SseLanes>(h, k, lignes, nb_pics, pics, histo, somme_histo);
#endif
  // The point of a peak's subharmonic depends on the peak and its number only, which stays the
  // same over the run of points the subharmonic's band covers: kept per peak.
  state.histo_dernier_rang.assign(static_cast<size_t>(std::max(nb_pics, 0)) + 1, 0);
  state.histo_dernier_point.resize(state.histo_dernier_rang.size());
  int* lastNumber = state.histo_dernier_rang.data();
  int* lastPoint = state.histo_dernier_point.data();
  // Read once: the stores of the scratch above could otherwise be taken for stores to them.
  const bool uniform = state.vote_uniforme != 0;
  const float delta = state.delta_f0;
  for (; k < lignes; ++k) {
    float sum = 0.f;
    const int* row = histo[k];
    const float fk = histo_freq_of_index(state, k);
    const float inverse = 1.f / (fk * delta);
    // The edges of point k's band below and above it.
    const float below = state.freq_histo / (static_cast<float>(points - k) + 0.5f);
    const float above = state.freq_histo / (static_cast<float>(points - k) - 0.5f);
    for (int i = 1; i <= nb_pics; ++i) {
      const int n = row[i];
      if (n == 0) continue;
      const F0Peak& p = pics[i];
      if (uniform) {
        sum += p.ampl_db;
        continue;
      }
      const float nf = static_cast<float>(n);
      if (lastNumber[i] != n) {
        lastNumber[i] = n;
        lastPoint[i] = histo_index_of_freq(state, p.freq / nf);
      }
      const int pc = lastPoint[i];
      float weight = 1.f;
      if (pc != k) {
        const float e = pc < k ? below : above;
        const float r = std::fabs((e * nf - p.freq) * inverse);
        // A non-finite distance (zero band width) gives no weight.
        weight = r < 1.f ? 1.f - r : 0.f;
      }
      sum += weight * p.ampl_db;
    }
    somme_histo[k] = sum;
  }
  for (; k < points; ++k) somme_histo[k] = 0.f;
}

void efface_histo(F0State& state, int* const* histo) {
  if (state.nb_pts_histo > 0 && state.nb_max_pics > 0)
    std::fill(histo[0], histo[0] + static_cast<size_t>(state.nb_pts_histo) * state.nb_max_pics, 0);
  state.nb_lignes_histo = 0;
}

int trouve_pics_histo(const F0State& state, const float* values, F0HistoPeak* pics_histo) {
  int count = 0;
  const int points = state.nb_pts_histo;
  if (points - 2 <= 0) return 0;
  for (int j = 1; j <= points - 3; ++j) {
    bool record = false;
    if (j == 1 && values[0] > values[1]) record = true;
    if (values[j - 1] < values[j] && values[j] >= values[j + 1]) record = true;
    if (values[j - 1] == values[j] && values[j] > values[j + 1]) record = true;
    if (record) pics_histo[count++] = F0HistoPeak{j, 0.f};
  }
  return count;
}

int meilleur_point_histo(const F0State& state, const float* values, const F0HistoPeak* pics_histo,
                         int count) {
  if (state.debug) std::fprintf(stderr, "------------------------------------------------\n");
  float best = 0.f;
  int position = -1;
  for (int j = 0; j < count; ++j) {
    if (pics_histo[j].valeur != 0.f) continue;
    const float v = values[pics_histo[j].indice];
    if (v > best) {
      best = v;
      position = j;
    }
  }
  return position;
}

namespace {

float limite_f0(const F0State& state, float f0) {
  if (f0 <= state.f0_minimum) f0 = state.f0_minimum;
  return std::min(f0, state.f0_maximum);
}

}  // namespace

float f0_point_histo(const F0State& state, int k, int nb_pics, const F0Peak* pics,
                     const int* const* histo) {
  const float own = histo_freq_of_index(state, k);
  if (k > state.nb_lignes_histo || k < 0 || k >= state.nb_pts_histo) return own;
  float s1 = 0.f, s2 = 0.f;
  const int* row = histo[k];
  for (int i = 1; i <= nb_pics; ++i) {
    const int n = row[i];
    if (n == 0) continue;
    s1 += pics[i].ampl * pics[i].freq * static_cast<float>(n);
    s2 += static_cast<float>(n * n) * pics[i].ampl;
  }
  if (!(s2 > 0.f)) return own;
  return limite_f0(state, s1 / s2);
}

float f0_harmoniques(const F0State& state, float f0, int n, const int* harmo, const F0Peak* pics) {
  float s1 = 0.f, s2 = 0.f;
  bool any = false;
  for (int h = 1; h <= n; ++h) {
    const int i = harmo[h];
    if (i == 0) continue;
    const float hf = static_cast<float>(h);
    s1 += pics[i].ampl * pics[i].freq * hf;
    s2 += hf * hf * pics[i].ampl;
    any = true;
  }
  if (!any || !(s2 > 0.f)) return f0;
  return limite_f0(state, s1 / s2);
}

}  // namespace trv_2_99_115
