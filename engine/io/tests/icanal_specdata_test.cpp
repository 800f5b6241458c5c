// The frame inputs: what a pass does with the caller's frame table, the merge of several frames
// of one channel, the phase restart, the running time and the transformation parameters.
#include "engine/io/icanal_specdata.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/graph/data_frame_ana.h"
#include "engine/io/tests/output_test_support.h"
#include "engine/core/brkpoint.h"
#include "engine/graph/fft_frame.h"

namespace trv_2_99_115 {
namespace {

constexpr int kSpecBins = 513;
constexpr double kSpecRate = 44100.0;

std::unique_ptr<DataFrameAna> specFrame(double frequencyOfBin10, double step) {
  auto f = std::make_unique<DataFrameAna>(2 * kSpecBins, eAMPFREQPHASE_REP);
  f->mCode = eAMPFREQPHASE_REP;
  f->fhead.sampleRate = kSpecRate;
  f->fhead.inframeStep = step;
  f->fhead.frameStep = step;
  f->mFre.resize(kSpecBins);
  for (int k = 0; k < kSpecBins; ++k) {
    f->mFre[k] = static_cast<float>(k * kSpecRate / 1024.0);
    f->mAmp[k] = k == 10 ? 2.0f : 0.5f;
  }
  f->mFre[10] = static_cast<float>(frequencyOfBin10);
  return f;
}

class FrameInputs : public ::testing::Test {
 protected:
  FrameInputs() {
    io_test::loadEngineMessages();
    h.numChannels = 1;
    h.reader.inputRate[0] = kSpecRate;
    h.reader.inputRateGiven[0] = true;
    h.reader.windowSamples[0] = 1024;
    h.analysis[0].fftSizeArg = 1024;
    data = ModuleRef(new_canal_analysisdata(&h, 0, 0, &h.input[0]));
  }
  ICanalDataFrame& input() { return static_cast<ICanalDataFrame&>(*data); }
  DataFrameAna& out() { return static_cast<DataFrameAna&>(*data->mOutput); }
  // Runs one pass with the given frames as the table.
  int pass(const std::vector<const DataFrame*>& frames) {
    h.inputFrameTable[0] = frames;
    return data->run(true);
  }

