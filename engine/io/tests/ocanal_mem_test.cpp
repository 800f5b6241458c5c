#include "engine/io/ocanal_mem.h"

#include <string>
#include <vector>

#include "engine/core/trv_error.h"
#include "engine/io/tests/output_test_support.h"

namespace {

using namespace trv_2_99_115;
using io_test::OutputRig;

// A memory output rig: 32-bit float samples, frames of at most 64 samples.
std::unique_ptr<OutputRig> memoryRig(int channels) {
  auto rig = std::make_unique<OutputRig>(channels, 16000.0, 64);
  rig->handle->output[0].sampleBytes = 4;
  rig->handle->output[0].formatExtra = 0;
  rig->handle->inputSampleRate = 8000.0;
  return rig;
}

TEST(MemoryOutput, StoresEveryChannelUnchangedAndTracksTheInputPosition) {
  auto rig = memoryRig(2);
  rig->build(&new_ocanal_mem);
  P_handle& h = *rig->handle;
  EXPECT_TRUE(h.memOutput);
  EXPECT_EQ(h.outBuffer.bufferFrames(), 64);
  EXPECT_EQ(h.outBuffer.numChannels(), 2);
  EXPECT_EQ(h.soundOutput.outputSampleRate, 16000.0);
  EXPECT_EQ(rig->pass({{0.5f, 1.0f}, {-0.25f, -1.0f}}, 0.0, 0.01), (std::vector<int>{0, 0}));
  EXPECT_FALSE(h.soundOutput.outputClipped);  // exactly 1.0 is no overflow
  EXPECT_EQ(h.outputPosition.load(), 80);     // 0.01 s of an 8000 Hz input
  rig->pass({{1.0001f}, {2.0f}}, 0.01, 0.0125);
  EXPECT_TRUE(h.soundOutput.outputClipped);
  EXPECT_EQ(h.outputPosition.load(), 100);
  float out[6];
  ASSERT_EQ(h.outBuffer.readFrames(out, 3), 3);
  EXPECT_EQ(out[4], 1.0001f);  // stored as it came, not clipped
  EXPECT_EQ(out[5], 2.0f);
  // A frame without original times leaves the position where it was.
  rig->frames[1]->fhead.origTimes.resize(0);
  EXPECT_EQ(rig->modules[1]->run(true), 0);
  EXPECT_EQ(h.outputPosition.load(), 100);
  // A second connect once blocks are in use changes nothing.
  DataFrame other(32, 0, false);
  rig->modules[1]->connect(&other);
  EXPECT_EQ(h.outBuffer.bufferFrames(), 64);
}

TEST(MemoryOutput, EmptyFramesAndTheEndOfData) {
  auto rig = memoryRig(2);
  rig->handle->reader.oversampStartup = 2.0;  // start-up oversampling 2 with 8
  rig->build(&new_ocanal_mem);
  P_handle& h = *rig->handle;
  EXPECT_FALSE(h.soundOutput.anaStartupDone);
  EXPECT_EQ(rig->pass({{}, {}}), (std::vector<int>{0, 0}));
  EXPECT_FALSE(h.soundOutput.anaStartupDone);  // nothing stored: still starting up
  rig->pass({{0.1f}, {0.1f}});
  EXPECT_TRUE(h.soundOutput.anaStartupDone);
  // End of data on channel 0 only: its result is -1, the marks wait for the last channel.
  rig->frames[0]->fhead.eof = true;
  EXPECT_EQ(rig->modules[0]->run(true), -1);
  EXPECT_EQ(h.outBuffer.channelEnded(), (std::vector<int>{0, 0}));
  rig->frames[1]->fhead.eof = true;
  EXPECT_EQ(rig->modules[1]->run(true), -1);
  EXPECT_EQ(h.outBuffer.channelEnded(), (std::vector<int>{1, 1}));
  rig->modules[1]->reset();
  EXPECT_FALSE(h.soundOutput.anaStartupDone);
  EXPECT_EQ(h.outBuffer.availableFrames(), 0);
  EXPECT_EQ(h.outBuffer.channelEnded(), (std::vector<int>{0, 0}));
}

TEST(MemoryOutput, StartUpValueThatIsNoneOrTheSameLeavesTheFlag) {
  for (double startup : {-1.0, 8.0}) {
    auto rig = memoryRig(1);
    rig->handle->reader.oversampStartup = startup;
    rig->build(&new_ocanal_mem);
    EXPECT_TRUE(rig->handle->soundOutput.anaStartupDone) << startup;
  }
}

TEST(MemoryOutput, RefusesIntegerSamplesAndResetsOfSplitGraphs) {
  auto rig = memoryRig(1);
  rig->handle->output[0].sampleBytes = 2;
  rig->handle->output[0].formatExtra = 1;
  try {
    rig->build(&new_ocanal_mem);
    FAIL() << "no error";
  } catch (const KernelExit& e) {
    EXPECT_NE(std::string(e.what()).find(getMessage("ocanal-mem:unsupportedpacktype")),
              std::string::npos);
  }
  EXPECT_FALSE(rig->handle->memOutput);

  auto split = memoryRig(1);
  split->build(&new_ocanal_mem);
  split->pass({{0.5f, 0.5f}});
  split->handle->parts.resize(2);
  EXPECT_THROW(split->modules[0]->reset(), InternalError);
  EXPECT_EQ(split->handle->outBuffer.availableFrames(), 0);  // emptied before the refusal
}

}  // namespace
