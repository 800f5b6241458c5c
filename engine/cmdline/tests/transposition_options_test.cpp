/*
 * Checks how transposition options build up the pitch curves and how modulation, mode and
 * normalisation words are read. A number or a parameter file is added to one or more of the
 * handle's curves, and once the last word is read the envelope-kept curve is added to the pitch
 * curve. The expected points are therefore the state after that final step, not what a single
 * option wrote. Malformed words are checked through the text of their refusal.
 */
#include <fstream>
#include <string>
#include <vector>

#include "engine/cmdline/tests/reader_test_support.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/driver/tests/temp_directory.h"

namespace {

using namespace trv_test;
using trv_2_99_115::BPF;
using trv_2_99_115::BPTypeE;

TEST(TranspositionOptions, NumbersAccumulateIntoTheCurves) {
  // The word -transenv adds its value to the pitch curve and subtracts it from the envelope-kept
  // one, so it cancels out of the final pitch: 150 - 20 + 320 is 450, the same as 150 + 300.
  auto h = readOk(
      {"-trans", "100", "-trans", "50", "-transnc", ".5", "-transke", "300", "-transenv", "-20"});
  // After the last word the envelope-kept curve (300 + 20) joins the pitch curve (150 - 20).
  EXPECT_EQ(points(*h, trv_2_99_115::eTranspose), (Points{{0, 450}}));
  EXPECT_EQ(points(*h, trv_2_99_115::eTransposeNc), (Points{{0, 0.5}}));
  EXPECT_EQ(points(*h, trv_2_99_115::eTransposeKe), (Points{{0, 320}}));
  const auto& r = h->reader;
  EXPECT_TRUE(r.transpositionOn && r.dilationOn && r.keepEnvelope && r.transpositionGiven);
}

TEST(TranspositionOptions, ParameterFilesCombineOverTheUnionOfTimes) {
  TempDirectory dir;
  const std::string file = dir.path() + "/curve.txt";
  // The stream is a temporary that closes at the end of this statement, so the points are on disk
  // before the reader opens the file.
  std::ofstream(file) << "0 100\n2 300\n";
  auto h = readOk({"-trans", "10", "-transenv", file});
  // BPF 2: 0 minus the file's curve; BPF 0: 10 plus the curve, then plus BPF 2.
  EXPECT_EQ(points(*h, trv_2_99_115::eTranspose), (Points{{0, 10}, {2, 10}}));
  // The file has points at 0 and 2 while the constant 10 has a single one; both times survive, and
  // at 2 the pitch is 10 + 300 - 300.
  EXPECT_EQ(points(*h, trv_2_99_115::eTransposeKe), (Points{{0, -100}, {2, -300}}));
}

TEST(TranspositionOptions, VoiceShifts) {
  // A voice shift leaves the pitch curve as it was once BPF 2 has joined it.
  auto h = readOk({"-age", "-1"});
  EXPECT_EQ(points(*h, trv_2_99_115::eTranspose), (Points{{0, 0}}));
  // One unit is worth 12, so -1 gives -12 here. The pitch curve must hold +12 before the final
  // addition for it to end at 0.
  EXPECT_EQ(points(*h, trv_2_99_115::eTransposeKe), (Points{{0, -12}}));
  EXPECT_TRUE(h->reader.transpositionOn);
  h = readOk({"-female", "0.5"});
  // A positive value lowers this curve for -female, by 12 times 0.5, whereas for -age a negative
  // value does so.
  EXPECT_EQ(points(*h, trv_2_99_115::eTransposeKe), (Points{{0, -6}}));
  EXPECT_EQ(points(*h, trv_2_99_115::eTranspose), (Points{{0, 0}}));
  for (const char* option : {"-age", "-female"}) {
    h = readOk({option, "0"});
    EXPECT_EQ(points(*h, trv_2_99_115::eTranspose), (Points{{0, 0}}));
    // A shift of 0 still leaves a point in the curve, so these marks, not the points, tell whether
    // a transposition was asked for.
    EXPECT_FALSE(h->reader.transpositionOn || h->reader.transpositionGiven);
  }
  loadMessages();
  const auto checkpar = [](const char* key, const char* name) {
    // The location does not reach the compared text, as parameterErrorText drops it; only the
    // message and the option name count.
    return parameterErrorText("checkpar::\n",
                              trv_2_99_115::formatString(trv_2_99_115::getMessage(key), name));
  };
  // A number of the wrong sign and a word that is no number get different refusals.
  EXPECT_EQ(readError({"-male", "-1"}), checkpar("leccmd:badtransenv", "-male"));
  EXPECT_EQ(readError({"-male", "abc"}), notNumber("-male", "abc"));
  EXPECT_EQ(readError({"-female", "1,5"}), notNumber("-female", "1,5"));
  // A decimal comma is refused as a malformed number, not read as 1 with a rest.
  EXPECT_EQ(readError({"-trans", "1,5"}), notNumber("-trans", "1,5"));
  EXPECT_EQ(readError({"-transke", "700c"}), notNumber("-transke", "700c"));
  EXPECT_EQ(readError({"-age"}), missing("-age"));
}

TEST(TranspositionOptions, ModulationModels) {
  struct Case {
    const char* word;
    // A rate or depth given without a range fills both its lower and upper place, so 5,20 becomes
    // 5, 5, 20, 20 and the default period 0.2.
    std::vector<double> model;  // base rate, upper rate, base depth, upper depth, period
  };
  const Case accepted[] = {
      {"5,20", {5, 5, 20, 20, 0.2}},
      {"5-8,20-40,0.5", {5, 8, 20, 40, 0.5}},
      {"5,20,0", {5, 5, 20, 20, 0.2}},  // no range: the period is not read
      {"5,20-30", {5, 5, 20, 30, 0.2}},
      {"1e-1-2,3", {0.1, 2, 3, 3, 0.2}},  // an exponent's sign is no range dash
  };
  for (const Case& c : accepted) {
    auto h = readOk({"-trmdlp", c.word});
    EXPECT_EQ(h->synthesis.trmdlp, c.model) << c.word;
    EXPECT_TRUE(h->reader.transpositionOn && h->reader.dilationOn) << c.word;
  }
  // The first word fails through its period of 0, which matters here because 5-8 is a range;
  // 5,20,0 is accepted above. The others have a reversed range or a rate of 0.
  for (const char* word : {"5-8,20,0", "8-5,20", "0,20", "5,20-10"})
    EXPECT_EQ(readError({"-trmdle", word}), keyed("leccmd:mdl-invalid", "-trmdle")) << word;
  EXPECT_EQ(readError({"-trmdle", "abc,1"}), notNumber("-trmdle", "abc,1", "abc"));
  EXPECT_EQ(readError({"-trmdle", "5,20x"}), notNumber("-trmdle", "5,20x", "20x"));
  // A rate without a depth has its own message, separate from that for bad values.
  EXPECT_EQ(readError({"-trmdlp", "5"}), keyed("leccmd:mdl-noamp", "-trmdlp"));
}

TEST(TranspositionOptions, ModeEnvelopeValuesAndNormalisation) {
  struct Case {
    const char* word;
    int mode;
  };
  for (const Case& c : {Case{"2", 2}, Case{"3", 1}, Case{"-1", 1}, Case{"0", 0}}) {
    // The mode is a reading-state mark; it reaches the handle with the derived settings.
    EXPECT_EQ(readError({"-transmo", c.word}), "") << c.word;
  }
  EXPECT_EQ(readError({"-transmo", "x"}), notWhole("-transmo", "x"));
  EXPECT_EQ(readError({"-tr_vure", "0.5,2x"}), notNumber("-tr_vure", "0.5,2x", "2x"));
  auto h = readOk({"-tr_vure", "0.5,2", "-tr_filt", "3"});
  EXPECT_EQ(h->reader.trVure[0], 0.5f);
  EXPECT_EQ(h->reader.trVure[1], 2.0f);
  EXPECT_EQ(h->reader.trFilt, 3.0f);
  h = readOk({"-tr_vure", "0.5"});
  // The second value falls back to 0 when left out; it does not copy the first.
  EXPECT_EQ(h->reader.trVure[1], 0.0f);

  PrintCapture capture;
  h = readOk({"-norm", "-nn"});
  EXPECT_EQ(h->output[0].normalise[0], 0);
  // The later word wins. Comparing the whole capture also requires that the warning is printed
  // once and nothing else with it.
  EXPECT_EQ(capture.take(), trv_2_99_115::formatString("\n*** WARNING: %s\n",
                                                       trv_2_99_115::getMessage("leccmd:nnFlag")));
  h = readOk({"-nn", "-norm"});
  EXPECT_EQ(h->output[0].normalise[0], 1);
}

}  // namespace
