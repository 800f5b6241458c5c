// The memory input fed through its ring as the streaming handle feeds it: the first frame, the
// hop requests, stereo de-interleaving, end padding, and the ring sized for the largest window.

#include "engine/io/canal_num_mem.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/break_point_set.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/core/trv_error.h"
#include "engine/graph/connexion.h"
#include "engine/io/input_ring.h"

namespace trv_2_99_115 {
namespace {

void loadMessages() {
  std::string directory = std::string(TRV_ENGINE_LIBRARY_DIR) + "/";
  loadMessageFiles(directory, "english");
}

// Host sample k of channel c.
float hostSample(std::int64_t k, int c) {
  return static_cast<float>(k + 1) * (c == 0 ? 1 : -1);
}

struct Stream {
  std::unique_ptr<P_handle> h;
  std::vector<ModuleRef> modules;
  std::int64_t given = 0;

  Canal_Num_Mem& at(int c) { return *static_cast<Canal_Num_Mem*>(modules[c].get()); }

  // Gives the frames the input asks for, as the handle's process does.
  void feed() {
    InputRing ring(*h, 0);
    const int channels = ring.channels();
    const int n = ring.requested();
    std::vector<float> block(static_cast<std::size_t>(n) * channels);
    for (int i = 0; i < n; ++i) {
      for (int c = 0; c < channels; ++c)
        block[static_cast<std::size_t>(i) * channels + c] = hostSample(given + i, c);
    }
    EXPECT_EQ(ring.feed(block.data(), n), n);
    given += n;
  }
};

Stream makeStream(int channels, int window, double step) {
  loadMessages();
  Stream s;
  s.h = std::make_unique<P_handle>();
  P_handle& h = *s.h;
  h.input[0].inputType = "num-mem";
  h.input[0].name = "-";
  h.numChannels = channels;
  h.inputSampleRate = 44100.0;
  h.reader.windowSamples[0] = window;
  if (step > 0.0) {
    h.reader.mlUnlock = false;
    h.reader.stepSamples = step;
  }
  for (int c = 0; c < channels; ++c) {
    s.modules.emplace_back(new_canal_num_mem(&h, &h.input[0], c, 0));
  }
  return s;
}

std::vector<float> expectedWindow(std::int64_t start, int n, int c, std::int64_t given) {
  std::vector<float> v(n, 0.0f);
  for (int i = 0; i < n; ++i) {
    if (start + i >= 0 && start + i < given) v[i] = hostSample(start + i, c);
  }
  return v;
}

TEST(CanalNumMem, FirstFrameAndHopRequests) {
  Stream s = makeStream(1, 1024, 256.0);
  InputRing ring(*s.h, 0);
  EXPECT_EQ(ring.requested(), 513);  // the part of the centred first window at or after 0
  EXPECT_EQ(s.at(0).mReadPos, 0.5);
  for (int pass = 0; pass < 8; ++pass) {
    s.feed();
    ASSERT_EQ(ring.requested(), 0);
    Canal_Num_Mem& in = s.at(0);
    const std::int64_t start = in.frameStart();
    ASSERT_EQ(in.run(true), 0);
    const DataFrame& out = *in.mOutput;
    ASSERT_EQ(out.mBD.size(), 1024);
    EXPECT_EQ(start, -511 + 256 * pass);
    const std::vector<float> got(out.mBD.data(), out.mBD.data() + 1024);
    EXPECT_EQ(got, expectedWindow(start, 1024, 0, s.given)) << pass;
    if (pass == 0) {
      EXPECT_EQ(got[510], 0.0f);
      EXPECT_EQ(got[511], hostSample(0, 0));
      EXPECT_EQ(out.fhead.frameStep, 128.0);  // the first frame's step: an eighth of the window
    } else {
      EXPECT_EQ(out.fhead.frameStep, 256.0);
    }
    EXPECT_EQ(ring.requested(), 256);  // each pass asks for exactly the hop
  }
}

TEST(CanalNumMem, StereoChannelsAreDeinterleaved) {
  Stream s = makeStream(2, 512, 128.0);
  for (int pass = 0; pass < 5; ++pass) {
    s.feed();
    for (int c = 0; c < 2; ++c) {
      Canal_Num_Mem& in = s.at(c);
      const std::int64_t start = in.frameStart();
      ASSERT_EQ(in.run(true), 0);
      const DataFrame& out = *in.mOutput;
      const std::vector<float> got(out.mBD.data(), out.mBD.data() + out.mBD.size());
      EXPECT_EQ(got, expectedWindow(start, 512, c, s.given)) << pass << " " << c;
    }
  }
}

TEST(CanalNumMem, EndOfInputPadsWithZerosThenEnds) {
  Stream s = makeStream(1, 1024, 256.0);
  s.feed();
  Canal_Num_Mem& in = s.at(0);
  ASSERT_EQ(in.run(true), 0);
  s.feed();
  ASSERT_EQ(in.run(true), 0);
  // The host stops: 513 + 256 samples arrived.
  s.h->endOfInput = true;
  int frames = 0;
  int status = 0;
  for (int guard = 0; guard < 20 && status == 0; ++guard) {
    const std::int64_t start = in.frameStart();
    status = in.run(true);
    if (status == 0) {
      ++frames;
      const std::vector<float> got(in.mOutput->mBD.data(), in.mOutput->mBD.data() + 1024);
      EXPECT_EQ(got, expectedWindow(start, 1024, 0, 769));
    }
  }
  EXPECT_EQ(status, -1);
  EXPECT_EQ(in.mEndSample, 769);
  EXPECT_TRUE(in.mOutput->fhead.eof);
  EXPECT_EQ(in.mOutput->fhead.frameSize, 0);
  // Frames centred on 512 and 768, then the first one past the end once more (the input has
  // not ended since it was built).
  EXPECT_EQ(frames, 3);
  EXPECT_EQ(in.run(true), -1);
}

TEST(CanalNumMem, RingHoldsTheLargestWindowAndReadsZerosOutsideIt) {
  loadMessages();
  auto h = std::make_unique<P_handle>();
  h->input[0].inputType = "num-mem";
  h->numChannels = 1;
  h->inputSampleRate = 44100.0;
  h->reader.windowSamples[0] = 0;  // the window curve decides
  BPF& curve = (*h->bpfSet.table)[eWindowSize];
  curve.clear();
  curve.push_back(BreakPoint{0.0, 512 / 44100.0});
  curve.push_back(BreakPoint{1.0, 2048 / 44100.0});
  ModuleRef m(new_canal_num_mem(h.get(), &h->input[0], 0, 0));
  InputRing ring(*h, 0);
  EXPECT_EQ(ring.sizeFrames(), h->maxWindowSize[0]);
  EXPECT_GE(ring.sizeFrames(), 2048);

  // The ring itself: feed takes at most the request; reads outside the written range are zero.
  ring.requested() = 3;
  const float data[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(ring.feed(data, 5), 3);
  EXPECT_EQ(ring.requested(), 0);
  float out[6];
  ring.copyChannel(0, -2, 6, out);
  const float want[6] = {0, 0, 1, 2, 3, 0};
  EXPECT_TRUE(std::equal(out, out + 6, want));
}

// Writes one whole frame into the ring as processFrame does: from index 0, every slot.
void giveWholeFrame(P_handle& h, const std::vector<float>& frame, double position) {
  ASSERT_EQ(frame.size(), h.inBuffer[0].size());
  h.inBuffer[0] = frame;
  h.inWritePos[0] = 0;
  ++h.inWraps[0];
  h.requiredFrames[0] = 0;
  h.frameFed[0] = true;
  h.frameSoundPos[0] = position;
}

TEST(CanalNumMem, WholeFramesAtGivenPositions) {
  Stream s = makeStream(2, 512, 256.0);
  P_handle& h = *s.h;
  const double positions[] = {0.0, 256.0, 512.0, 10000.0};
  for (int f = 0; f < 4; ++f) {
    // Frame f: channel 0 holds 1000 f + i, channel 1 its negative.
    std::vector<float> frame(1024);
    for (int i = 0; i < 512; ++i) {
      frame[2 * i] = static_cast<float>(1000 * f + i + 1);
      frame[2 * i + 1] = -frame[2 * i];
    }
    giveWholeFrame(h, frame, positions[f]);
    for (int c = 0; c < 2; ++c) {
      ASSERT_EQ(s.at(c).run(true), 0);
      const DataFrame& out = *s.at(c).mOutput;
      ASSERT_EQ(out.mBD.size(), 512);
      for (int i = 0; i < 512; ++i) ASSERT_EQ(out.mBD[i], frame[2 * i + c]) << f << " " << i;
      EXPECT_DOUBLE_EQ(out.fhead.inSegEndTime, positions[f] / 44100.0);
      if (f > 0) {
        EXPECT_EQ(out.fhead.inframeStep, positions[f] - positions[f - 1]) << f;
      }
      EXPECT_FALSE(out.mZeroFrame);
    }
    // The input waits for the next frame whatever its hop.
    EXPECT_GT(h.requiredFrames[0], 0);
  }
  EXPECT_EQ(s.at(0).mOutput->fhead.inframeStep, 9488.0);
  // At the end of the input a whole-frame input ends at once: no padded frame follows.
  h.endOfInput = true;
  EXPECT_EQ(s.at(0).run(true), -1);
  EXPECT_TRUE(s.at(0).mOutput->fhead.eof);
  EXPECT_EQ(s.at(1).run(true), -1);
}

TEST(CanalNumMem, SilenceFlagGivesZeroFramesWhateverTheRingHolds) {
  Stream s = makeStream(1, 256, 64.0);
  P_handle& h = *s.h;
  h.inSilence[0] = true;
  for (int pass = 0; pass < 3; ++pass) {
    s.feed();  // real samples go into the ring, but the frames stay silent
    ASSERT_EQ(s.at(0).run(true), 0);
    const DataFrame& out = *s.at(0).mOutput;
    for (int i = 0; i < 256; ++i) ASSERT_EQ(out.mBD[i], 0.0f);
    EXPECT_TRUE(out.mZeroFrame);
  }
  h.inSilence[0] = false;
  s.feed();
  ASSERT_EQ(s.at(0).run(true), 0);
  EXPECT_FALSE(s.at(0).mOutput->mZeroFrame);
}

TEST(CanalNumMem, UserDataReachesTheFrameAfterTheNextOne) {
  Stream s = makeStream(1, 256, 64.0);
  P_handle& h = *s.h;
  const double values[] = {1.5, -2.0, 3.25};
  for (double v : values) h.userData.push_back(v);
  // Set before the first pass: the first frame carries the empty snapshot taken at construction.
  s.feed();
  ASSERT_EQ(s.at(0).run(true), 0);
  EXPECT_EQ(s.at(0).mOutput->fhead.mvUserData.size(), 0);
  decltype(h.userData) one;
  one.push_back(7.0);
  h.userData = one;
  s.feed();
  ASSERT_EQ(s.at(0).run(true), 0);
  const auto& second = s.at(0).mOutput->fhead.mvUserData;
  ASSERT_EQ(second.size(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(second[i], values[i]);
  s.feed();
  ASSERT_EQ(s.at(0).run(true), 0);
  const auto& third = s.at(0).mOutput->fhead.mvUserData;
  ASSERT_EQ(third.size(), 1);
  EXPECT_EQ(third[0], 7.0);
}

// The FFT size of the track's analysis settings grows to hold the largest window; the analysis
// built after the input reads it there.
TEST(CanalNumMem, FftSizeGrowsToHoldTheLargestWindow) {
  loadMessages();
  struct Case {
    int fftSize;
    int exponent;
    int wantSize;
    int wantExponent;
    bool announced;
  } cases[] = {{1024, -1, 2048, -1, true},
               {0, 1, 4096, 0, false},
               {0, 0, 2048, 0, false},
               {4096, -1, 4096, -1, false}};
  for (const Case& c : cases) {
    auto h = std::make_unique<P_handle>();
    h->input[0].inputType = "num-mem";
    h->input[0].name = "-";
    h->numChannels = 1;
    h->inputSampleRate = 44100.0;
    h->reader.windowSamples[0] = 1500;
    h->analysis[0].fftSizeArg = c.fftSize;
    h->reader.fftSizeFromWindow[0] = c.exponent;
    trv_test::PrintCapture capture;
    ModuleRef m(new_canal_num_mem(h.get(), &h->input[0], 0, 0));
    EXPECT_EQ(h->analysis[0].fftSizeArg, c.wantSize) << c.fftSize << " " << c.exponent;
    EXPECT_EQ(h->fftSize[0], c.wantSize) << c.fftSize << " " << c.exponent;
    EXPECT_EQ(h->reader.fftSizeFromWindow[0], c.wantExponent);
    EXPECT_EQ(capture.take().find("1500") != std::string::npos, c.announced);
  }
}

TEST(CanalNumMem, FramesCarryTheHostsRealTimeValuesOfTheirPass) {
  Stream s = makeStream(1, 256, 64.0);
  P_handle& h = *s.h;
  h.rtParams = {0.5, -1.0, 3.0};
  h.rtBlocks.values = {0.0f, 44100.0f, 0.0f, 44100.0f};
  h.rtBlocks.blocks = {RtBlock{0, 3, true}};
  s.feed();
  ASSERT_EQ(s.at(0).run(true), 0);
  const FrameHeader& head = s.at(0).mOutput->fhead;
  auto expectHostValues = [&](const char* when) {
    ASSERT_EQ(head.mvAuxValues.size(), static_cast<int>(h.rtParams.size())) << when;
    for (int i = 0; i < head.mvAuxValues.size(); ++i)
      EXPECT_EQ(head.mvAuxValues[i], h.rtParams[i]) << when << " " << i;
    ASSERT_EQ(head.mvRtBlockValues.size(), static_cast<int>(h.rtBlocks.values.size())) << when;
    for (int i = 0; i < head.mvRtBlockValues.size(); ++i)
      EXPECT_EQ(head.mvRtBlockValues[i], h.rtBlocks.values[i]) << when << " " << i;
    ASSERT_EQ(head.mvRtBlocks.size(), static_cast<int>(h.rtBlocks.blocks.size())) << when;
    for (int i = 0; i < head.mvRtBlocks.size(); ++i) {
      EXPECT_EQ(head.mvRtBlocks[i].first, h.rtBlocks.blocks[i].first) << when;
      EXPECT_EQ(head.mvRtBlocks[i].last, h.rtBlocks.blocks[i].last) << when;
      EXPECT_EQ(head.mvRtBlocks[i].flag, h.rtBlocks.blocks[i].flag) << when;
    }
  };
  expectHostValues("first pass");
  // Same sizes, new values: written in place, no new storage.
  const double* storage = head.mvAuxValues.data();
  h.rtParams[1] = 9.0;
  h.rtBlocks.values[1] = 22050.0f;
  s.feed();
  ASSERT_EQ(s.at(0).run(true), 0);
  expectHostValues("values changed");
  EXPECT_EQ(head.mvAuxValues.data(), storage);
  // Sizes changed: the header follows.
  h.rtParams.push_back(4.0);
  h.rtBlocks.values.resize(2);
  h.rtBlocks.blocks = {RtBlock{0, 1, false}, RtBlock{0, -1, false}};
  s.feed();
  ASSERT_EQ(s.at(0).run(true), 0);
  expectHostValues("sizes changed");
}

TEST(CanalNumMem, Refusals) {
  loadMessages();
  auto h = std::make_unique<P_handle>();
  h->numChannels = 1;
  h->inputSampleRate = 44100.0;
  h->input[1].inputType = "num-num";
  EXPECT_THROW(new_canal_num_mem(h.get(), &h->input[1], 0, 1), KernelExit);
  h->input[0].inputType = "num-mem";
  h->reader.mlUnlock = false;
  h->input[0].syncParamChange = true;
  EXPECT_THROW(new_canal_num_mem(h.get(), &h->input[0], 0, 0), ParameterError);
  EXPECT_TRUE(inputSiblings(h.get(), 0).empty());
  h->input[0].syncParamChange = false;
  h->inputSampleRate = 0.0;
  EXPECT_THROW(new_canal_num_mem(h.get(), &h->input[0], 0, 0), ParameterError);
}

}  // namespace
}  // namespace trv_2_99_115
