/*
 * Turns maxima of the summed histogram into scored f0 candidates. For each result row a base
 * maximum is refined to an f0, matched to spectral peaks through a harmonic table and measured;
 * then the maxima near its multiples go through the same steps and are inserted into that row. The
 * valeur field of pics_histo links the rows: it is nonzero once a maximum has been used, which
 * keeps later steps from scoring it again. The measures of a candidate depend on the table filled
 * just before, so matching, refining and measuring must stay in that order.
 */
#include "engine/analysis/f0/f0_score.h"

#include <cmath>
#include <cstdio>

#include "engine/analysis/f0/f0_harmo.h"
#include "engine/analysis/f0/f0_histo.h"
#include "engine/analysis/f0/f0_mapping.h"
#include "engine/core/input_files.h"

namespace trv_2_99_115 {

namespace {

float finiOuZero(float v) {
  return std::isfinite(v) ? v : 0.f;
}

// A debug file that is created empty and closed at the end of the scoring; one that cannot be
// created is skipped with a warning.
std::FILE* ouvreFichierScore(const char* name, const char* message) {
  // This check has to come before fopen, since mode "w" empties an existing file.
  refuseOutputOverInput(name);
  std::FILE* f = std::fopen(name, "w");
  if (f == nullptr) std::fprintf(stderr, "%s (debug file skipped)\n", message);
  return f;
}

}  // namespace

F0CandidateMeasures mesure_candidat(const F0State& state, float f0, int n, const int* harmo,
                                    const F0Peak* pics, float energie) {
  F0CandidateMeasures m{};
  m.a_p = amplitude_harmo(state, f0, n, harmo, pics);
  m.energie = energie_harmo(state, n, harmo, pics);
  m.irrg = irregularite(state, f0, n, harmo, pics);
  const float denominator = m.irrg * energie;
  // The score grows with the harmonic level and falls with irregularity and frame energy: a_p = 6,
  // irrg = 2 and energie = 10 give 0.3. A zero denominator skips the division, and finiOuZero
  // catches an overflow or a NaN.
  m.scorei = denominator != 0.f ? finiOuZero(m.a_p / denominator) : 0.f;
  m.scorep = 0.f;
  if (state.resultat_p == 1) m.scorep = finiOuZero(proportion_harmo(state, n, harmo, pics) * m.a_p);
  return m;
}

void score_candidats(const F0State& state, int nb_pics, const F0Peak* pics, const int* const* histo,
                     const float* somme_histo, F0HistoPeak* pics_histo, F0Result* res,
                     F0Result* res2, float gain, float energie) {
  std::FILE* fichierI = nullptr;
  std::FILE* fichierP = nullptr;
  if (state.debug) {
    fichierI = ouvreFichierScore("SCOREi.g", "erreur d'ouverture du fichier score_i");
    fichierP = ouvreFichierScore("SCOREp.g", "erreur d'ouverture du fichier score_p");
  }
  const float cy = energie != 0.f ? finiOuZero(1.f / energie) : 0.f;
  // Scales energies back by the squared gain: a gain of 2 gives 0.25. A zero gain makes the
  // quotient infinite, which becomes 0, so the reported amplitudes are then 0 instead of infinite.
  const float cz = finiOuZero(1.f / (gain * gain));
  const bool avecP = state.resultat_p == 1 && res2 != nullptr;

  const int nbPicsHisto = trouve_pics_histo(state, somme_histo, pics_histo);
  if (state.debug) std::fprintf(stderr, "nb_pics_histo:  %d \n", nbPicsHisto);

  // One table serves the base and its multiples. Each associe_harmo call replaces the previous
  // candidate's entries, so a candidate must be fully measured before the next is matched.
  int harmo[kF0HarmoTableSize];
  for (int row = 0; row < kF0ResultRows; ++row) {
    const int j0 = meilleur_point_histo(state, somme_histo, pics_histo, nbPicsHisto);
    // With no maximum left, the row is not written and keeps what the caller put there. Even for a
    // filled row only slot 0 is assigned directly, so res and res2 should arrive initialised.
    if (j0 >= 0) {
      const int b0 = pics_histo[j0].indice;
      const float fn = histo_freq_of_index(state, b0);
      const float fh = f0_point_histo(state, b0, nb_pics, pics, histo);
      pics_histo[j0].valeur = fh;
      const int n = associe_harmo(state, fh, nb_pics, pics, histo, harmo);
      const float f = f0_harmoniques(state, fh, n, harmo, pics);

      // Bound of the multiples: 1.2 times the strongest peak between 0.9 fn and f0_maximum.
      const float low = static_cast<float>(static_cast<double>(fn) * 0.9);
      // f0_maximum stands in when no peak lies in the range. With f0_maximum = 200 the multiples
      // then reach about 240 Hz, while a strongest peak at 180 Hz limits them to about 216 Hz.
      float fmax = state.f0_maximum;
      float amax = 0.f;
      for (int i = 1; i <= nb_pics; ++i) {
        if (pics[i].freq > low && pics[i].freq < state.f0_maximum && pics[i].ampl > amax) {
          amax = pics[i].ampl;
          fmax = pics[i].freq;
        }
      }
      const int kmax =
          histo_index_of_freq(state, static_cast<float>(static_cast<double>(fmax) * 1.2));
      if (state.debug) {
        std::fprintf(stderr, "max_fft: k = %d, f = %f \n", kmax, fmax);
        std::fprintf(stderr, "UN CANDIDAT n=1 %f \n", f);
      }

      F0CandidateMeasures m = mesure_candidat(state, f, n, harmo, pics, energie);
      // The base goes straight into slot 0, before any insertion, so that the multiples are ranked
      // against it.
      res[row].cand[0] = F0Candidate{f, m.scorei, m.energie * cz, m.a_p * cy};
      if (avecP) res2[row].cand[0] = F0Candidate{f, m.scorep, m.energie * cz, m.a_p * cy};
      if (state.debug) {
        if (state.resultat_p == 1)
          std::fprintf(stderr, "\t  a_p %f irrg %f scorei %f scorep %f \n", m.a_p, m.irrg, m.scorei,
                       m.scorep);
        else
          std::fprintf(stderr, "\t  a_p %f irrg %f scorei %f \n", m.a_p, m.irrg, m.scorei);
      }

      // There is no limit on the count: the loop ends because fm, a multiple of a positive fh,
      // passes kmax or freq_maximum.
      for (int mult = 2;; ++mult) {
        const float fm = static_cast<float>(mult) * fh;
        if (histo_index_of_freq(state, fm) > kmax || fm > state.freq_maximum) break;
        const int j = pic_histo_proche(state, somme_histo, nbPicsHisto, pics_histo, fm);
        // The maximum found near fm may already have served as this row's base, as a smaller
        // multiple or in an earlier row; a nonzero valeur shows it, and it is not scored twice.
        if (pics_histo[j].valeur != 0.f) continue;
        const int b = pics_histo[j].indice;
        if (state.debug)
          std::fprintf(stderr, "UN CANDIDAT n=%d %f\n", mult, histo_freq_of_index(state, b));
        const float fhm = f0_point_histo(state, b, nb_pics, pics, histo);
        pics_histo[j].valeur = fhm;
        const int nm = associe_harmo(state, fhm, nb_pics, pics, histo, harmo);
        if (state.debug) std::fprintf(stderr, "UN CANDIDAT n=%d %f\n", mult, fhm);
        const float fm2 = f0_harmoniques(state, fhm, nm, harmo, pics);
        if (state.debug)
          std::fprintf(stderr, "UN CANDIDAT n=%d %f %d %d %d\n", mult, fm2, j, b, b0);
        // The maximum was marked above, so one without matching harmonics yields no candidate and
        // is still not tried again.
        if (nm == 0) continue;
        m = mesure_candidat(state, fm2, nm, harmo, pics, energie);
        insert_candidate(state, fm2, m.scorei, m.energie * cz, m.a_p * cy, res, row);
        // res2 gets the same f0 and levels but is ranked by scorep, so the order of its candidates
        // can differ from that of res.
        if (avecP) insert_candidate(state, fm2, m.scorep, m.energie * cz, m.a_p * cy, res2, row);
        if (state.debug) {
          if (state.resultat_p == 1)
            std::fprintf(stderr, "         a_p %f irrg %f scorei %f scorep %f \n", m.a_p, m.irrg,
                         m.scorei, m.scorep);
          else
            std::fprintf(stderr, "\t  a_p %f irrg %f scorei %f \n", m.a_p, m.irrg, m.scorei);
        }
      }
    }
    if (state.debug)
      std::fprintf(stderr, "   RESULT: NUM_SCORE %d :  %f ->  %f\n", row, res[row].cand[0].f0,
                   res[row].cand[0].score);
  }
  if (fichierI != nullptr) std::fclose(fichierI);
  if (fichierP != nullptr) std::fclose(fichierP);
}

}  // namespace trv_2_99_115
