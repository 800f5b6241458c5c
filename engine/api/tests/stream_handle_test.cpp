// Streaming handles: processing through a front-end chain, output, delays and sizes, reset and
// teardown, parameters and break-point functions, and dispatch to the cleaning steps.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/api/stream/stream_api.h"
#include "engine/api/tests/api_test_support.h"
#include "engine/core/p_handle.h"
#include "engine/core/quiet_mode.h"
#include "engine/core/trv_error.h"
#include "engine/io/output_items.h"

namespace {

using namespace trv_2_99_115;
using api_test::Words;

TRV_handleS* wrap(const Words& words, int kind = eKindTransform) {
  P_handle* engine = api_test::startEngine(words);
  return engine != nullptr ? new TRV_handleS(engine, kind) : nullptr;
}

// A handle whose host rate (44.1 kHz) is halved by a resampling front end before its engine, a
// memory pass-through at 22.05 kHz.
TRV_handleS* withFrontEnd(int channels) {
  TRV_handleS* h = wrap(
      Words{"trv", "-Imem", "-numC", std::to_string(channels), "-R22050", "-nmt", "-quiet", "--"});
  if (h != nullptr) h->mFrontEnd = wrap(api_test::resamplerWords(channels));
  return h;
}

// Streams `input` through the handle in blocks that `nextBlock` gives, reading after every
// block, then finishes it. Every output sample, interleaved.
template <class Next>
std::vector<float> streamHandle(TRV_handleS* h, const std::vector<float>& input, int channels,
                                Next nextBlock) {
  std::vector<float> out;
  std::vector<float> chunk(4096 * static_cast<std::size_t>(channels));
  auto take = [&] {
    int got;
    while ((got = getOutput(h, chunk.data(), 4096)) > 0) {
      out.insert(out.end(), chunk.begin(), chunk.begin() + got * channels);
    }
  };
  const int frames = static_cast<int>(input.size()) / channels;
  for (int done = 0; done < frames;) {
    const int n = std::min(nextBlock(), frames - done);
    const int level = process(h, input.data() + static_cast<std::size_t>(done) * channels, n);
    EXPECT_GE(level, 0) << errorMessageText();
    if (level < 0) return out;
    done += n;
    take();
  }
  for (int level; (level = finish(h, 0)) != 0;) {
    EXPECT_GT(level, 0) << errorMessageText();
    if (level < 0) break;
    take();
  }
  return out;
}

TEST(StreamProcessing, AFrontEndChainIsBlockSizeIndependentAndResetRepeatsTheStream) {
  const std::vector<float> input = api_test::sineFrames(30000, 2);
  TRV_handleS* fixed = withFrontEnd(2);
  TRV_handleS* random = withFrontEnd(2);
  ASSERT_TRUE(fixed != nullptr && random != nullptr);
  const std::vector<float> a = streamHandle(fixed, input, 2, [] { return 4096; });
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> size(1, 4096);
  const std::vector<float> b = streamHandle(random, input, 2, [&] { return size(rng); });
  EXPECT_GE(a.size(), 2u * 15000u);  // half the frames
  EXPECT_TRUE(a == b);
  // A second stream after reset gives the same samples.
  reset(fixed);
  EXPECT_EQ(getDelay(fixed), 0);
  EXPECT_EQ(fixed->mMainHandle->inputFrameCount, 0);
  EXPECT_TRUE(streamHandle(fixed, input, 2, [] { return 1000; }) == a);
  deinit(fixed);
  deinit(random);
}

TEST(StreamProcessing, ShortSamplesStreamLikeTheirScaledFloats) {
  std::vector<short> shorts(5000);
  std::vector<float> floats(5000);
  for (int i = 0; i < 5000; ++i) {
    shorts[i] = static_cast<short>((i * 37) % 20000 - 10000);
    floats[i] = static_cast<float>(shorts[i]) * (1.0f / 32767.0f);
  }
  TRV_handleS* s = wrap(api_test::passThroughWords(1));
  TRV_handleS* f = wrap(api_test::passThroughWords(1));
  ASSERT_TRUE(s != nullptr && f != nullptr);
  EXPECT_EQ(process(s, shorts.data(), 5000), process(f, floats.data(), 5000));
  std::vector<short> outS(8192);
  std::vector<float> outF(8192);
  const int n = getOutput(s, outS.data(), 8192);
  ASSERT_EQ(n, getOutput(f, outF.data(), 8192));
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(outS[i], static_cast<short>(std::lrint(outF[i] * 32767.0f))) << i;
  }
  deinit(s);
  deinit(f);
}

