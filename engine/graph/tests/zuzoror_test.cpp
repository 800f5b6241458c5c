// The analysis host module: construction by new_analyseur, connection (window tables, the
// method's output frame), the pass with its header copy and status mapping, end of data,
// resumed calls, the own header, printing, reset and teardown; on a scripted analysis method.
#include "engine/graph/zuzoror.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/brkpoint.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/driver/tests/registered_signatures.h"
#include "engine/graph/connexion.h"
#include "engine/graph/frame_header.h"
#include "engine/graph/tests/analysis_test_messages.h"
#include "engine/graph/tests/scripted_analysis_method.h"

namespace {

using namespace trv_2_99_115;
using analysis_test::ScriptedMethod;

// A handle whose first input's window-size curve is a constant 0.01 s (441 samples at 44.1 kHz)
// and the second's a constant 0.02 s.
std::unique_ptr<P_handle> makeHandle() {
  auto h = std::make_unique<P_handle>();
  BPF& first = (*h->bpfSet.table)[eWindowSize];
  first.clear();
  first.push_back({0.0, 0.01});
  BPF& second = (*h->bpfSet.table)[eWindowSize2];
  second.clear();
  second.push_back({0.0, 0.02});
  return h;
}

class AnalysisHost : public ::testing::Test {
 protected:
  void SetUp() override {
    analysis_test::loadAnalysisTestMessages();
    capture_.take();
    handle_ = makeHandle();
    input_ = std::make_unique<DataFrame>(18, 0x400, true);
    input_->fhead.sampleRate = 44100.0;
  }

  // A host of `kind` for the input `index` with a scripted method attached, as a kind's factory
  // completes it.
  Module_Zuzororur* makeHost(int kind, int index = 0, std::vector<std::string>* log = nullptr) {
    Module_Zuzororur* host = new_analyseur(handle_->analysis[index], handle_.get(), 3, index, kind);
    hosts_.emplace_back(host);
    host->mName = "test analysis module";
    host->runName = "run_test";
    auto* method = new ScriptedMethod(host, log);
    method->dataCode = 0x800;
    host->method = method;
    method->init(handle_->analysis[index]);
    return host;
  }
  static ScriptedMethod& methodOf(Module_Zuzororur* host) {
    return *static_cast<ScriptedMethod*>(host->method);
  }

