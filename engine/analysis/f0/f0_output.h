#pragma once

// Output of the f0 estimator around its histogram and its diagnostics: the histogram debug
// file and the per-frame histogram line, f0 limits read from break-point files, the SDIF f0
// record writer, the spectrum debug file, the parameter dumps and the printers of intermediate
// data. The traces are the estimator's own (French) texts on the standard streams.

#include "engine/analysis/f0/f0_state.h"

namespace Dorsa {
class SDIFEntity;
}

namespace trv_2_99_115 {

// "HISTO.g": one line "k  F(k)  somme_histo[k]" per point, recreated on every call.
void ecrit_histo(const F0State& state, const float* somme_histo);
// One line on the text result file: the time and, for each point up to f0_maximum's, the
// refined f0 of the point and its sum. Nothing when the result file is not an open text stream.
void ecrit_ligne_histo(const F0State& state, float time, const float* somme_histo, int nb_pics,
                       const F0Peak* pics, const int* const* histo);

// Reads the f0 limit files whose flags are set into new containers (null for the others).
// Returns 1 when every requested file was read; 0, after a message naming the file, when one
// cannot be opened or read (its container is then null).
int lit_f0_variables(const F0State& state, const char* path_min, const char* path_max,
                     bpf_Container** minima, bpf_Container** maxima);
// Sets f0_minimum and f0_maximum from the containers at a time; a new f0_minimum re-derives the
// lowest bin and the histogram size and re-allocates the buffers (std::invalid_argument for a
// value that is not a positive frequency).
void maj_f0_variables(F0State& state, const bpf_Container* minima, const bpf_Container* maxima,
                      float time);
void libere_f0_variables(const F0State& state, bpf_Container* minima, bpf_Container* maxima);
// One 1FQ0 frame (stream 0) with one 1FQ0 matrix of 1 row of 4 floats: a, b, d, c. 1 when it
// was written, else 0.
int ecrit_f0_sdif(const F0State& state, Dorsa::SDIFEntity* entity, float time, float a, float b,
                  float c, float d);

// "FFT.g": the normalised spectrum in dB, a closing point and the stems of peaks 0 .. n.
void ecrit_fft_debug(const F0State& state, const float* spectrum, int n, const F0Peak* pics);
// Parameter dump on standard error.
void affiche_param(const F0State& state);
// Parameter dump variant on standard output.
void affiche_param_fichier(const F0State& state);
// The candidate tables of a result array on standard error, up to the first empty record.
void affiche_scores(const F0State& state, const F0Result* res);
void affiche_harmo(const F0State& state, const F0Peak* pics, int count, const int* harmo);
void affiche_vecteur_histo(const F0State& state, const float* values);
void affiche_pics(const F0State& state, int n, const F0Peak* pics);
void affiche_tailles_types();
void affiche_histo(const F0State& state, int n, const int* const* histo);
void affiche_spectre_db(const F0State& state, const float* spectrum);

}  // namespace trv_2_99_115