TEST(StreamProcessing, PendingTranspositionAndStretchReachTheEngineWithTheNextBlock) {
  TRV_handleS* h = wrap(api_test::transformWords(1));
  ASSERT_NE(h, nullptr);
  auto& table = *h->mMainHandle->bpfSet.table;
  table[eDilate].clear();
  table[eDilate].push_back({0.0, 2.0});
  table[eDilate].push_back({1.0, 3.0});
  std::vector<float> block(512, 0.1f);
  // A new handle pushes transposition 0 and stretch 1 with its first block.
  ASSERT_GE(process(h, block.data(), 512), 0);
  EXPECT_FALSE(h->mParamsPending);
  EXPECT_EQ(table[eDilate].size(), 1);
  EXPECT_EQ(table[eDilate].front().y, 1.0);
  set_transpose(h, 300.0);
  set_stretch(h, 2.5);
  EXPECT_EQ(table[eTranspose].front().y, 0.0);  // pending until the next block
  ASSERT_GE(process(h, block.data(), 512), 0);
  EXPECT_EQ(table[eTranspose].front().y, 300.0);
  EXPECT_EQ(table[eDilate].front().y, 2.5);
  // A curve written after a setter is not overwritten by the pending value.
  set_transpose(h, 700.0);
  const double x[2] = {0.0, 1.0};
  const double y[2] = {10.0, 20.0};
  EXPECT_EQ(setBPFEntries(h, eTranspose, 0, 2, x, y), 1);
  ASSERT_GE(process(h, block.data(), 512), 0);
  EXPECT_EQ(getBPFSize(h, eTransposeNc), 1);
  double got[2];
  EXPECT_EQ(getBPFEntries(h, eTranspose, 0, 2, nullptr, got), 1);
  EXPECT_EQ(got[1], 20.0);
  // A pending value survives reset and is pushed by the first block after it.
  set_stretch(h, 4.0);
  reset(h);
  ASSERT_GE(process(h, block.data(), 512), 0);
  EXPECT_EQ(table[eDilate].front().y, 4.0);
  deinit(h);
}

TEST(StreamProcessing, FrameProducingKindsCountTheirLevelPerChannel) {
  const std::vector<float> input = api_test::sineFrames(3000, 2);
  for (int kind : {eKindTransform, eKindSpectrum, eKindEnvelope, eKindF0}) {
    TRV_handleS* h = wrap(api_test::passThroughWords(2), kind);
    ASSERT_NE(h, nullptr);
    const int level = process(h, input.data(), 3000);
    const int engine = getOBufLevel(h->mMainHandle);
    ASSERT_GT(engine, 0);
    EXPECT_EQ(level, (kind & 6) != 0 ? engine / 2 : engine) << kind;
    EXPECT_EQ(getOBufSize(h), level) << kind;
    deinit(h);
  }
}

TEST(StreamProcessing, NullHandlesNegativeCountsAndFramesBehindAFrontEndAreRefused) {
  EXPECT_EQ(process(static_cast<TRV_handleS*>(nullptr), static_cast<const float*>(nullptr), 1), -1);
  TRV_handleS* h = withFrontEnd(1);
  ASSERT_NE(h, nullptr);
  float frame[64] = {};
  EXPECT_EQ(process(h, frame, -1), -1);
  EXPECT_EQ(process2(h, frame, frame, -3), -1);
  EXPECT_EQ(process_frame(h, frame, 64, 0.0), -1);
  EXPECT_EQ(errorMessageText(),
            "process_frame is not supported when the input sample rate and the processing sample "
            "rate are different, considering resampling on output instead");
  EXPECT_FALSE(h->mParamsPending);  // pushed before the refusal
  deinit(h);
  deinit(nullptr);
}

// ---- Output, delays and sizes