  trv_test::PrintCapture capture_;
  std::unique_ptr<P_handle> handle_;
  std::unique_ptr<DataFrame> input_;
  std::vector<std::unique_ptr<Module_Zuzororur>> hosts_;
};

TEST_F(AnalysisHost, NewAnalyseurSetsTheFieldsOfAHostWithoutMethod) {
  handle_->analysis[1].windowName = "blackman";
  handle_->reader.ns[0] = true;
  std::unique_ptr<Module_Zuzororur> host(
      new_analyseur(handle_->analysis[1], handle_.get(), 2, 1, 258));
  EXPECT_EQ(host->mRefCount, 0);
  EXPECT_EQ(host->mName, nullptr);
  EXPECT_EQ(host->mInput, nullptr);
  EXPECT_EQ(host->mInput2, nullptr);
  EXPECT_EQ(host->mOutput, nullptr);
  EXPECT_EQ(host->mPublishedHeader, nullptr);
  EXPECT_EQ(host->mSex, eBi);
  EXPECT_EQ(host->mFormat, 4096);
  EXPECT_EQ(host->mKind, 258);
  EXPECT_EQ(host->mChannel, 2);
  EXPECT_EQ(host->mTrack, 1);  // the input index: never a restart point of the run loop
  EXPECT_EQ(host->mBranch, 0);
  EXPECT_EQ(host->mConnected, 0);
  EXPECT_FALSE(host->mTrace);
  EXPECT_EQ(host->mHandle, handle_.get());
  EXPECT_EQ(host->runName, nullptr);
  EXPECT_EQ(host->method, nullptr);
  EXPECT_TRUE(host->firstFrame);
  // The settings' text itself, not a copy.
  EXPECT_EQ(host->windowName, handle_->analysis[1].windowName.c_str());
  EXPECT_TRUE(host->specNorm);
  EXPECT_FALSE(host->specNormGate);
  EXPECT_EQ(host->castTo(&host), nullptr);
  EXPECT_FALSE(host->isThreaded());
}

TEST_F(AnalysisHost, ConnectBuildsTheInputsWindowTableOnceAndLetsTheMethodMakeTheOutput) {
  Module_Zuzororur* host = makeHost(256);
  ASSERT_FALSE(handle_->windowsReady[0]);
  EXPECT_EQ(host->connect(input_.get()), input_.get());

  EXPECT_DOUBLE_EQ(host->sampleRate, 44100.0);
  EXPECT_TRUE(handle_->windowsReady[0]);
  EXPECT_FALSE(handle_->windowsReady[1]);
  ASSERT_EQ(handle_->windowSizes[0].size(), 1u);
  EXPECT_EQ(handle_->windowSizes[0][0], 441);
  EXPECT_EQ(methodOf(host).connectedHost, host);
  EXPECT_EQ(methodOf(host).connectedInput, input_.get());
  ASSERT_NE(host->mOutput, nullptr);
  EXPECT_EQ(host->mOutput->mWriter, host);
  EXPECT_DOUBLE_EQ(host->mOutput->fhead.sampleRate, 44100.0);  // Module::connect's copy
  EXPECT_EQ(host->mConnected, 1);
  EXPECT_EQ(host->mInput, input_.get());
  EXPECT_EQ(input_->mReaders, std::vector<Module*>{host});

  // A second host of the same input finds the table built and leaves it as it is.
  const SWindow* table = handle_->windows[0].data();
  Module_Zuzororur* other = makeHost(257);
  other->connect(input_.get());
  EXPECT_EQ(handle_->windows[0].data(), table);
  EXPECT_EQ(handle_->windowSizes[0].size(), 1u);

  // A host of the second input builds the second table, from the second curve.
  DataFrame input2(18, 0x400, true);
  input2.fhead.sampleRate = 22050.0;
  makeHost(256, 1)->connect(&input2);
  EXPECT_TRUE(handle_->windowsReady[1]);
  ASSERT_EQ(handle_->windowSizes[1].size(), 1u);
  EXPECT_EQ(handle_->windowSizes[1][0], 441);
}

TEST_F(AnalysisHost, ConnectRefusesWhatCannotWork) {
  std::unique_ptr<Module_Zuzororur> bare(
      new_analyseur(handle_->analysis[0], handle_.get(), 0, 0, 256));
  EXPECT_THROW(bare->connect(input_.get()), InternalError);  // no method

  // The window table's own errors pass through unchanged, before the method is asked.
  BPF& curve = (*handle_->bpfSet.table)[eWindowSize];
  curve.clear();
  curve.push_back({0.0, 0.00002});  // less than one sample
  Module_Zuzororur* tiny = makeHost(256);
  EXPECT_THROW(tiny->connect(input_.get()), ParameterError);
  EXPECT_FALSE(handle_->windowsReady[0]);
  EXPECT_EQ(methodOf(tiny).connectedHost, nullptr);
  curve.clear();
  curve.push_back({0.0, 0.01});

  Module_Zuzororur* host = makeHost(256);
  EXPECT_THROW(host->connect(nullptr), InternalError);

  Module_Zuzororur* silent = makeHost(256);
  methodOf(silent).makeOutput = false;
  EXPECT_THROW(silent->connect(input_.get()), InternalError);  // no output frame made
  EXPECT_EQ(silent->mConnected, 0);
}

TEST_F(AnalysisHost, RunMapsTheMethodsStatus) {
  const struct {
    int analysis;
    int host;
  } cases[] = {{-1, -1}, {0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 4}, {5, 0}, {-7, 0}, {42, 0}};
  for (const auto& c : cases) {
    Module_Zuzororur* host = makeHost(256);
    host->connect(input_.get());
    methodOf(host).script = {c.analysis};
    EXPECT_EQ(host->run(true), c.host) << c.analysis;
    EXPECT_EQ(host->mOutput->fhead.eof, c.analysis == -1) << c.analysis;
    EXPECT_FALSE(host->firstFrame);
    input_->mReaders.clear();
  }
}

TEST_F(AnalysisHost, ANewFrameCopiesTheHeaderAndPreparesTheOutput) {
  input_->fhead.inSegEndTime = 1.25;
  input_->fhead.inframeStep = 64.0;
  input_->fhead.frameSize = 512;
  input_->fhead.origTimes.resize(2, 0.5);
  input_->fhead.extInfo.mF0 = 220.0;
  input_->fhead.extInfo.mNormFact = 3.0f;

  // Kind 258 has its data cleared before the analysis; kind 256 keeps it.
  for (const int kind : {258, 256}) {
    Module_Zuzororur* host = makeHost(kind);
    host->connect(input_.get());
    DataFrame& out = *host->mOutput;
    out.mCode = 0x1234;
    out.mWriterKind = 2816;
    std::fill(out.mBD.elbegin(), out.mBD.elend(), 7.0f);
    std::vector<float> seen;
    methodOf(host).onRun = [&seen](DataFrame*, DataFrame* o) {
      seen.assign(o->mBD.elbegin(), o->mBD.elend());
    };
    ASSERT_TRUE(host->firstFrame);

    EXPECT_EQ(host->run(true), 0);

    ASSERT_EQ(methodOf(host).calls.size(), 1u);
    const analysis_test::AnalysisCall& call = methodOf(host).calls[0];
    EXPECT_EQ(call.in, input_.get());
    EXPECT_TRUE(call.firstFrameAtCall);  // cleared only after the analysis
    EXPECT_EQ(call.outCodeAtCall, 0x800);
    EXPECT_FALSE(host->firstFrame);
    EXPECT_DOUBLE_EQ(out.fhead.inSegEndTime, 1.25);
    EXPECT_EQ(out.fhead.frameSize, 512);
    EXPECT_EQ(out.fhead.origTimes.size(), 2);
    EXPECT_DOUBLE_EQ(out.fhead.extInfo.mF0, 220.0);
    EXPECT_EQ(out.fhead.extInfo.mNormFact, 1.0f);
    EXPECT_DOUBLE_EQ(out.fhead.sampleRate, 44100.0);
    EXPECT_EQ(out.mCode, 0x800);
    EXPECT_EQ(out.mWriterKind, kind);
    EXPECT_DOUBLE_EQ(host->inputFrameStep, 64.0);
    const float expected = kind == 258 ? 0.0f : 7.0f;
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [&](float v) { return v == expected; }))
        << kind;
    input_->mReaders.clear();
  }
}

