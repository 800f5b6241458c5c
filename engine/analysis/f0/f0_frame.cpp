#include "engine/analysis/f0/f0_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "engine/analysis/f0/f0_candidates.h"
#include "engine/analysis/f0/f0_histo.h"
#include "engine/analysis/f0/f0_mapping.h"
#include "engine/analysis/f0/f0_octave.h"
#include "engine/analysis/f0/f0_output.h"
#include "engine/analysis/f0/f0_peak_fit.h"
#include "engine/analysis/f0/f0_peaks.h"
#include "engine/analysis/f0/f0_score.h"
#include "engine/util/bpflib.h"

namespace trv_2_99_115 {

namespace {

constexpr double kMaxPointsHisto = 1 << 20;
// Largest histogram block, in cells (1 GiB), and largest peak buffer.
constexpr size_t kMaxCellulesHisto = size_t{1} << 28;
constexpr size_t kMaxPics = size_t{1} << 24;

template <typename Vector>
void libereVecteur(Vector& v) {
  Vector().swap(v);
}

template <typename Vector>
void alloueVecteur(Vector& v, size_t count, const char* text) {
  libereVecteur(v);
  try {
    v.assign(count, typename Vector::value_type{});
  } catch (const std::bad_alloc&) {
    throw F0AllocationError(text);
  } catch (const std::length_error&) {
    throw F0AllocationError(text);
  }
}

}  // namespace

void f0_valeurs_defaut(F0State& state) {
  state.freq_ech = 16000.f;
  state.fftsize = 0;
  state.nb_pts_fft = 512;
  state.taille_fenetre = 0;
  state.pas_freq = 15.625f;
  state.intervalle_fft = 64;
  state.nb_max_pics = 256;
  state.seuil_normalisation_inv = static_cast<float>(std::exp(50.0 * std::log(10.0) / 20.0));
  state.seuil_harmo = 0.3f;
  state.seuil_moyenne = -10.f;
  state.nb_pts_moyenne = 25;
  state.freq_maximum = 0.f;
  state.freq_minimum = -1.f;
  state.f0_minimum = 50.f;
  state.f0_maximum = 200.f;
  state.f0_defaut = 0.f;
  state.subdivision = 2.f;
  state.delta_f0 = 0.4f;
  state.debut = 1;
  state.fin = 2147483647;
  state.vote_uniforme = 0;
  state.poids_M = 0.26f;
  state.poids_E = 0.14f;
  state.cgn = -1.f;
  state.nb_f0 = 1;
  state.use_iprimes = 0;
  state.iprimes_weight = 1.f;
  state.use_diff_stat = 0;
  state.diff_stat_weight = 1.f;
  state.mode_vi = 0;
  state.df_std = 0.3f;
  state.max_abs_freq_dif = 0.9f;
  state.param_vi = 0.f;
  state.pre_process_exp = -1.f;
  state.anti_harmonic_peak_weight = 1.f;
  state.wfexp = 0.5f;
  state.erbfreq = 229.f;
  state.debug = 0;
  state.verbose = 0;
  state.entreestd = 1;
  state.sortiestd = 1;
  state.resultat_p = 0;
  state.sortie_longue = 0;
  state.f0_min_variable = 0;
  state.f0_max_variable = 0;
  state.sortie_histo = 0;
  state.mode_histo = 1;
  state.mode_salience = 0;
  state.sortie_sdif = 0;
  // Derived from the defaults; meaningful only after the preparation.
  state.bin_minimum =
      static_cast<int>(std::floor(static_cast<double>(state.f0_minimum) * 0.25 / state.pas_freq));
  state.bin_maximum = static_cast<int>(std::floor(state.freq_maximum / state.pas_freq));
  state.freq_histo = 2.f * state.freq_maximum;
  state.nb_pts_histo = static_cast<int>(state.freq_histo / state.f0_minimum + 0.5f);
}

void f0_taille_histo(F0State& state) {
  if (!(state.f0_minimum > 0.f) || !std::isfinite(state.f0_minimum))
    throw std::invalid_argument("f0 estimator: the lowest f0 must be a positive number");
  if (!(state.freq_histo > 0.f) || !std::isfinite(state.freq_histo))
    throw std::invalid_argument(
        "f0 estimator: the frequency limit and the histogram subdivision must be positive");
  // The harmonic loops run up to freq_maximum / f0_minimum times per peak.
  if (!(static_cast<double>(state.freq_maximum) / state.f0_minimum <= kMaxPointsHisto))
    throw std::invalid_argument(
        "f0 estimator: the frequency limit is more than a million times the lowest f0");
  const double points = static_cast<double>(state.freq_histo / state.f0_minimum) + 0.5;
  if (!(points >= 1.0 && points <= kMaxPointsHisto))
    throw std::invalid_argument(
        "f0 estimator: the f0 range and frequency limit give a histogram of no point or of more "
        "than a million points");
  state.nb_pts_histo = static_cast<int>(points);
}

void f0_prepare(F0State& state) {
  const long long effective = state.fftsize != 0 ? state.fftsize : 4LL * (state.nb_pts_fft / 2);
  if (effective <= 0 || effective > 2147483647LL || state.nb_pts_fft < 0)
    throw std::invalid_argument("f0 estimator: the FFT size must be positive");
  if (!(state.freq_ech > 0.f) || !std::isfinite(state.freq_ech))
    throw std::invalid_argument("f0 estimator: the sampling rate must be positive");
  if (!(state.f0_minimum > 0.f) || !std::isfinite(state.f0_minimum))
    throw std::invalid_argument("f0 estimator: the lowest f0 must be a positive number");
  state.pas_freq = state.freq_ech / static_cast<float>(effective);
  const double lowest = state.freq_minimum > 0.f
                            ? static_cast<double>(state.freq_minimum) / state.pas_freq
                            : static_cast<double>(state.f0_minimum) * 0.25 / state.pas_freq;
  state.bin_minimum = static_cast<int>(std::floor(std::min(lowest, 2147483647.0)));
  if (state.freq_maximum == 0.f) state.freq_maximum = state.freq_ech * 0.5f;
  const double highest = std::floor(state.freq_maximum / state.pas_freq);
  state.bin_maximum = static_cast<int>(std::clamp(highest, -2147483648.0, 2147483647.0));
  state.freq_histo = state.freq_maximum * state.subdivision;
  f0_taille_histo(state);
  state.nb_max_pics = state.nb_pts_fft / 2;
  if (state.debut <= 0) state.debut = 1;
  if (state.debug) std::fprintf(stderr, "nb points histo = %d\n", state.nb_pts_histo);
  bpf_SdifInit();
}

void f0_alloue(F0State& state) {
  state.alloc_nb_max_pics = -1;
  state.alloc_nb_pts_histo = -1;
  state.alloc_mode_histo = -1;
  const size_t peaks = static_cast<size_t>(std::max(state.nb_max_pics, 1));
  const size_t points = static_cast<size_t>(std::max(state.nb_pts_histo, 0));
  const size_t columns = static_cast<size_t>(std::max(state.nb_max_pics, 0));
  if (peaks > kMaxPics) throw F0AllocationError("erreur: allocation memoire pour pics");
  alloueVecteur(state.pics, peaks, "erreur: allocation memoire pour pics");
  if (state.mode_histo) {
    libereVecteur(state.histo_bloc);
    libereVecteur(state.histo);
    alloueVecteur(state.histo, points, "erreur: allocation memoire pour histo");
    if (columns != 0 && points > kMaxCellulesHisto / columns)
      throw F0AllocationError("erreur: allocation memoire pour histo");
    alloueVecteur(state.histo_bloc, points * columns, "erreur: allocation memoire pour histo");
    for (size_t i = 0; i < points; ++i) state.histo[i] = state.histo_bloc.data() + i * columns;
    alloueVecteur(state.somme_histo, points, "erreur: allocation memoire pour somme_histo");
  }
  alloueVecteur(state.pics_histo, points, "erreur: allocation memoire pour pics_histo");
  state.nb_lignes_histo = 0;
  state.alloc_nb_max_pics = state.nb_max_pics;
  state.alloc_nb_pts_histo = state.nb_pts_histo;
  state.alloc_mode_histo = state.mode_histo ? 1 : 0;
}

void f0_libere(F0State& state) {
  libereVecteur(state.pics);
  libereVecteur(state.histo);
  libereVecteur(state.histo_bloc);
  libereVecteur(state.somme_histo);
  libereVecteur(state.pics_histo);
  libereVecteur(state.cand_travail);
  libereVecteur(state.cand_vecteur);
  state.cand_capacite = 0;
  state.alloc_nb_max_pics = -1;
  state.alloc_nb_pts_histo = -1;
  state.alloc_mode_histo = -1;
}

F0Peak cherche_pic_max(const F0State& state, const float* spectrum) {
  int index = 0;
  float value = 0.f;
  for (int i = std::max(state.bin_minimum, 0); i < state.nb_pts_fft; ++i) {
    if (spectrum[2 * i] > value) {
      value = spectrum[2 * i];
      index = i;
    }
  }
  F0Peak peak{0.f, 0.f, 0.f, 0.f};
  peak.freq = static_cast<float>(index) * state.pas_freq;
  peak.ampl = value;
  return peak;
}

void applique_gain(const F0State& state, float* spectrum, float gain) {
  const float ceiling = state.seuil_normalisation_inv;
  for (int i = 0; i < state.nb_pts_fft; ++i) {
    const float v = spectrum[2 * i] * gain;
    spectrum[2 * i] = v < 1.f ? 1.f : v;
  }
  const int below = std::min(state.bin_minimum, state.nb_pts_fft);
  for (int i = 0; i < below; ++i)
    if (spectrum[2 * i] > ceiling) spectrum[2 * i] = ceiling;
}

float normalise_spectre(F0State& state, float* spectrum) {
  const F0Peak peak = cherche_pic_max(state, spectrum);
  state.pic_max.freq = peak.freq;
  state.pic_max.ampl = peak.ampl;
  if (!(peak.ampl > 0.f)) return 1.f;
  const float gain = state.seuil_normalisation_inv / peak.ampl;
  applique_gain(state, spectrum, gain);
  return gain;
}

namespace {

// A DC offset stands 10 dB or more over the bins beyond its main lobe, up to twice its width (as
// an amplitude ratio): noise does not.
constexpr float kContinuSaillant = 3.16228f;

// A constant offset of the frame's samples, a DC offset, enters its spectrum as the offset times
// the transform of the window (of the part of it that holds sound): its lobe and skirt hide the
// low partials and, where it leads the spectrum, the normalisation drowns the sound's partials in
// the floor. Where it leads the bins of its main lobe, stands out of those beyond it and above
// that floor, it is taken from the bins, read from bin 0, before the estimate. The bins carry
// phases referred to the window's centre, as the window's response does.
void retire_continu(F0State& state, float* spectrum) {
  const F0WindowResponse& response = state.reponse_fenetre;
  const int bins = state.nb_pts_fft;
  if (response.empty() || !response.real() || response.fftSize() != 2 * (bins - 1)) return;
  const double dc = spectrum[0] * std::cos(spectrum[1]);
  const int lobe = std::min(bins - 1, static_cast<int>(std::ceil(response.mainLobe())));
  for (int k = 1; k <= lobe; ++k)
    if (spectrum[2 * k] > std::fabs(dc)) return;
  for (int k = lobe + 1; k <= std::min(bins - 1, 2 * lobe); ++k)
    if (spectrum[2 * k] * kContinuSaillant > std::fabs(dc)) return;
  float largest = 0.f;
  for (int k = 0; k < bins; ++k) largest = std::max(largest, spectrum[2 * k]);
  if (!(std::fabs(dc) * state.seuil_normalisation_inv >= largest)) return;
  const int count = std::min(bins, static_cast<int>(std::ceil(response.reach())) + 1);
  std::vector<double>& re = state.continu_re;
  std::vector<double>& im = state.continu_im;
  re.assign(static_cast<std::size_t>(count), 0.0);
  im.assign(static_cast<std::size_t>(count), 0.0);
  const int last = state.trame_fin >= 0 ? state.trame_fin : response.windowSize();
  if (state.trame_debut > 0 || last < response.windowSize()) {
    response.partTransform(state.trame_debut, last, count, re.data(), im.data());
  } else {
    for (int k = 0; k < count; ++k) re[static_cast<std::size_t>(k)] = response.realAt(k);
  }
  if (!(std::fabs(re[0]) > 0.0)) return;
  const double offset = dc / re[0];
  for (int k = 0; k < count; ++k) {
    const double a = spectrum[2 * k], phase = spectrum[2 * k + 1];
    const double zr = a * std::cos(phase) - offset * re[static_cast<std::size_t>(k)];
    const double zi = a * std::sin(phase) - offset * im[static_cast<std::size_t>(k)];
    spectrum[2 * k] = static_cast<float>(std::hypot(zr, zi));
    spectrum[2 * k + 1] = static_cast<float>(std::atan2(zi, zr));
  }
}

}  // namespace

float energie_pics(const F0State& /*state*/, int nb_pics, const F0Peak* pics) {
  float sum = 0.f;
  for (int i = 1; i <= nb_pics; ++i) sum += pics[i].ampl_db;
  return sum;
}

int somme_lobes(const F0State& state, const float* spectrum, int nb_pics, F0Peak* pics) {
  // Every frame with a peak gets its lobes, a one-peak frame included.
  if (nb_pics < 1 || state.nb_pts_fft < 1) return nb_pics;
  auto mag = [spectrum](int b) { return spectrum[2 * b]; };
  const float inverse = 1.f / state.pas_freq;
  const int limit = std::min(state.nb_pts_fft - 3, state.bin_maximum);
  const int floorBin = std::max(state.bin_minimum, 0);
  for (int i = 1; i <= nb_pics; ++i) {
    const int k = std::clamp(static_cast<int>(pics[i].freq * inverse), 0, state.nb_pts_fft - 1);
    float lobe = mag(k);
    for (int m = k - 1; m > floorBin; --m) {
      const float v = mag(m);
      if (v == 1.f) break;
      if (mag(m - 1) > v) {
        lobe += v / 2.f;
        break;
      }
      if (mag(m - 1) == v && m < k - 1) {
        lobe += v;
        break;
      }
      lobe += v;
    }
    for (int m = k + 1; m < limit; ++m) {
      const float v = mag(m);
      if (v == 1.f) break;
      if (mag(m + 1) > v) {
        lobe += v / 2.f;
        break;
      }
      if (mag(m + 1) == v && m > k + 1) {
        lobe += v;
        break;
      }
      lobe += v;
    }
    pics[i].lobe = lobe;
  }
  return nb_pics;
}

void efface_lignes_histo(F0State& state, int* const* histo, int nb_pics) {
  if (state.nb_lignes_histo >= 0 && histo != nullptr) {
    const int rows = std::min(state.nb_lignes_histo, state.nb_pts_histo - 1);
    const int cells = std::min(state.nb_max_pics, nb_pics + 1);
    for (int k = 0; k <= rows; ++k)
      if (cells > 0) std::fill(histo[k], histo[k] + cells, 0);
  }
  state.nb_lignes_histo = 0;
}

int raccorde_pics(int i, int j, float& deficit, F0Peak* pics) {
  const float fi = pics[i].freq, ai = pics[i].ampl;
  float slope = (pics[j].ampl - ai) / (pics[j].freq - fi);
  if (!std::isfinite(slope)) slope = 0.f;
  int farthest = i;
  float largest = 0.f;
  for (int p = i + 1; p < j; ++p) {
    const float chord = ai + (pics[p].freq - fi) * slope;
    const float above = pics[p].ampl - chord;
    if (above <= 0.f) {
      deficit += -above;
      pics[p].ampl = chord;
    } else if (above > largest) {
      largest = above;
      farthest = p;
    }
  }
  return farthest;
}

float pic_fort_sous_f0max(const F0State& state, const F0Peak* pics, int nb_pics, float fmin) {
  float freq = state.f0_maximum;
  float best = 0.f;
  for (int i = 1; i <= nb_pics; ++i) {
    if (pics[i].freq > fmin && pics[i].freq < state.f0_maximum && pics[i].ampl > best) {
      best = pics[i].ampl;
      freq = pics[i].freq;
    }
  }
  return freq;
}

namespace {

// Lays the histogram's rows out for a frame of nb_pics peaks, whose cells are all empty: rows of
// the frame's cells alone, so that the fill, which writes a peak's cells down the rows, and the
// sums, which read the rows, find them in a few cache lines (a row of room for every peak the
// spectrum may hold is many lines long), padded to an odd number of 64-byte lines, which spreads
// the rows over the cache's sets.
void serre_lignes_histo(F0State& state, int nb_pics) {
  constexpr size_t kLigne = 16;
  const size_t room = static_cast<size_t>(std::max(state.nb_max_pics, 0));
  size_t lines = (static_cast<size_t>(nb_pics) + 1 + kLigne - 1) / kLigne;
  if (lines % 2 == 0) ++lines;
  const size_t stride = std::min(room, lines * kLigne);
  int* block = state.histo_bloc.data();
  for (size_t k = 0; k < state.histo.size(); ++k) state.histo[k] = block + k * stride;
}

// A series more than 1 % (17 cents) under the lowest f0 lies below it; nearer, the lowest f0 is
// its reading, as the fit of a series there in a window of few of its periods spreads.
constexpr float kSousLeBas = 0.99f;

// A frame whose rows find its harmonic series at or above the highest f0: the estimator can offer
// only subharmonics of it, fractions of its pitch (and rows that hold part of its partials), so
// every row reads the highest f0 itself and says so (au_dessus); one whose series lies below the
// lowest f0 reads the lowest f0 (au_dessous). The rows often share their f0, and so their answer.
void tient_aux_bornes(F0State& state, int nbPics, const F0Peak* pics, const float* spectrum,
                      F0Result* res) {
  bool above = false;
  for (int r = 0; r < kF0ResultRows && !above; ++r) {
    const float f = res[r].cand[0].f0;
    int q = 0;
    while (q < r && res[q].cand[0].f0 != f) ++q;
    above = q == r && f0_serie_au_dessus(state, f, nbPics, pics, spectrum);
  }
  if (above) {
    for (int r = 0; r < kF0ResultRows; ++r) {
      state.au_dessus[r] = true;
      if (res[r].cand[0].f0 > 0.f) res[r].cand[0].f0 = state.f0_maximum;
    }
    return;
  }
  // A frame whose series lies below the lowest f0, or at it, where it casts few votes: the rows
  // can offer only a multiple of its f0 (its second or third partial) or none. Below, every row
  // reads the lowest f0 and says so; at it, the series' f0.
  float series = 0.f;
  for (int r = 0; r < kF0ResultRows && !(series > 0.f); ++r) {
    const float f = res[r].cand[0].f0;
    int q = 0;
    while (q < r && res[q].cand[0].f0 != f) ++q;
    if (q == r) series = f0_serie_basse(state, f, nbPics, pics, spectrum);
  }
  if (!(series > 0.f)) return;
  const bool below = series < kSousLeBas * state.f0_minimum;
  for (int r = 0; r < kF0ResultRows; ++r) {
    state.au_dessous[r] = below;
    res[r].cand[0].f0 = std::max(series, state.f0_minimum);
  }
}

// The estimate of a frame from its peaks: the histogram and the candidates' scores, or the
// candidate evaluation; with the traces the settings ask for.
void estime_pics(F0State& state, double x, float* spectrum, float gain, int nbPics, F0Peak* pics,
                 F0Result* res, F0Result* res2) {
  const bool histoMode = state.mode_histo != 0;
  const bool withP = state.resultat_p == 1;
  float energie = 0.f;
  if (histoMode) {
    energie = energie_pics(state, nbPics, pics);
    if (state.debug) {
      ecrit_fft_debug(state, spectrum, nbPics, pics);
      std::fprintf(stderr, "fft: gain %f, nb pics %d energie %f\n", gain, nbPics, energie);
    }
  }
  if (nbPics == 0) {
    for (int r = 0; r < kF0ResultRows; ++r) {
      res[r].cand[0].f0 = state.f0_defaut;
      res2[r].cand[0].f0 = state.f0_defaut;
    }
    return;
  }
  if (histoMode) {
    serre_lignes_histo(state, nbPics);
    int* const* histo = state.histo.data();
    remplit_histo(state, nbPics, pics, histo);
    calcule_somme_histo(state, nbPics, pics, histo, state.somme_histo.data());
    if (state.debug) ecrit_histo(state, state.somme_histo.data());
    if (state.sortie_histo)
      ecrit_ligne_histo(state, static_cast<float>(x), state.somme_histo.data(), nbPics, pics,
                        histo);
    else {
      score_candidats(state, nbPics, pics, histo, state.somme_histo.data(), state.pics_histo.data(),
                      res, withP ? res2 : nullptr, gain, energie);
      // The rows often share their candidate; the check depends on the frame and the candidate
      // only, so a candidate seen in an earlier row takes that row's answer.
      float checked[kF0ResultRows];
      for (int r = 0; r < kF0ResultRows; ++r) {
        float& f = res[r].cand[0].f0;
        checked[r] = f;
        int q = 0;
        while (q < r && checked[q] != f) ++q;
        f = q < r ? res[q].cand[0].f0 : f0_octave_verifiee(state, f, nbPics, pics, spectrum);
      }
      // A row whose f0 leaves the frame's strongest peak off its series takes the f0 of a row
      // whose series holds it.
      f0_series_du_pic_fort(state, nbPics, pics, res);
      tient_aux_bornes(state, nbPics, pics, spectrum, res);
    }
    efface_lignes_histo(state, histo, nbPics);
    return;
  }
  if (state.mode_salience) somme_lobes(state, spectrum, nbPics, pics);
  evalue_candidats(state, nbPics, pics, res);
  const float g2 = gain * gain;
  if (g2 > 0.f) {
    const float inverse = 1.f / g2;
    for (int r = 0; r < kF0ResultRows; ++r) res[r].cand[0].ampl_reelle *= inverse;
  }
  tient_aux_bornes(state, nbPics, pics, spectrum, res);
}

// A peak lies on the harmonic series of an f0 within this fraction of the f0 of a harmonic.
constexpr double kOnSeries = 0.2;
// The peaks on the series hold at least this share of the peaks' energy in a harmonic sound
// (0.9 and more through a window of two periods); noise puts half of it there by chance.
constexpr double kSeriesShare = 0.8;

// Whether the peaks make a harmonic series of `f0`.
bool serie_harmonique(float f0, int nbPics, const F0Peak* pics) {
  double on = 0.0, all = 0.0;
  for (int i = 1; i <= nbPics; ++i) {
    const double r = pics[i].freq / f0;
    const double n = std::round(r);
    const double e = static_cast<double>(pics[i].ampl) * pics[i].ampl;
    all += e;
    if (n >= 1.0 && std::fabs(r - n) <= kOnSeries) on += e;
  }
  return on >= kSeriesShare * all && on > 0.0;
}

// Whether the f0 of a result row has a harmonic series in the peaks whose main lobes overlap,
// which the peaks' own fits place inexactly.
bool resultats_serres(const F0State& state, const F0Result* res, int nbPics, const F0Peak* pics) {
  for (int r = 0; r < kF0ResultRows; ++r) {
    const float f0 = res[r].cand[0].f0;
    if (harmoniques_serrees(state, state.reponse_fenetre, f0) && serie_harmonique(f0, nbPics, pics))
      return true;
  }
  return false;
}

// The frame's estimate.
void estime_trame(F0State& state, double x, float* spectrum, F0Result* res, F0Result* res2) {
  if (res == nullptr || spectrum == nullptr)
    throw std::invalid_argument("F0::estimate: no spectrum or no result array");
  const bool histoMode = state.mode_histo != 0;
  if (state.pics.empty() || state.alloc_nb_max_pics != state.nb_max_pics ||
      state.alloc_nb_pts_histo != state.nb_pts_histo ||
      (histoMode && state.alloc_mode_histo != 1) || state.nb_pts_histo < 1)
    throw std::logic_error(
        "F0::estimate: the estimator must be prepared and allocated for its current settings");
  F0Result scratch[kF0ResultRows];
  if (res2 == nullptr) res2 = scratch;
  const bool withP = state.resultat_p == 1;

  efface_resultats(state, res);
  if (withP) efface_resultats(state, res2);
  std::fill(state.au_dessus, state.au_dessus + kF0ResultRows, false);
  std::fill(state.au_dessous, state.au_dessous + kF0ResultRows, false);
  retire_continu(state, spectrum);
  const float gain = normalise_spectre(state, spectrum);
  F0Peak* pics = state.pics.data();
  int nbPics = state.mode_salience ? detecte_pics_parabole(state, spectrum, pics)
                                   : detecte_pics_lagrange(state, spectrum, pics);
  const F0WindowResponse& response = state.reponse_fenetre;
  if (response.fftSize() != 2 * (state.nb_pts_fft - 1)) {
    estime_pics(state, x, spectrum, gain, nbPics, pics, res, res2);
    return;
  }
  nbPics = affine_pics(state, response, spectrum, nbPics, pics);
  if (state.debug || state.sortie_histo) {
    // The traces show one estimate: the peaks are fitted together wherever their lobes overlap.
    const int together = affine_pics_ensemble(state, response, spectrum, pics);
    if (together >= 0) nbPics = together;
    estime_pics(state, x, spectrum, gain, nbPics, pics, res, res2);
    return;
  }
  // The peaks are fitted together only where the f0 found from their own fits has a harmonic
  // series whose main lobes overlap: elsewhere that fit changes the f0 by a small fraction of a
  // cent, or the frame holds no series to read exactly, and it costs many times the rest of
  // the estimate.
  estime_pics(state, x, spectrum, gain, nbPics, pics, res, res2);
  if (!resultats_serres(state, res, nbPics, pics)) return;
  const int together = affine_pics_ensemble(state, response, spectrum, pics);
  if (together < 0) return;
  efface_resultats(state, res);
  if (withP) efface_resultats(state, res2);
  std::fill(state.au_dessus, state.au_dessus + kF0ResultRows, false);
  std::fill(state.au_dessous, state.au_dessous + kF0ResultRows, false);
  estime_pics(state, x, spectrum, gain, together, pics, res, res2);
}

}  // namespace

void f0_estime(F0State& state, double x, float* spectrum, F0Result* res, F0Result* res2) {
  F0Lecture& lecture = state.lecture;
  lecture.ambigue = false;
  estime_trame(state, x, spectrum, res, res2);
  // The frame's reading is the best-scored row's (the lower row among equal scores), as the
  // analysis module reads it.
  int best = 0;
  for (int r = 1; r < kF0ResultRows; ++r)
    if (res[r].cand[0].score > res[best].cand[0].score) best = r;
  const float f0 = res[best].cand[0].f0;
  if (!lecture.ambigue && f0 > 0.f && !state.au_dessus[best] && !state.au_dessous[best]) {
    lecture.f0_sur = f0;
    lecture.temps_sur = lecture.temps;
  }
}

}  // namespace trv_2_99_115
