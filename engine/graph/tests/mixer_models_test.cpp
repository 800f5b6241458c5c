// The addition and multiplication models: the addition's parameter file (interpolation, the
// time going back, the end of the file, malformed files), the addition itself, and the
// descriptions the models print.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/core/message_printers.h"
#include "engine/core/trv_error.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/driver/tests/registered_signatures.h"
#include "engine/graph/mixer.h"
#include "engine/graph/mixer_add.h"
#include "engine/graph/mixer_factories.h"
#include "engine/graph/tests/mixer_test_support.h"

namespace {

using namespace trv_2_99_115;
using mixer_test::fatalText;
using mixer_test::line;
using mixer_test::MixerRig;
using mixer_test::TempFile;
using ::testing::HasSubstr;

constexpr int kModelBins = 5;

class MixerModelsTest : public mixer_test::MixerModelTest {};

// An addition mixer on complex frames with the parameter file `text`.
struct AddRig : MixerRig {
  explicit AddRig(const TempFile& file)
      : MixerRig(&new_mixer_add, eMixerAdd, kModelBins, eCOMPLEX_REP, eCOMPLEX_REP, file.path()) {}

  // Runs one frame at `time` and returns the two gains.
  std::pair<float, float> at(double time) {
    in1->fhead.inSegEndTime = time;
    EXPECT_EQ(mixer->run(true), 0);
    return {mixer->ampconst1, mixer->ampconst2};
  }
};

using Gains = std::pair<float, float>;

TEST_F(MixerModelsTest, AdditionGainsFollowTheFile) {
  TempFile file("0 1 0\n# a comment\n\n1 0 1\n2 1 1\n");
  AddRig rig(file);
  EXPECT_EQ(Gains(rig.mixer->ampconst1, rig.mixer->ampconst2), Gains(1.0f, 0.0f));
  EXPECT_EQ(rig.at(-3.0), Gains(1.0f, 0.0f));  // before the first breakpoint: its values
  EXPECT_EQ(rig.at(0.25), Gains(0.75f, 0.25f));
  EXPECT_EQ(rig.at(1.5), Gains(0.5f, 1.0f));
  // Back before the previous breakpoint (1 s): that breakpoint moves to 0.5 - 1 s, so the gains
  // run from (0, 1) at -0.5 s to (1, 1) at 2 s.
  EXPECT_EQ(rig.at(0.5), Gains(0.4f, 1.0f));
  // The output is the weighted sum of the two complex spectra.
  for (int k = 0; k < 2 * kModelBins; ++k) {
    EXPECT_EQ(rig.out().mBD[k], 0.4f * rig.in1->mBD[k] + 1.0f * rig.in2->mBD[k]) << k;
  }
  // Past the last breakpoint the file is at its end and the last line's values hold, also for a
  // frame time that goes back.
  EXPECT_EQ(rig.at(2.5), Gains(1.0f, 1.0f));
  EXPECT_TRUE(rig.mixer->model->atEnd);
  EXPECT_EQ(rig.at(0.1), Gains(1.0f, 1.0f));
}

TEST_F(MixerModelsTest, OneLineFileGivesConstantGains) {
  TempFile file("\n  0.5 2 3\n");
  AddRig rig(file);
  EXPECT_EQ(rig.at(0.0), Gains(2.0f, 3.0f));
  EXPECT_EQ(rig.at(0.5), Gains(2.0f, 3.0f));
  EXPECT_EQ(rig.at(7.0), Gains(2.0f, 3.0f));
}

TEST_F(MixerModelsTest, MalformedAdditionFiles) {
  struct Case {
    const char* text;
    double time;  // the frame at which the fault is met; NaN: at construction
    const char* expected;
  };
  const double atStart = std::nan("");
  const Case cases[] = {
      {"", atStart, "<fileempty "},
      {" \n\n\t\n", atStart, "<fileempty "},
      // A short line, or one holding no number where one is due, is named with its file.
      {"0 1\n2 3 4\n", atStart, "<paramfileshort "},  // a short first line
      {"0 1 x\n", atStart, "<paramfileline "},
      {"0 1,5 0\n", atStart, "<paramfileline "},  // a decimal comma is not read up to it
      {"0 1 0\n0.5 1\n", 1.0, "<paramfileshort "},
      {"0 1 0\n-1 0 1\n", 0.5, "<badtimeorder "},
      {"0 1 0\n1 0 1\n0.5 1 1\n", 2.0, "<badtimeorder "},
  };
  for (const Case& c : cases) {
    TempFile file(c.text);
    const std::string text = fatalText([&] {
      AddRig rig(file);
      if (!std::isnan(c.time)) rig.at(c.time);
    });
    EXPECT_THAT(text, HasSubstr(c.expected)) << c.text;
    if (std::string(c.expected).back() == ' ') {
      EXPECT_THAT(text, HasSubstr(file.path()));
    }
  }
  EXPECT_THAT(fatalText([] {
                MixerRig rig(&new_mixer_add, eMixerAdd, kModelBins, eCOMPLEX_REP, eCOMPLEX_REP,
                             "/nonexistent-dir/gains.txt");
              }),
              HasSubstr("<bpopenerror /nonexistent-dir/gains.txt>"));
}

// The addition's output takes input 2's length; an input 1 shorter than input 2 is refused.
TEST_F(MixerModelsTest, AdditionFollowsTheLengthOfInput2) {
  MixerRig rig(&new_mixer_add, eMixerAdd, kModelBins, eCOMPLEX_REP, eCOMPLEX_REP);
  rig.in2->mBD.resize(6);
  rig.in2->updateViews();
  ASSERT_EQ(rig.mixer->run(true), 0);
  EXPECT_EQ(rig.out().mBD.size(), 6);
  EXPECT_EQ(rig.out().mAmp.size(), 3);
  rig.in1->mBD.resize(4);
  rig.in1->updateViews();
  EXPECT_THROW(rig.mixer->run(true), InternalError);
}

TEST_F(MixerModelsTest, Descriptions) {
  trv_test::PrintCapture capture;
  MixerRig add(&new_mixer_add, eMixerAdd, kModelBins, eCOMPLEX_REP, eCOMPLEX_REP);
  add.mixer->ampconst2 = 0.25f;
  add.mixer->printInfo();
  EXPECT_EQ(capture.take(), "\n<add>\n" + line("ampconst1: %g", 1.0) + line("ampconst2: %g", 0.25));

  TempFile file("0 1 1\n");
  MixerRig fromFile(&new_mixer_add, eMixerAdd, kModelBins, eCOMPLEX_REP, eCOMPLEX_REP, file.path());
  fromFile.mixer->printInfo();
  EXPECT_EQ(capture.take(),
            "\n<add>\n" + formatString(parameterLineFormat("fromfile: %s").c_str(), file.path()));

  const std::pair<int, const char*> modes[] = {
      {eMixerMul, "mode: complete"}, {eMixerAmul, "mode: amplitude"}, {eMixerPmul, "mode: phase"}};
  for (const auto& [kind, mode] : modes) {
    MixerRig mul(&new_mixer_mul, kind, kModelBins, eAMPPHASE_REP, eAMPPHASE_REP);
    mul.mixer->printInfo();
    EXPECT_EQ(capture.take(), "\n<mul>\n" + parameterLineFormat(mode)) << kind;
  }
}

}  // namespace

