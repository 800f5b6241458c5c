#pragma once

// One frame of the f0 estimator: the record's defaults, its preparation and buffers, the
// spectrum normalisation, peak energy and lobe sums, and the per-frame driver shared by F0 and
// the standalone front end.

#include "engine/analysis/f0/f0_state.h"

namespace trv_2_99_115 {

// Sets every parameter to its default (buffers, paths, files and pic_max are left alone).
void f0_valeurs_defaut(F0State& state);
// Derives pas_freq, bin limits, freq_maximum (when 0), freq_histo, nb_pts_histo and
// nb_max_pics. Throws std::invalid_argument for settings that give no usable histogram (a
// sampling rate, FFT size, f0_minimum or subdivision that is not positive, a histogram of more
// than a million points, or a frequency limit more than a million times f0_minimum).
void f0_prepare(F0State& state);
// Recomputes the histogram size after f0_minimum changed; same checks as f0_prepare.
void f0_taille_histo(F0State& state);
// (Re)allocates the zero-filled buffers for the prepared sizes; each old buffer is released
// first. Throws F0AllocationError naming the buffer when memory runs out or a size is beyond
// bounds.
void f0_alloue(F0State& state);
// Releases the buffers, the candidate work list and the path nodes.
void f0_libere(F0State& state);

// One frame: spectrum is nb_pts_fft bin pairs (magnitude first), normalised in place. Fills res
// (and res2 when resultat_p is 1 and res2 is given). Throws std::logic_error when the buffers
// do not fit the settings (prepare and allocate must run after a change).
void f0_estime(F0State& state, double x, float* spectrum, F0Result* res, F0Result* res2);

float normalise_spectre(F0State& state, float* spectrum);
F0Peak cherche_pic_max(const F0State& state, const float* spectrum);
void applique_gain(const F0State& state, float* spectrum, float gain);
float energie_pics(const F0State& state, int nb_pics, const F0Peak* pics);
int somme_lobes(const F0State& state, const float* spectrum, int nb_pics, F0Peak* pics);
void efface_lignes_histo(F0State& state, int* const* histo, int nb_pics);
// Raises the peaks strictly between i and j onto the chord of (freq, ampl) from i to j when
// they lie on or below it (adding the raise to deficit); returns the peak farthest above the
// chord, or i.
int raccorde_pics(int i, int j, float& deficit, F0Peak* pics);
// The freq of the strongest peak with fmin < freq < f0_maximum; f0_maximum when none.
float pic_fort_sous_f0max(const F0State& state, const F0Peak* pics, int nb_pics, float fmin);

}  // namespace trv_2_99_115