TEST(StreamSizes, DelaysAndRequiredFramesThroughAFrontEnd) {
  TRV_handleS* h = withFrontEnd(1);
  ASSERT_NE(h, nullptr);
  std::vector<float> input = api_test::sineFrames(3001, 1);
  ASSERT_GE(process(h, input.data(), 3001), 0);
  P_handle& front = *h->mFrontEnd->mMainHandle;
  P_handle& main = *h->mMainHandle;
  // Delays count in the host's frames: the main engine's, at the processing rate, converted.
  const double perMainFrame = front.inputSampleRate / main.inputSampleRate;
  ASSERT_EQ(perMainFrame, 2.0);
  EXPECT_EQ(getDelay(h), front.inputFrameCount - std::llround(main.outputPosition.load() * 2.0));
  EXPECT_EQ(getMaxDelay(h, 0.0),
            static_cast<int>(std::ceil(front.getMaxDelay(0.0) + main.getMaxDelay(0.0) * 2.0)));
  // The front end does not transpose: only the main engine's bound follows the transposition.
  EXPECT_EQ(getMaxDelay(h, 1200.0),
            static_cast<int>(std::ceil(front.getMaxDelay(0.0) + main.getMaxDelay(1200.0) * 2.0)));
  EXPECT_EQ(getFFTSize(h, 0), getFFTSize(&main, 0));
  EXPECT_EQ(getWindowSize(h, 0), 1024);
  EXPECT_EQ(getFFTSize(h, 5), -1);
  EXPECT_EQ(getRequiredSampleFrames(h, 1), 0);
  // d frames wanted by the engine at rates r1, r2 cost the front end e + B (ceil(d r1 / B r2) - 1)
  // + max(1, ceil(r1 / r2)) frames.
  const int d = getRequiredFrames(&main, 0);
  ASSERT_GT(d, 0);
  const int e = getRequiredSampleFrames(h->mFrontEnd, 0);
  const double b = static_cast<double>(front.inBuffer[0].size());
  const double r1 = main.inputSampleRate;
  const double r2 = main.soundOutput.outputSampleRate;
  const int expected = e +
                       static_cast<int>(b) * (static_cast<int>(std::ceil(d * r1 / (b * r2))) - 1) +
                       std::max(1, static_cast<int>(std::ceil(r1 / r2)));
  EXPECT_EQ(getRequiredSampleFrames(h, 0), expected);
  // Without rate information the size cannot be told.
  main.inputSampleRate = 0.0;
  EXPECT_THROW(getRequiredSampleFrames(h, 0), InternalError);
  main.inputSampleRate = r1;
  // The worked cases: d = 100 and d = 1024 at 44.1 to 22.05 kHz through blocks of 1024 frames.
  main.inputSampleRate = 44100.0;
  main.soundOutput.outputSampleRate = 22050.0;
  front.inBuffer[0].assign(1024, 0.0f);
  front.requiredFrames[0] = 0;
  main.requiredFrames[0] = 100;
  EXPECT_EQ(getRequiredSampleFrames(h, 0), 2);
  main.requiredFrames[0] = 1024;
  EXPECT_EQ(getRequiredSampleFrames(h, 0), 1026);
  front.requiredFrames[0] = 5;  // e is added only when the engine needs anything
  main.requiredFrames[0] = 0;
  EXPECT_EQ(getRequiredSampleFrames(h, 0), 0);
  deinit(h);
}

// Engines whose output is records, queued by hand: the level and record routing of a
// multi-analysis handle and the first-delivering rule of a cleaning handle.
P_handle* recordEngine(int channels, int items) {
  P_handle* e = api_test::startEngine(api_test::passThroughWords(channels));
  e->itemOutput = true;
  for (int i = 0; i < items; ++i) e->outItems.push_back(new F0InfoTagged());
  return e;
}

TEST(StreamSizes, MultiAnalysisLevelsCountSpectrumFramesPerChannel) {
  TRV_handleS* h =
      new TRV_handleS(api_test::startEngine(api_test::passThroughWords(2)), eKindMultiFront);
  h->mHandles.push_back({recordEngine(2, 7), eKindSpectrum});
  h->mHandles.push_back({recordEngine(2, 3), eKindF0});
  h->mSpectrumIndex = 0;
  h->mF0Index = 1;
  EXPECT_EQ(getOBufSize(h), 7 / 2 + 3);
  F0Info f0[5];
  EXPECT_EQ(getOutput(h, f0, 5), 3);
  VufInfo vuf[1];
  EXPECT_EQ(getOutput(h, vuf, 1), 0);  // no voicing engine
  h->mHandles[0].handle->outputPosition.store(100);
  h->mHandles[1].handle->outputPosition.store(40);
  h->mMainHandle->inputFrameCount = 500;
  EXPECT_EQ(getDelay(h), 460);
  deinit(h);
}

