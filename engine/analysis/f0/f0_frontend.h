#pragma once

// Operations of the standalone f0 estimator program "f0": its options and usage text, the
// reading of magnitude spectra (frames of nb_pts_fft native 32-bit floats, no header) and the
// result files (text lines or SDIF 1FQ0 frames, and the second result set "RESULTp.g"). They
// work on the program's one static record. The program's main sequence is not part of the
// library.
//
// As that program does, option errors and an input file that cannot be opened print their
// message and end the process.

#include <cstdio>

#include "engine/analysis/f0/f0_state.h"

namespace trv_2_99_115 {

// The program's record, set to the defaults on first use.
F0State& f0_etat_programme();
// The address of a record's debug flag.
int* f0_drapeau_debug(F0State* state);
// Its argument, unchanged.
F0State* f0_etat_identite(F0State* state);
// Resets the program's record to the defaults (paths, files and buffers are kept).
void f0_reinitialise_programme();
// The preparation, allocation, per-frame estimation and release on the program's record.
void f0_prepare_programme();
void f0_alloue_programme();
void f0_estime_programme(double x, float* spectrum, F0Result* res, F0Result* res2);
void f0_libere_programme();

// Reads the options; -h, no option or an argument without a dash print the usage and end the
// process with status 0, an unknown option prints its error and ends it with status -1.
void lit_options(F0State& state, int argc, const char* const* argv);
void affiche_usage();
// Opens a file with the mode followed by "b"; prints an error and ends the process on failure.
std::FILE* ouvre_fichier_binaire(const F0State& state, const char* path, const char* mode);
// A zero-filled frame of nb_pts_fft bin pairs into *frame (null, after a message, when it
// cannot be allocated); release it with libere_trame_fft.
void alloue_trame_fft(const F0State& state, float** frame);
void libere_trame_fft(float* frame);
// Reads and discards count frames from fichier_fft.
void saute_trames_fft(const F0State& state, int count);
// Reads one frame's magnitudes into the first float of each bin pair; 1 when complete, else 0.
int lit_trame_fft(const F0State& state, float* frame);
// Opens the result file (standard output unless a name was given) and, with the second result
// set, "RESULTp.g"; a result file that cannot be created prints an error and ends the process.
void ouvre_resultats(F0State& state);
// Writes one frame's results: the first candidate of the best record of res (and of res2).
void ecrit_resultat(const F0State& state, float time, const F0Result* res, const F0Result* res2);
void ferme_resultats(F0State& state);

}  // namespace trv_2_99_115
