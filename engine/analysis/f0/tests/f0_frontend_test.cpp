// Operations of the standalone f0 estimator program: options and usage, spectrum input and
// result files.

#include "engine/analysis/f0/f0_frontend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/analysis/f0/f0_frame.h"
#include "engine/analysis/f0/tests/f0_files.h"
#include "engine/core/trv_error.h"

namespace trv_2_99_115 {
namespace {

using f0_test::litTexte;
using f0_test::RepertoireTemporaire;

// Starting from f0_valeurs_defaut gives every test the program's own defaults, so checks on fields
// that a test leaves alone are checks of those defaults.
F0State defaults() {
  F0State s;
  f0_valeurs_defaut(s);
  return s;
}

// The inserted "f0" stands in for the program name in argv[0], so an empty list reaches
// lit_options as argc 1. That case is not the same as argc 0, which is called directly further
// down. The list is taken by value, so the insertion leaves the caller's list unchanged.
void options(F0State& s, std::vector<const char*> args) {
  args.insert(args.begin(), "f0");
  lit_options(s, static_cast<int>(args.size()), args.data());
}

TEST(F0Frontend, OptionsSetTheirFields) {
  F0State s = defaults();
  options(s, {"-fm80", "-fM400", "-sn60", "-t513", "-fe44100"});
  EXPECT_EQ(s.f0_minimum, 80.f);
  EXPECT_EQ(s.f0_maximum, 400.f);
  // The threshold in dB is stored as a linear amplitude factor: 60 dB gives 10^(60/20) = 1000.
  EXPECT_FLOAT_EQ(s.seuil_normalisation_inv, 1000.f);
  EXPECT_EQ(s.nb_pts_fft, 513);
  EXPECT_EQ(s.freq_ech, 44100.f);
  // No -i, -j or -oi is among these options, so the interval, the subdivision and the standard
  // input flag show what holds without them.
  EXPECT_EQ(s.intervalle_fft, 64);
  EXPECT_EQ(s.subdivision, 2.f);
  EXPECT_EQ(s.entreestd, 1);

  F0State t = defaults();
  testing::internal::CaptureStderr();
  options(t, {"-d",     "-v",      "-i128", "-N1024", "-oiin.fft",   "-ooout.txt",
              "-F5000", "-fd99.5", "-b3",   "-e40",   "-sh0.4",      "-sm10",
              "-sp",    "-j1.5",   "-l0.3", "-n7",    "-U",          "-p",
              "-P",     "-L",      "-S",    "-H",     "-fvmmin.txt", "-fvMmax.txt"});
  const std::string notices = testing::internal::GetCapturedStderr();
  // The notices follow the order of the arguments, -p first and then the two -fv files. Comparing
  // the whole text also shows that the other options, -d and -v included, print nothing while they
  // are read.
  EXPECT_EQ(notices,
            "attention parameter -p did never do anything and has been removed to reduce "
            "confusion\nvariable f0 min\nvariable f0 max\n");
  EXPECT_EQ(t.debug, 1);
  EXPECT_EQ(t.verbose, 1);
  EXPECT_EQ(t.intervalle_fft, 128);
  EXPECT_EQ(t.taille_fenetre, 1024);
  EXPECT_EQ(t.nom_fichier_fft, "in.fft");
  // Naming an input file also clears the standard input flag; -oo does the same for the output
  // flag below.
  EXPECT_EQ(t.entreestd, 0);
  EXPECT_EQ(t.nom_fichier_resultat, "out.txt");
  EXPECT_EQ(t.sortiestd, 0);
  EXPECT_EQ(t.freq_maximum, 5000.f);
  EXPECT_EQ(t.f0_defaut, 99.5f);
  EXPECT_EQ(t.debut, 3);
  EXPECT_EQ(t.fin, 40);
  EXPECT_FLOAT_EQ(t.seuil_harmo, 0.4f);
  // The option is given as a positive number and stored with its sign reversed: -sm10 becomes -10.
  // The -sh value above is stored as given.
  EXPECT_EQ(t.seuil_moyenne, -10.f);
  EXPECT_EQ(t.subdivision, 1.5f);
  EXPECT_FLOAT_EQ(t.delta_f0, 0.3f);
  EXPECT_EQ(t.nb_pts_moyenne, 7);
  // Each flag must be exactly 1 for the six to add up to 6. A lower sum tells that a flag was not
  // raised, but not which one.
  EXPECT_EQ(t.vote_uniforme + t.resultat_p + t.temps_pv + t.sortie_longue + t.sortie_sdif +
                t.sortie_histo,
            6);
  EXPECT_EQ(t.nom_fichier_f0min, "min.txt");
  EXPECT_EQ(t.f0_min_variable, 1);
  EXPECT_EQ(t.nom_fichier_f0max, "max.txt");
  EXPECT_EQ(t.f0_max_variable, 1);
  // Values are read as atof and atoi read them: the leading number, 0 without one.
  options(t, {"-fm 75.5Hz", "-tabc", "-b-2"});
  // The record t still holds the settings of the previous call, because lit_options changes only
  // what its arguments name. The blank before 75.5 is skipped and the trailing Hz ignored.
  EXPECT_EQ(t.f0_minimum, 75.5f);
  EXPECT_EQ(t.nb_pts_fft, 0);
  EXPECT_EQ(t.debut, -2);
  // No argument at all (argc 0): nothing happens.
  lit_options(t, 0, nullptr);
}

// The library never ends the process: a bad option, a usage request and an unopenable file
// leave as the engine's errors, with the program's messages and exit statuses.
TEST(F0Frontend, BadOptionsThrowTheEnginesError) {
  // The expected messages end in a newline right after the option, so "-fq80" must be reported as
  // "-fq", cut after the letter that was not recognised and without its value.
  const struct {
    const char* option;
    const char* message;
  } cases[] = {{"-x", "erreur: mauvais argument -x\n"},
               {"-fq80", "erreur: mauvais argument -fq\n"},
               {"-fvx", "erreur: mauvais argument -fvx\n"},
               {"-oz", "erreur: mauvais argument -oz\n"},
               {"-sq", "erreur: mauvais argument -sq\n"}};
  for (const auto& c : cases) {
    F0State s = defaults();
    try {
      // A valid -d comes first, so the rejected option is met after parsing has already begun.
      options(s, {"-d", c.option});
      ADD_FAILURE() << c.option << " was accepted";
    } catch (const ParameterError& e) {
      EXPECT_EQ(e.getCode(), -1);
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // The trailing -x would raise ParameterError if it were read. Since only KernelExit is caught
  // below, these cases pass only when -h, or a word without a dash, stops the parsing at once.
  const std::vector<std::vector<const char*>> usages = {{"-fm80", "-h", "-x"},
                                                        {"-fm80", "result.txt", "-x"}};
  for (const std::vector<const char*>& words : usages) {
    F0State s = defaults();
    testing::internal::CaptureStderr();
    try {
      options(s, words);
      ADD_FAILURE() << words[1] << " went on";
    } catch (const KernelExit& e) {
      // A usage request carries status 0, where a bad option carries -1.
      EXPECT_EQ(e.getCode(), 0);
    }
    EXPECT_NE(testing::internal::GetCapturedStderr().find("usage: f0"), std::string::npos);
  }
  F0State s = defaults();
  testing::internal::CaptureStderr();
  // With the program name alone, argc is 1 and the usage is shown before the exit is thrown.
  EXPECT_THROW(options(s, {}), KernelExit);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("param necessaires"), std::string::npos);
}

TEST(F0Frontend, UsageText) {
  testing::internal::CaptureStderr();
  affiche_usage();
  const std::string text = testing::internal::GetCapturedStderr();
  // The comparison is exact, control characters included. In the first literal \f is a complete
  // escape, a form feed, so the f0 after it is plain text.
  const std::string expected =
      "\ff0\n\a"
      "\tusage: f0  -[hdvo[io]f[emMd]tiNbes[pnmh]njlFUpPL]\n\n"
      "\t-h  affiche ce menu \n"
      "\t-d  debug \n"
      "\t-v  verbose \n"
      "\t\nparam necessaires:\n\n"
      "\t-fe frequence d'echantillonnage\n"
      "\t-t  nombre de bins utilise pour la fft, doit etre =(taille fft)/2 ou (taille fft/2)+1 \n"
      "\t-i  nombre de points de signal entre 2 fft\n"
      "\t-N  nombre de points de la fenetre d'analyse\n"
      "\t\nparametres facultatifs:\n\n"
      "\t-oi  nom du fichier de FFT; si ce parametre est omis,\n"
      "\t    les FFT sont lues sur l'entree standard\n"
      "\t-oo  nom du fichier de resultat; si ce parametre est omis,\n"
      "\t    les resultats sont ecrits sur la sortie standard\n"
      "\t-fm frequence fondamentale minimum detectable (def. 50)\n"
      "\t-fvm fichier de frequences fondamentales minimum detectables\n"
      "\t-fM frequence fondamentale maximum detectable (def. 200)\n"
      "\t-fvM fichier de frequences fondamentales maximum detectables\n"
      "\t-F  frequence maximum de prise en compte des pics (def. fe/2)\n"
      "\t-fd lorsque le spectre est nul, la valeur (indeterminee)\n"
      "\t    de f0 est positionnee a la valeur indiquee par fd (def. 0.\n"
      "\t-b  numero de la premiere fft prise en compte (def. 1)\n"
      "\t-e  numero de la derniere fft prise en compte (def. derniere)\n"
      "\t-sn seuil global (en dB) sur le spectre (def. 50)\n"
      "\t-j  subdivision des bandes de l'histogramme (def. 2)\n"
      "\t-l  pourcentage de f0 pour la loi de probabilite (delta f0)\n"
      "\t    (def. et valeur max. 0.4)\n"
      "\t-P  Affiche les temps en commencant comme pour un phase vocoder\n"
      "\t-L  Sort les resultats en version longue\n"
      "\t-S  SDIF output of long or short f0 results\n"
      "\t-H  output whole histogram instead of max value\n"
      "\n";
  EXPECT_EQ(text, expected);
}

TEST(F0Frontend, SpectrumFrames) {
  // The guard is declared first and so destroyed last; the relative file names below resolve
  // inside its directory for the whole test.
  RepertoireTemporaire dir("f0_frames");
  F0State s = defaults();
  // A frame in the file holds one float per bin, here 4, while the frame in memory holds two per
  // bin, here 8. The values 1, 2, 3, 4 therefore land at indices 0, 2, 4 and 6.
  s.nb_pts_fft = 4;
  {
    // The inner block closes the stream, which flushes the ten floats to disk before the file is
    // opened for reading.
    std::ofstream out("frames.fft", std::ios::binary);
    for (int i = 0; i < 10; ++i) {  // two and a half frames
      const float v = static_cast<float>(i + 1);
      out.write(reinterpret_cast<const char*>(&v), 4);
    }
  }
  s.fichier_fft = ouvre_fichier_binaire(s, "frames.fft", "r");
  float* frame = nullptr;
  alloue_trame_fft(s, &frame);
  ASSERT_NE(frame, nullptr);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(frame[i], 0.f);
  frame[1] = -3.f;
  testing::internal::CaptureStderr();
  EXPECT_EQ(lit_trame_fft(s, frame), 1);
  EXPECT_EQ(frame[0], 1.f);
  EXPECT_EQ(frame[6], 4.f);
  EXPECT_EQ(frame[1], -3.f);  // the second float of a bin is left alone
  EXPECT_EQ(lit_trame_fft(s, frame), 1);
  EXPECT_EQ(frame[0], 5.f);
  // Only 9 and 10 remain for the third frame, and an incomplete frame returns 0.
  EXPECT_EQ(lit_trame_fft(s, frame), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // a plain end: no message
  std::rewind(s.fichier_fft);
  // Skipping two frames passes 8 floats, so the next value read is 9. It reaches the buffer
  // although the read returns 0, so only the return value tells whether a frame is complete.
  saute_trames_fft(s, 2);
  EXPECT_EQ(lit_trame_fft(s, frame), 0);
  EXPECT_EQ(frame[0], 9.f);
  std::fclose(s.fichier_fft);
  s.fichier_fft = nullptr;
  s.nb_pts_fft = 0;
  // With no bins there is nothing to read, and the call reports a full frame even though the file
  // pointer is null.
  EXPECT_EQ(lit_trame_fft(s, frame), 1);
  libere_trame_fft(frame);
  s.nb_pts_fft = -1;
  testing::internal::CaptureStderr();
  // A failed allocation gives a null pointer and a message instead of an exception, so the caller
  // has to test the pointer.
  alloue_trame_fft(s, &frame);
  EXPECT_EQ(frame, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\terreur: allocation memoire pour fft\n");
}

TEST(F0Frontend, UnopenableFilesThrowTheEnginesError) {
  F0State s = defaults();
  try {
    ouvre_fichier_binaire(s, "/nonexistent/dir/in.fft", "r");
    ADD_FAILURE() << "opened";
  } catch (const ParameterFileError& e) {
    EXPECT_NE(std::string(e.what()).find("erreur d'ouverture du fichier /nonexistent/dir/in.fft"),
              std::string::npos);
  }
  // The result file name counts only when standard output is off, and the defaults leave it on.
  s.sortiestd = 0;
  s.nom_fichier_resultat = "/nonexistent/dir/out.txt";
  try {
    ouvre_resultats(s);
    ADD_FAILURE() << "opened";
  } catch (const ParameterFileError& e) {
    EXPECT_NE(std::string(e.what()).find(
                  "erreur d'ouverture du fichier resulti '/nonexistent/dir/out.txt'"),
              std::string::npos);
  }
}

// Results of two frames through the open, write and close operations.
struct Frames {
  F0Result res[2][kF0ResultRows] = {};
  F0Result res2[2][kF0ResultRows] = {};
  Frames() {
    // The fields are f0, score, ampl_reelle and coeff_bon_pitch, in that order. Their values
    // differ within each record, so swapped columns would show in the output.
    res[0][0].cand[0] = {220.f, 0.25f, 3.f, 4.f};
    res[0][1].cand[0] = {110.f, 0.5f, 5.f, 6.f};  // the best record of frame 0
    // The best record sits in row 2 while row 0 stays at zero, so the writer has to choose by
    // score and not by position.
    res[1][2].cand[0] = {330.f, 0.75f, 7.f, 8.f};
    res2[0][0].cand[0] = {440.f, 1.f, 1.f, 1.f};
    res2[1][0].cand[0] = {550.f, 1.f, 1.f, 1.f};
  }
  // The files are read back only after ferme_resultats, when their contents are complete. The same
  // record can go through this sequence again with other settings.
  void write(F0State& s) {
    ouvre_resultats(s);
    ecrit_resultat(s, 0.5f, res[0], res2[0]);
    ecrit_resultat(s, 1.f, res[1], res2[1]);
    ferme_resultats(s);
  }
};

TEST(F0Frontend, TextResults) {
  RepertoireTemporaire dir("f0_text_results");
  Frames frames;
  F0State s = defaults();
  s.sortiestd = 0;
  s.nom_fichier_resultat = "short.txt";
  frames.write(s);
  EXPECT_EQ(litTexte("short.txt"), "0.500000\t110.000000\n1.000000\t330.000000\n");
  // This has to be checked before resultat_p is set, since the next run creates the file in the
  // same directory.
  EXPECT_FALSE(std::filesystem::exists("RESULTp.g"));

  s.nom_fichier_resultat = "long.txt";
  s.sortie_longue = 1;
  s.resultat_p = 1;
  frames.write(s);
  EXPECT_EQ(litTexte("long.txt"),
            "0.500000  110.000000 0.500000 5.000000 6.000000\n"
            "1.000000  330.000000 0.750000 7.000000 8.000000\n");
  EXPECT_EQ(litTexte("RESULTp.g"),
            "0.500000  440.000000 1.000000 1.000000 1.000000\n"
            "1.000000  550.000000 1.000000 1.000000 1.000000\n");

  s.sortie_longue = 0;
  s.nom_fichier_resultat = "short_p.txt";
  frames.write(s);
  // Only this run's two lines are present, so each opening replaces the earlier contents. The
  // short form here puts two spaces after the time, where the main result file has a tab.
  EXPECT_EQ(litTexte("RESULTp.g"), "0.500000  440.000000\n1.000000  550.000000\n");

  // Histogram output: no result line here, and nothing in RESULTp.g.
  s.sortie_histo = 1;
  s.nom_fichier_resultat = "histo.txt";
  frames.write(s);
  EXPECT_EQ(litTexte("histo.txt"), "");
  // The previous run left two lines in this file, so finding it empty shows that they were
  // discarded and not merely left without additions.
  EXPECT_EQ(litTexte("RESULTp.g"), "");

  // Default: standard output; the debug flag adds the score tables.
  F0State d = defaults();
  d.debug = 1;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  frames.write(d);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "0.500000\t110.000000\n1.000000\t330.000000\n");
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test; the rest of the tables is not compared.
  EXPECT_EQ(err.rfind("----------------------------------\n\nnum score 0\n", 0), 0u);
}

TEST(F0Frontend, SdifResults) {
  RepertoireTemporaire dir("f0_sdif_results");
  Frames frames;
  F0State s = defaults();
  s.sortiestd = 0;
  s.sortie_sdif = 1;
  s.nom_fichier_resultat = "short.sdif";
  frames.write(s);
  auto read = f0_test::litTramesSdif("short.sdif");
  // The reader returns an empty list when the file cannot be opened, so the size is asserted
  // before any frame is indexed.
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].frameSignature, "1FQ0");
  EXPECT_EQ(read[0].columns, 1);
  EXPECT_EQ(read[0].values, std::vector<float>{110.f});
  // 1.0 and 0.5 are exact in binary, so the times can be compared without a tolerance.
  EXPECT_EQ(read[1].time, 1.0);

  s.sortie_longue = 1;
  s.nom_fichier_resultat = "long.sdif";
  frames.write(s);
  read = f0_test::litTramesSdif("long.sdif");
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].frameSignature, "1FQ0");
  EXPECT_EQ(read[0].matrixSignature, "1FQ0");
  EXPECT_EQ(read[0].stream, 0u);
  EXPECT_EQ(read[0].time, 0.5);
  EXPECT_EQ(read[0].rows, 1);
  EXPECT_EQ(read[0].columns, 4);
  // f0, score, coeff_bon_pitch, ampl_reelle.
  EXPECT_EQ(read[0].values, (std::vector<float>{110.f, 0.5f, 6.f, 5.f}));
  EXPECT_EQ(read[1].values, (std::vector<float>{330.f, 0.75f, 8.f, 7.f}));
  // The frame reader does not return name-value tables, so the file is opened a second time to
  // check the table's name.
  Dorsa::SDIFEntity entity;
  ASSERT_TRUE(entity.OpenRead("long.sdif"));
  ASSERT_GE(entity.GetNbNVT(), 1);
  EXPECT_EQ(entity.GetNVT(0).GetValue("TableName"), "FundamentalFrequency");
}

TEST(F0Frontend, ProgramRecordAndAccessors) {
  // The program's record is a single shared object, so changes made through any accessor are
  // visible through s, and they last until the record is reinitialised.
  F0State& s = f0_etat_programme();
  EXPECT_EQ(&s, &f0_etat_programme());
  EXPECT_EQ(f0_etat_identite(&s), &s);
  *f0_drapeau_debug(&s) = 1;
  EXPECT_EQ(s.debug, 1);
  s.f0_maximum = 700.f;
  f0_reinitialise_programme();
  EXPECT_EQ(s.debug, 0);
  EXPECT_EQ(s.f0_maximum, 200.f);
  // Preparation comes before allocation, and both come before the first estimate.
  f0_prepare_programme();
  f0_alloue_programme();
  std::vector<float> silence(2 * 512, 0.f);
  F0Result res[kF0ResultRows];
  f0_estime_programme(0.0, silence.data(), res, nullptr);
  // A silent frame gives the default f0, which is 0 after the reinitialisation above.
  EXPECT_EQ(res[0].cand[0].f0, 0.f);
  f0_libere_programme();
  EXPECT_TRUE(s.pics.empty());
}

}  // namespace
}  // namespace trv_2_99_115
