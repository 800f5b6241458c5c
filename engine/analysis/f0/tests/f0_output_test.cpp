// Output of the f0 estimator: debug files, histogram lines, variable f0 limits, the SDIF f0
// record and the diagnostic printers.

#include "engine/analysis/f0/f0_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/analysis/f0/f0.h"
#include "engine/analysis/f0/f0_frame.h"
#include "engine/analysis/f0/f0_mapping.h"
#include "engine/analysis/f0/tests/f0_files.h"
#include "engine/analysis/f0/tests/f0_test_support.h"
#include "engine/util/bpflib.h"
#include "sdif/entity.h"

namespace trv_2_99_115 {
namespace {

using f0_test::litTexte;
using f0_test::RepertoireTemporaire;

// The expected text is two traces: the spectrum as rounded bin frequency and level in dB, then
// three lines per peak that draw a vertical bar. With a step of 15.625 Hz, bin 2 lies at 31.25 Hz
// and prints as 31, and its magnitude of 100 gives 20 * log10(100) = 40 dB. The line at 46.875 Hz,
// level 0, closes the spectrum at its last bin, 3 * 15.625.
TEST(F0Output, SpectrumDebugFile) {
  RepertoireTemporaire dir("f0_fft_debug");
  F0State s;
  s.nb_pts_fft = 4;
  s.pas_freq = 15.625f;
  const float spectrum[] = {1, 0, 10, 0, 100, 0, 1, 0};
  // Entry 0 is the sentinel in front of the peaks, with amplitude 1 and so level 0 dB; real peaks
  // start at index 1, and the count passed to the writer leaves the sentinel out.
  const F0Peak pics[] = {{0, 0, 1, 0}, {15.6f, 20.f, 10.f, 0}};
  ecrit_fft_debug(s, spectrum, 1, pics);
  EXPECT_EQ(litTexte("FFT.g"),
            "0 0.000000\n16 20.000000\n31 40.000000\n47 0.000000\n46.875000   0.000000\n"
            "0.000000   0.000000\n0.000000   0.000000\n0.000000   0.000000\n"
            "15.600000   0.000000\n15.600000   20.000000\n15.600000   0.000000\n");
  ecrit_fft_debug(s, spectrum, 0, pics);  // still the sentinel's stem
  EXPECT_NE(litTexte("FFT.g").find("0.000000   0.000000\n0.000000   0.000000\n"),
            std::string::npos);
  std::filesystem::remove("FFT.g");
  // A directory of the same name makes opening the file for writing fail; a merely absent file
  // would not, since it would be created.
  std::filesystem::create_directory("FFT.g");
  testing::internal::CaptureStderr();
  ecrit_fft_debug(s, spectrum, 1, pics);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "erreur d'ouverture du fichier fft");
}

// Pins the defaults and their print order exactly, so a parameter that is added, renamed or moved
// must be changed here too. Some values hang together: 10^(50/20) = 316.2278 is the inverse of the
// -50 dB threshold, and 16000 Hz over 2 * 512 points gives the step of 15.625 Hz.
TEST(F0Output, ParameterDump) {
  F0 f0;
  testing::internal::CaptureStderr();
  f0.printParams();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "flag.verbose = 0\nflag.debug   = 0\nparam.freq_ech = 16000.000000\n"
            "param.fftsize = 0\nparam.nb_pts_fft = 512\nparam.pas_freq = 15.625000\n"
            "param.intervalle_fft = 64\nparam.nb_max_pics = 256\n"
            "param.seuil_normalisation = -50.000000\n"
            "param.seuil_normalisation_inv = 316.227753\nparam.seuil_moyenne = -10.000000\n"
            "param.nb_pts_moyenne = 25\nparam.freq_maximum = 0.000000\n"
            "param.f0_minimum = 50.000000\nparam.f0_maximum = 200.000000\n"
            "param.subdivision = 2.000000\nparam.debut = 1\nparam.fin = 2147483647\n");
  f0.state().nom_fichier_fft = "in.fft";
  testing::internal::CaptureStdout();
  affiche_param_fichier(f0.state());
  const std::string out = testing::internal::GetCapturedStdout();
  // rfind with start position 0 can match at the very beginning only, so a result of 0 means that
  // the output starts with this text.
  EXPECT_EQ(out.rfind("nom fichier fft:in.fft\nflag.verbose = 0\nflag.debug   = 0\n"
                      "flag.entreestd = 1\nparam.freq_ech = 16000.000000\n"
                      "param.nb_pts_fft = 512\n",
                      0),
            0u);
  // The two printers differ here: printParams lists fftsize on the error stream,
  // affiche_param_fichier leaves it out on standard output.
  EXPECT_EQ(out.find("fftsize"), std::string::npos);
  EXPECT_NE(out.find("param.fin = 2147483647\nnom de fichier FFT: in.fft\n"), std::string::npos);
}