  P_handle h;
  ModuleRef data;
};

TEST_F(FrameInputs, APassCopiesTheWaitingFrameWaitsOrEnds) {
  EXPECT_EQ(pass({}), 1);
  EXPECT_EQ(pass({nullptr}), 1);
  auto f = specFrame(440.0, 256.0);
  EXPECT_EQ(pass({f.get()}), 0);
  EXPECT_EQ(h.inputFrameTable[0][0], nullptr);
  EXPECT_EQ(out().mFre[10], 440.0f);
  h.endOfInput = true;
  // A frame still waiting at the end is copied; then the data end.
  EXPECT_EQ(pass({f.get()}), 0);
  EXPECT_EQ(pass({}), -1);
  EXPECT_TRUE(out().fhead.eof);
  EXPECT_THROW(data->connect(f.get()), InternalError);
}

TEST_F(FrameInputs, RunningTimeAdvancesByTheFrameSteps) {
  auto f = specFrame(440.0, 256.0);
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(pass({f.get()}), 0);
    EXPECT_DOUBLE_EQ(out().fhead.vSegEndTime, k * 256.0 / kSpecRate);
  }
  data->reset();
  ASSERT_EQ(pass({f.get()}), 0);
  EXPECT_EQ(out().fhead.vSegEndTime, 0.0);
}

TEST_F(FrameInputs, GroupsOfOneChannelMergeTheirFrequencies) {
  auto first = specFrame(440.0, 256.0);
  ASSERT_EQ(pass({first.get()}), 0);  // not the first frame any more
  struct Case {
    double earlier;
    double last;
    double merged;
  };
  for (const Case& c : {Case{440.0, 445.0, 442.5}, Case{480.0, 480.0, 393.8671875}}) {
    SCOPED_TRACE(c.last);
    auto e = specFrame(c.earlier, 256.0);
    auto l = specFrame(c.last, 256.0);
    ASSERT_EQ(pass({e.get(), l.get()}), 0);
    EXPECT_NEAR(out().mFre[10], c.merged, 1e-3);
    EXPECT_EQ(out().fhead.inframeStep, 512.0);
    EXPECT_EQ(h.inputFrameTable[0][0], nullptr);  // the earlier group's entry was taken
  }
  // The Nyquist bin: below half the rate in one frame only marks it just below.
  struct Nyquist {
    float earlier;
    float last;
    float merged;
  };
  for (const Nyquist& n :
       {Nyquist{22050.0f, 22050.0f, 22050.0f}, Nyquist{22049.9f, 22050.0f, 22049.9f},
        Nyquist{22049.0f, 22049.0f, 22050.0f}}) {
    auto e = specFrame(440.0, 256.0);
    auto l = specFrame(440.0, 256.0);
    e->mFre[kSpecBins - 1] = n.earlier;
    l->mFre[kSpecBins - 1] = n.last;
    ASSERT_EQ(pass({e.get(), l.get()}), 0);
    EXPECT_FLOAT_EQ(out().mFre[kSpecBins - 1], n.merged);
  }
}

TEST_F(FrameInputs, TheFirstFrameOfSeveralGroupsRestartsThePhases) {
  auto a = specFrame(440.0, 256.0);
  auto b = specFrame(440.0, 256.0);
  auto c = specFrame(440.0, 256.0);
  c->fhead.vSegEndTime = 0.25;
  c->fhead.extInfo.mNormFact = 3.0f;
  ASSERT_EQ(pass({a.get(), b.get(), c.get()}), 0);
  ASSERT_EQ(out().mvPhRestart.size(), kSpecBins);
  for (int k = 0; k < kSpecBins; ++k) ASSERT_EQ(out().mvPhRestart[k], 1);
  EXPECT_EQ(out().fhead.extInfo.mInfo, 1);
  ASSERT_EQ(out().fhead.extInfo.mSpecInfo.size(), 4);
  EXPECT_EQ(out().fhead.extInfo.mSpecInfo[0], 0.25f);
  EXPECT_EQ(out().fhead.extInfo.mSpecInfo[2], 1.0f);
  EXPECT_EQ(out().fhead.extInfo.mSpecInfo[3], 6.0f);
  // The earlier groups stay in the table; the pass cleared the channel's entry only.
  EXPECT_EQ(h.inputFrameTable[0][1], b.get());
  EXPECT_EQ(h.inputFrameTable[0][2], c.get());

  // Without phases to restart (amplitude/frequency frames) nothing is marked.
  data->reset();
  a->mCode = b->mCode = c->mCode = eAMPFREQ_REP;
  ASSERT_EQ(pass({a.get(), b.get(), c.get()}), 0);
  EXPECT_EQ(out().mvPhRestart.size(), 0);
}

TEST_F(FrameInputs, TransformationParametersUnderSynthesisOfTransients) {
  h.analysis[0].synthesisOfTransients = true;
  struct Case {
    int mode;
    double cents;
    double stretch;
  };
  for (const Case& c : {Case{1, 1200.0, 1.0}, Case{1, -1200.0, 0.5}, Case{0, 1200.0, 2.0},
                        Case{0, -1200.0, 0.5}, Case{2, -1200.0, 1.0}}) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.cents));
    h.reader.mTransposeMode = c.mode;
    BPF& t = (*h.bpfSet.table)[eTranspose];
    t.clear();
    t.push_back(BreakPoint{0.0, c.cents});
    auto f = specFrame(440.0, 256.0);
    ASSERT_EQ(pass({f.get()}), 0);
    ASSERT_EQ(out().fhead.pc_stretch_factors.size(), 1);
    EXPECT_DOUBLE_EQ(out().fhead.pc_stretch_factors[0], c.stretch);
    EXPECT_DOUBLE_EQ(out().fhead.transp_factors[0], std::pow(2.0, c.cents / 1200.0));
  }
  // The frame step the caller gives replaces the frame's own.
  h.memFrameStep = 100.0;
  auto f = specFrame(440.0, 256.0);
  ASSERT_EQ(pass({f.get()}), 0);
  EXPECT_EQ(out().fhead.frameStep, 100.0);
  // While frames are handed over one group per pass, nothing is injected.
  h.spectralInputActive = true;
  ASSERT_EQ(pass({f.get()}), 0);
  EXPECT_EQ(out().fhead.frameStep, 256.0);
}

