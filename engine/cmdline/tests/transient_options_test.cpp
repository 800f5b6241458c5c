/*
 * Checks the transient options of the command-line reader: their limits, the texts of their
 * refusals and where accepted values end up. Several options take comma-separated parts that are
 * checked one by one, so a refusal names the part at fault. Some values are turned into settings
 * during reading, such as a confidence that becomes a threshold, while others stay as text in the
 * reader's state. Refusals go through readError and accepted lists through readOk, which records
 * an unexpected exception as a test failure and still returns the handle.
 */
#include <cmath>
#include <string>

#include "engine/cmdline/tests/reader_test_support.h"
#include "engine/util/error_function.h"

namespace {

using namespace trv_test;

TEST(TransientOptions, RefusedValuesCarryTheirKeyAndArguments) {
  struct Case {
    std::initializer_list<std::string> words;
    std::string error;
  };
  // The messages have to be loaded before the key is looked up, which is why the lambda does it
  // itself. It takes the two band ends in the order in which the message prints them.
  const auto band = [](double lo, double hi) {
    loadMessages();
    return parameterErrorText(
        "leccmd::\n",
        trv_2_99_115::formatString(trv_2_99_115::getMessage("leccmd:parameter_tdband"), lo, hi));
  };
  // A range message does not mean that the whole range is accepted: -td_evstre refuses 3 and 24
  // with the limits 0 and 50. For -td_G both limits are themselves refused. A lone number given to
  // -td_band changes just the lower end, so 300,500 followed by 600 is reported as 600 and 500.
  // The parts of -td_harmbd are partial count, bandwidth factor, threshold, criterion, coverage
  // and integration, and its criterion has a whole-number message for 2 but a floating-point one
  // for 0.5.
  const Case cases[] = {
      {{"-td_evstre", "3"}, keyed("leccmd:parameterranged", 0, 50, "-td_evstre", 3)},
      {{"-td_evstre", "24"}, keyed("leccmd:parameterranged", 0, 50, "-td_evstre", 24)},
      {{"-td_evstre", "51"}, keyed("leccmd:parameterranged", 0, 50, "-td_evstre", 51)},
      {{"-td_evstre", "-1"}, keyed("leccmd:parameterranged", 0, 50, "-td_evstre", -1)},
      {{"-td_hoff", "20.5"}, keyed("leccmd:parameterrangef", -20.0, 20.0, "-td_hoff", 20.5)},
      {{"-td_G", "10"}, keyed("leccmd:parameterrangef", 0.0, 10.0, "-td_G", 10.0)},
      {{"-td_G", "0"}, keyed("leccmd:parameterrangef", 0.0, 10.0, "-td_G", 0.0)},
      {{"-td_minoff", "-1"}, keyed("leccmd:parameterrangef", 0.0, 100.0, "-td_minoff", -1.0)},
      {{"-td_durfac", "3"}, keyed("leccmd:parameterrangef", 0.0, 2.0, "-td_durfac", 3.0)},
      {{"-td_act", "21"}, keyed("leccmd:parameterrangef", 0.0, 20.0, "-td_act", 21.0)},
      {{"-td_his", "-2"}, keyed("leccmd:parameterrangef", -1.0, 20.0, "-td_his", -2.0)},
      {{"-td_nument", "1"}, keyed("leccmd:parameterrangef", 2.0, 44000.0, "-td_nument", 1.0)},
      {{"-td_thresh", "-5"}, keyed("leccmd:parameterrangef", 1.0, 10.0, "-td_thresh", -5.0)},
      {{"-td_band", "500,300"}, band(500, 300)},
      {{"-td_band", "-1"}, band(-1, -1)},
      {{"-td_band", "300,500", "-td_band", "600"}, band(600, 500)},
      {{"-td_harmbd", "101"},
       keyed("leccmd:parameterranged", 0, 100, "-td_harmbd partial count", 101)},
      {{"-td_harmbd", "4,11"},
       keyed("leccmd:parameterrangef", 0.0, 10.0, "-td_harmbd bandwidth factor", 11.0)},
      {{"-td_harmbd", "4,1.5,0.5"},
       keyed("leccmd:parameterrangef", -1.0, 20.0, "-td_harmbd threshold", 0.5)},
      {{"-td_harmbd", "4,1,2,2"}, keyed("leccmd:parameterranged", 0, 1, "-td_harmbd criterion", 2)},
      {{"-td_harmbd", "4,1,2,0.5"},
       keyed("leccmd:parameterrangef", 0.0, 1.0, "-td_harmbd criterion", 0.5)},
      {{"-td_harmbd", "4,1x"}, notNumber("-td_harmbd", "4,1x", "1x")},
      {{"-td_band", "100,2x"}, notNumber("-td_band", "100,2x", "2x")},
      {{"-td_G", "1e400"}, beyondRange("-td_G", "1e400")},
      {{"-td_int", "1.5"}, notWhole("-td_int", "1.5")},
      {{"-td_int", "3"}, "Unsupported transient detection mode selected 3: -td_int takes 0 or 5\n"},
      {{"-td_harmbd", "4,1,2,1,1"},
       keyed("leccmd:parameterrangef", 0.0, 1.0, "-td_harmbd coverage", 1.0)},
      {{"-td_harmbd", "4,1,2,1,0.5,-1"},
       keyed("leccmd:parameterrangef", 0.0, HUGE_VAL, "-td_harmbd integration", -1.0)},
      {{"-td_conf", "0"}, keyed("leccmd:parameterrangef", 0.0, 1.0, "-td_conf", 0.0)},
      {{"-td_conf", "1.5"}, keyed("leccmd:parameterrangef", 0.0, 1.0, "-td_conf", 1.5)},
      {{"-td_conf", "-0.9"}, keyed("leccmd:parameterrangef", 0.0, 1.0, "-td_conf", -0.9)},
      {{"-td_relaxt"}, unknownFlag("-td_relaxt")},
      {{"-td_kscx"}, unknownFlag("-td_kscx")},  // reaches the progress step of -t
      {{"-td_durfac"}, missing("-td_durfac")},
  };
  for (const Case& c : cases) EXPECT_EQ(readError(c.words), c.error) << *c.words.begin();
}

TEST(TransientOptions, AcceptedValues) {
  // These values share the limits 0 and 50 with the refused 3 and 24. An empty text means that no
  // ParameterError was raised.
  for (const char* v : {"0", "22", "50", "49"}) EXPECT_EQ(readError({"-td_evstre", v}), "") << v;
  // The values 20 for -td_hoff and 100 for -td_minoff sit exactly on their upper limits, which are
  // accepted, whereas -td_G has to stay below 10.
  auto h = readOk({"-td_psa",     "-td_int",    "5",           "-td_hoff",    "20",
                   "-td_G",       "9.99",       "-td_band",    "300,500",     "-td_harmbd",
                   "4,1.5,-5",    "-td_ampfac", "af",          "-td_relaxto", "rt",
                   "-td_relax",   "rx",         "-td_mina",    "ma",          "-td_minren",
                   "mr",          "-td_ksc",    "1",           "-td_nosync",  "-td_forcerelax",
                   "-td_maxkeep", "2.5",        "-td_declick", "0.1",         "-td_evexp",
                   "3",           "-td_minoff", "100"});
  const auto& a = h->analysis[0];
  const auto& r = h->reader;
  EXPECT_EQ(a.tdIntegration, 5);
  // This comes from the second part of -td_harmbd 4,1.5,-5; the bandwidth factor shares its field
  // with -pd_minmax, which is not on this line.
  EXPECT_EQ(a.pdMinMax, 1.5f);
  EXPECT_EQ(a.tdHoldOff, 20.0f);
  EXPECT_EQ(a.tdG, 9.99f);
  EXPECT_EQ(a.tdBand[0], 300.0f);
  EXPECT_EQ(a.tdBand[1], 500.0f);
  EXPECT_EQ(r.tdHarmbd, 4);
  EXPECT_EQ(r.tdHarmbdThresh, -5.0f);
  // The fourth part was left out, and the criterion is then 1.
  EXPECT_EQ(r.tdHarmbdCriterion, 1);
  // The words from here to tdMinRen are no numbers and are still accepted: the reader keeps them
  // as text and does not judge their content.
  EXPECT_EQ(r.tdAmpFac, "af");
  EXPECT_EQ(r.tdRelaxTo, "rt");
  EXPECT_EQ(r.tdRelax, "rx");
  EXPECT_EQ(r.tdMinA, "ma");
  EXPECT_EQ(r.tdMinRen, "mr");
  EXPECT_EQ(a.tdKsc, 1);
  EXPECT_TRUE(a.tdNoSync && a.tdForceRelax);
  EXPECT_EQ(a.tdMaxKeep, 2.5);
  EXPECT_EQ(a.tdDeclick, 0.1f);
  EXPECT_EQ(a.tdEventExponent, 3.0f);
  EXPECT_EQ(r.tdMinOff, 100.0f);

  // On its own, -td_psa leaves both settings at 0, so the 5 and the 20 above came from their own
  // options.
  h = readOk({"-td_psa"});
  EXPECT_EQ(h->analysis[0].tdIntegration, 0);
  EXPECT_EQ(h->analysis[0].tdHoldOff, 0.0f);
}

TEST(TransientOptions, ConfidenceBecomesAThreshold) {
  // Two-sided normal quantiles: 1.959964 for 0.95, 0.674490 for 0.5 (approximation within 2e-3).
  auto h = readOk({"-td_conf", "0.95"});
  // The threshold t is the one for which a normal variable lies between -t and t with the given
  // probability. The tolerance allows for the approximated quantile, so an exact comparison would
  // fail.
  EXPECT_NEAR(h->analysis[0].tdG, 1.959964f, 2e-3f);
  h = readOk({"-td_conf", "0.5"});
  EXPECT_NEAR(h->analysis[0].tdG, 0.674490f, 2e-3f);
  // The top of the range, a confidence of 1, is the highest threshold -td_G takes.
  h = readOk({"-td_conf", "1"});
  // The exact quantile of 1 is infinite. The result is therefore held at the largest float below
  // 10, because 10 itself is refused by -td_G.
  EXPECT_EQ(h->analysis[0].tdG, std::nextafter(10.0f, 0.0f));
}

TEST(TransientOptions, BeatPositionsOfBothTracks) {
  // A double colon parts the two tracks. Each has a file name followed by up to three numbers.
  auto h = readOk({"-td_beatpos", "a.txt,0.2,0.01,3::b.txt,0.3"});
  const auto& r = h->reader;
  EXPECT_EQ(r.tdBeatPos[0], "a.txt");
  EXPECT_EQ(r.tdBeatPosValues[0][0], 0.2f);
  EXPECT_EQ(r.tdBeatPosValues[0][1], 0.01f);
  EXPECT_EQ(r.tdBeatPosValues[0][2], 3.0f);
  EXPECT_EQ(r.tdBeatPos[1], "b.txt");
  EXPECT_EQ(r.tdBeatPosValues[1][0], 0.3f);
  // The second track gives one number only, so its remaining two take the defaults 0.015 and 1,
  // not the 0.01 and 3 of the first track.
  EXPECT_EQ(r.tdBeatPosValues[1][1], 0.015f);
  EXPECT_EQ(r.tdBeatPosValues[1][2], 1.0f);
  h = readOk({"-td_beatpos", "c.txt"});
  EXPECT_EQ(h->reader.tdBeatPos[0], "c.txt");
  // Without a double colon the second track has no file, which an empty name stands for.
  EXPECT_EQ(h->reader.tdBeatPos[1], "");
}

}  // namespace
