/*
 * Exercises the module that wraps the amplifier models: what the factories set, what connecting
 * prepares, what a run copies and computes, and when it stops or refuses. Connecting comes first,
 * since it creates the output frame and derives the start time; each run then carries the input's
 * header over and lets the model write the samples. Most cases use the gain follower without a
 * file, whose constant gain makes the expected output easy to state. The last test stands apart
 * and checks the registered argument signatures of the message keys.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/p_handle.h"
#include "engine/core/synthesis_settings.h"
#include "engine/driver/tests/registered_signatures.h"
#include "engine/graph/ampli.h"
#include "engine/graph/ampli_factories.h"
#include "engine/graph/ampli_gain.h"
#include "engine/graph/tests/ampli_test_support.h"

namespace {

using namespace trv_2_99_115;
using ampli_test::Rig;

class AmplifierModule : public ::testing::Test {
 protected:
  void SetUp() override { ampli_test::loadMessages(); }
};

// Three kinds accept null parameters and fall back on the settings; the filter has no default
// coefficients and needs a source. The 3 passed as the last argument must come back as mChannel.
TEST_F(AmplifierModule, FactoriesBuildTheFourKinds) {
  SynthesisSettings settings;
  const struct {
    Module* (*factory)(const char*, P_handle*, SynthesisSettings*, int);
    const char* params;
    int kind;
    const char* name;
  } cases[] = {
      {new_envfollow, nullptr, 1536, "envelope follower amplification module"},
      {new_gainfollow, nullptr, 1537, "gain follower amplification module"},
      {new_iir, "1,1;1,1", 1538, "iir filter amplification module"},
      {new_tremolo, nullptr, 1539, "tremolo amplification amplification module"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<Module> module(c.factory(c.params, nullptr, &settings, 3));
    EXPECT_EQ(module->mKind, c.kind);
    EXPECT_STREQ(module->mName, c.name);
    EXPECT_EQ(module->mSex, eBi);
    EXPECT_EQ(module->mFormat, 4096);
    EXPECT_EQ(module->mChannel, 3);
    // A new module counts no references, so the unique_ptr here is its sole owner.
    EXPECT_EQ(module->mRefCount, 0);
    EXPECT_EQ(module->mTrack, 0);
    EXPECT_EQ(module->castTo(nullptr), nullptr);
    EXPECT_FALSE(module->isThreaded());
  }
}

TEST_F(AmplifierModule, ConnectionMakesTheOutputFrameAndReadsTheStartPosition) {
  P_handle handle;
  InputPositionRecord position;
  // At 44100 samples per second, 22050 samples are 0.5 s, the prevTime expected below. The rate
  // arrives with the input frame, so this time can be worked out only on connection.
  position.start = 22050;
  handle.inputPosition[0] = &position;
  std::unique_ptr<Module_Amplifier> module(
      static_cast<Module_Amplifier*>(new_gainfollow(nullptr, &handle, nullptr, 0)));
  std::unique_ptr<DataFrame> in = ampli_test::sampleFrame(64, 44100.0);
  // The call returns the input it was given, while the output frame it creates stays in mOutput.
  EXPECT_EQ(module->connect(in.get()), in.get());
  ASSERT_NE(module->mOutput, nullptr);
  EXPECT_EQ(module->mOutput->mLimit, 64);
  EXPECT_EQ(module->mOutput->mCode, eSAMPLES_REP);
  EXPECT_EQ(module->mOutput->mWriter, module.get());
  EXPECT_FALSE(module->mOutput->fhead.hasExt);
  EXPECT_EQ(module->mOutput->fhead.sampleRate, 44100.0);
  EXPECT_EQ(module->mInput, in.get());
  EXPECT_EQ(module->mConnected, 1);
  // Connecting also enters the module among the readers of the input frame.
  ASSERT_EQ(in->mReaders.size(), 1u);
  EXPECT_EQ(in->mReaders[0], module.get());
  EXPECT_EQ(module->sampleRate, 44100.0);
  EXPECT_DOUBLE_EQ(module->prevTime, 0.5);

  // Without a published record the input begins at sample 0.
  handle.inputPosition[0] = nullptr;
  // A second module is needed because the first already took its start time when it connected.
  std::unique_ptr<Module_Amplifier> other(
      static_cast<Module_Amplifier*>(new_gainfollow(nullptr, &handle, nullptr, 0)));
  other->connect(in.get());
  EXPECT_EQ(other->prevTime, 0.0);
}

// The representation is checked on connection, so a spectral frame is refused before any run.
TEST_F(AmplifierModule, RefusesInputThatIsNotSamples) {
  std::unique_ptr<Module> module(new_gainfollow(nullptr, nullptr, nullptr, 0));
  std::unique_ptr<DataFrame> spectrum(new_dataframe(66, eAMPPHASE_REP, true));
  EXPECT_EQ(ampli_test::fatalText([&] { module->connect(spectrum.get()); }),
            "\n*** ERROR: <ampli.connectformaterror>\n");
}

TEST_F(AmplifierModule, RunCopiesTheHeaderAndAppliesTheModel) {
  SynthesisSettings settings;
  settings.ampGain = 0.5f;
  Rig rig(new_gainfollow(nullptr, nullptr, &settings, 0), 8, 1000.0);
  // The header fields get values unlike those the frame had when the rig connected, so finding
  // them in the output proves that the run copied them. mLimit, for instance, was 8 at connection
  // and must become 12, although just three samples are written.
  rig.input->mWriterKind = 1024;
  rig.input->fhead.vSegEndTime = 7.0;
  rig.input->fhead.lastBeforeEof = true;
  rig.input->mLimit = 12;
  EXPECT_EQ(rig.run({1.0f, -2.0f, 4.0f}, 0.25), 0);
  const DataFrame& out = *rig.module->mOutput;
  EXPECT_EQ(out.fhead.inSegEndTime, 0.25);
  EXPECT_EQ(out.fhead.vSegEndTime, 7.0);
  EXPECT_EQ(out.fhead.frameSize, 3);
  EXPECT_TRUE(out.fhead.lastBeforeEof);
  EXPECT_EQ(out.mLimit, 12);
  EXPECT_EQ(out.mWriterKind, 1024);
  EXPECT_EQ(out.mCode, eSAMPLES_REP);
  EXPECT_EQ(out.mWriter, rig.module.get());  // the frame stays the module's
  // Exact comparison is justified: halving these values loses nothing in single precision.
  EXPECT_EQ(rig.out(3), (std::vector<float>{0.5f, -1.0f, 2.0f}));
  EXPECT_EQ(rig.module->curTime, 0.25);
  EXPECT_EQ(rig.module->frameSize, 3);
}

// End of data: a frame at eof, or one without original times, ends the run before the model sees
// it; a frame of no samples is processed without writing.
TEST_F(AmplifierModule, EndOfDataRules) {
  Rig rig(new_gainfollow(nullptr, nullptr, nullptr, 0), 4, 1000.0);
  // The nines mark the output buffer, so any sample the model writes becomes visible. The rig has
  // already connected, which is why mOutput exists here.
  std::vector<float> untouched(4, 9.0f);
  std::copy(untouched.begin(), untouched.end(), rig.module->mOutput->mBD.elbegin());

  rig.input->fhead.eof = true;
  EXPECT_EQ(rig.run({1.0f, 2.0f}, 0.1), -1);
  // The header is passed on even when the run ends, so a reader of the output frame can see the
  // end of data too.
  EXPECT_TRUE(rig.module->mOutput->fhead.eof);
  EXPECT_EQ(rig.out(4), untouched);

  // Clearing eof first isolates the second condition: missing original times alone must end the
  // run.
  rig.input->fhead.eof = false;
  rig.input->fhead.origTimes.resize(0);
  EXPECT_EQ(rig.run({1.0f, 2.0f}, 0.1), -1);
  EXPECT_EQ(rig.out(4), untouched);

  // With one original time restored, an empty frame returns 0, not -1: it carries no samples but
  // does not end the stream.
  rig.input->fhead.origTimes.resize(1, 0.0);
  EXPECT_EQ(rig.run({}, 0.1), 0);
  EXPECT_EQ(rig.out(4), untouched);
  // A negative size cannot come from a sample vector, so the field is set directly and the module
  // is run without the rig's helper, which would overwrite it. It counts as no samples.
  rig.input->fhead.frameSize = -3;
  EXPECT_EQ(rig.module->run(true), 0);
  EXPECT_EQ(rig.out(4), untouched);
}

TEST_F(AmplifierModule, AFrameSizeBeyondTheInputDataIsRefused) {
  Rig rig(new_gainfollow(nullptr, nullptr, nullptr, 0), 4, 1000.0);
  // Set by hand because filling the frame with five samples would itself write past its four. The
  // check must therefore come from the module, and its error names the size.
  rig.input->fhead.frameSize = 5;
  try {
    rig.module->run(true);
    FAIL() << "no error";
  } catch (const InternalError& error) {
    EXPECT_NE(std::string(error.what()).find("frame size 5"), std::string::npos);
  }
}

// Before connection there is neither an input nor an output frame to work on, and the run reports
// this as an internal error.
TEST_F(AmplifierModule, AnUnconnectedModuleDoesNotRun) {
  std::unique_ptr<Module> module(new_gainfollow(nullptr, nullptr, nullptr, 0));
  EXPECT_THROW(module->run(true), InternalError);
}

TEST_F(AmplifierModule, PrintInfoPrintsTheModelOnly) {
  SynthesisSettings settings;
  settings.ampGain = 2.0f;
  std::unique_ptr<Module> gain(new_gainfollow(nullptr, nullptr, &settings, 0));
  std::unique_ptr<Module> envelope(new_envfollow(nullptr, nullptr, &settings, 0));
  // Capture starts after both modules are built, so the text holds only what printInfo writes.
  // Neither module is connected, and nothing about connections may appear in it.
  trv_test::PrintCapture capture;
  gain->printInfo();
  envelope->printInfo();
  const std::string text = capture.take();
  EXPECT_NE(text.find("<ampli-gain.moduletype>"), std::string::npos) << text;
  EXPECT_NE(text.find("<ampli-gain.gain"), std::string::npos) << text;
  EXPECT_NE(text.find(": 2>"), std::string::npos) << text;
  EXPECT_NE(text.find("<ampli-envelop.moduletype>"), std::string::npos) << text;
  EXPECT_EQ(text.find("connected"), std::string::npos) << text;
}

}  // namespace

namespace {

// Every message key the amplifier uses is registered with the arguments the code passes.
TEST(AmplifierMessageKeys, RegisteredWithTheArgumentsTheCodePasses) {
  // "-" stands for no arguments; otherwise the conversions are listed in the order they are
  // passed, as in ampli:badentry, which takes the file name, the line number and the word. This
  // test uses no fixture, since it checks the registered signatures and not the texts of the test
  // table. That table may print a number with %g where %f is registered, as both take a double.
  trv_test::expectRegisteredSignatures({
      {"ampli:connectformaterror", "-"}, {"ampli:paramfile", "%s"},
      {"ampli:endoffile", "%s %f"},      {"ampli:badentry", "%s %d %s"},
      {"ampli-gain:moduletype", "-"},    {"ampli-gain:gain", "%f"},
      {"ampli-gain:empty", "%s"},        {"ampli-envelop:moduletype", "-"},
      {"ampli-envelop:power", "%f"},     {"ampli-envelop:empty", "%s"},
      {"ampli-iir:moduletype", "-"},     {"ampli-iir:numstep", "%d"},
      {"ampli-iir:num", "%f"},           {"ampli-iir:denstep", "%d"},
      {"ampli-iir:den", "%f"},           {"ampli-iir:paramsstrerr", "%s"},
      {"ampli-iir:badword", "%s %d %s"}, {"ampli-iir:noparams", "-"},
      {"ampli-iir:emptylist", "%s"},     {"ampli-iir:badstep", "%s"},
      {"ampli-iir:badnumber", "%s"},     {"ampli-iir:a0zero", "%s"},
      {"ampli-tremolo:moduletype", "-"}, {"ampli-tremolo:type", "%s"},
      {"ampli-tremolo:sin", "-"},        {"ampli-tremolo:square", "-"},
      {"ampli-tremolo:saw", "-"},        {"ampli-tremolo:triangle", "-"},
      {"ampli-tremolo:frequency", "%f"}, {"ampli-tremolo:depth", "%f"},
      {"ampli-tremolo:allocerror", "-"}, {"ampli-tremolo:badtype", "-"},
      {"ampli-tremolo:empty", "%s"},     {"ampli:extraword", "%s %d %s"},
      {"ampli-tremolo:varfreq", "-"},    {"ampli-tremolo:tablesize", "%f %f"},
      {"general:badtimeorder", "%s"},    {"general:dynamiccast", "-"},
      {"ampli:novalue", "%s %d %s"},     {"general:paramfilezero", "%s %d"},
      {"general:paramfilerange", "%s %d %s %f %s %f %f"},
  });
}

}  // namespace