TEST_F(AnalysisHost, EndOfDataOutsideTheFlushingKindsSkipsTheMethod) {
  for (const int kind : {257, 259, 260, 261, 262, 263, 265}) {
    Module_Zuzororur* host = makeHost(kind);
    host->connect(input_.get());
    host->mPublishedHeader = new FrameHeader;
    host->mPublishedHeader->origTimes.resize(3, 1.0);
    host->mOutput->mCode = 0x1234;
    input_->fhead.eof = true;

    EXPECT_EQ(host->run(true), -1) << kind;
    EXPECT_TRUE(methodOf(host).calls.empty()) << kind;
    EXPECT_TRUE(host->mOutput->fhead.eof);
    EXPECT_EQ(host->mOutput->mCode, 0x1234);  // left as it was
    EXPECT_EQ(host->mPublishedHeader->origTimes.size(), 0);
    EXPECT_TRUE(host->firstFrame);
    input_->mReaders.clear();
  }
}

TEST_F(AnalysisHost, EndOfDataOnAFlushingKindLetsTheMethodFinish) {
  // The reassigned FFT (266) holds frames until later ones have come, so it flushes too.
  for (const int kind : {256, 258, 264, 266, 267, 274}) {
    Module_Zuzororur* host = makeHost(kind);
    host->connect(input_.get());
    host->mPublishedHeader = new FrameHeader;
    input_->fhead.eof = true;
    input_->fhead.inSegEndTime = 2.0;
    methodOf(host).script = {3, -1};

    // The method still has a frame: it is called with eof cleared and the host goes on.
    EXPECT_EQ(host->run(true), 2) << kind;
    ASSERT_EQ(methodOf(host).calls.size(), 1u);
    EXPECT_EQ(methodOf(host).calls[0].in, input_.get());
    EXPECT_FALSE(methodOf(host).calls[0].outEofAtCall);
    EXPECT_FALSE(host->mOutput->fhead.eof);
    EXPECT_DOUBLE_EQ(host->mPublishedHeader->inSegEndTime, 2.0);  // the output header copied

    // Then the method reports the end: the host marks the output frame. Its own header took
    // the output header before that mark, as for any frame the method finished.
    input_->fhead.inSegEndTime = 3.0;
    EXPECT_EQ(host->run(true), -1) << kind;
    EXPECT_TRUE(host->mOutput->fhead.eof);
    EXPECT_DOUBLE_EQ(host->mPublishedHeader->inSegEndTime, 3.0);
    EXPECT_FALSE(host->mPublishedHeader->eof);

    // A method that marks the end itself makes the host empty its own header's times.
    host->mPublishedHeader->origTimes.resize(2, 1.0);
    methodOf(host).script = {-1};
    methodOf(host).onRun = [](DataFrame*, DataFrame* out) { out->fhead.eof = true; };
    EXPECT_EQ(host->run(true), -1) << kind;
    EXPECT_EQ(host->mPublishedHeader->origTimes.size(), 0);
    EXPECT_DOUBLE_EQ(host->mPublishedHeader->inSegEndTime, 3.0);  // not copied
    input_->mReaders.clear();
    input_->fhead.eof = false;
  }
}

