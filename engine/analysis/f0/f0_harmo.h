#pragma once

// The harmonic table of one f0 candidate (harmonic number to peak index), the measures taken
// over it, the spectral irregularity of its harmonic levels, the histogram peak nearest to a
// frequency and the best of a frame's result records.

#include "engine/analysis/f0/f0_state.h"

namespace trv_2_99_115 {

// Fills harmo (kF0HarmoTableSize entries) from the histogram row of f0's point; returns the
// candidate's nb_max_harmo.
int associe_harmo(const F0State& state, float f0, int nb_pics, const F0Peak* pics,
                  const int* const* histo, int* harmo);
// Weight of a relative deviation x: 1 below 0.05, 0 above delta_f0, quadratic between; 0 when
// the law is degenerate (delta_f0 of 0.05 or less at x = 0.05).
float poids_ecart(const F0State& state, float x);
// Sum of the deviation-weighted dB levels of harmonics 1 .. n.
float amplitude_harmo(const F0State& state, float f0, int n, const int* harmo, const F0Peak* pics);
// Sum of the squared linear amplitudes of harmonics 1 .. n.
float energie_harmo(const F0State& state, int n, const int* harmo, const F0Peak* pics);
// Share of harmonic numbers 1 .. n whose level reaches seuil_harmo times the highest level.
float proportion_harmo(const F0State& state, int n, const int* harmo, const F0Peak* pics);
// Index into pics_histo of the histogram peak nearest to the point of frequency f.
int pic_histo_proche(const F0State& state, const float* somme_histo, int nb_pics_histo,
                     const F0HistoPeak* pics_histo, float f);
// Index of the record whose first candidate has the highest score (the first among equals).
int meilleur_resultat(const F0Result* rows, int count);

// 1 + 2 sd / st: sd is the total raise of the harmonic levels to the upper convex hull of each
// block of ten harmonics, st their total level; 1 when fewer than two harmonics or when st is 0.
float irregularite(const F0State& state, float f0, int n, const int* harmo, const F0Peak* pics);
// Raises the points kg+1 .. kd-1 of the lists x, y to the upper hull of kg .. kd, adding the
// raise to sd.
void accumule(const F0State& state, int kg, int kd, float& sd, const float* x, float* y);

}  // namespace trv_2_99_115