// A cleaning state that records the calls the streaming handle makes.
class RecordingCleaning : public CleaningState {
 public:
  RecordingCleaning(std::vector<std::string>* log, TRV_handleS* owner) : log_(log), owner_(owner) {}
  // Runs before any engine of the handle is shut down: the engines are still there to read.
  ~RecordingCleaning() override {
    log_->push_back("deleted with " + std::to_string(owner_->mMainHandle->numChannels) + " " +
                    std::to_string(owner_->mHandles.back().handle->numChannels));
  }
  // Takes what the main engine delivered, as the cleaning's analysis does.
  int processCleanFrames(TRV_handleS& h) override {
    log_->push_back("step");
    P_handle& main = *h.mMainHandle;
    main.outBuffer.skipFrames(static_cast<int>(main.outBuffer.availableFrames()));
    return 0;
  }
  int finishClean(TRV_handleS&, int n) override {
    log_->push_back("finish " + std::to_string(n));
    if (n == 99) throw 42;  // not a standard exception
    return 5;
  }

 private:
  std::vector<std::string>* log_;
  TRV_handleS* owner_;
};

TEST(StreamCleaning, CleaningHandlesDispatchToTheCleaningSteps) {
  std::vector<std::string> log;
  TRV_handleS* h = wrap(api_test::passThroughWords(1), eKindMultiFront);
  ASSERT_NE(h, nullptr);
  h->mHandles.push_back({recordEngine(1, 0), eKindTransform});
  h->mHandles.push_back({api_test::startEngine(api_test::passThroughWords(1)), eKindTransform});
  h->mCleanState = new RecordingCleaning(&log, h);
  std::vector<float> block(4000, 0.2f);
  const int main = process(h, block.data(), 4000);
  EXPECT_EQ(main, getOBufLevel(h->mMainHandle));  // the main engine's result, undivided
  EXPECT_TRUE(log.empty());
  // Output comes from the first engine of the list that has any.
  ASSERT_GE(
      (process<const float, const float>(h->mHandles[1].handle, block.data(), 4000, nullptr, 0)),
      0);
  std::vector<float> out(8192);
  const int second = getOBufLevel(h->mHandles[1].handle);
  ASSERT_GT(second, 0);
  EXPECT_EQ(getOutput(h, out.data(), 8192), second);
  EXPECT_EQ(finish(h, 3), 5);
  EXPECT_EQ(log.back(), "finish 3");
  EXPECT_EQ(log.front(), "step");
  EXPECT_EQ(finish(h, 99), -1);
  EXPECT_EQ(errorMessageText(), "unknown exception");
  deinit(h);
  EXPECT_EQ(log.back(), "deleted with 1 1");
}

// ---- Parameters and break-point functions

TEST(StreamCurves, BreakPointFunctionsReadAndRewritten) {
  TRV_handleS* h = wrap(api_test::passThroughWords(1));
  ASSERT_NE(h, nullptr);
  double x[4] = {};
  double y[4] = {};
  EXPECT_EQ(getBPFSize(h, eTranspose), -1);
  EXPECT_EQ(getBPFEntries(h, eTranspose, 0, 1, x, y), 1);
  EXPECT_EQ(getBPFSize(h, static_cast<BPTypeE>(7)), -1);
  EXPECT_EQ(getBPFEntries(h, static_cast<BPTypeE>(7), 0, 1, x, y), 0);
  EXPECT_EQ(getBPFSize(h, eDilate), 1);
  EXPECT_EQ(getBPFEntries(h, eDilate, 0, 1, x, y), 1);
  EXPECT_EQ(x[0], 0.0);
  EXPECT_EQ(y[0], 1.0);
  EXPECT_EQ(getBPFEntries(h, eDilate, 0, 2, x, y), 0);
  EXPECT_EQ(getBPFEntries(h, eDilate, -1, 1, x, y), 0);
  // Appending at index = size, then reading the last points.
  const double ax[2] = {1.0, 2.0};
  const double ay[2] = {5.0, 6.0};
  EXPECT_EQ(setBPFEntries(h, eDilate, 1, 2, ax, ay), 1);
  EXPECT_EQ(getBPFSize(h, eDilate), 3);
  EXPECT_EQ(getBPFEntries(h, eDilate, 1, 2, x, nullptr), 1);
  EXPECT_EQ(x[1], 2.0);
  EXPECT_EQ(setBPFEntries(h, eDilate, 4, 1, ax, ay), 0);
  EXPECT_EQ(setBPFEntries(h, eDilate, 0, -1, ax, ay), 0);
  // Out of order or NaN times are refused and the curve stays as it was.
  const double early[1] = {0.5};
  EXPECT_THROW(setBPFEntries(h, eDilate, 2, 1, early, ay), TRVError);
  const double nan[1] = {std::numeric_limits<double>::quiet_NaN()};
  EXPECT_THROW(setBPFEntries(h, eDilate, 0, 1, nan, ay), TRVError);
  EXPECT_EQ(getBPFSize(h, eDilate), 3);
  EXPECT_THROW(setBPFEntries(h, eDilate, 0, 1, nullptr, ay), TRVError);
  // Index 0 and no point empties the curve; the 20 nodes of a curve are reused, never added.
  EXPECT_EQ(setBPFEntries(h, eDilate, 0, 0, nullptr, nullptr), 1);
  EXPECT_EQ(getBPFSize(h, eDilate), 0);
  BPF& dilate = (*h->mMainHandle->bpfSet.table)[eDilate];
  const int nodes = dilate.size() + dilate.freeCount();
  double many[20];
  for (int i = 0; i < 20; ++i) many[i] = i;
  EXPECT_EQ(setBPFEntries(h, eDilate, 0, 20, many, many), 1);
  EXPECT_EQ(setBPFEntries(h, eDilate, 5, 15, many + 5, many), 1);
  EXPECT_EQ(dilate.size() + dilate.freeCount(), nodes);
  deinit(h);
}

