#pragma once

// The parameter and state record of the histogram f0 estimator, and the small records it works
// on: spectral peaks, histogram maxima, f0 candidates and their ranked lists.

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "engine/analysis/f0/f0_window_response.h"

struct bpf_Container;

namespace trv_2_99_115 {

// One spectral peak: frequency (Hz), level in dB, linear amplitude in normalised spectrum units
// and, in salience mode, the sum of its main lobe.
struct F0Peak {
  float freq;
  float ampl_db;
  float ampl;
  float lobe;
};

// One candidate fundamental: an empty slot has f0 = 0.
struct F0Candidate {
  float f0;
  float score;
  float ampl_reelle;
  float coeff_bon_pitch;
};

// Five candidates by descending score. A frame's results are arrays of kF0ResultRows records.
constexpr int kF0CandidatesPerResult = 5;
constexpr int kF0ResultRows = 3;
struct F0Result {
  F0Candidate cand[kF0CandidatesPerResult];
};

// A local maximum of the summed histogram: its point and, once a candidate has been built from
// it, that candidate's histogram f0 (0 while it is free).
struct F0HistoPeak {
  int indice;
  float valeur;
};

// An entry of the candidate search's weighted peak list.
struct F0WeightedPeak {
  float freq;
  float w;
};

// A path node of the sequence evaluation of the candidate cost.
struct F0PathNode {
  int precedent;
  float cumul;
  float rang;
  float poids;
};

// The frames' reading that the octave check keeps from one frame to the next: the time of the
// current frame, whether its reading met faint components placed as partials, and the f0 of the
// last frame read without them, with its time (0: none yet).
struct F0Lecture {
  double temps = 0.0;
  bool ambigue = false;
  float f0_sur = 0.f;
  double temps_sur = 0.0;
};

// Size of the harmonic table of one candidate (harmonic number to peak index).
constexpr int kF0HarmoTableSize = 1024;

// Thrown when a buffer of the estimator cannot be allocated; what() names the buffer.
class F0AllocationError : public std::bad_alloc {
 public:
  explicit F0AllocationError(std::string text) : mText(std::move(text)) {}
  const char* what() const noexcept override { return mText.c_str(); }

 private:
  std::string mText;
};

struct F0State {
  // Analysis parameters and the values derived from them.
  float freq_ech = 16000.f;
  int fftsize = 0;
  int nb_pts_fft = 512;
  int taille_fenetre = 0;
  float pas_freq = 15.625f;
  int intervalle_fft = 64;
  int nb_max_pics = 256;
  float seuil_normalisation_inv = 316.227766f;
  float seuil_harmo = 0.3f;
  float seuil_moyenne = -10.f;
  int nb_pts_moyenne = 25;
  int nb_pts_histo = 0;
  float freq_maximum = 0.f;
  float freq_minimum = -1.f;
  float f0_minimum = 50.f;
  float f0_maximum = 200.f;
  float f0_defaut = 0.f;
  float subdivision = 2.f;
  float delta_f0 = 0.4f;
  int bin_minimum = 0;
  int bin_maximum = 0;
  float freq_histo = 0.f;
  int debut = 1;
  int fin = 2147483647;
  int vote_uniforme = 0;
  // Candidate evaluation (histogram mode off).
  float poids_M = 0.26f;
  float poids_E = 0.14f;
  float cgn = -1.f;
  int nb_f0 = 1;
  int use_iprimes = 0;
  float iprimes_weight = 1.f;
  int use_diff_stat = 0;
  float diff_stat_weight = 1.f;
  int mode_vi = 0;
  float df_std = 0.3f;
  float max_abs_freq_dif = 0.9f;
  float param_vi = 0.f;
  float pre_process_exp = -1.f;
  float anti_harmonic_peak_weight = 1.f;
  float wfexp = 0.5f;
  float erbfreq = 229.f;
  // Traces and switches.
  int debug = 0;
  int verbose = 0;
  int entreestd = 1;
  int sortiestd = 1;
  int resultat_p = 0;
  int temps_pv = 0;
  int sortie_longue = 0;
  int f0_min_variable = 0;
  int f0_max_variable = 0;
  int sortie_histo = 0;
  int mode_histo = 1;
  int mode_salience = 0;
  int sortie_sdif = 0;
  int format_sortie = 0;
  F0Peak pic_max{0.f, 0.f, 0.f, 0.f};

