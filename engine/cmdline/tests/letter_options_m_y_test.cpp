/*
 * Reads command lines built mainly from the options M to Y, together with the small letters that
 * set up the second track, and checks refusals, fatal messages and resulting fields. Capital and
 * small forms of an option usually write the same array at index 0 and 1, or a field and its twin
 * ending in 2. Expected messages come from the support helpers, and curve files are written to a
 * temporary directory before the option that names them is read. Each test builds its own handles,
 * and a later readOk result replaces the earlier one.
 */
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/cmdline/tests/reader_test_support.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/driver/tests/temp_directory.h"

namespace {

using namespace trv_test;
using trv_2_99_115::P_handle;

// Gives the second-track form of the refusal; the text ends in "track 2", so a method refused by
// -a cannot be mistaken for one refused by -A.
std::string invalidMethod2(const char* method) {
  return parameterErrorText(
      "leccmd::\n", trv_2_99_115::formatString(
                        "Invalid analysis method <%s> selected for analysis in track 2\n", method));
}

TEST(LetterOptionsMToY, RefusedWords) {
  struct Case {
    std::initializer_list<std::string> words;
    std::string error;
  };
  // The range messages take the low limit, the high limit, a label and the refused value. Sizes in
  // samples may reach 1 << 18 = 262144, so 1073741824 is refused; a window in seconds may reach
  // 20, so "-M100s" fails with 100.0. The label is the bare flag for -N but the whole word for -M
  // and -m. A zero FFT size quotes the word that held it: "-N0" when attached, "0" when separate.
  const Case cases[] = {
      {{"-N"}, missing("-N")},
      {{"-N", "x"}, missing("-N")},
      {{"-Np"}, missing("-Np")},
      {{"-N0"}, keyed("leccmd:wrongfftsize", "-N0")},
      {{"-N", "0"}, keyed("leccmd:wrongfftsize", "0")},
      {{"-Np-1"}, keyed("leccmd:wrongfftsize", "-Np-1")},
      {{"-n0"}, keyed("leccmd:wrongfftsize", "-n0")},
      {{"-n"}, keyed("leccmd:wrongfftsize", "-n")},
      // Sizes that would exhaust memory, and negative window sizes, are refused.
      {{"-N-8"}, keyed("leccmd:parameterranged", 0, 1 << 18, "-N", -8)},
      {{"-N1073741824"}, keyed("leccmd:parameterranged", 0, 1 << 18, "-N", 1073741824)},
      {{"-n99999999"}, keyed("leccmd:parameterranged", 0, 1 << 18, "-n", 99999999)},
      {{"-M-5"}, keyed("leccmd:parameterranged", 0, 1 << 18, "-M-5", -5)},
      {{"-m2000000000"}, keyed("leccmd:parameterranged", 0, 1 << 18, "-m2000000000", 2000000000)},
      {{"-M100s"}, keyed("leccmd:parameterrangef", 0.0, 20.0, "-M100s", 100.0)},
      {{"-Px"}, keyed("leccmd:notnumber", "-Px")},
      {{"-R0"}, missing("-R")},
      {{"-r"}, missing("-r")},
      {{"-R1e-3"}, notWhole("-R", "1e-3")},
      {{"-R44100.5"}, notWhole("-R", "44100.5")},
      {{"-R50"}, keyed("leccmd:parameterrangef", 100.0, 1536000.0, "-R", 50.0)},
      // A window size is read whole: samples in digits, seconds with s or ms.
      {{"-M1024x"}, notWhole("-M", "1024x")},
      {{"-M1.5e3"}, notWhole("-M", "1.5e3")},
      {{"-M1e9"}, notWhole("-M", "1e9")},
      {{"-M0.05xs"}, notNumber("-M", "0.05xs", "0.05x")},
      {{"-N1024x"}, notWhole("-N", "1024x")},
      {{"-Np2.5"}, notWhole("-Np", "2.5")},
      {{"-P1x"}, notWhole("-P", "1x")},
      {{"-T0.5.1"}, notNumber("-T", "0.5.1")},
      {{"-X2x"}, notNumber("-X", "2x")},
      {{"-c2x"}, notWhole("-c", "2x")},
      {{"-ggain", "2x"}, notNumber("-ggain", "2x")},
      {{"-afreeze", "1.5"}, notWhole("-afreeze", "1.5")},
      {{"-i10x"}, notNumber("-i", "10x")},
      {{"-S"}, missing("-S")},
      {{"-T1s"}, unknownFlag("-T1s")},
      {{"-t1s"}, unknownFlag("-t1s")},
      {{"-Ux"}, unknownFlag("-Ux")},
      {{"-Z1"}, unknownFlag("-Z1")},
      {{"-vx"}, unknownFlag("-vx")},
      {{"-Wgauss"}, keyed("window:unknown", "gauss")},
      {{"-afreeze"}, invalidMethod2("freeze")},
      {{"-areasfft"}, invalidMethod2("reasfft")},
      {{"-a-"}, invalidMethod2("-")},
      {{"-gfoo"}, missing("-gfoo")},
      {{"-fcross", "x"}, unknownFlag("-fcross")},
      {{"-i0"}, keyed("leccmd:zshift2")},
      {{"-i"}, keyed("leccmd:shift2")},
      {{"-ipos", "+x"}, keyed("leccmd:shift2")},
  };
  for (const Case& c : cases) EXPECT_EQ(readError(c.words), c.error) << *c.words.begin();

  // These stop in the fatal path. Channel 0 counts as no channel number, a word starting with a
  // dash is not accepted as the filter file, and -o is refused with or without text after it.
  EXPECT_EQ(fatalText({"-c0"}), fatalKey("leccmd:cflagwithoutnumber"));
  EXPECT_EQ(fatalText({"-fbande", "-x"}), fatalKey("leccmd:needfilterfile2"));
  EXPECT_EQ(fatalText({"-o"}), fatalKey("leccmd:nooutfromchannel2"));
  EXPECT_EQ(fatalText({"-ox"}), fatalKey("leccmd:nooutfromchannel2"));
}

TEST(LetterOptionsMToY, WindowAndFftSizes) {
  // A window is held either in samples or in seconds, and the unused one of the two stays 0: 2048
  // here fills the samples, "-M40ms" below fills the seconds with 0.04.
  auto h = readOk({"-M2048"});
  EXPECT_EQ(h->reader.windowSamples[0], 2048);
  EXPECT_EQ(h->reader.windowSeconds[0], 0.0);
  h = readOk({"-M40ms", "-m.05s"});
  EXPECT_DOUBLE_EQ(h->reader.windowSeconds[0], 0.04);
  EXPECT_EQ(h->reader.windowSamples[0], 0);
  EXPECT_DOUBLE_EQ(h->reader.windowSeconds[1], 0.05);
  // The word after -Mauto is taken as its specification unless it is an option: in the next
  // command "-N512" stays for the loop and the specification is empty.
  h = readOk({"-Mauto", "f0.txt"});
  EXPECT_TRUE(h->reader.autoWindow[0]);
  EXPECT_EQ(h->reader.autoWindowSpec[0], "f0.txt");
  h = readOk({"-Mauto", "-N512"});
  EXPECT_EQ(h->reader.autoWindowSpec[0], "");
  EXPECT_EQ(h->analysis[0].fftSizeArg, 512);

  TempDirectory dir;
  const std::string file = dir.path() + "/win.txt";
  std::ofstream(file) << "0 0.02\n1 0.04\n";
  h = readOk({"-M" + file});
  std::vector<double> values;
  for (const auto& p : (*h->bpfSet.table)[trv_2_99_115::eWindowSize]) values.push_back(p.y);
  EXPECT_EQ(values, (std::vector<double>{0.02, 0.04}));
  // A parameter file whose name begins with a digit is a file, not a malformed number.
  std::ofstream(dir.path() + "/2win.txt") << "0 0.03\n";
  // The name is given without a directory, so this variable must point at the temporary directory
  // for the file to be found. It is removed straight after the read to keep it out of later
  // lookups in the same process.
  setenv("TRVPARAMS", dir.path().c_str(), 1);
  h = readOk({"-M2win.txt"});
  unsetenv("TRVPARAMS");
  // The loop below appends, so the values of the first curve have to go first.
  values.clear();
  for (const auto& p : (*h->bpfSet.table)[trv_2_99_115::eWindowSize]) values.push_back(p.y);
  EXPECT_EQ(values, (std::vector<double>{0.03}));

  // An explicit size sets fftSizeFromWindow to -1 on both tracks, even though it names a size for
  // the first one only.
  h = readOk({"-N1024"});
  EXPECT_EQ(h->analysis[0].fftSizeArg, 1024);
  EXPECT_EQ(h->reader.fftSizeFromWindow[0], -1);
  EXPECT_EQ(h->reader.fftSizeFromWindow[1], -1);
  h = readOk({"-N", "512", "-n256"});
  EXPECT_EQ(h->analysis[0].fftSizeArg, 512);
  EXPECT_EQ(h->analysis[1].fftSizeArg, 256);
  // The later option wins: "-Np2" stores 2 for both tracks and resets the size given by "-N1024"
  // to 0.
  h = readOk({"-N1024", "-Np2"});
  EXPECT_EQ(h->reader.fftSizeFromWindow[0], 2);
  EXPECT_EQ(h->reader.fftSizeFromWindow[1], 2);
  EXPECT_EQ(h->analysis[0].fftSizeArg, 0);
  // Zero is accepted after -Np, unlike "-N0" and "-Np-1", which are refused; an empty text means
  // no error was raised.
  EXPECT_EQ(readError({"-Np0"}), "");
}

TEST(LetterOptionsMToY, InputsRatesAndSwitches) {
  // A bare -P turns transient preservation off for the first track, while "-P1" in the next
  // command turns it on.
  auto h = readOk({"-P"});
  EXPECT_FALSE(h->reader.mlPreserveTransients[0]);
  // Many options share one command line to show that they do not disturb each other. -S takes its
  // name from the next word and -s from its own tail; the tail of -x is a mixer file when it is
  // not a number.
  h = readOk({"-P1", "-pn",        "-R44100", "-r22050", "-S",    "in.aiff", "-s2.aiff",
              "-T",  "-t0.5",      "-U",      "-u",      "-Z",    "-Wrect",  "-whamming",
              "-X2", "-xgain.txt", "-x-5",    "-Y-.5",   "-q.25", "-c2",     "-v"});
  // This reference belongs to the current handle, so the check after the next readOk goes through
  // h again.
  const auto& r = h->reader;
  EXPECT_TRUE(r.mlPreserveTransients[0]);
  EXPECT_EQ(r.inputRate[0], 44100.0);
  EXPECT_EQ(r.inputRate[1], 22050.0);
  EXPECT_TRUE(r.inputRateGiven[0] && r.inputRateGiven[1]);
  EXPECT_EQ(h->input[0].name, std::optional<std::string>("in.aiff"));
  EXPECT_EQ(h->input[1].name, std::optional<std::string>("2.aiff"));
  EXPECT_TRUE(r.secondInputGiven);
  // A bare -T gives the step 0.1, and the last command of this test shows "-T0" giving the same
  // value.
  EXPECT_EQ(r.outputProgressStep, 0.1f);
  EXPECT_EQ(r.inputProgressStep, 0.5);
  EXPECT_FALSE(r.stdpvInput[0] || r.stdpvInput[1]);
  EXPECT_EQ(h->synthesisOn, 1);
  EXPECT_EQ(h->analysis[0].windowName, "rectangular");
  EXPECT_EQ(h->analysis[1].windowName, "hamming");
  EXPECT_EQ(h->synthesis.ampconst1, 2.0f);
  EXPECT_EQ(h->synthesis.ampconst2, -5.0f);  // the later number replaces
  EXPECT_EQ(r.mixerFileSmallX, std::optional<std::string>("gain.txt"));
  EXPECT_EQ(r.mixerFileY, std::nullopt);  // "-.5" is a number, as ".5" is
  EXPECT_EQ(h->synthesis.phaseconst1, -0.5f);
  EXPECT_EQ(h->synthesis.cofactor, 0.25f);
  // Stored from zero, so "-c2" becomes 1.
  EXPECT_EQ(r.channel2, 1);
  EXPECT_TRUE(r.channelGiven2);
  EXPECT_EQ(h->verbose, 1);
  h = readOk({"-T0"});
  EXPECT_EQ(h->reader.outputProgressStep, 0.1f);
}

TEST(LetterOptionsMToY, SecondTrackAnalysisAmplifierAndSteps) {
  auto h = readOk({"-a"});
  EXPECT_TRUE(h->reader.analysisRequested2);
  EXPECT_FALSE(h->reader.analysisMethodGiven2);
  h = readOk({"-afft", "40"});  // 40 stays for the loop: the output name
  EXPECT_EQ(h->synthesis.outputArg, "40");
  // Both options keep their effect because they write different fields: the lpc order stays as
  // text in envelope[1], and the ced frequency goes to envelopeF0Track2.
  h = readOk({"-alpc", "20", "-aced", "3000Hz"});
  EXPECT_EQ(h->reader.envelope[1].orderText, "20");
  EXPECT_EQ(h->reader.envelopeF0Track2, 3000.0);
  // Without a following value -aced is still accepted.
  EXPECT_EQ(readError({"-aced"}), "");
  h = readOk({"-atenv", "+40,2"});
  EXPECT_EQ(h->reader.envelopeOrder2, 40);
  EXPECT_EQ(h->reader.envelopeSecond2, 2.0f);
  EXPECT_TRUE(h->reader.envelopePlus2 && h->reader.trueEnvelope2);

  // A word that reads as a number becomes the gain and turns the amplifier on. Another word, such
  // as g.txt below, is kept as a parameter file name in ampParams.
  h = readOk({"-ggain", "0.5"});
  EXPECT_EQ(h->synthesis.ampGain, 0.5f);
  EXPECT_EQ(h->amplifierOn, 1);
  h = readOk({"-ggain", "g.txt"});
  EXPECT_EQ(h->synthesis.ampParams, std::optional<std::string>("g.txt"));
  EXPECT_EQ(h->reader.amplifierFileGiven, 1);
  // Two words are consumed, the shape and then the file; scie selects shape 2.
  h = readOk({"-gtremolo", "scie", "t.txt"});
  EXPECT_EQ(h->synthesis.tremoloShape, 2);
  EXPECT_EQ(h->synthesis.ampParams, std::optional<std::string>("t.txt"));
  {
    PrintCapture capture;
    // An unknown shape is not refused: it falls back to shape 0 with a warning, and the file word
    // is still consumed.
    h = readOk({"-gtremolo", "foo", "t.txt"});
    EXPECT_EQ(h->synthesis.tremoloShape, 0);
    EXPECT_EQ(capture.take(),
              trv_2_99_115::formatString("\n*** WARNING: %s\n",
                                         trv_2_99_115::getMessage("ampli:badtremtype")));
  }
  // With a word after it, an unknown -g name is passed over and x becomes the output name; alone,
  // "-gfoo" is refused in the table above.
  h = readOk({"-gfoo", "x"});
  EXPECT_EQ(h->synthesis.outputArg, "x");

  // The shift parameter may start with a dash, so "-100" is taken as the value and not read as an
  // option.
  h = readOk({"-fbande", "x.txt", "-ffshift", "-100"});
  ASSERT_EQ(h->reader.filterRequests[1].size(), 2u);
  EXPECT_EQ(h->reader.filterRequests[1][1].parameter, "-100");

  h = readOk({"-i256"});
  EXPECT_EQ(h->reader.stepSamples2, 256.0);
  EXPECT_FALSE(h->reader.mlUnlock2);
  h = readOk({"-i10ms"});
  EXPECT_DOUBLE_EQ(h->reader.stepSeconds2, 0.01);
  // The num form accepts the same units as the attached form: 5ms is 0.005 seconds.
  h = readOk({"-inum", "5ms"});
  EXPECT_DOUBLE_EQ(h->reader.stepSeconds2, 0.005);
  // Reading from memory is recorded as the input name "-", and it also counts as giving a second
  // input.
  h = readOk({"-imem"});
  EXPECT_EQ(h->input[1].name, std::optional<std::string>("-"));
  EXPECT_TRUE(h->reader.secondInputGiven);
  h = readOk({"-ipos", "marks.txt", "64"});
  EXPECT_EQ(h->reader.stepFile2, "marks.txt");
  EXPECT_EQ(h->reader.stepSamples2, 64.0);
  EXPECT_FALSE(h->reader.mlUnlock2);
}

TEST(LetterOptionsMToY, VerboseInAnInformationalRunPrintsTheBanner) {
  PrintCapture capture;
  // The second argument marks an informational run. There -v prints at once and leaves verbose at
  // 0, whereas an ordinary run sets it to 1.
  auto h = readOk({"-v"}, true);
  EXPECT_EQ(h->verbose, 0);
  EXPECT_FALSE(capture.take().empty());
}

}  // namespace