TEST(StreamCurves, F0CurvePointsAreAppendedToTheirStream) {
  TRV_handleS* h = wrap(api_test::passThroughWords(1));
  ASSERT_NE(h, nullptr);
  MBPF& m = h->mMainHandle->f0Bpf[0];
  const double x[2] = {0.0, 0.1};
  const double y[2] = {200.0, 0.0};
  setMBpF0(h, 5, 2, x, y);
  EXPECT_EQ(m.mStreamIds, std::vector<int>{0});
  EXPECT_EQ(m.mRowIndex, std::vector<int>(6, 0));
  EXPECT_EQ(m.mTimes[0], (std::vector<double>{0.0, 0.1}));
  const double later[1] = {0.2};
  setMBpF0(h, 5, 1, later, y);
  EXPECT_EQ(m.mTimes[0].size(), 3u);
  EXPECT_THROW(setMBpF0(h, 5, 1, x, y), TRVError);
  EXPECT_THROW(setMBpF0(h, -1, 1, later, y), TRVError);
  EXPECT_EQ(m.mTimes[0].size(), 3u);
  deinit(h);
}

TEST(StreamCurves, CurvesOfAnEngineWithRunningWorkerThreadsAreNotEdited) {
  TRV_handleS* h = wrap(api_test::transformWords(1));
  ASSERT_NE(h, nullptr);
  std::vector<PartPatch>& parts = h->mMainHandle->parts;
  parts.emplace_back();  // stands for a worker part whose thread runs
  parts.back().index = 1;
  parts.back().started.store(true);
  const double x[1] = {0.0};
  double y[1] = {0.0};
  EXPECT_THROW(setBPFEntries(h, eDilate, 0, 1, x, x), TRVError);
  EXPECT_THROW(getBPFEntries(h, eDilate, 0, 1, y, y), TRVError);
  EXPECT_THROW(setMBpF0(h, 0, 1, x, x), TRVError);
  set_stretch(h, 2.0);
  float block[16] = {};
  EXPECT_EQ(process(h, block, 16), -1);  // the pending stretch cannot be pushed
  EXPECT_NE(errorMessageText().find("worker threads"), std::string::npos) << errorMessageText();
  EXPECT_TRUE(h->mParamsPending);
  EXPECT_EQ(getBPFSize(h, eDilate), 1);
  parts.pop_back();
  EXPECT_GE(process(h, block, 16), 0);
  EXPECT_EQ((*h->mMainHandle->bpfSet.table)[eDilate].front().y, 2.0);
  deinit(h);
}

