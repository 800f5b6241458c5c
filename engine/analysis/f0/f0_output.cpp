/*
 * Turns the estimator's state, spectrum, peaks and histogram into plain text for debug files, the
 * result file and the standard streams, writes f0 rows to SDIF, and feeds time-varying f0 limits
 * into the state. The limits follow a fixed order: lit_f0_variables loads the containers,
 * maj_f0_variables applies them at a given time, and libere_f0_variables releases them. Only
 * maj_f0_variables changes the state; the other functions read it. The file writers and the screen
 * printers share the same helpers for spectra, peak stems and parameters, so both give the same
 * line formats.
 */
#include "engine/analysis/f0/f0_output.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "engine/analysis/f0/f0_frame.h"
#include "engine/analysis/f0/f0_harmo.h"
#include "engine/analysis/f0/f0_histo.h"
#include "engine/analysis/f0/f0_mapping.h"
#include "engine/util/bpflib.h"
#include "sdif/c_functions.h"
#include "sdif/entity.h"
#include "sdif/signature.h"

namespace trv_2_99_115 {

namespace {

// Magnitudes under 1e-20, zero included, read as 0 dB so that the logarithm never gives minus
// infinity. That is also the level of magnitude 1; 10 gives 20 dB and 1000 gives 60 dB.
float niveauDb(float magnitude) {
  if (magnitude < 1e-20f) return 0.f;
  return static_cast<float>(20.0 * std::log10(static_cast<double>(magnitude)));
}

// The spectrum interleaves two values per point, the magnitude first, hence the index 2 * i.
// Frequencies are rounded to whole Hz: with a step of 21.53 Hz, point 3 lies at 64.59 Hz and is
// printed as 65. With a step below 1 Hz, neighbouring points can share an abscissa.
void ecritSpectre(std::FILE* out, const F0State& state, const float* spectrum) {
  for (int i = 0; i < state.nb_pts_fft; ++i) {
    const float freq = static_cast<float>(i) * state.pas_freq;
    const int x = static_cast<int>(static_cast<double>(freq) + 0.5);
    std::fprintf(out, "%d %f\n", x, niveauDb(spectrum[2 * i]));
  }
}

// Each peak gives three points, base, top and base again, so that a plotted line returns to zero
// before running to the next peak. The bound n is inclusive: `pics` must hold n + 1 entries, and a
// negative n writes nothing.
void ecritTiges(std::FILE* out, int n, const F0Peak* pics) {
  for (int p = 0; p <= n; ++p) {
    std::fprintf(out, "%f   %f\n", pics[p].freq, 0.0);
    std::fprintf(out, "%f   %f\n", pics[p].freq, pics[p].ampl_db);
    std::fprintf(out, "%f   %f\n", pics[p].freq, 0.0);
  }
}

// Reads the file twice, because the container is created for a known number of points: the first
// pass counts the pairs and stops at the first text that is not one, the second fills the
// container. The caller owns the result. A null path counts as a file that does not open.
bpf_Container* litLimites(const char* path) {
  std::FILE* f = path != nullptr ? std::fopen(path, "r") : nullptr;
  if (f == nullptr) return nullptr;
  int count = 0;
  float a, b;
  while (std::fscanf(f, "%f %f\n", &a, &b) == 2) ++count;
  std::fclose(f);
  bpf_Container* container = bpf_new(count);
  if (container == nullptr) return nullptr;
  f = std::fopen(path, "r");
  // The null test comes first, so the reader never gets a stream that failed to reopen. On either
  // failure the container is freed here, as the caller only sees null.
  if (f == nullptr || bpf_readStream(f, container, BPF_TEXT, -1) < 0) {
    if (f != nullptr) std::fclose(f);
    bpf_free(container);
    return nullptr;
  }
  std::fclose(f);
  return container;
}

}  // namespace

// The relative name puts the file in the current working directory. A failed open is only
// reported, and the caller is not told.
void ecrit_histo(const F0State& state, const float* somme_histo) {
  std::FILE* f = std::fopen("HISTO.g", "w");
  if (f == nullptr) {
    std::fprintf(stderr, "erreur d'ouverture du fichier histogramme");
    return;
  }
  for (int k = 0; k < state.nb_pts_histo; ++k)
    std::fprintf(f, "%d  %f  %f\n", k, histo_freq_of_index(state, k), somme_histo[k]);
  std::fclose(f);
}

void ecrit_ligne_histo(const F0State& state, float time, const float* somme_histo, int nb_pics,
                       const F0Peak* pics, const int* const* histo) {
  if (state.fichier_resultat == nullptr ||
      (state.format_sortie != BPF_TEXT && state.format_sortie != BPF_TEXT_DETECTED))
    return;
  // The cast relies on the format test above: the handle is used as a stdio stream for the two
  // text formats only.
  std::FILE* out = static_cast<std::FILE*>(state.fichier_resultat);
  std::fprintf(out, "%f\t", time);
  if (state.nb_pts_histo > 0) {
    int harmo[kF0HarmoTableSize];
    // The index of f0_maximum may fall past the histogram's end, so it is held to the last point.
    const int last = std::min(histo_index_of_freq(state, state.f0_maximum), state.nb_pts_histo - 1);
    for (int k = 0; k <= last; ++k) {
      const float c = histo_freq_of_index(state, k);
      // The peaks are matched anew to the harmonics of each point's centre frequency, and the
      // refined f0 comes from that match. The frequency printed is therefore the refined one,
      // while the sum beside it is still that of the point itself.
      const int n = associe_harmo(state, c, nb_pics, pics, histo, harmo);
      const float f = f0_harmoniques(state, c, n, harmo, pics);
      std::fprintf(out, " %.2f %.2f", f, somme_histo[k]);
    }
  }
  std::fprintf(out, "\n");
}

// A failure on the minima does not stop the maxima from being read. After a return of 0 one
// container may still be set, and the caller still has to release it.
int lit_f0_variables(const F0State& state, const char* path_min, const char* path_max,
                     bpf_Container** minima, bpf_Container** maxima) {
  int ok = 1;
  *minima = nullptr;
  *maxima = nullptr;
  if (state.f0_min_variable) {
    *minima = litLimites(path_min);
    if (*minima == nullptr) {
      std::fprintf(stderr, "erreur de lecture du fichier %s\n", path_min ? path_min : "");
      ok = 0;
    }
  }
  if (state.f0_max_variable) {
    *maxima = litLimites(path_max);
    if (*maxima == nullptr) {
      std::fprintf(stderr, "erreur de lecture du fichier %s\n", path_max ? path_max : "");
      ok = 0;
    }
  }
  return ok;
}

void maj_f0_variables(F0State& state, const bpf_Container* minima, const bpf_Container* maxima,
                      float time) {
  if (state.f0_min_variable && minima != nullptr) {
    state.f0_minimum = bpf_getValue(minima, time);
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (!(state.f0_minimum > 0.f))
      throw std::invalid_argument(
          "f0 estimator: a variable f0 minimum is not a positive frequency");
    // The lowest bin follows f0 only when no lowest frequency was set. It lies at a quarter of the
    // minimum, rounded down: 80 Hz with a step of 10 Hz gives bin 2.
    if (state.freq_minimum <= 0.f)
      state.bin_minimum = static_cast<int>(
          std::floor(static_cast<double>(state.f0_minimum) * 0.25 / state.pas_freq));
    // The size must be updated before the allocation that depends on it. Pointers into the state's
    // buffers taken before this call should not be kept across it.
    f0_taille_histo(state);
    f0_alloue(state);
  }
  if (state.f0_max_variable && maxima != nullptr) state.f0_maximum = bpf_getValue(maxima, time);
}

// Frees under the same flags that governed loading, so the flags must not change in between. The
// pointers are passed by value: the caller's copies dangle afterwards.
void libere_f0_variables(const F0State& state, bpf_Container* minima, bpf_Container* maxima) {
  if (state.f0_min_variable && minima != nullptr) bpf_free(minima);
  if (state.f0_max_variable && maxima != nullptr) bpf_free(maxima);
}

int ecrit_f0_sdif(const F0State& /*state*/, Dorsa::SDIFEntity* entity, float time, float a, float b,
                  float c, float d) {
  if (entity == nullptr || entity->GetFile() == nullptr) return 0;
  // The last two arguments change places in the record: a call with 1, 2, 3, 4 stores 1, 2, 4, 3.
  const float row[4] = {a, b, d, c};
  const SdifSignature signature = SdifStringToSignature("1FQ0");
  const size_t written = SdifFWriteFrameAndOneMatrix(entity->GetFile(), signature, 0, time,
                                                     signature, eFloat4, 1, 4, row);
  return written > 0 ? 1 : 0;
}

void ecrit_fft_debug(const F0State& state, const float* spectrum, int n, const F0Peak* pics) {
  std::FILE* f = std::fopen("FFT.g", "w");
  if (f == nullptr) {
    std::fprintf(stderr, "erreur d'ouverture du fichier fft");
    return;
  }
  ecritSpectre(f, state, spectrum);
  // Brings the curve down to zero at the last frequency, so that the stems that follow start from
  // the baseline.
  std::fprintf(f, "%f   %f\n", static_cast<float>(state.nb_pts_fft - 1) * state.pas_freq, 0.0);
  if (n >= 0) ecritTiges(f, n, pics);
  std::fclose(f);
}

namespace {

double seuilEnDb(const F0State& state) {
  const double inverse = 1.0 / static_cast<double>(state.seuil_normalisation_inv);
  if (inverse < 1e-20) return 0.0;
  return 20.0 * std::log10(inverse);
}

void ecritParametres(std::FILE* out, const F0State& state, bool avecFftsize) {
  std::fprintf(out, "param.freq_ech = %f\n", state.freq_ech);
  if (avecFftsize) std::fprintf(out, "param.fftsize = %d\n", state.fftsize);
  std::fprintf(out, "param.nb_pts_fft = %d\n", state.nb_pts_fft);
  std::fprintf(out, "param.pas_freq = %f\n", state.pas_freq);
  std::fprintf(out, "param.intervalle_fft = %d\n", state.intervalle_fft);
  std::fprintf(out, "param.nb_max_pics = %d\n", state.nb_max_pics);
  std::fprintf(out, "param.seuil_normalisation = %f\n", seuilEnDb(state));
  std::fprintf(out, "param.seuil_normalisation_inv = %f\n", state.seuil_normalisation_inv);
  std::fprintf(out, "param.seuil_moyenne = %f\n", state.seuil_moyenne);
  std::fprintf(out, "param.nb_pts_moyenne = %d\n", state.nb_pts_moyenne);
  std::fprintf(out, "param.freq_maximum = %f\n", state.freq_maximum);
  std::fprintf(out, "param.f0_minimum = %f\n", state.f0_minimum);
  std::fprintf(out, "param.f0_maximum = %f\n", state.f0_maximum);
  std::fprintf(out, "param.subdivision = %f\n", state.subdivision);
  std::fprintf(out, "param.debut = %d\n", state.debut);
  std::fprintf(out, "param.fin = %d\n", state.fin);
}

}  // namespace

void affiche_param(const F0State& state) {
  std::fprintf(stderr, "flag.verbose = %d\n", state.verbose);
  std::fprintf(stderr, "flag.debug   = %d\n", state.debug);
  ecritParametres(stderr, state, true);
}

void affiche_param_fichier(const F0State& state) {
  std::fprintf(stdout, "nom fichier fft:%s\n", state.nom_fichier_fft.c_str());
  std::fprintf(stdout, "flag.verbose = %d\n", state.verbose);
  std::fprintf(stdout, "flag.debug   = %d\n", state.debug);
  std::fprintf(stdout, "flag.entreestd = %d\n", state.entreestd);
  ecritParametres(stdout, state, false);
  std::fprintf(stdout, "nom de fichier FFT: %s\n", state.nom_fichier_fft.c_str());
}

void affiche_scores(const F0State& /*state*/, const F0Result* res) {
  for (int r = 0; r < kF0ResultRows; ++r) {
    // An f0 of exactly 0 marks an empty record. In a row's first place it ends the whole dump;
    // further along it ends that row only, so filled rows and candidates must come first.
    if (res[r].cand[0].f0 == 0.f) return;
    std::fprintf(stderr,
                 "\nnum score %d\n\nnum   f0      score       ampl_reelle coeff_bon_pitch\n", r);
    for (int s = 0; s < kF0CandidatesPerResult; ++s) {
      const F0Candidate& c = res[r].cand[s];
      if (c.f0 == 0.f) break;
      std::fprintf(stderr, " %d %f %f %f %f\n", s, c.f0, c.score, c.ampl_reelle, c.coeff_bon_pitch);
    }
  }
}

// Entries are indexed by harmonic number from 1, so `harmo` must hold count + 1 of them. A 0 means
// no peak was matched, which is why peak 0 can never appear here. The freq/n column shows the f0
// each partial implies: a third harmonic at 663 Hz gives 221 Hz.
void affiche_harmo(const F0State& /*state*/, const F0Peak* pics, int count, const int* harmo) {
  for (int n = 1; n <= count; ++n) {
    if (harmo[n] == 0) continue;
    const F0Peak& p = pics[harmo[n]];
    std::fprintf(stdout, "harmo.  %d    freq   %f     freq/n  %f   ampl %f\n", n, p.freq,
                 p.freq / static_cast<float>(n), p.ampl_db);
  }
}

void affiche_vecteur_histo(const F0State& state, const float* values) {
  for (int i = 0; i < state.nb_pts_histo; ++i) std::fprintf(stdout, "%d  %f\n", i, values[i]);
}

void affiche_pics(const F0State& /*state*/, int n, const F0Peak* pics) {
  if (n >= 0) ecritTiges(stdout, n, pics);
}

// The casts make the arguments match %lu on platforms where size_t is not unsigned long.
void affiche_tailles_types() {
  std::fprintf(stdout, "longueur d'un unsi_short: %lu\n",
               static_cast<unsigned long>(sizeof(std::uint32_t)));
  std::fprintf(stdout, "longueur d'un unsi_long : %lu\n",
               static_cast<unsigned long>(sizeof(std::uint32_t)));
  std::fprintf(stdout, "longueur d'un int : %lu\n", static_cast<unsigned long>(sizeof(int)));
  std::fprintf(stdout, "longueur d'un short : %lu\n", static_cast<unsigned long>(sizeof(short)));
  std::fprintf(stdout, "longueur d'un long : %lu\n", static_cast<unsigned long>(sizeof(long)));
  std::fprintf(stdout, "longueur d'un float : %lu\n", static_cast<unsigned long>(sizeof(float)));
  std::fprintf(stdout, "longueur d'un double : %lu\n", static_cast<unsigned long>(sizeof(double)));
}

void affiche_histo(const F0State& state, int n, const int* const* histo) {
  std::fprintf(stdout, "nb_pics = %d,   nb_max_histo = %d\n", n, state.nb_pts_histo);
  // Column indices run up to nb_max_pics - 1, so a larger n is cut: 120 peaks with a maximum of
  // 100 print columns 0 to 99. The heading still shows the uncut n.
  const int columns = std::min(n, state.nb_max_pics - 1);
  for (int i = 0; i < state.nb_pts_histo; ++i) {
    std::fprintf(stdout, "freq(%d) = %f\n", i, histo_freq_of_index(state, i));
    for (int j = 0; j <= columns; ++j)
      if (histo[i][j] != 0) std::fprintf(stdout, "histo(%d,%d) = %d\n", i, j, histo[i][j]);
  }
}

void affiche_spectre_db(const F0State& state, const float* spectrum) {
  ecritSpectre(stdout, state, spectrum);
}

}  // namespace trv_2_99_115