  // Work buffers. The frame functions take raw pointers into them.
  std::vector<F0WeightedPeak> cand_travail;
  std::vector<F0PathNode> cand_vecteur;
  int cand_capacite = 0;
  std::vector<F0Peak> pics;
  std::vector<int> histo_bloc;  // nb_pts_histo x nb_max_pics cells
  std::vector<int*> histo;      // one pointer per histogram point into histo_bloc
  std::vector<float> somme_histo;
  std::vector<F0HistoPeak> pics_histo;
  int nb_lignes_histo = 0;
  // Scratch of the histogram sums: per peak, the last subharmonic number met and its point.
  std::vector<int> histo_dernier_rang;
  std::vector<int> histo_dernier_point;
  // The analysis window's response, set by a caller whose spectrum carries phases referred to
  // the window's centre: the peaks are then fitted through it (empty: the picked positions stand).
  F0WindowResponse reponse_fenetre;
  // The samples of the window that hold sound in the current frame, [debut, fin): a frame whose
  // window reaches before the sound or past its end holds silence in the rest (fin < 0: the
  // whole window).
  int trame_debut = 0;
  int trame_fin = -1;
  // Per result row of the last frame: whether its f0 was held at f0_maximum because the frame's
  // harmonic series lies at or above it.
  bool au_dessus[kF0ResultRows] = {false, false, false};
  // The same where it was held at f0_minimum because the series lies below the range.
  bool au_dessous[kF0ResultRows] = {false, false, false};
  // Scratch of the removal of a DC offset: the transform of the window's part that holds sound.
  std::vector<double> continu_re, continu_im;
  // The frames' reading for the octave check, which reads faint components placed as partials
  // as the frames before read the sound (F0Lecture).
  F0Lecture lecture;
  // Scratch of the peak fit: the sinusoid of each peak, its flags, the peaks by level and by
  // frequency, the model's peaks and the bins in complex form.
  std::vector<F0Sinusoid> sinusoides;
  std::vector<char> pics_ajustes;
  std::vector<int> ordre_pics;
  std::vector<int> pics_par_frequence;
  std::vector<F0Peak> pics_modele;
  std::vector<double> positions_pics;    // their picked positions in FFT bins
  std::vector<double> spectre_complexe;  // bins as real and imaginary parts
  std::vector<char> bins_convertis;      // per bin, whether spectre_complexe holds it yet
  std::vector<double> champ_lointain;    // per peak, the far peaks' responses on its bins
  std::vector<double> reste_modele;      // what the model leaves of the bins
  // The model the single fits left for the joint fit: its peak count (0: none), the picked
  // peaks among them and the bin up to which it holds the peaks.
  int nb_pics_modele = 0;
  int nb_pics_choisis = 0;
  int bin_haut_modele = 0;
  // The sizes the buffers were allocated for; a frame is refused when the settings no longer
  // match them (prepare and allocate must run again).
  int alloc_nb_max_pics = -1;
  int alloc_nb_pts_histo = -1;
  int alloc_mode_histo = -1;

  // Standalone front end: paths and open files.
  std::string nom_fichier_fft;
  std::string nom_fichier_resultat;
  std::string nom_fichier_f0min;
  std::string nom_fichier_f0max;
  std::FILE* fichier_fft = nullptr;
  void* fichier_resultat = nullptr;  // break-point file handle (stream or SDIF entity)
  std::FILE* fichier_resultat_p = nullptr;
};

}  // namespace trv_2_99_115
