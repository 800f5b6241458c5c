// Whole frames handed to the engine at positions the host gives (processFrame), the pre-roll's
// silent input and the user data that travels with every input frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/api/tests/api_test_support.h"
#include "engine/core/p_handle.h"
#include "engine/io/canal_num_mem.h"
#include "engine/io/module_canal.h"

namespace {

using namespace trv_2_99_115;

Canal_Num_Mem& memoryInput(P_handle* h, int channel) {
  return *static_cast<Canal_Num_Mem*>(inputSiblings(h, 0).at(static_cast<std::size_t>(channel)));
}

// Takes every sample the engine has ready.
void takeFrameOutput(P_handle* h, std::vector<float>& out) {
  float chunk[4096];
  for (;;) {
    const int got = getOutput<float>(h, chunk, 4096, nullptr);
    if (got <= 0) return;
    out.insert(out.end(), chunk, chunk + got);
  }
}

struct FrameCut {
  std::int64_t start;
  int size;
  double position;
};

// A host that cuts the frames itself and hands them over at the positions the stream would have
// reached gets the output of the same signal streamed: the analysis sees exactly those frames.
TEST(EngineFrameInput, FramesAtTheStreamsPositionsGiveTheStreamsOutput) {
  const std::vector<float> signal = api_test::sineFrames(30000, 1);
  P_handle* s = api_test::startEngine(api_test::analysisWords(1));
  P_handle* f = api_test::startEngine(api_test::analysisWords(1));
  ASSERT_NE(s, nullptr);
  ASSERT_NE(f, nullptr);
  std::vector<float> streamed;
  std::vector<FrameCut> cuts;
  std::int64_t given = 0;
  for (;;) {
    const int need = getRequiredFrames(s, 0);
    ASSERT_GT(need, 0);
    if (given + need > static_cast<std::int64_t>(signal.size())) break;
    Canal_Num_Mem& in = memoryInput(s, 0);
    cuts.push_back({in.frameStart(), in.mWindowSize, in.mReadPos});
    ASSERT_GE((process<const float, const float>(s, signal.data() + given, need, nullptr, 0)), 0);
    given += need;
    takeFrameOutput(s, streamed);
  }
  ASSERT_GT(cuts.size(), 20u);
  std::vector<float> framed;
  std::vector<float> frame;
  for (const FrameCut& c : cuts) {
    ASSERT_EQ(c.size, 2048);
    frame.assign(2048, 0.0f);
    for (int i = 0; i < c.size; ++i) {
      const std::int64_t k = c.start + i;
      if (k >= 0 && k < static_cast<std::int64_t>(signal.size())) frame[i] = signal[k];
    }
    ASSERT_GE(processFrame<const float>(f, frame.data(), 2048, c.position), 0)
        << errorMessageText();
    EXPECT_EQ(memoryInput(f, 0).mOutput->fhead.inSegEndTime, c.position / 44100.0);
    takeFrameOutput(f, framed);
  }
  ASSERT_GT(streamed.size(), 10000u);
  ASSERT_EQ(framed.size(), streamed.size());
  EXPECT_EQ(framed, streamed);
  // The input position is the centre of the last frame.
  EXPECT_EQ(f->inputFrameCount, static_cast<std::int64_t>(1024 + cuts.back().position));
  // After the end of the input nothing is padded on: the output drains and the graph ends.
  while (processToEOF(f, 0) > 0) takeFrameOutput(f, framed);
  EXPECT_EQ(process(f), -1);
  shutdown(s);
  shutdown(f);
}

TEST(EngineFrameInput, PositionsUserDataAndRefusals) {
  P_handle* h = api_test::startEngine(api_test::analysisWords(2));
  ASSERT_NE(h, nullptr);
  const double values[] = {0.5, 42.0, -1.0};
  for (double v : values) h->userData.push_back(v);
  const double positions[] = {0.0, 256.0, 512.0, 10000.0};
  std::vector<short> frame(2 * 2048);
  for (int f = 0; f < 4; ++f) {
    for (int i = 0; i < 2048; ++i) {
      frame[2 * i] = static_cast<short>(i + f);
      frame[2 * i + 1] = static_cast<short>(-i - f);
    }
    ASSERT_GE(processFrame<const short>(h, frame.data(), 2048, positions[f]), 0)
        << errorMessageText();
    for (int c = 0; c < 2; ++c) {
      const FrameHeaderExt& head = memoryInput(h, c).mOutput->fhead;
      EXPECT_EQ(head.inSegEndTime, positions[f] / 44100.0);
      if (f > 0) {
        EXPECT_EQ(head.inframeStep, positions[f] - positions[f - 1]);
      }
      // User data set before the first frame rides on the second and later ones.
      EXPECT_EQ(head.mvUserData.size(), f == 0 ? 0 : 3) << f;
      for (int i = 0; i < head.mvUserData.size(); ++i) EXPECT_EQ(head.mvUserData[i], values[i]);
    }
  }
  EXPECT_EQ(h->inputFrameCount, 11024);
  // Refused: a null handle, a size other than the input's frame, a position that is no number.
  EXPECT_EQ(processFrame<const short>(nullptr, frame.data(), 2048, 0.0), -1);
  EXPECT_EQ(processFrame<const short>(h, frame.data(), 2047, 0.0), -1);
  EXPECT_EQ(errorMessageText(),
            "processFrame called with wrong frame size: a window of 2047 frames was given; the "
            "input takes windows of 2048 frames (getWindowSize)\n");
  EXPECT_EQ(processFrame<const short>(h, frame.data(), 2048, std::nan("")), -1);
  EXPECT_NE(errorMessageText().find("position"), std::string::npos);
  // A sample stream fed afterwards no longer counts as whole frames.
  EXPECT_GE((process<const float, const float>(h, nullptr, 10, nullptr, 0)), 0);
  EXPECT_FALSE(h->frameFed[0]);
  shutdown(h);
}

TEST(EngineFrameInput, ThePrerollRunsOnSilenceAndEndsItsFlag) {
  int latency = -1;
  P_handle* h = api_test::startEngine(api_test::passThroughWords(1), 1024, 10, &latency);
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(h->inSilence[0]);
  EXPECT_FALSE(h->inSilence[1]);
  std::vector<float> out;
  takeFrameOutput(h, out);
  ASSERT_GE(out.size(), 10u);
  for (float v : out) ASSERT_EQ(v, 0.0f);
  // The host's samples that follow are read again.
  const std::vector<float> ones(8192, 1.0f);
  ASSERT_GE((process<const float, const float>(h, ones.data(), 8192, nullptr, 0)), 0);
  out.clear();
  takeFrameOutput(h, out);
  EXPECT_NE(std::count(out.begin(), out.end(), 1.0f), 0);
  shutdown(h);
}

}  // namespace
