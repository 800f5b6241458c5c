#pragma once

// Operations of the standalone f0 estimator program "f0": its options and usage text, the
// reading of magnitude spectra (frames of nb_pts_fft native 32-bit floats, no header) and the
// result files (text lines or SDIF 1FQ0 frames, and the second result set "RESULTp.g"). They
// work on the program's one static record. The program's main sequence is not part of the
// library.
//
// Where that program ended its process, these operations throw the engine's errors (TRVError,
// engine/core/trv_error.h) and leave the ending to the caller: KernelExit with status 0 after
// the usage, ParameterError for an unknown option, ParameterFileError for a file that cannot be
// opened, each with the program's message.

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

// Reads the options; -h, no option or an argument without a dash print the usage and throw
// KernelExit with status 0, an unknown option throws ParameterError naming it.
void lit_options(F0State& state, int argc, const char* const* argv);
void affiche_usage();
// Opens a file with the mode followed by "b"; ParameterFileError naming it on failure.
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
// set, "RESULTp.g"; a result file that cannot be created throws ParameterFileError.
void ouvre_resultats(F0State& state);
// Writes one frame's results: the first candidate of the best record of res (and of res2).
void ecrit_resultat(const F0State& state, float time, const F0Result* res, const F0Result* res2);
void ferme_resultats(F0State& state);

}  // namespace trv_2_99_115
