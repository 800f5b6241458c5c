/*
 * Exercises a block-based sample queue through its public calls, comparing stored ramps with what
 * comes back and watching how blocks move between used and free. Samples go in per channel or
 * interleaved and come out as interleaved frames, converted to the type of the output array. Each
 * test builds its own buffer, and setup has to succeed before anything can be stored. The
 * allocation counter below is the one state shared by the whole program; the steady-state test
 * compares two readings of it.
 */
#include "engine/core/trv_io_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "engine/core/trv_error.h"

// Counts the allocations of the program, so a test can show a loop allocates nothing.
namespace {
// Constant-initialized, so allocations made during static initialization can already count; atomic
// because operator new may run on several threads.
std::atomic<long> allocationCount{0};
}  // namespace

// Replaces the global operator, which vectors and the default array form also reach. A zero size
// asks for one byte, since malloc(0) may return null and would look like exhausted memory.
void* operator new(std::size_t size) {
  ++allocationCount;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Must release with free, because the replaced operator new takes its memory from malloc.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

using trv_2_99_115::TRVError;
using trv_2_99_115::TRVIOBuffer;

// Consecutive values make a lost, repeated or misplaced sample visible: ramp(6, 100) gives 100 to
// 105.
std::vector<float> ramp(int n, float start) {
  std::vector<float> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = start + static_cast<float>(i);
  return v;
}

// For short, 0.5 * 32767 = 16383.5 is expected as 16384, and 2.0 clips to 32767. NaN becomes the
// negative limit in both integer types, but that limit is -32767 for short and INT_MIN for int.
// Double keeps 2.0 and NaN unchanged.
TEST(TRVIOBuffer, ConvertsToEachSampleTypeAsItsTableSays) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> in = {1.0f, -1.0f, 0.5f, nan, 2.0f, -0.25f};
  TRVIOBuffer b;
  b.setup(4, 1);
  // Reading consumes the frames, so each conversion starts from a fresh load. Six samples in
  // blocks of four also make every read cross a block boundary.
  const auto load = [&] {
    b.reset(0);
    b.storeData(in.data(), static_cast<int>(in.size()), 0);
  };
  load();
  std::vector<short> s(in.size());
  ASSERT_EQ(b.readFrames(s.data(), 6), 6);
  EXPECT_EQ(s, (std::vector<short>{32767, -32767, 16384, -32767, 32767, -8192}));
  load();
  std::vector<int> i(in.size());
  ASSERT_EQ(b.readFrames(i.data(), 6), 6);
  EXPECT_EQ(i, (std::vector<int>{INT_MAX, INT_MIN, 1073741824, INT_MIN, INT_MAX, -536870912}));
  load();
  std::vector<double> d(in.size());
  ASSERT_EQ(b.readFrames(d.data(), 6), 6);
  EXPECT_EQ(d[2], 0.5);
  EXPECT_TRUE(std::isnan(d[3]));
  EXPECT_EQ(d[4], 2.0);
}

TEST(TRVIOBuffer, ChannelsInterleaveAndOnlyFramesOfAllChannelsAreAvailable) {
  TRVIOBuffer b;
  b.setup(4, 2);
  const std::vector<float> left = ramp(6, 100.0f);  // 1.5 blocks
  b.storeData(left.data(), 6, 0);
  EXPECT_EQ(b.availableFrames(), 0);
  EXPECT_EQ(b.usedBlocks(), 2);
  const std::vector<float> right = ramp(8, 200.0f);  // 2 blocks: takes a third
  // The right channel fills block 2 exactly, so a third block is taken for the next write.
  // Available frames are the smaller of 6 and 8.
  b.storeData(right.data(), 8, 1);
  EXPECT_EQ(b.usedBlocks(), 3);
  EXPECT_EQ(b.availableFrames(), 6);
  std::vector<float> out(20, -7.0f);
  EXPECT_EQ(b.readFrames(out.data(), 10), 6);
  for (int f = 0; f < 6; ++f) {
    EXPECT_EQ(out[2 * f], 100.0f + f);
    EXPECT_EQ(out[2 * f + 1], 200.0f + f);
  }
  EXPECT_EQ(out[12], -7.0f);  // nothing beyond the available frames
  // The two extra right samples have no left partner and stay unreadable.
  EXPECT_EQ(b.readFrames(out.data(), 5), 0);
}

TEST(TRVIOBuffer, ReadBlocksAreReusedOldestFirstWithTheirOldSamples) {
  TRVIOBuffer b;
  b.setup(4, 1);
  const std::vector<float> first = ramp(4, 1.0f);
  b.storeData(first.data(), 4, 0);
  EXPECT_EQ(b.usedBlocks(), 2);  // the full block and the next write block
  std::vector<float> out(4);
  ASSERT_EQ(b.readFrames(out.data(), 4), 4);
  EXPECT_EQ(b.usedBlocks(), 2);  // a block just emptied stays until a read needs more
  const std::vector<float> second = ramp(4, 11.0f);
  b.storeData(second.data(), 4, 0);  // fills block 2, takes a third (a new one)
  EXPECT_EQ(b.allocatedBlocks(), 3);
  // This read starts in block 2, which is what lets the emptied block 1 go to the free list.
  ASSERT_EQ(b.readFrames(out.data(), 1), 1);  // releases block 1
  EXPECT_EQ(b.freeBlocks(), 1);
  const std::vector<float> third = ramp(4, 21.0f);
  b.storeData(third.data(), 4, 0);  // fills block 3 and takes block 1 back
  EXPECT_EQ(b.allocatedBlocks(), 3);
  EXPECT_EQ(b.freeBlocks(), 0);
}

