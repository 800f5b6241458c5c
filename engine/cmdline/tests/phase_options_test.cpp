/*
 * Runs the command-line reader over short word lists and checks what it refuses, stores and
 * prints. A refusal is compared as a whole text with one built from the message key and its
 * arguments, so a changed limit, option name or number type in the reader shows up here. An
 * accepted list is read into a fresh handle, where the synthesis, analysis and reader settings are
 * then inspected; no setting carries over from one list to the next.
 */
#include <string>
#include <vector>

#include "engine/cmdline/tests/reader_test_support.h"
#include "engine/driver/tests/print_capture.h"

namespace {

using namespace trv_test;

TEST(PhaseOptions, RefusedValuesCarryTheirKeyAndArguments) {
  struct Case {
    // The list only refers to its strings. Brace-initialising the array below keeps them alive as
    // long as the array, which would not hold for a row returned from a helper function.
    std::initializer_list<std::string> words;
    std::string error;
  };
  // The float casts matter: 0.91 has to pass through 0.91f and back to double for the printed
  // digits to agree with the reader's. The argument types must also fit the key's format, whole
  // numbers for parameterranged and doubles for parameterrangef.
  const Case cases[] = {
      {{"-shape", "3"}, keyed("leccmd:parametershape", 3)},
      {{"-shape", "2147483647"}, keyed("leccmd:parametershape", 2147483647)},
      {{"-shape", "512"}, keyed("leccmd:parametershape", 512)},  // beyond 256
      {{"-shape", "-1"}, keyed("leccmd:parametershape", -1)},
      {{"-sh_ovmod", "4"}, keyed("leccmd:parameterranged", 0, 3, "-sh_ovmod", 4)},
      {{"-sh_ovmod", "-1"}, keyed("leccmd:parameterranged", 0, 3, "-sh_ovmod", -1)},
      {{"-sh_ampsumth", "1.0001"},
       keyed("leccmd:parameterrangef", 0.0, 1.0, "-sh_ampsumth", static_cast<double>(1.0001f))},
      {{"-ps_fac", "0.91"},
       keyed("leccmd:parameterrangef", 0.0, 0.9, "-ps_fac", static_cast<double>(0.91f))},
      {{"-ps_fac", "-0.1"},
       keyed("leccmd:parameterrangef", 0.0, 0.9, "-ps_fac", static_cast<double>(-0.1f))},
      {{"-ps_cross", "0.6"},
       keyed("leccmd:parameterrangef", 0.0, 0.5, "-ps_cross", static_cast<double>(0.6f))},
      {{"-rnd_stval", "abc"}, notNumber("-rnd_stval", "abc")},
      {{"-rnd_stval", "0,5"}, notNumber("-rnd_stval", "0,5")},
      {{"-shape", "4x"}, notWhole("-shape", "4x")},
      {{"-icps", "500x"}, notNumber("-icps", "500x")},
      {{"-icps", "500,2x"}, notWhole("-icps", "500,2x", "2x")},
      {{"-keepUV", "x"}, missing("-keepUV")},
      {{"-keepUV", "-D"}, missing("-keepUV")},
      {{"-sync_pc", "-1"}, missing("-sync_pc")},
      {{"-icps", "20000"}, keyed("leccmd:parameterrangef", 0.0, 10000.0, "-icps", 20000.0)},
      {{"-icps", "500,0"}, "-icps: the channels of its list are counted from 1, but 0 was given\n"},
      {{"-icps", "500,10001"},
       keyed("leccmd:parameterrangei", 1, 10000, "-icps channel list", 10001)},
      {{"-avgamma", "3"}, keyed("leccmd:parameterranged", 1, 2, "-avgamma", 3)},
      {{"-avgamma", "0"}, keyed("leccmd:parameterranged", 1, 2, "-avgamma", 0)},
      {{"-sh_intth", "1"},
       parameterErrorText("leccmd::\n", "-sh_intth 1: the share lies from 0 to below 1\n")},
      {{"-sh_intth", "-0.5"},
       parameterErrorText("leccmd::\n", "-sh_intth -0.5: the share lies from 0 to below 1\n")},
  };
  // Only a ParameterError is turned into text; another exception escapes readError and fails the
  // test. The first word is printed to tell the rows apart.
  for (const Case& c : cases) EXPECT_EQ(readError(c.words), c.error) << *c.words.begin();
}

TEST(PhaseOptions, AcceptedValues) {
  // Lying between 0 and 256 is not enough, since 3 is refused in the table above.
  for (const char* v : {"0", "1", "2", "4", "8", "256"}) {
    auto h = readOk({"-shape", v});
    EXPECT_EQ(h->synthesis.shape, std::stoi(v)) << v;
  }
  // With many options on one line, a value left unread would disturb what follows it. The words
  // -0.5 and -t.txt begin with a dash and must still be taken as values.
  auto h =
      readOk({"-sh_ovmod",    "3",     "-sh_ampsumth", "1",    "-ps_fac",    "0.9",
              "-cross_ps",    "0.4",   "-rnd_stval",   "-0.5", "-rnd_vufke", "0",
              "-keepUV",      "Dt",    "-sync_pc",     "1",    "-icps",      "500,2",
              "-icps",        "600,3", "-avgamma",     "2",    "-tirel",     "-t.txt",
              "-sh_rand",     "r",     "-sh_intth",    "0.7",  "-cross_exp", "e.par",
              "-rnd_sin",     "0.2",   "-rnd_voi",     "0.3",  "-rnd_force", "-force_orig_phases",
              "-rnd_calcpoly"});
  const auto& s = h->synthesis;
  EXPECT_EQ(s.shOverlapMode, 3);
  EXPECT_EQ(s.shAmpSumThreshold, 1.0f);
  EXPECT_EQ(h->analysis[0].psFactor, 0.9f);
  EXPECT_EQ(s.psCross, 0.4f);
  EXPECT_EQ(s.rndStartValue, -0.5f);
  EXPECT_FALSE(s.rndVufke[0]);
  // The value 0 stores false, so this separate mark is what tells an explicit 0 from an absent
  // option.
  EXPECT_TRUE(h->reader.rndVufkeGiven);
  EXPECT_TRUE(h->analysis[0].keepUnvoiced[0] && h->analysis[0].keepUnvoiced[1]);
  EXPECT_TRUE(h->input[0].syncParamChange && h->input[1].syncParamChange);
  EXPECT_EQ(h->reader.icps, 600.0);
  // The frequency of the second -icps replaces the first, but the channels add up: 2 and 3,
  // counted from 1, are stored as 1 and 2.
  EXPECT_EQ(s.icpsChannels, (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(h->reader.tirel, "-t.txt");
  EXPECT_EQ(h->reader.shRand, "r");
  EXPECT_EQ(s.shIntThreshold, 0.7f);
  EXPECT_EQ(s.crossExp, "e.par");
  EXPECT_EQ(h->reader.rndSin, 0.2f);
  EXPECT_EQ(h->reader.rndVoi, 0.3f);
  EXPECT_TRUE(s.rndForce && s.forceOrigPhases);
  EXPECT_EQ(s.rndCalcPoly, 1);

  h = readOk({"-icps", "x.aif"});  // no frequency word: 1200 Hz, the word stays for the loop
  EXPECT_EQ(h->reader.icps, 1200.0);
  EXPECT_TRUE(h->synthesis.icpsChannels.empty());
  EXPECT_EQ(h->synthesis.outputArg, "x.aif");
}

TEST(PhaseOptions, RandomisationFrequency) {
  PrintCapture capture;
  auto h = readOk({"-rnd_ff", "5"});
  // The value is in kHz, so 5 becomes 5000 Hz.
  EXPECT_EQ(h->synthesis.rndMaxFreq, 5000.0f);
  EXPECT_EQ(capture.take(), "");
  h = readOk({"-rnd_nfbp", "0.5"});
  // The value is a share of 22050 Hz: 0.5 gives 11025.
  EXPECT_EQ(h->synthesis.rndMaxFreq, 11025.0f);
  EXPECT_NE(capture.take().find("Normalized frequency reference is now 22kHz.  -rnd_nfbp"),
            std::string::npos);
  h = readOk({"-rnd_ff", "5", "-rnd_nfbp", "1"});
  // The later option wins: 1 times 22050, with nothing left of the 5000.
  EXPECT_EQ(h->synthesis.rndMaxFreq, 22050.0f);
  h = readOk({"-rnd_ff", "1e300"});  // saturates instead of an undefined narrowing
  EXPECT_EQ(h->synthesis.rndMaxFreq, std::numeric_limits<float>::infinity());
}

TEST(PhaseOptions, AveragingSegmentsAndFilterTexts) {
  auto h = readOk({"-avseg", "0,1.5"});
  // The word is kept unsplit. The expectations below cover what the option switches on besides
  // storing it.
  EXPECT_EQ(h->averageSegments, "0,1.5");
  EXPECT_TRUE(h->dataOutputRequested);
  EXPECT_TRUE(h->reader.dataOutputSdif);
  EXPECT_EQ(h->dataOutputType, 'f');
  EXPECT_EQ(h->averageMode, 1);
}

}  // namespace
