// A host's own sample block buffer, used through the calls libtrvk_float exports: interleaved and
// per-channel stores, reads in the four sample types, skips, positions, reset and the refusal of
// a null buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/trv_error.h"
#include "engine/core/trv_io_buffer.h"

namespace {

using namespace trv_2_99_115;

TEST(IoBufferHost, FramesStoredByChannelAndInterleavedComeBackInOrder) {
  TRVIOBuffer* iob = createIOBuffer(4, 2, nullptr);
  ASSERT_NE(iob, nullptr);
  EXPECT_EQ(getBufferFrames(iob), 4);
  EXPECT_EQ(getNumChannels(iob), 2);
  EXPECT_EQ(getNumAvailableFrames(iob), 0);

  // Channel 0 runs ahead: only the frames both channels hold are available.
  const float left[6] = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
  const double right[3] = {-0.0, -0.1, -0.2};
  storeData(iob, left, 6, 0);
  storeData(iob, right, 3, 1);
  EXPECT_EQ(writePos(iob, 0), 6);
  EXPECT_EQ(writePos(iob, 1), 3);
  EXPECT_EQ(getNumAvailableFrames(iob), 3);
  const double rest[3] = {-0.3, -0.4, -0.5};
  storeData(iob, rest, 3, 1);
  EXPECT_EQ(getNumAvailableFrames(iob), 6);

  // Interleaved frames append to both channels (across the block boundary).
  const float more[4] = {0.6f, -0.6f, 0.7f, -0.7f};
  storeData(iob, more, 2);
  EXPECT_EQ(getNumAvailableFrames(iob), 8);

  float f[4];
  ASSERT_EQ(getData(iob, f, 2), 2);
  EXPECT_FLOAT_EQ(f[0], 0.0f);
  EXPECT_FLOAT_EQ(f[2], 0.1f);
  EXPECT_FLOAT_EQ(f[3], -0.1f);
  EXPECT_EQ(readPos(iob), 2);
  EXPECT_EQ(skipData(iob, 3), 3);
  double d[2];
  ASSERT_EQ(getData(iob, d, 1), 1);
  EXPECT_DOUBLE_EQ(d[0], static_cast<double>(0.5f));
  EXPECT_DOUBLE_EQ(d[1], static_cast<double>(-0.5f));
  short s[4];
  ASSERT_EQ(getData(iob, s, 5), 2);  // only two frames are left
  EXPECT_EQ(s[0], 19660);            // 0.6f * 32767 in single precision, rounded
  EXPECT_EQ(s[3], -22937);
  EXPECT_EQ(getData(iob, s, 1), 0);

  // A reset empties the buffer; the next frames start at position 0 again.
  resetIOBuffer(iob, 16);
  EXPECT_EQ(getNumAvailableFrames(iob), 0);
  EXPECT_EQ(readPos(iob), 0);
  const double full[4] = {1.0, -1.0, 0.5, -0.5};
  storeData(iob, full, 2);
  int i[4];
  ASSERT_EQ(getData(iob, i, 2), 2);
  EXPECT_EQ(i[0], 2147483647);
  EXPECT_EQ(i[1], -2147483647 - 1);
  EXPECT_EQ(i[2], 1073741824);
  deleteIOBuffer(iob);
}

TEST(IoBufferHost, ANullBufferIsRefusedByName) {
  deleteIOBuffer(nullptr);  // allowed: nothing happens
  struct Case {
    const char* signature;
    void (*call)();
  };
  const Case cases[] = {
      {"getBufferFrames(TRVIOBuffer* iob)", [] { getBufferFrames(nullptr); }},
      {"readPos(TRVIOBuffer* iob)", [] { readPos(nullptr); }},
      {"resetIOBuffer(TRVIOBuffer* iob)", [] { resetIOBuffer(nullptr, 0); }},
      {"getData(TRVIOBuffer* iob,OTYPE *out, int numFrames)",
       [] {
         float out[2];
         getData(nullptr, out, 1);
       }},
      {"storeData(TRVIOBuffer* iob,const REAL *out, int numSamples, int channel, VALUE_MOD&)",
       [] {
         const double in[1] = {0.0};
         storeData(nullptr, in, 1, 0);
       }},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.signature;
    } catch (const TRVError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string(c.signature) + "called with uninitialized iob pointer");
    }
  }
}

TEST(IoBufferHost, InterleavedStoresNeedChannelsInStep) {
  TRVIOBuffer* iob = createIOBuffer(8, 2, nullptr);
  const float one[1] = {0.25f};
  storeData(iob, one, 1, 0);
  const float frame[2] = {0.5f, 0.5f};
  EXPECT_THROW(storeData(iob, frame, 1), TRVError);
  EXPECT_EQ(writePos(iob, 0), 1);
  EXPECT_EQ(writePos(iob, 1), 0);
  deleteIOBuffer(iob);
}

// What the buffer cannot do leaves as TRVError, before anything changes: a null sample array
// with frames to store, a channel or count it cannot take, and a block too large to allocate.
TEST(IoBufferHost, NullSamplesAndOversizedBlocksAreTRVErrors) {
  TRVIOBuffer* iob = createIOBuffer(4, 2, nullptr);
  ASSERT_NE(iob, nullptr);
  const auto refusedWith = [](const char* words, auto call) {
    try {
      call();
      ADD_FAILURE() << "not refused: " << words;
    } catch (const TRVError& e) {
      EXPECT_NE(std::string(e.what()).find(words), std::string::npos) << e.what();
    } catch (...) {
      ADD_FAILURE() << "not a TRVError: " << words;
    }
  };
  refusedWith("storeData: the sample array is null",
              [&] { storeData(iob, static_cast<const float*>(nullptr), 4); });
  refusedWith("storeData: the sample array is null",
              [&] { storeData(iob, static_cast<const double*>(nullptr), 4, 1); });
  // A channel outside the buffer, and a negative count, named as the host's call.
  const float four[4] = {};
  refusedWith("storeData: channel 2 is outside 0 to 1", [&] { storeData(iob, four, 4, 2); });
  refusedWith("storeData: channel -1 is outside 0 to 1", [&] { storeData(iob, four, 4, -1); });
  refusedWith("storeData: the frame count must not be negative",
              [&] { storeData(iob, four, -1, 0); });
  EXPECT_EQ(writePos(iob, 0), 0);
  EXPECT_EQ(writePos(iob, 1), 0);
  storeData(iob, static_cast<const float*>(nullptr), 0);  // nothing to store: nothing read
  const float frames[4] = {0.25f, -0.25f, 0.5f, -0.5f};
  storeData(iob, frames, 2);
  float back[4] = {};
  EXPECT_EQ(getData(iob, back, 2), 2);
  EXPECT_EQ(back[3], -0.5f);
  deleteIOBuffer(iob);
  // 65536 frames of 65536 channels would be 16 GB a block.
  refusedWith("exceeds the 67108864 samples a block may hold",
              [] { deleteIOBuffer(createIOBuffer(65536, 65536, nullptr)); });
  TRVIOBuffer* largest = createIOBuffer(1 << 20, 64, nullptr);
  ASSERT_NE(largest, nullptr);
  deleteIOBuffer(largest);
}

}  // namespace