TEST(F0Output, ScoreTables) {
  F0State s;
  F0Result res[kF0ResultRows] = {};
  // Only record 1 is filled: the printer must stop at the first record whose first candidate has
  // an f0 of 0, not skip it and go on.
  res[1].cand[0] = {100.f, 1.f, 2.f, 3.f};
  testing::internal::CaptureStderr();
  affiche_scores(s, res);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // record 0 empty: nothing
  res[0].cand[0] = {220.f, 0.5f, 10.f, 0.25f};
  res[0].cand[1] = {110.f, 0.25f, 5.f, 0.125f};
  // Emptying record 1 again ends the output after table 0. Within that table the zeroed third
  // candidate ends the rows in the same way.
  res[1].cand[0].f0 = 0.f;
  testing::internal::CaptureStderr();
  affiche_scores(s, res);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\nnum score 0\n\nnum   f0      score       ampl_reelle coeff_bon_pitch\n"
            " 0 220.000000 0.500000 10.000000 0.250000\n"
            " 1 110.000000 0.250000 5.000000 0.125000\n");
}

TEST(F0Output, Printers) {
  F0State s;
  s.nb_pts_histo = 2;
  s.freq_histo = 400.f;
  s.nb_max_pics = 4;
  s.nb_pts_fft = 2;
  s.pas_freq = 10.f;
  const F0Peak pics[] = {{0, 0, 1, 0}, {200.f, 30.f, 31.6f, 0}};
  // Indexed by harmonic number, each entry naming a peak, with 0 for none. Harmonic 2 is peak 1 at
  // 200 Hz, hence 200 / 2 = 100 in the freq/n column; harmonic 1 has no peak and prints nothing.
  const int harmo[] = {0, 0, 1};
  int row0[4] = {0, 0, 0, 0};
  int row1[4] = {0, 2, 0, 0};
  int* rows[2] = {row0, row1};
  const float values[] = {1.5f, 2.5f};
  const float spectrum[] = {10.f, 0.f, 1.f, 0.f};
  testing::internal::CaptureStdout();
  affiche_harmo(s, pics, 2, harmo);
  affiche_vecteur_histo(s, values);
  affiche_pics(s, 1, pics);
  // Point i of the histogram stands for freq_histo / (nb_pts_histo - i): 400 / 2 = 200 Hz for
  // point 0 and 400 / 1 = 400 Hz for point 1. Of the cells, only the one that is not zero is
  // printed.
  affiche_histo(s, 1, rows);
  affiche_spectre_db(s, spectrum);
  affiche_tailles_types();
  const std::string out = testing::internal::GetCapturedStdout();
  // The part from the first "longueur" on holds the sizes of the C++ types, which are searched for
  // one by one below instead of being compared as a block.
  EXPECT_EQ(out.substr(0, out.find("longueur")),
            "harmo.  2    freq   200.000000     freq/n  100.000000   ampl 30.000000\n"
            "0  1.500000\n1  2.500000\n"
            "0.000000   0.000000\n0.000000   0.000000\n0.000000   0.000000\n"
            "200.000000   0.000000\n200.000000   30.000000\n200.000000   0.000000\n"
            "nb_pics = 1,   nb_max_histo = 2\nfreq(0) = 200.000000\nfreq(1) = 400.000000\n"
            "histo(1,1) = 2\n"
            "0 20.000000\n10 0.000000\n");
  EXPECT_NE(out.find("longueur d'un int : 4\n"), std::string::npos);
  EXPECT_NE(out.find("longueur d'un short : 2\n"), std::string::npos);
  EXPECT_NE(out.find("longueur d'un double : 8\n"), std::string::npos);
}

// A record with 160 histogram points over 16000 Hz and f0 up to 200 Hz (point 80).
F0State histogramRecord() {
  F0State s;
  s.freq_maximum = 8000.f;
  s.subdivision = 2.f;
  s.f0_minimum = 100.f;
  s.f0_maximum = 200.f;
  s.freq_ech = 16000.f;
  s.nb_pts_fft = 512;
  // The settings have to be in place before f0_prepare, and f0_alloue comes after it, the same
  // order in which the F0 object is prepared and allocated.
  f0_prepare(s);
  f0_alloue(s);
  return s;
}

