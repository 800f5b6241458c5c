#pragma once

// The subharmonic histogram of the f0 estimator (every peak votes for its subharmonics within
// the f0 range, recording the harmonic number of its vote), its sums, its maxima and the
// least-squares f0 of a histogram point or of a harmonic table.

#include "engine/analysis/f0/f0_state.h"

namespace trv_2_99_115 {

// Fills the cells of the frame's peaks 1 .. nb_pics of a histogram whose cells are all empty (as
// allocated, and as efface_lignes_histo leaves the rows the frame used) and sets
// nb_lignes_histo, the highest point the fill can write.
void remplit_histo(F0State& state, int nb_pics, const F0Peak* pics, int* const* histo);
// Sums each point's votes into somme_histo (all nb_pts_histo entries are written).
void calcule_somme_histo(F0State& state, int nb_pics, const F0Peak* pics, const int* const* histo,
                         float* somme_histo);
// Clears the whole histogram block.
void efface_histo(F0State& state, int* const* histo);

// The local maxima of values (nb_pts_histo entries) into pics_histo, in increasing point
// order, every valeur 0; returns their count.
int trouve_pics_histo(const F0State& state, const float* values, F0HistoPeak* pics_histo);
// Position of the free entry (valeur 0) whose value is largest and above 0; -1 when none.
int meilleur_point_histo(const F0State& state, const float* values, const F0HistoPeak* pics_histo,
                         int count);
// Least-squares f0 of the peaks voting for point k, limited to the f0 range; the point's own
// frequency when none votes or the point lies above nb_lignes_histo.
float f0_point_histo(const F0State& state, int k, int nb_pics, const F0Peak* pics,
                     const int* const* histo);
// Least-squares f0 of a harmonic table (entries 1 .. n), limited to the f0 range; f0 itself,
// unchanged, when no entry names a peak.
float f0_harmoniques(const F0State& state, float f0, int n, const int* harmo, const F0Peak* pics);

}  // namespace trv_2_99_115