TEST(TRVIOBuffer, SteadyStoreAndReadAllocatesNothing) {
  TRVIOBuffer b;
  b.setup(64, 2);
  // Room for 256 frames, or four blocks, up front. Passes of 100 frames never line up with
  // 64-frame blocks twice running, so reads and writes keep crossing boundaries at changing
  // offsets.
  b.reset(64 * 4);
  std::vector<float> in(100 * 2, 0.25f), out(100 * 2);
  // The first passes settle the lists of blocks; from then on blocks only circulate.
  for (int pass = 0; pass < 10; ++pass) {
    b.storeData(in.data(), 100);
    ASSERT_EQ(b.readFrames(out.data(), 100), 100);
  }
  // Read after the vectors exist; an allocation anywhere in the program during the loop would
  // change the count.
  const long before = allocationCount.load();
  for (int pass = 10; pass < 1000; ++pass) {
    b.storeData(in.data(), 100);
    ASSERT_EQ(b.readFrames(out.data(), 100), 100);
  }
  EXPECT_EQ(allocationCount.load(), before);
  EXPECT_EQ(b.readPos(), 100000);
}

TEST(TRVIOBuffer, ResetKeepsBlocksAndGrowsToTheRequestedFrames) {
  TRVIOBuffer b;
  b.setup(8, 1);
  const std::vector<float> in = ramp(20, 0.0f);
  b.storeData(in.data(), 20, 0);  // 3 blocks
  b.channelEnded()[0] = 1;
  b.reset(0);
  EXPECT_EQ(b.freeBlocks(), 3);
  EXPECT_EQ(b.usedBlocks(), 0);
  EXPECT_EQ(b.writePos(0), 0);
  EXPECT_EQ(b.channelEnded()[0], 0);
  // 80 frames need 10 blocks of 8: the three kept ones plus seven new.
  b.reset(80);
  EXPECT_EQ(b.freeBlocks(), 10);
}

TEST(TRVIOBuffer, ScaledStoreClipsAndReportsTheUnscaledPeak) {
  TRVIOBuffer b;
  b.setup(4, 1);
  const float in[3] = {0.75f, -0.75f, 0.1f};
  // The factor is 2.0: 0.75 becomes 1.5 and clips to 1.0, while 0.1 becomes 0.2. The peak returned
  // is that of the input, before scaling.
  EXPECT_EQ(b.storeChannelDataScaled(in, 3, 0, 0.5f, 2.0f), 0.75f);
  float out[3];
  ASSERT_EQ(b.readFrames(out, 3), 3);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[1], -1.0f);
  EXPECT_FLOAT_EQ(out[2], 0.2f);
}

TEST(TRVIOBuffer, InterleavedStoreNeedsEqualWritePositions) {
  TRVIOBuffer b;
  b.setup(4, 2);
  const float one = 1.0f;
  b.storeData(&one, 1, 0);
  const float frames[4] = {1, 2, 3, 4};
  // Channel 0 is one sample ahead, so interleaved frames would land at different positions per
  // channel. The refusal must come before channel 1 is written.
  EXPECT_THROW(b.storeData(frames, 2), TRVError);
  EXPECT_EQ(b.writePos(1), 0);
  TRVIOBuffer mono;
  mono.setup(4, 1);
  mono.storeData(&one, 1, 0);
  EXPECT_NO_THROW(mono.storeData(frames, 4));
}

TEST(TRVIOBuffer, RefusesBadSizesCountsAndChannelsWithAClearError) {
  TRVIOBuffer b;
  // Returns a text even when nothing is thrown, so a call that wrongly succeeds fails the search
  // for its phrase.
  const auto message = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const TRVError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_NE(message([&] { b.setup(0, 2); }).find("block length"), std::string::npos);
  EXPECT_NE(message([&] { b.setup(16, 0); }).find("channel count"), std::string::npos);
  const float x = 0.0f;
  // Also shows that the two refused setups left no block length behind.
  EXPECT_NE(message([&] { b.storeData(&x, 1, 0); }).find("no block length"), std::string::npos);
  b.setup(16, 2);
  EXPECT_NE(message([&] { b.storeData(&x, 1, 2); }).find("channel 2"), std::string::npos);
  EXPECT_NE(message([&] { b.storeData(&x, 1, -1); }).find("channel -1"), std::string::npos);
  EXPECT_NE(message([&] { b.storeData(&x, -3, 0); }).find("-3"), std::string::npos);
  EXPECT_NE(message([&] { b.skipFrames(-1); }).find("negative"), std::string::npos);
  EXPECT_NE(message([&] { b.reset(-1); }).find("negative"), std::string::npos);
}

TEST(TRVIOBuffer, HandleCallsRefuseANullBuffer) {
  using namespace trv_2_99_115;
  deleteIOBuffer(nullptr);
  try {
    getNumAvailableFrames(nullptr);
    FAIL();
  } catch (const TRVError& e) {
    EXPECT_STREQ(e.what(),
                 "getNumAvailableFrames(TRVIOBuffer* iob)called with uninitialized iob pointer");
  }
  TRVIOBuffer* iob = createIOBuffer(8, 2, nullptr);
  const double frames[4] = {0.5, -0.5, 0.25, -0.25};
  storeData(iob, frames, 2);
  short out[4];
  // Two frames are stored, so a request for four returns two, filling all four shorts.
  EXPECT_EQ(getData(iob, out, 4), 2);
  EXPECT_EQ(out[1], -16384);
  EXPECT_EQ(skipData(iob, 3), 0);
  deleteIOBuffer(iob);
}

}  // namespace
