// The processing-delay bound of the engine handle on fake graphs: the synthesis, resampler and
// FFT-analysis terms against their closed forms, the transposition factor and its modes, the
// choice of the deciding channel, and the handles that cannot answer yet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>

#include "engine/core/p_handle.h"
#include "engine/driver/graph_construction.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/graph/module.h"
#include "engine/graph/patch.h"
#include "engine/graph/resampler_kernel.h"
#include "engine/graph/tests/analysis_test_messages.h"
#include "engine/graph/tests/scripted_analysis_method.h"
#include "engine/graph/zuzoror.h"

namespace {

using namespace trv_2_99_115;
using analysis_test::ScriptedMethod;

// A module of a given kind that does nothing.
class KindModule : public Module {
 public:
  explicit KindModule(int kind) : Module(nullptr, kind, 0, 0) {}
  int run(bool) override { return 0; }
};

// The temporal resampler as the delay sees it.
class FakeResampler : public Module, public ResamplerKernelInfo {
 public:
  explicit FakeResampler(int halfLength)
      : Module(nullptr, kResamplerKind, 0, 0), halfLength_(halfLength) {}
  int run(bool) override { return 0; }
  int kernelHalfLength() const override { return halfLength_; }
  // The kernel's half length and its centre sample past an output sample's place, no more.
  double readReach() const override { return halfLength_ + 2.0; }

 private:
  int halfLength_;
};

// A handle with a 2048-sample longest window, oversampling 8 (hop 256) and 44.1 kHz.
class ProcessingDelay : public ::testing::Test {
 protected:
  void SetUp() override {
    analysis_test::loadAnalysisTestMessages();
    capture_.take();
    h_.maxWindowSize[0] = 2048;
    h_.oversampling = 8.0;
    h_.inputSampleRate = 44100.0;
  }

  // Appends a channel whose patch holds the modules in order.
  void addChannel(std::initializer_list<Module*> modules) {
    auto* patch = new Patch;
    for (Module* m : modules) {
      patch->mModules.emplace_back(m);
      ++patch->mCount;
    }
    h_.patches.push_back(patch);
    h_.graphRelease = &releaseHandleGraph;  // as the graph construction leaves it
  }

  // An FFT analysis host with a scripted method answering the delay's queries.
  ScriptedMethod* fft(Module_Zuzororur** hostOut) {
    Module_Zuzororur* host = new_analyseur(h_.analysis[0], &h_, 0, 0, 256);
    auto* method = new ScriptedMethod(host);
    host->method = method;
    *hostOut = host;
    return method;
  }

