/*
 * Drives the f0 estimator from a command line: it turns options into settings, reads raw spectrum
 * frames and writes one result per frame. One process-wide record sits behind the functions ending
 * in _programme, while the others work on a record passed in, so a host may use its own. The order
 * matters: options first, then prepare, then allocate, because the bin and histogram sizes come
 * from the settings. Results are opened before the first ecrit_resultat and closed after the last,
 * with lit_trame_fft and the estimate in between for each frame. Bad options and a main file that
 * cannot be opened throw, whereas end of input and a failed frame allocation are return values to
 * test.
 */
#include "engine/analysis/f0/f0_frontend.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/analysis/f0/f0_frame.h"
#include "engine/analysis/f0/f0_harmo.h"
#include "engine/analysis/f0/f0_output.h"
#include "engine/core/trv_error.h"
#include "engine/util/bpflib.h"

namespace trv_2_99_115 {

namespace {

// The program's record; its buffers are released when the process ends.
struct EtatProgramme {
  F0State state;
  EtatProgramme() { f0_valeurs_defaut(state); }
  ~EtatProgramme() { f0_libere(state); }
};

// A function-local static is built on the first call, so the defaults are in place before any
// caller sees the record, whatever the start-up order of other files.
EtatProgramme& programme() {
  static EtatProgramme instance;
  return instance;
}

// Stops at the terminating zero as well, since that matches none of the blanks, so an empty text
// comes back unchanged.
const char* sauteBlancs(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' ||
         *text == '\v')
    ++text;
  return text;
}

// The leading number of a text as atof reads it, independent of the locale; 0 when none.
float valeurReelle(const char* text) {
  text = sauteBlancs(text);
  // from_chars accepts neither leading blanks nor a plus sign, so both are stepped over by hand.
  // Trailing text is ignored: " +50Hz" gives 50.
  if (*text == '+') ++text;
  double value = 0.0;
  const char* end = text + std::char_traits<char>::length(text);
  const auto result = std::from_chars(text, end, value);
  if (result.ec == std::errc::result_out_of_range)
    return std::signbit(value) ? -HUGE_VALF : HUGE_VALF;
  if (result.ec != std::errc()) return 0.f;
  return static_cast<float>(value);
}

// The leading integer of a text as atoi reads it, limited to the int range.
int valeurEntiere(const char* text) {
  text = sauteBlancs(text);
  if (*text == '+') ++text;
  long long value = 0;
  const char* end = text + std::char_traits<char>::length(text);
  const auto result = std::from_chars(text, end, value);
  // from_chars leaves value untouched when the number overflows, so the direction has to come from
  // the sign in the text.
  if (result.ec == std::errc::result_out_of_range) return *text == '-' ? INT_MIN : INT_MAX;
  if (result.ec != std::errc()) return 0;
  // long long holds more than int, so a number such as 3000000000 parses without error and is cut
  // to INT_MAX here.
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// The library never ends its host's process: where the program ended with a status, the
// caller gets the engine's error that carries it.
[[noreturn]] void usageEtFin() {
  affiche_usage();
  std::fflush(stderr);
  throw KernelExit(0, "f0: usage\n");
}

// The format must hold exactly one %c. The text is cut at 63 characters, which the messages used
// here stay well below.
[[noreturn]] void erreurOption(const char* format, char letter) {
  char text[64];
  std::snprintf(text, sizeof text, format, letter);
  throw ParameterError("lit_options::", text, -1);
}

void ecritLongue(std::FILE* out, float time, const F0Candidate& c) {
  std::fprintf(out, "%f  %f %f %f %f\n", static_cast<double>(time), c.f0, c.score, c.ampl_reelle,
               c.coeff_bon_pitch);
}

// Tells which type stands behind fichier_resultat: an SDIF entity for these formats, a FILE for
// the others. A new SDIF format must be added here, or the long output would cast the pointer
// wrongly.
bool formatSdif(int format) {
  return format == BPF_SDIF_F0 || format == BPF_SDIF_GENERIC;
}

}  // namespace

// Hands out a reference to the shared record itself, so a change made through it is seen by every
// function ending in _programme.
F0State& f0_etat_programme() {
  return programme().state;
}
int* f0_drapeau_debug(F0State* state) {
  return &state->debug;
}
F0State* f0_etat_identite(F0State* state) {
  return state;
}
// Buffers keep the sizes of the earlier settings, so prepare and allocate must run again before
// the next estimate.
void f0_reinitialise_programme() {
  f0_valeurs_defaut(programme().state);
}
void f0_prepare_programme() {
  f0_prepare(programme().state);
}
void f0_alloue_programme() {
  f0_alloue(programme().state);
}
void f0_estime_programme(double x, float* spectrum, F0Result* res, F0Result* res2) {
  f0_estime(programme().state, x, spectrum, res, res2);
}
// The record's destructor calls f0_libere again at process exit, so that function must accept a
// record that is already released.
void f0_libere_programme() {
  f0_libere(programme().state);
}

void affiche_usage() {
  static const char* const kLignes[] = {
      "usage: f0  -[hdvo[io]f[emMd]tiNbes[pnmh]njlFUpPL]\n",
      "-h  affiche ce menu ",
      "-d  debug ",
      "-v  verbose ",
      "\nparam necessaires:\n",
      "-fe frequence d'echantillonnage",
      "-t  nombre de bins utilise pour la fft, doit etre =(taille fft)/2 ou (taille fft/2)+1 ",
      "-i  nombre de points de signal entre 2 fft",
      "-N  nombre de points de la fenetre d'analyse",
      "\nparametres facultatifs:\n",
      "-oi  nom du fichier de FFT; si ce parametre est omis,",
      "    les FFT sont lues sur l'entree standard",
      "-oo  nom du fichier de resultat; si ce parametre est omis,",
      "    les resultats sont ecrits sur la sortie standard",
      "-fm frequence fondamentale minimum detectable (def. 50)",
      "-fvm fichier de frequences fondamentales minimum detectables",
      "-fM frequence fondamentale maximum detectable (def. 200)",
      "-fvM fichier de frequences fondamentales maximum detectables",
      "-F  frequence maximum de prise en compte des pics (def. fe/2)",
      "-fd lorsque le spectre est nul, la valeur (indeterminee)",
      "    de f0 est positionnee a la valeur indiquee par fd (def. 0.",
      "-b  numero de la premiere fft prise en compte (def. 1)",
      "-e  numero de la derniere fft prise en compte (def. derniere)",
      "-sn seuil global (en dB) sur le spectre (def. 50)",
      "-j  subdivision des bandes de l'histogramme (def. 2)",
      "-l  pourcentage de f0 pour la loi de probabilite (delta f0)",
      "    (def. et valeur max. 0.4)",
      "-P  Affiche les temps en commencant comme pour un phase vocoder",
      "-L  Sort les resultats en version longue",
      "-S  SDIF output of long or short f0 results",
      "-H  output whole histogram instead of max value",
  };
  std::fprintf(stderr, "\f%s\n\a", "f0");
  for (const char* line : kLignes) std::fprintf(stderr, "\t%s\n", line);
  std::fprintf(stderr, "\n");
}

// Reads options from left to right, so a repeated one overrides the earlier. A value must be
// joined to its letters: "-fm50" sets 50, while "-fm 50" first stores 0 and then ends in the usage
// error, because "50" has no dash. When an option throws, those before it have already been
// stored.
void lit_options(F0State& state, int argc, const char* const* argv) {
  if (argc == 1) usageEtFin();
  if (argc < 1) return;
  for (int a = 1; a < argc; ++a) {
    const char* arg = argv[a];
    if (arg == nullptr || arg[0] != '-') usageEtFin();
    switch (arg[1]) {
      case 'h':
        // No break is needed, since usageEtFin never returns.
        usageEtFin();
      case 'd':
        state.debug = 1;
        break;
      case 'v':
        state.verbose = 1;
        break;
      case 'f':
        // Matching a letter here proves that arg[2] is not the terminator, so arg + 3 is at worst
        // an empty text, which reads as 0.
        switch (arg[2]) {
          case 'e':
            state.freq_ech = valeurReelle(arg + 3);
            break;
          case 'm':
            state.f0_minimum = valeurReelle(arg + 3);
            break;
          case 'M':
            state.f0_maximum = valeurReelle(arg + 3);
            break;
          case 'd':
            state.f0_defaut = valeurReelle(arg + 3);
            break;
          case 'v':
            switch (arg[3]) {
              case 'm':
                // Only the name and the flag are recorded; the file is not opened here.
                state.nom_fichier_f0min = arg + 4;
                state.f0_min_variable = 1;
                std::fprintf(stderr, "variable f0 min\n");
                break;
              case 'M':
                state.nom_fichier_f0max = arg + 4;
                state.f0_max_variable = 1;
                std::fprintf(stderr, "variable f0 max\n");
                break;
              default:
                erreurOption("erreur: mauvais argument -fv%c\n", arg[3]);
            }
            break;
          default:
            erreurOption("erreur: mauvais argument -f%c\n", arg[2]);
        }
        break;
      case 't':
        state.nb_pts_fft = valeurEntiere(arg + 2);
        break;
      case 'i':
        state.intervalle_fft = valeurEntiere(arg + 2);
        break;
      case 'N':
        state.taille_fenetre = valeurEntiere(arg + 2);
        break;
      case 'o':
        switch (arg[2]) {
          case 'i':
            state.nom_fichier_fft = arg + 3;
            state.entreestd = 0;
            break;
          case 'o':
            state.nom_fichier_resultat = arg + 3;
            state.sortiestd = 0;
            break;
          default:
            erreurOption("erreur: mauvais argument -o%c\n", arg[2]);
        }
        break;
      case 'F':
        // A value of 0, or a text without a number, makes f0_prepare derive the limit itself.
        state.freq_maximum = valeurReelle(arg + 2);
        break;
      case 'b':
        state.debut = valeurEntiere(arg + 2);
        break;
      case 'e':
        state.fin = valeurEntiere(arg + 2);
        break;
      case 's':
        switch (arg[2]) {
          case 'n':
            // Turns decibels into an amplitude ratio, as exp(dB * 0.11513) equals 10^(dB/20): 20
            // gives 10 and 50 gives about 316.
            state.seuil_normalisation_inv = static_cast<float>(
                std::exp(static_cast<double>(valeurReelle(arg + 3)) * 0.11512925464970002));
            break;
          case 'h':
            state.seuil_harmo = valeurReelle(arg + 3);
            break;
          case 'm':
            // Stored with the sign turned round: "-sm10" gives -10.
            state.seuil_moyenne = -valeurReelle(arg + 3);
            break;
          case 'p':
            // Accepted with a notice and without touching the record, where the default branch
            // would throw. This is -sp; the separate option -p below does have an effect.
            std::fprintf(stderr,
                         "attention parameter -p did never do anything and has been removed to "
                         "reduce confusion\n");
            break;
          default:
            erreurOption("erreur: mauvais argument -s%c\n", arg[2]);
        }
        break;
      case 'j':
        state.subdivision = valeurReelle(arg + 2);
        break;
      case 'l':
        state.delta_f0 = valeurReelle(arg + 2);
        break;
      case 'n':
        state.nb_pts_moyenne = valeurEntiere(arg + 2);
        break;
      case 'U':
        state.vote_uniforme = 1;
        break;
      case 'p':
        state.resultat_p = 1;
        break;
      case 'P':
        state.temps_pv = 1;
        break;
      case 'L':
        state.sortie_longue = 1;
        break;
      case 'S':
        state.sortie_sdif = 1;
        break;
      case 'H':
        state.sortie_histo = 1;
        break;
      default:
        erreurOption("erreur: mauvais argument -%c\n", arg[1]);
    }
  }
}

// Adds the b that keeps some platforms from translating line ends inside raw floats: "r" becomes
// "rb". The caller owns the returned file and must close it. A null path takes the same error
// route as a failed open.
std::FILE* ouvre_fichier_binaire(const F0State& /*state*/, const char* path, const char* mode) {
  const std::string fullMode = std::string(mode != nullptr ? mode : "") + "b";
  std::FILE* f = path != nullptr ? std::fopen(path, fullMode.c_str()) : nullptr;
  if (f == nullptr) {
    throw ParameterFileError(
        "ouvre_fichier_binaire::",
        std::string("erreur d'ouverture du fichier ") + (path != nullptr ? path : ""), -1);
  }
  return f;
}

// Gives room for two floats per bin plus one spare, all zero: 513 bins take 1027 floats. Failure
// is reported on stderr and leaves a null frame, so the caller must test the pointer.
void alloue_trame_fft(const F0State& state, float** frame) {
  *frame = nullptr;
  // A negative count converted to size_t would become a huge size, so it is treated as a failed
  // allocation.
  if (state.nb_pts_fft >= 0) {
    *frame = static_cast<float*>(
        std::calloc(static_cast<size_t>(state.nb_pts_fft) * 2 + 1, sizeof(float)));
  }
  if (*frame == nullptr) std::fprintf(stderr, "\t%s\n", "erreur: allocation memoire pour fft");
}

// Pairs with the calloc in alloue_trame_fft, so delete must not be used on a frame. A null frame
// is accepted.
void libere_trame_fft(float* frame) {
  std::free(frame);
}

// Skips by reading, which also works on a pipe that cannot seek. The file holds one 4-byte float
// per bin, so 3 frames of 513 bins consume 6156 bytes. The break leaves only the inner loop, and
// later frames then try one read each.
void saute_trames_fft(const F0State& state, int count) {
  if (state.fichier_fft == nullptr) return;
  float value;
  for (int frame = 0; frame < count; ++frame) {
    for (int i = 0; i < state.nb_pts_fft; ++i)
      if (std::fread(&value, 4, 1, state.fichier_fft) != 1) break;
  }
}

// Spreads the file's single value per bin over the even places of the frame, the magnitudes; the
// odd places keep what they held. Returns 1 for a full frame and 0 otherwise. After 0 the frame
// may be partly overwritten and must not be estimated.
int lit_trame_fft(const F0State& state, float* frame) {
  for (int i = 0; i < state.nb_pts_fft; ++i) {
    if (state.fichier_fft == nullptr || std::fread(&frame[2 * i], 4, 1, state.fichier_fft) != 1) {
      // A plain end of file is the normal way to finish and stays silent; only a real read error
      // is reported.
      if (state.fichier_fft != nullptr && std::ferror(state.fichier_fft))
        std::fprintf(stderr, "\t%s\n", "erreur: lecture du fichier fft");
      return 0;
    }
  }
  return 1;
}

void ouvre_resultats(F0State& state) {
  // The format is kept in the record because writing and closing must use the one the file was
  // opened with.
  state.format_sortie = state.sortie_sdif == 1 ? BPF_SDIF_F0 : BPF_TEXT;
  const char* name = state.sortiestd == 1 ? "" : state.nom_fichier_resultat.c_str();
  state.fichier_resultat = bpf_open(name, 1, static_cast<BPFFormat>(state.format_sortie), nullptr);
  if (state.fichier_resultat == nullptr) {
    throw ParameterFileError(
        "ouvre_resultats::",
        "erreur d'ouverture du fichier resulti '" + state.nom_fichier_resultat + "'\n", -1);
  }
  if (state.resultat_p == 1) {
    state.fichier_resultat_p = std::fopen("RESULTp.g", "w");
    // The second file is optional: failure is only reported, and the null pointer makes
    // ecrit_resultat skip it.
    if (state.fichier_resultat_p == nullptr)
      std::fprintf(stderr, "erreur d'ouverture du fichier resultp");
  }
}

// Writes the first candidate of the best row, so res, and res2 when given, must hold kF0ResultRows
// rows.
void ecrit_resultat(const F0State& state, float time, const F0Result* res, const F0Result* res2) {
  const F0Candidate c = res[meilleur_resultat(res, kF0ResultRows)].cand[0];
  // These zeros are what the second file receives when it is open but no res2 was passed.
  F0Candidate c2{0.f, 0.f, 0.f, 0.f};
  const bool withP = state.resultat_p == 1 && res2 != nullptr;
  if (withP) c2 = res2[meilleur_resultat(res2, kF0ResultRows)].cand[0];
  std::FILE* second = state.resultat_p == 1 ? state.fichier_resultat_p : nullptr;
  // The long form wins over the histogram setting; sortie_histo suppresses only the short time and
  // f0 lines.
  if (state.sortie_longue == 1) {
    if (state.fichier_resultat != nullptr) {
      if (formatSdif(state.format_sortie))
        ecrit_f0_sdif(state, static_cast<Dorsa::SDIFEntity*>(state.fichier_resultat), time, c.f0,
                      c.score, c.ampl_reelle, c.coeff_bon_pitch);
      else
        ecritLongue(static_cast<std::FILE*>(state.fichier_resultat), time, c);
    }
    if (second != nullptr) ecritLongue(second, time, c2);
  } else if (state.sortie_histo == 0) {
    if (state.fichier_resultat != nullptr)
      bpf_writePoint(state.fichier_resultat, time, c.f0,
                     static_cast<BPFFormat>(state.format_sortie), 0);
    if (second != nullptr) std::fprintf(second, "%f  %f\n", static_cast<double>(time), c2.f0);
  }
  if (state.debug == 1) {
    std::fprintf(stderr, "----------------------------------\n");
    affiche_scores(state, res);
  }
}

// Clearing each pointer makes a second call harmless. format_sortie and resultat_p must keep their
// values from opening to here, since one selects how the main file is closed and the other whether
// the second is closed.
void ferme_resultats(F0State& state) {
  if (state.fichier_resultat != nullptr)
    bpf_close(state.fichier_resultat, static_cast<BPFFormat>(state.format_sortie));
  state.fichier_resultat = nullptr;
  if (state.resultat_p == 1 && state.fichier_resultat_p != nullptr) {
    std::fclose(state.fichier_resultat_p);
    state.fichier_resultat_p = nullptr;
  }
}

}  // namespace trv_2_99_115