TEST_F(AnalysisHost, AResumedCallLeavesTheOutputFrameToTheMethod) {
  Module_Zuzororur* host = makeHost(258);
  host->connect(input_.get());
  DataFrame& out = *host->mOutput;
  out.fhead.inSegEndTime = 9.0;
  out.fhead.extInfo.mNormFact = 0.5f;
  out.mCode = 0x1234;
  std::fill(out.mBD.elbegin(), out.mBD.elend(), 7.0f);
  input_->fhead.inSegEndTime = 1.0;
  input_->fhead.inframeStep = 32.0;
  methodOf(host).script = {3};

  EXPECT_EQ(host->run(false), 2);
  ASSERT_EQ(methodOf(host).calls.size(), 1u);
  EXPECT_EQ(methodOf(host).calls[0].in, nullptr);
  EXPECT_DOUBLE_EQ(out.fhead.inSegEndTime, 9.0);
  EXPECT_EQ(out.fhead.extInfo.mNormFact, 0.5f);
  EXPECT_EQ(out.mCode, 0x1234);
  EXPECT_TRUE(std::all_of(out.mBD.elbegin(), out.mBD.elend(), [](float v) { return v == 7.0f; }));
  EXPECT_DOUBLE_EQ(host->inputFrameStep, 0.0);
  EXPECT_FALSE(host->firstFrame);
}

TEST_F(AnalysisHost, ExceptionsOfTheMethodPassThrough) {
  Module_Zuzororur* host = makeHost(256);
  host->connect(input_.get());
  methodOf(host).onRun = [](DataFrame*, DataFrame*) {
    throw ParameterError("analysis::", "bad frame\n", -1);
  };
  try {
    host->run(true);
    FAIL() << "no exception";
  } catch (const ParameterError& e) {
    EXPECT_EQ(std::string(e.what()), "bad frame\n");
  }

  std::unique_ptr<Module_Zuzororur> unconnected(
      new_analyseur(handle_->analysis[0], handle_.get(), 0, 0, 256));
  EXPECT_THROW(unconnected->run(true), InternalError);
}

TEST_F(AnalysisHost, PrintInfoPrintsTheMethodThenTheConjunctionOfTheSwitches) {
  const struct {
    bool specNorm;
    bool gate;
    const char* value;
  } cases[] = {{false, false, "<off>"},
               {true, false, "<off>"},
               {false, true, "<off>"},
               {true, true, "<on>"}};
  for (const auto& c : cases) {
    Module_Zuzororur* host = makeHost(256);
    host->specNorm = c.specNorm;
    host->specNormGate = c.gate;
    capture_.take();
    host->printInfo();
    const std::string printed = capture_.take();
    EXPECT_EQ(printed.rfind("<params>", 0), 0u) << printed;
    EXPECT_NE(printed.find("specnorm"), std::string::npos) << printed;
    EXPECT_NE(printed.find(c.value), std::string::npos) << printed;
    EXPECT_EQ(printed.find("connected"), std::string::npos) << printed;  // no base lines
  }
}

TEST_F(AnalysisHost, ResetReturnsToTheFirstFrameState) {
  std::unique_ptr<Module_Zuzororur> bare(
      new_analyseur(handle_->analysis[0], handle_.get(), 0, 0, 256));
  bare->firstFrame = false;
  bare->reset();  // no method yet
  EXPECT_TRUE(bare->firstFrame);

  Module_Zuzororur* host = makeHost(256);
  host->connect(input_.get());
  host->run(true);
  ASSERT_FALSE(host->firstFrame);
  host->reset();
  EXPECT_TRUE(host->firstFrame);
  EXPECT_EQ(methodOf(host).resets, 1);
}

TEST_F(AnalysisHost, DestructionDeletesTheMethodBeforeTheOutputFrame) {
  std::vector<std::string> log;
  {
    Module_Zuzororur* host = makeHost(256, 0, &log);
    host->connect(input_.get());
    host->mPublishedHeader = new FrameHeader;
    hosts_.clear();
  }
  EXPECT_EQ(log, (std::vector<std::string>{"method", "frame"}));
}

// The keys the analysis host and the window tables use are registered with the arguments the
// code passes.
TEST(AnalysisHostMessageKeys, RegisteredWithTheArgumentsTheCodePasses) {
  trv_test::expectRegisteredSignatures({
      {"zuzoror:modallocerror", "-"},
      {"zuzoror:specnorm", "%s"},
      {"general:on", "-"},
      {"general:off", "-"},
      {"general:bad_alloc", "%s"},
  });
}

}  // namespace