  trv_test::PrintCapture capture_;
  P_handle h_;
};

// The synthesis term at a step lengthened by g (at most 1): the hop the newest frame waits for,
// a sample, and the hops of input behind half a window of output, H g a hop (a sample more where
// the output hop is not a whole number of samples).
double synthesisTerm(double g) {
  const double outputHop = 256.0 * g;
  const double halfWindow = 1024.0 + (outputHop == std::floor(outputHop) ? 0.0 : 1.0);
  return 256.0 + 1.0 + 256.0 * std::ceil(halfWindow / outputHop);
}

TEST_F(ProcessingDelay, SynthesisOnlyIgnoresTheTranspositionAndCountsTheLowestStretch) {
  addChannel({new KindModule(1), new KindModule(1024)});
  // H + 1 + H ceil(0.5 W / H) = 0.5 W + 1 + H.
  for (const int mode : {0, 1, 2}) {
    h_.reader.mTransposeMode = mode;
    for (const double cents : {0.0, 1200.0, -700.0}) {
      EXPECT_EQ(h_.getMaxDelay(cents), 1281) << mode << " " << cents;
    }
  }
  // A stretch below 1 lengthens the synthesis step less than the hop: more frames of input lie
  // behind half a window of output. A stretch above 1 counts as 1.
  for (const double stretch : {0.1, 0.3, 0.5, 0.7, 1.0, 2.5, 4.0}) {
    EXPECT_EQ(h_.getMaxDelay(0.0, stretch), static_cast<int>(synthesisTerm(std::min(stretch, 1.0))))
        << stretch;
  }
}

TEST_F(ProcessingDelay, AResamplerLengthensTheSynthesisStepByItsTransposition) {
  addChannel({new KindModule(1), new KindModule(1024), new FakeResampler(15)});
  // Q = (trunc((15 + 1 + 1) / (H g)) + 1) * H, with g the factor (at most 1).
  const struct {
    int mode;
    double cents;
    double factor;
  } cases[] = {
      {0, 1200.0, 2.0},
      {0, -1200.0, 0.5},
      {0, -700.0, std::pow(2.0, -700 / 1200.0)},
      {0, 0.0, 1.0},
      {2, -1200.0, 1.0},                       // spectral-domain transposition: no factor
      {1, 1200.0, std::pow(2.0, 1 / 1200.0)},  // the cents are bounded to 1
      {1, -1200.0, 0.5},
  };
  for (const auto& c : cases) {
    h_.reader.mTransposeMode = c.mode;
    const double g = std::min(c.factor, 1.0);
    const double Q = (std::trunc(17.0 / (256.0 * g)) + 1.0) * 256.0;
    EXPECT_EQ(h_.getMaxDelay(c.cents), static_cast<int>(synthesisTerm(g) + Q))
        << c.mode << " " << c.cents;
  }
  // The stretch and the transposition lengthen the step together.
  h_.reader.mTransposeMode = 0;
  EXPECT_EQ(h_.getMaxDelay(-1200.0, 0.5), static_cast<int>(synthesisTerm(0.25) + 256.0));
  // A longer kernel spans two hops: (trunc(302 / 256) + 1) * 256.
  h_.patches.back()->mModules.pop_back();
  h_.patches.back()->mModules.emplace_back(new FakeResampler(300));
  h_.reader.mTransposeMode = 0;
  EXPECT_EQ(h_.getMaxDelay(0.0), 1281 + 512);
}

TEST_F(ProcessingDelay, TheVoicingSettingWidensTheShapeInvariantTerm) {
  Module_Zuzororur* host = nullptr;
  ScriptedMethod* method = fft(&host);
  addChannel({new KindModule(1), host, new KindModule(1024)});
  h_.synthesis.shape = 1;
  // L = 0.5 W + 1 + H (trunc((max(V, 0.5 W) + 1) / H) + 1); S = 1281: the shape-invariant
  // processing reads half a window ahead at least.
  const auto expected = [](double voicing) {
    const double V = std::max(voicing, 1024.0);
    return 1281 + 1025 + static_cast<int>(256.0 * (std::trunc((V + 1.0) / 256.0) + 1.0));
  };
  const struct {
    const char* text;
    bool uses;
    double V;
  } cases[] = {
      {"0.4", true, 0.05 * 2048},   // 0.125 W |v|
      {"-0.4", true, 0.05 * 2048},  // the magnitude
      {"8", true, 2048.0},          // spans several hops
      {"+8", true, 2048.0},
      {"voice.sdif", true, 0.5 * 2048},  // not a number: half the window
      {"8 ", true, 0.5 * 2048},          // not a number as a whole
      {"", true, 0.0},                   // no setting
      {"8", false, 0.0},                 // an analysis that does not use it
  };
  for (const auto& c : cases) {
    h_.input[0].vufFile = c.text;
    method->voicing = c.uses;
    EXPECT_EQ(h_.getMaxDelay(0.0), expected(c.V)) << '"' << c.text << '"' << c.uses;
  }
  // Without shape invariance the voicing does not count.
  h_.synthesis.shape = 0;
  h_.input[0].vufFile = "8";
  method->voicing = true;
  EXPECT_EQ(h_.getMaxDelay(0.0), 1281 + 1025);
}

TEST_F(ProcessingDelay, PreservedTransientsAddTheirSpan) {
  Module_Zuzororur* host = nullptr;
  ScriptedMethod* method = fft(&host);
  FakeResampler* resampler = new FakeResampler(15);
  addChannel({new KindModule(1), host, new KindModule(1024), resampler});
  method->transients = true;
  h_.analysisReach = 0.01;  // 441 samples
  const struct {
    double T;
    int mode;  // 2: the resampler does not count as a factor
    double P;
  } cases[] = {
      // X = W sr T = 90.3168 <= H: P = H without the factor, max(2X, H) with it.
      {1e-6, 2, 256.0},
      {1e-6, 0, 256.0},
      // X = 180.6336: 2X beyond H.
      {2e-6, 2, 256.0},
      {2e-6, 0, 2 * 2048 * 44100.0 * 2e-6},
      // X beyond H: X + H either way.
      {0.01, 2, 2048 * 44100.0 * 0.01 + 256.0},
      {0.01, 0, 2048 * 44100.0 * 0.01 + 256.0},
  };
  for (const auto& c : cases) {
    method->transientSpan = c.T;
    h_.reader.mTransposeMode = c.mode;
    const double L = 1025.0 + (441.0 + c.P);
    // cents 0: the factor is 1; the synthesis holds a window (2048) more back, for the grains
    // it moves to place the attacks.
    const double expected = 1281.0 + 2048.0 + L + 256.0;
    EXPECT_EQ(h_.getMaxDelay(0.0), static_cast<int>(std::trunc(expected))) << c.T << " " << c.mode;
  }
  // Detected transients (without their preservation) hold frames back as far, and restart none.
  method->transients = false;
  method->detected = true;
  method->transientSpan = 1e-6;
  h_.reader.mTransposeMode = 2;
  EXPECT_EQ(h_.getMaxDelay(0.0), 1281 + 1025 + 441 + 256 + 256);
  // Without transients the span and the reach do not count.
  method->detected = false;
  EXPECT_EQ(h_.getMaxDelay(0.0), 1281 + 1025 + 256);
}

// Channels that decide their transients together hold each frame until the frames that may hold
// the copies of its hit in the other channels are decided: 3.5 ms a further channel and two hops,
// to the next whole hop (divided by a transposition factor below 1, never shortened by one above).
// With hops of 256 samples at 44.1 kHz: two channels floor((154.35 + 512) / 256) + 1 = 3 hops,
// four channels floor((463.05 + 512) / 256) + 1 = 4. Decided alone (-td_nosync) they do not wait.
TEST_F(ProcessingDelay, ChannelsThatDecideTransientsTogetherWaitForTheCopiesOfAHit) {
  Module_Zuzororur* host = nullptr;
  ScriptedMethod* method = fft(&host);
  addChannel({new KindModule(1), host, new KindModule(1024), new FakeResampler(15)});
  method->transients = true;
  method->transientSpan = 1e-6;
  h_.reader.mTransposeMode = 0;
  for (const double cents : {700.0, -700.0}) {
    const double f = std::min(1.0, std::pow(2.0, cents / 1200.0));
    h_.analysis[0].tdNoSync = false;
    h_.numChannels = 1;
    const int alone = h_.getMaxDelay(cents);
    h_.numChannels = 2;
    EXPECT_NEAR(h_.getMaxDelay(cents) - alone, 3 * 256.0 / f, 1.0) << cents;
    h_.numChannels = 4;
    EXPECT_NEAR(h_.getMaxDelay(cents) - alone, 4 * 256.0 / f, 1.0) << cents;
    h_.analysis[0].tdNoSync = true;
    EXPECT_EQ(h_.getMaxDelay(cents), alone) << cents;
  }
}

TEST_F(ProcessingDelay, ALaterChannelDecidesWhenTheFirstHasNoneOfTheModules) {
  addChannel({new KindModule(1), new KindModule(1536)});
  addChannel({new KindModule(1), new KindModule(1024)});
  EXPECT_EQ(h_.getMaxDelay(0.0), 1281);
}

TEST_F(ProcessingDelay, TheFirstChannelWithAnyOfTheModulesDecides) {
  // Channel 0 has an analysis only: the later synthesis and resampler are not looked at.
  Module_Zuzororur* host = nullptr;
  fft(&host);
  addChannel({new KindModule(1), host});
  addChannel({new KindModule(1), new KindModule(1024), new FakeResampler(15)});
  EXPECT_EQ(h_.getMaxDelay(0.0), 1025);
}

TEST_F(ProcessingDelay, WindowHopAndDividerInputs) {
  addChannel({new KindModule(1), new KindModule(1024)});
  // The longer of the two tables' windows.
  h_.maxWindowSize[1] = 4096;
  EXPECT_EQ(h_.getMaxDelay(0.0), 2048 + 1 + 512);
  h_.maxWindowSize[1] = 0;
  // The synthesis waits for the next analysis frame however finely its step divider cuts its
  // blocks: the term keeps the whole hop (0 counts as 1).
  h_.synthesis.synSub = 2;
  EXPECT_EQ(h_.getMaxDelay(0.0), 1281);
  h_.synthesis.synSub = 0;
  EXPECT_EQ(h_.getMaxDelay(0.0), 1281);
  h_.oversampling = 4.0;
  EXPECT_EQ(h_.getMaxDelay(0.0), 1024 + 1 + 512);
  // A step that is not a whole number of samples holds a block back a frame more, now and then:
  // H = 2048 / 6 = 341.33, and the hop rounded up, whether the step is H or H / 4.
  h_.oversampling = 6.0;
  EXPECT_EQ(h_.getMaxDelay(0.0), static_cast<int>(1025 + 2048.0 / 6 + 342));
  h_.synthesis.synSub = 4;
  EXPECT_EQ(h_.getMaxDelay(0.0), static_cast<int>(1025 + 2048.0 / 6 + 342));
}

// Outputs without a synthesis move a frame at a time: records wait up to a hop past the frame
// they stand at, and a graph without an analysis takes its input a frame (a hop) at a time.
TEST_F(ProcessingDelay, OutputsWithoutASynthesisWaitAHop) {
  Module_Zuzororur* host = nullptr;
  fft(&host);
  addChannel({new KindModule(1), host});
  EXPECT_EQ(h_.getMaxDelay(0.0), 1025);
  h_.itemOutput = true;
  EXPECT_EQ(h_.getMaxDelay(0.0), 1025 + 256);
  // The resampler alone: Q = 256, and the hop of input it waits for.
  h_.patches.back()->mModules.pop_back();
  h_.patches.back()->mModules.emplace_back(new FakeResampler(15));
  h_.itemOutput = false;
  EXPECT_EQ(h_.getMaxDelay(0.0), 256 + 256);
}

// Every analysis module (f0, envelopes ...) and the FFT pre-processing read a whole window of
// their input, half of it ahead of the frame.
TEST_F(ProcessingDelay, EveryAnalysisModuleCountsItsWindow) {
  for (const int kind : {2560, 258, 267}) {
    h_.releasePatches();  // the channel of the kind before
    h_.patches.clear();
    addChannel({new KindModule(1), new KindModule(kind)});
    EXPECT_EQ(h_.getMaxDelay(0.0), 1025) << kind;
  }
}

TEST_F(ProcessingDelay, AHandleThatCannotAnswerGivesZero) {
  EXPECT_EQ(h_.getMaxDelay(0.0), 0);  // no patches

  addChannel({new KindModule(1), new KindModule(1024), new FakeResampler(15)});
  ASSERT_GT(h_.getMaxDelay(0.0), 0);
  const struct {
    const char* what;
    int maxWindow;
    double oversampling;
    int synSub;
  } cases[] = {
      {"no window table built", 0, 8.0, 0},
      {"oversampling 0", 2048, 0.0, 0},
      {"negative oversampling", 2048, -8.0, 0},
      {"NaN oversampling", 2048, std::nan(""), 0},
      {"infinite oversampling", 2048, std::numeric_limits<double>::infinity(), 0},
      {"negative divider", 2048, 8.0, -1},
  };
  for (const auto& c : cases) {
    h_.maxWindowSize[0] = c.maxWindow;
    h_.oversampling = c.oversampling;
    h_.synthesis.synSub = c.synSub;
    EXPECT_EQ(h_.getMaxDelay(0.0), 0) << c.what;
  }
}

TEST_F(ProcessingDelay, ABoundBeyondTheIntRangeIsTheLargestInt) {
  addChannel({new KindModule(1), new KindModule(1024), new FakeResampler(15)});
  EXPECT_EQ(h_.getMaxDelay(-1e6), std::numeric_limits<int>::max());
}

}  // namespace
