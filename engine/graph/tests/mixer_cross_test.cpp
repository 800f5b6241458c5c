// The cross-synthesis model: its parameter sources (constants, a parameter file, real-time slot
// lists), the exponent of the cross term, the second input's LPC analysis, and its description.
#include "engine/graph/mixer_cross.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/message_printers.h"
#include "engine/core/p_handle.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/graph/mixer.h"
#include "engine/graph/mixer_factories.h"
#include "engine/graph/tests/mixer_test_support.h"

namespace {

using namespace trv_2_99_115;
using mixer_test::fatalText;
using mixer_test::line;
using mixer_test::MixerRig;
using mixer_test::TempFile;
using ::testing::HasSubstr;

constexpr int kCrossBins = 6;

class MixerCrossTest : public mixer_test::MixerModelTest {};

// Index order is ampconst1, ampconst2, phaseconst1, phaseconst2, cofactor, the same order as the
// values in a slot list or on a parameter file line.
std::vector<float> parametersOf(SpectralMixer& m) {
  std::vector<float> p;
  for (int i = 0; i < kMixerParameterCount; ++i) p.push_back(m.parameter(i));
  return p;
}

// The two functions are checked apart, because a text can yield numbers without being a list:
// "@1,2,3,4,5" has no closing at-sign, and "@1,2;3,4,5@" is read up to the semicolon. A blank
// after a comma is skipped, but one before a comma ends the reading, so "@1 ,2,3,4,5@" gives just
// slot 1. Numbers after the fifth are dropped, and 99999999999 comes back as 4096 instead of
// overflowing.
TEST_F(MixerCrossTest, SlotListsAreReadAsTheFiveSlotFormat) {
  struct Case {
    const char* text;
    bool list;
    std::vector<int> slots;
  };
  const Case cases[] = {
      {"@1,2,3,4,5@", true, {1, 2, 3, 4, 5}},
      {"@ 7, 0,12,3,  4@", true, {7, 0, 12, 3, 4}},
      {"@1,2,3@", true, {1, 2, 3}},
      {"@1 ,2,3,4,5@", true, {1}},
      {"@,1,2,3,4@", true, {}},
      {"@1,2,3,4,5,6,7@", true, {1, 2, 3, 4, 5}},
      {"@1,2,3,4,99999999999@", true, {1, 2, 3, 4, 4096}},
      {"@", true, {}},
      {"@1,2;3,4,5@", false, {1, 2}},
      {"gains.txt", false, {}},
      {"@1,2,3,4,5", false, {1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isCrossSlotList(c.text), c.list) << c.text;
    EXPECT_EQ(crossSlotNumbers(c.text, ParameterHandler::kMaxRtSlot), c.slots) << c.text;
  }
}

// A slot list registers the five parameters in the handle's real-time values; from then on
// the parameters follow the values the frames carry.
TEST_F(MixerCrossTest, SlotListRegistersTheParameters) {
  P_handle handle;
  // Starting from an empty table makes the size checked below depend on this build alone: slot 5
  // is the highest, so six entries, with slot 0 as an unclaimed gap.
  handle.rtParams.clear();
  MixerRig rig(&new_mixer_cross, eMixerCross, kCrossBins, eAMPFREQPHASE_REP, eAMPFREQPHASE_REP);
  // The rig already built a mixer in its constructor, so the changed settings count only after the
  // second build below. The five values are exact in binary, which lets floats and doubles be
  // compared for equality.
  rig.settings = SynthesisSettings();
  rig.settings.ampconst1 = 0.5f;
  rig.settings.ampconst2 = 0.25f;
  rig.settings.phaseconst1 = 0.75f;
  rig.settings.phaseconst2 = 0.125f;
  rig.settings.cofactor = 2.0f;
  rig.build(&new_mixer_cross, "@1,2,3,4,5@", &handle);
  EXPECT_EQ(rig.mixer->rtSlots, (std::vector<int>{1, 2, 3, 4, 5}));
  ASSERT_EQ(handle.rtParams.size(), 6u);
  // NaN is unequal to itself, so the unclaimed slot 0 needs its own check and is left out of the
  // vector comparison.
  EXPECT_TRUE(std::isnan(handle.rtParams[0]));
  EXPECT_EQ(std::vector<double>(handle.rtParams.begin() + 1, handle.rtParams.end()),
            (std::vector<double>{0.5, 0.25, 0.75, 0.125, 2.0}));

  // Slots 0 to 3 carry 10 to 13. Slots 1, 2 and 3 therefore give 11, 12 and 13, while slots 4 and
  // 5 lie beyond the frame's values and their parameters keep 0.125 and 2.
  rig.in1->fhead.mvAuxValues.resize(4);
  for (int s = 0; s < 4; ++s) rig.in1->fhead.mvAuxValues[s] = 10.0 + s;
  ASSERT_EQ(rig.mixer->run(true), 0);
  EXPECT_EQ(parametersOf(*rig.mixer), (std::vector<float>{11.0f, 12.0f, 13.0f, 0.125f, 2.0f}));

  // These texts all count as slot lists, yet the build refuses them: the first two yield fewer
  // than five numbers, and 5000 is above the highest slot, 4095.
  const std::pair<const char*, const char*> refusals[] = {
      {"@1,2,3@", "<fileempty @1,2,3@>"},
      {"@1 ,2,3,4,5@", "<fileempty @1 ,2,3,4,5@>"},
      {"@1,2,3,4,5000@", "<rtslotrange @1,2,3,4,5000@ 4095>"},
  };
  for (const auto& [text, expected] : refusals) {
    EXPECT_THAT(fatalText([&] { rig.build(&new_mixer_cross, text, &handle); }),
                HasSubstr(expected));
  }
  // A text with an at-sign that is no slot list names a parameter file.
  EXPECT_THAT(fatalText([&] { rig.build(&new_mixer_cross, "@1;2@", &handle); }),
              HasSubstr("<bpopenerror @1;2@>"));
}

// The five parameters follow a parameter file; with an LPC analysis of the second input, the
// breakpoints after the first have no input-2 amplitude or frequency weight.
TEST_F(MixerCrossTest, ParameterFileAndTheLpcSecondInput) {
  // Each line holds a time and the five parameters. The frame at 0.5 s lies halfway between the
  // breakpoints, so ampconst2 goes from 3 towards 1 and gives 2. With LPC the second breakpoint's
  // weight counts as 0, which gives 1.5; phaseconst2 behaves alike.
  TempFile file("0 1 3 1 3 0\n1 0 1 0 1 2\n");
  for (const bool lpc : {false, true}) {
    P_handle handle;
    // Must be set before the rig is made, since its constructor builds the mixer from this handle.
    if (lpc) handle.reader.analysisMethod2 = "lpc";
    MixerRig rig(&new_mixer_cross, eMixerCross, kCrossBins, eAMPFREQ_REP, eAMPFREQ_REP, file.path(),
                 &handle);
    EXPECT_EQ(parametersOf(*rig.mixer), (std::vector<float>{1.0f, 3.0f, 1.0f, 3.0f, 0.0f}));
    rig.in1->fhead.inSegEndTime = 0.5;
    ASSERT_EQ(rig.mixer->run(true), 0);
    const std::vector<float> expected = lpc ? std::vector<float>{0.5f, 1.5f, 0.5f, 1.5f, 1.0f}
                                            : std::vector<float>{0.5f, 2.0f, 0.5f, 2.0f, 1.0f};
    EXPECT_EQ(parametersOf(*rig.mixer), expected) << lpc;
  }
  // Five numbers where six are due; the error names the file and repeats the line.
  TempFile shortLine("0 1 3 1 3\n");
  EXPECT_THAT(fatalText([&] {
                MixerRig rig(&new_mixer_cross, eMixerCross, kCrossBins, eAMPFREQ_REP, eAMPFREQ_REP,
                             shortLine.path());
              }),
              HasSubstr(std::string("<paramfileshort ") + shortLine.path() + " 1 0 1 3 1 3>"));
}

// The exponent of the cross term: the default 0.5, a constant, a value of 0 or below (taken as
// FLT_EPSILON), exactly 1 (the plain product), or a real-time slot read from input 1's frame.
TEST_F(MixerCrossTest, ExponentOfTheCrossTerm) {
  struct Case {
    const char* text;
    float exponent;
  };
  const Case cases[] = {{"", 0.5f},          {"2", 2.0f}, {"0", FLT_EPSILON},
                        {"-3", FLT_EPSILON}, {"1", 1.0f}, {"@3@", 1.5f}};
  for (const Case& c : cases) {
    P_handle handle;
    MixerRig rig(&new_mixer_cross, eMixerCross, kCrossBins, eAMPFREQ_REP, eAMPFREQ_REP);
    // With ampconst1 at 0, and ampconst2 at its default of 0, the output amplitude is the cross
    // term alone.
    rig.settings.ampconst1 = 0.0f;
    rig.settings.cofactor = 3.0f;
    rig.settings.crossExp = c.text;
    rig.build(&new_mixer_cross, nullptr, &handle);
    rig.in1->fhead.mvAuxValues.resize(4);
    // Only the "@3@" case reads this value; the other exponents are fixed when the mixer is built.
    rig.in1->fhead.mvAuxValues[3] = 1.5;
    ASSERT_EQ(rig.mixer->run(true), 0);
    for (int k = 0; k < kCrossBins; ++k) {
      const float product = rig.in1->mAmp[k] * rig.in2->mAmp[k];
      // The comparison is exact, so the order of the factors matters: 3 * a * b can round
      // differently from 3 * (a * b).
      const float term = c.exponent == 1.0f ? 3.0f * rig.in1->mAmp[k] * rig.in2->mAmp[k]
                                            : 3.0f * ::powf(product, c.exponent);
      EXPECT_EQ(rig.out().mAmp[k], term) << c.text << " bin " << k;
    }
  }
}

// The phase dominance margin of the settings chooses the phase source.
TEST_F(MixerCrossTest, PhaseSourceFollowsTheMargin) {
  // A positive margin passes input 1's phases through unchanged, while a margin of 0 leaves phases
  // of 0. Bin 0 is not compared.
  for (const float margin : {0.3f, 0.0f}) {
    MixerRig rig(&new_mixer_cross, eMixerCross, kCrossBins, eAMPFREQPHASE_REP, eAMPFREQPHASE_REP);
    rig.settings.psCross = margin;
    rig.build(&new_mixer_cross, nullptr, nullptr);
    ASSERT_EQ(rig.mixer->run(true), 0);
    for (int k = 1; k < kCrossBins; ++k) {
      EXPECT_EQ(rig.out().mPha[k], margin > 0.0f ? rig.in1->mPha[k] : 0.0f) << margin;
    }
  }
}

// Two-value counterpart of `line`; the format goes through parameterLineFormat first, so the
// expected text gets the same layout as the printed one.
std::string line2(const char* format, double a, double b) {
  return formatString(parameterLineFormat(format).c_str(), a, b);
}

TEST_F(MixerCrossTest, Descriptions) {
  trv_test::PrintCapture capture;
  // The defaults of SynthesisSettings in printing order; a change to a default or to the order
  // must be repeated here.
  const std::string constants = line("ampconst1: %g", 1.0) + line("ampconst2: %g", 0.0) +
                                line("phaseconst1: %g", 1.0) + line("phaseconst2: %g", 0.0) +
                                line("cofactor: %g", 0.0) + line("spsscale: %g", 0.3f);
  // An exponent that varies is described by its smallest and largest value. The file starts with
  // 2, so neither 0.25 nor 4 could come from looking at the first breakpoint alone. A real-time
  // slot has no known bounds and prints minus and plus infinity. Both files must outlive the
  // cases, which keep pointers to their paths.
  TempFile exponentFile("0 2\n1 0.25\n2 4\n");
  TempFile parameterFile("0 1 0 1 0 0\n");
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* exponent;
    const char* params;
    std::string expected;
  };
  const Case cases[] = {
      {"", nullptr, constants + line("amp2exp: %g", 0.5)},
      {"2", nullptr, constants + line("amp2exp: %g", 2.0)},
      {"@2@", nullptr, constants + line2("amp2exp2: %g %g", -inf, inf)},
      {exponentFile.path(), nullptr, constants + line2("amp2exp2: %g %g", 0.25, 4.0)},
      {"", parameterFile.path(),
       formatString(parameterLineFormat("fromfile: %s").c_str(), parameterFile.path()) +
           line("spsscale: %g", 0.3f) + line("amp2exp: %g", 0.5)},
  };
  for (const Case& c : cases) {
    P_handle handle;
    MixerRig rig(&new_mixer_cross, eMixerCross, kCrossBins, eAMPFREQ_REP, eAMPFREQ_REP);
    rig.settings.crossExp = c.exponent;
    rig.build(&new_mixer_cross, c.params, &handle);
    // Drops whatever was printed while building, so that the next take holds the description
    // alone.
    capture.take();
    rig.mixer->printInfo();
    EXPECT_EQ(capture.take(), "\n<cross>\n" + c.expected) << c.exponent;
  }
}

}  // namespace