namespace {

// Every message key the mixers and the cross-synthesis kernel use, with the arguments they pass
// with it, is in the engine's message registry under that signature.
TEST(MixerMessageKeys, RegisteredWithTheArgumentsTheCodePasses) {
  trv_test::expectRegisteredSignatures({
      {"mixer:crossneedsampfrequ", "-"}, {"mixer:nomuladdwithampfrequ", "-"},
      {"mixer:badffttype", "-"},         {"mixer:badmixer", "-"},
      {"mixer:fileempty", "%s"},         {"mixer:mixercross2", "-"},
      {"mixer:ampconst1", "%f"},         {"mixer:ampconst2", "%f"},
      {"mixer:phaseconst1", "%f"},       {"mixer:phaseconst2", "%f"},
      {"mixer:cofactor", "%f"},          {"mixer:fromfile", "%s"},
      {"mixer-add:moduletype", "-"},     {"mixer-cross:moduletype", "-"},
      {"mixer-cross:spsscale", "%f"},    {"mixer-cross:amp2exp", "%f"},
      {"mixer-cross:amp2exp2", "%f %f"}, {"mixer-mul:moduletype", "-"},
      {"mixer-mul:complete", "-"},       {"mixer-mul:amplitudemode", "-"},
      {"mixer-mul:phasemode", "-"},      {"general:badtimeorder", "%s"},
      {"general:rtslotrange", "%s %d"},  {"zuzoror:modallocerror", "-"},
  });
}

}  // namespace