TEST(F0Output, HistogramDebugFileAndLine) {
  RepertoireTemporaire dir("f0_histo_files");
  F0State s = histogramRecord();
  ASSERT_EQ(s.nb_pts_histo, 160);
  // A frequency f lies freq_histo / f points before the end of the histogram: 160 - 16000 / 200 =
  // 80.
  ASSERT_EQ(histo_index_of_freq(s, 200.f), 80);
  std::vector<float> sums(160, 0.f);
  sums[3] = 4.5f;
  ecrit_histo(s, sums.data());
  const std::string histo = litTexte("HISTO.g");
  // The points are evenly spaced in period, not in frequency: point 3 lies at 16000 / (160 - 3) =
  // 101.9108 Hz, so the steps widen towards high f0.
  EXPECT_EQ(histo.rfind("0  100.000000  0.000000\n1  100.628929  0.000000\n"
                        "2  101.265823  0.000000\n3  101.910828  4.500000\n",
                        0),
            0u);
  EXPECT_EQ(std::count(histo.begin(), histo.end(), '\n'), 160);

  std::FILE* out = std::tmpfile();
  s.fichier_resultat = out;
  s.format_sortie = BPF_TEXT;
  const F0Peak pics[] = {{0, 0, 1, 0}, {150.f, 40.f, 100.f, 0}};
  ecrit_ligne_histo(s, 0.25f, sums.data(), 1, pics, s.histo.data());
  // A stream that was written must be repositioned before it is read, so the rewind is needed for
  // more than going back to the start.
  std::rewind(out);
  char line[8192] = {};
  ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
  std::fclose(out);
  const std::string text(line);
  EXPECT_EQ(text.rfind("0.250000\t 100.00 0.00 100.63 0.00 101.27 0.00 101.91 4.50", 0), 0u);
  // Each point adds a space before its frequency and one before its value. The line stops at
  // f0_maximum, points 0 to 80 inclusive, which makes 81 pairs and not the 160 points of the debug
  // file.
  EXPECT_EQ(std::count(text.begin(), text.end(), ' '), 2 * 81);
  EXPECT_EQ(text.back(), '\n');
}

TEST(F0Output, EstimatorDebugFilesAndHistogramMode) {
  RepertoireTemporaire dir("f0_debug_frame");
  F0 f0;
  f0.setSampleRate(16000);
  // 513 is 1024 / 2 + 1, the number of bins that spectreHann returns for a transform of 1024
  // points.
  f0.setFFTSize(1024, 513);
  f0.setDebug(true);
  f0.prepare();
  f0.allocate();
  auto spectrum = f0_test::spectreHann(f0_test::harmoniques(150.0, 7000.0), 16000.0, 1024);
  F0Result res[kF0ResultRows];
  testing::internal::CaptureStderr();
  f0.estimate(0.0, spectrum.data(), res, nullptr);
  const std::string trace = testing::internal::GetCapturedStderr();
  EXPECT_NE(trace.find("fft: gain "), std::string::npos);
  EXPECT_NE(trace.find("nb_pics_histo:  "), std::string::npos);
  EXPECT_NE(trace.find("   RESULT: NUM_SCORE 2 :  "), std::string::npos);
  for (const char* name : {"FFT.g", "HISTO.g", "SCOREi.g", "SCOREp.g"})
    EXPECT_TRUE(std::filesystem::exists(name)) << name;
  EXPECT_EQ(std::filesystem::file_size("SCOREi.g"), 0u);
  // 150 Hz lies at bin 9.6, between two bins 15.625 Hz apart, so a tolerance of 1 Hz passes only
  // when the peaks are refined between the bins.
  EXPECT_NEAR(res[0].cand[0].f0, 150.f, 1.f);

  // Histogram output instead of the scoring: one line per frame, no candidate.
  f0.setDebug(false);
  f0.state().sortie_histo = 1;
  std::FILE* out = std::tmpfile();
  f0.state().fichier_resultat = out;
  f0.state().format_sortie = BPF_TEXT;
  // A spectrum of its own for the second frame: estimate receives a writable buffer, and the
  // normalisation step works on the magnitudes in place.
  auto again = f0_test::spectreHann(f0_test::harmoniques(150.0, 7000.0), 16000.0, 1024);
  f0.estimate(1.5, again.data(), res, nullptr);
  // res still held the 150 Hz of the first frame, so the 0 shows that estimate clears the results
  // in this mode as well.
  EXPECT_EQ(res[0].cand[0].f0, 0.f);
  std::rewind(out);
  char start[16] = {};
  ASSERT_NE(std::fgets(start, sizeof start, out), nullptr);
  EXPECT_EQ(std::string(start).rfind("1.500000\t", 0), 0u);
  std::fclose(out);
  // The stream has just been closed, so the record lets go of it before f0 is destroyed.
  f0.state().fichier_resultat = nullptr;
}