TEST(FftFrameInput, CopiesGroupZeroOnlyAndRefusesOtherFrames) {
  io_test::loadEngineMessages();
  P_handle h;
  h.numChannels = 1;
  h.reader.inputRate[0] = kSpecRate;
  h.reader.inputRateGiven[0] = true;
  h.reader.windowSamples[0] = 1024;
  h.analysis[0].fftSizeArg = 1024;
  ModuleRef in(new_canal_specdata(&h, 0, 0, &h.input[0]));
  FftFrame a(1026);
  FftFrame b(1026);
  a.fhead.frameStep = 64.0;
  b.fhead.frameStep = 32.0;
  h.inputFrameTable[0] = {&a, &b};
  ASSERT_EQ(in->run(true), 0);
  EXPECT_EQ(in->mOutput->fhead.frameStep, 64.0);
  EXPECT_EQ(h.inputFrameTable[0][1], &b);
  h.memFrameStep = 256.0;
  h.inputFrameTable[0] = {&a};
  ASSERT_EQ(in->run(true), 0);
  EXPECT_EQ(in->mOutput->fhead.frameStep, 256.0);
  DataFrameAna notFft(1026, eAMPFREQ_REP);
  h.inputFrameTable[0] = {&notFft};
  try {
    in->run(true);
    FAIL() << "an analysis frame was taken for an FFT frame";
  } catch (const InternalError& e) {
    EXPECT_NE(std::string(e.what()).find("frame tag not supported 1"), std::string::npos);
  }
  EXPECT_EQ(h.inputFrameTable[0][0], &notFft);  // nothing changed
}

// A voicing file of one value: a negative one at time 0 is told to the handle; an empty file
// stops the run with an error.
TEST(FftFrameInput, VoicingFileOfOneValue) {
  io_test::loadEngineMessages();
  char pattern[] = "/tmp/trv_vufXXXXXX";
  const int fd = mkstemp(pattern);
  ASSERT_GE(fd, 0);
  close(fd);
  struct Case {
    const char* contents;
    bool negative;
    bool refused;
  };
  for (const Case& c :
       {Case{"0 -4\n", true, false}, Case{"0 3000\n", false, false}, Case{"", false, true}}) {
    SCOPED_TRACE(c.contents);
    {
      std::FILE* f = std::fopen(pattern, "w");
      ASSERT_NE(f, nullptr);
      std::fputs(c.contents, f);
      std::fclose(f);
    }
    P_handle h;
    h.numChannels = 1;
    h.reader.inputRate[0] = kSpecRate;
    h.reader.inputRateGiven[0] = true;
    h.reader.windowSamples[0] = 1024;
    h.input[0].vufFile = pattern;
    try {
      ModuleRef in(new_canal_specdata(&h, 0, 0, &h.input[0]));
      EXPECT_FALSE(c.refused);
      EXPECT_EQ(h.negativeInputParam.load(), c.negative);
    } catch (const std::exception& e) {
      EXPECT_TRUE(c.refused) << e.what();
      // The curve reader or the input names the empty file's fault.
      EXPECT_NE(std::string(e.what()).find("no"), std::string::npos) << e.what();
    }
  }
  std::remove(pattern);
}

}  // namespace
}  // namespace trv_2_99_115