// The warp control's break points go into its block of the engine's block store and its slot
// names the block; a block that must grow moves behind the others, which close up first.
TEST(StreamCurves, EnvelopeWarpBlocksAreWrittenShrunkAndRelocated) {
  TRV_handleS* h = wrap(api_test::passThroughWords(1));
  ASSERT_NE(h, nullptr);
  P_handle& e = *h->mMainHandle;
  e.rtParams.assign(2, -7.0);
  e.rtBlocks.blocks.resize(2);
  h->mEnvWarpSlot = 1;
  auto set = [&](int block, std::vector<double> xs, std::vector<double> ys) {
    h->mEnvWarpBlock = block;
    return set_env_warp_array(h, static_cast<int>(xs.size()), xs.data(), ys.data());
  };
  auto values = [&] { return e.rtBlocks.values; };
  ASSERT_EQ(set(0, {0.0, 44100.0}, {0.0, 22050.0}), 0);
  EXPECT_EQ(e.rtParams[1], 0.0);
  EXPECT_EQ(values(), (std::vector<float>{0, 44100, 0, 22050}));
  // Target frequencies from 0 Hz to the Nyquist frequency (22050 Hz) or beyond.
  ASSERT_EQ(set(1, {1, 2, 3}, {0, 5, 30000}), 0);
  EXPECT_EQ(e.rtParams[1], 1.0);
  EXPECT_EQ(e.rtBlocks.blocks[1].first, 4);
  EXPECT_EQ(e.rtBlocks.blocks[1].last, 9);
  // Block 0 grows: block 1 closes up to value 0 and block 0 follows it.
  ASSERT_EQ(set(0, {10, 11, 12, 13}, {-1, 21, 22, 23000}), 0);
  EXPECT_EQ(e.rtBlocks.blocks[1].first, 0);
  EXPECT_EQ(e.rtBlocks.blocks[0].first, 6);
  EXPECT_EQ(e.rtBlocks.blocks[0].last, 13);
  EXPECT_EQ(values(),
            (std::vector<float>{1, 2, 3, 0, 5, 30000, 10, 11, 12, 13, -1, 21, 22, 23000}));
  // Fewer points shrink the block in place.
  ASSERT_EQ(set(1, {7, 8}, {0, 22050}), 0);
  EXPECT_EQ(e.rtBlocks.blocks[1].first, 0);
  EXPECT_EQ(e.rtBlocks.blocks[1].last, 3);
  EXPECT_EQ(values()[0], 7.0f);
  EXPECT_EQ(values()[3], 22050.0f);
  // Refusals change nothing: a block or slot out of range, a negative count, null arrays, a map
  // that stops short of the Nyquist frequency.
  const std::vector<float> before = values();
  EXPECT_THROW(set(1, {0, 1000}, {0, 1000}), TRVError);
  EXPECT_EQ(set(2, {1}, {1}), -1);
  h->mEnvWarpSlot = 2;
  EXPECT_EQ(set(0, {1}, {1}), -1);
  h->mEnvWarpSlot = 1;
  h->mEnvWarpBlock = 0;
  EXPECT_THROW(set_env_warp_array(h, -1, nullptr, nullptr), TRVError);
  EXPECT_THROW(set_env_warp_array(h, 2, nullptr, nullptr), TRVError);
  EXPECT_EQ(values(), before);
  EXPECT_EQ(e.rtParams[1], 1.0);
  deinit(h);
}

TEST(StreamCurves, SlotControlsWithoutASlotChangeNothing) {
  TRV_handleS* h = wrap(api_test::passThroughWords(1));
  ASSERT_NE(h, nullptr);
  const double xs[2] = {0.0, 44100.0};
  EXPECT_EQ(set_env_warp_array(h, 2, xs, xs), -1);
  set_glottis_Rd(h, 1.2);
  EXPECT_TRUE(h->mMainHandle->rtParams.empty());
  h->mMainHandle->rtParams.assign(3, 0.0);
  h->mEnvRdSlot = 2;
  set_glottis_Rd(h, 1.2);
  EXPECT_EQ(h->mMainHandle->rtParams[2], 1.2);
  setquiet(1);
  EXPECT_TRUE(isQuiet());
  setquiet(0);
  EXPECT_FALSE(isQuiet());
  deinit(h);
}

// ---- Analysis and resynthesis

TEST(StreamAnalysis, AnalysisAndResynthesisAreBlockSizeIndependent) {
  ASSERT_NE(engineModuleFactories().fft.make, nullptr) << "the -Imem -A -Z graph needs new_fft";
  const std::vector<float> input = api_test::sineFrames(30000, 1);
  TRV_handleS* fixed = wrap(api_test::analysisWords(1));
  TRV_handleS* random = wrap(api_test::analysisWords(1));
  ASSERT_TRUE(fixed != nullptr && random != nullptr);
  const std::vector<float> a = streamHandle(fixed, input, 1, [] { return 4096; });
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> size(1, 4096);
  const std::vector<float> b = streamHandle(random, input, 1, [&] { return size(rng); });
  EXPECT_GT(a.size(), 20000u);
  EXPECT_TRUE(a == b);
  reset(fixed);
  EXPECT_TRUE(streamHandle(fixed, input, 1, [] { return 333; }) == a);
  deinit(fixed);
  deinit(random);
}

}  // namespace