TEST(F0Output, VariableF0Limits) {
  RepertoireTemporaire dir("f0_limits");
  {
    // The temporary stream is destroyed at the end of the statement, which closes the file, so its
    // text is on disk before it is read below.
    std::ofstream("min.txt") << "0 80\n1 120\n2 100\n";
    std::ofstream("max.txt") << "0.5 300\n1.5 500\n";
  }
  F0State s = histogramRecord();
  s.f0_min_variable = 1;
  s.f0_max_variable = 1;
  bpf_Container* minima = nullptr;
  bpf_Container* maxima = nullptr;
  ASSERT_EQ(lit_f0_variables(s, "min.txt", "max.txt", &minima, &maxima), 1);
  ASSERT_NE(minima, nullptr);
  ASSERT_NE(maxima, nullptr);
  EXPECT_EQ(minima->count, 3);
  EXPECT_EQ(maxima->count, 2);
  const struct {
    float time, f0Min, f0Max;
  } cases[] = {{-1.f, 80.f, 300.f}, {0.5f, 100.f, 300.f}, {1.f, 120.f, 400.f}, {9.f, 100.f, 500.f}};
  for (const auto& c : cases) {
    maj_f0_variables(s, minima, maxima, c.time);
    EXPECT_FLOAT_EQ(s.f0_minimum, c.f0Min) << c.time;
    EXPECT_FLOAT_EQ(s.f0_maximum, c.f0Max) << c.time;
    // A new minimum changes the histogram's size, so the buffer has to follow: with freq_histo at
    // 16000, 80 Hz gives 200 points and 120 Hz gives 133.
    EXPECT_EQ(s.nb_pts_histo, static_cast<int>(s.freq_histo / s.f0_minimum + 0.5f));
    EXPECT_EQ(s.histo.size(), static_cast<size_t>(s.nb_pts_histo));
    EXPECT_EQ(s.bin_minimum, static_cast<int>(std::floor(c.f0Min * 0.25 / s.pas_freq)));
  }
  libere_f0_variables(s, minima, maxima);

  testing::internal::CaptureStderr();
  EXPECT_EQ(lit_f0_variables(s, "absent.txt", "max.txt", &minima, &maxima), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("absent.txt"), std::string::npos);
  // minima still held the address released above; a failed read has to set it to null, or the
  // release below would free it a second time.
  EXPECT_EQ(minima, nullptr);
  libere_f0_variables(s, minima, maxima);
  { std::ofstream("zero.txt") << "0 0\n"; }
  // With the variable maximum switched off, its file name may be null.
  s.f0_max_variable = 0;
  ASSERT_EQ(lit_f0_variables(s, "zero.txt", nullptr, &minima, &maxima), 1);
  // The point count divides by f0_minimum, so a limit of 0 read from a file is refused with an
  // exception.
  EXPECT_THROW(maj_f0_variables(s, minima, maxima, 0.f), std::invalid_argument);
  libere_f0_variables(s, minima, maxima);
}

TEST(F0Output, SdifF0Record) {
  RepertoireTemporaire dir("f0_sdif_record");
  F0State s;
  {
    Dorsa::SDIFEntity entity;
    ASSERT_TRUE(entity.OpenWrite("f0.sdif"));
    EXPECT_EQ(ecrit_f0_sdif(s, &entity, 0.5f, 220.f, 0.75f, 3.f, 4.f), 1);
    EXPECT_EQ(ecrit_f0_sdif(s, &entity, 1.5f, 110.f, 0.5f, 5.f, 6.f), 1);
    // The entity is closed before the file is read back, and the write after it must report 0; the
    // count of two frames below shows that it added nothing.
    entity.Close();
    EXPECT_EQ(ecrit_f0_sdif(s, &entity, 2.f, 1.f, 1.f, 1.f, 1.f), 0);  // closed
  }
  const auto frames = f0_test::litTramesSdif("f0.sdif");
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].frameSignature, "1FQ0");
  EXPECT_EQ(frames[0].matrixSignature, "1FQ0");
  EXPECT_EQ(frames[0].stream, 0u);
  EXPECT_EQ(frames[0].time, 0.5);
  EXPECT_EQ(frames[0].rows, 1);
  EXPECT_EQ(frames[0].columns, 4);
  // The last two arguments change places in the record: 3 and 4 are passed, and the row holds 4
  // before 3.
  EXPECT_EQ(frames[0].values, (std::vector<float>{220.f, 0.75f, 4.f, 3.f}));
  EXPECT_EQ(frames[1].values, (std::vector<float>{110.f, 0.5f, 6.f, 5.f}));
  EXPECT_EQ(ecrit_f0_sdif(s, nullptr, 0.f, 0.f, 0.f, 0.f, 0.f), 0);
}

}  // namespace
}  // namespace trv_2_99_115
