// Behaviour of the set-up caches seen through their entries: creation, sharing, pool growth,
// purging by freemem and the failure paths. Links the library's own objects to reach the caches.
#include <gtest/gtest.h>

#include <vector>

#include "fft/aligned_memory.h"
#include "fft/libfft.h"
#include "fft/setup_globals.h"

namespace {

using namespace libfft_implementation;

class SetupCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setAllocationFailureCountdown(-1);
    libfft::freemem();
    libfft::freemem();  // entries marked by an earlier test and released since are gone now
  }
  void TearDown() override { setAllocationFailureCountdown(-1); }
};

std::vector<float> ramp(int count) {
  std::vector<float> x(count);
  for (int i = 0; i < count; i++) x[i] = static_cast<float>(i % 13) - 6;
  return x;
}

TEST_F(SetupCacheTest, FirstCallMakesOneEntryWithOneIdleBuffer) {
  EXPECT_TRUE(inspectSetups(_fft_global_macinfo_f).empty());
  std::vector<float> x = ramp(256), X(256);
  ASSERT_TRUE(libfft::realfft(x.data(), X.data(), 256, 1));
  const auto entries = inspectSetups(_fft_global_macinfo_f);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].size, 256);
  EXPECT_TRUE(entries[0].valid);
  EXPECT_EQ(entries[0].useCount, 0);
  EXPECT_EQ(entries[0].buffers, 1);
  EXPECT_EQ(entries[0].busyBuffers, 0);
  // The complex FFT of the same size and precision shares the entry and its buffer.
  std::vector<float> z = ramp(512), Z(512);
  ASSERT_TRUE(libfft::complexfft(z.data(), Z.data(), 256, 1));
  EXPECT_EQ(inspectSetups(_fft_global_macinfo_f).size(), 1u);
  EXPECT_EQ(inspectSetups(_fft_global_macinfo_f)[0].buffers, 1);
  // The other precision and the DCT have caches of their own.
  EXPECT_TRUE(inspectSetups(_fft_global_macinfo_d).empty());
  ASSERT_TRUE(libfft::realdct(x.data(), X.data(), 256, 1));
  EXPECT_EQ(inspectSetups(_fft_global_ouinfo_f).size(), 1u);
}

TEST_F(SetupCacheTest, ConcurrentCallsGrowThePoolWhichStays) {
  const auto held = acquireSetup(_fft_global_macinfo_d, 64);  // a call still running
  ASSERT_TRUE(held);
  std::vector<double> x(128, 1), X(128);
  ASSERT_TRUE(libfft::complexfft(x.data(), X.data(), 64, 1));
  auto entries = inspectSetups(_fft_global_macinfo_d);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].buffers, 2);
  EXPECT_EQ(entries[0].busyBuffers, 1);
  EXPECT_EQ(entries[0].useCount, 1);
  releaseSetup(held);
  entries = inspectSetups(_fft_global_macinfo_d);
  EXPECT_EQ(entries[0].buffers, 2);
  EXPECT_EQ(entries[0].busyBuffers, 0);
  EXPECT_EQ(entries[0].useCount, 0);
}

TEST_F(SetupCacheTest, FreememFreesIdleEntriesAndMarksHeldOnes) {
  std::vector<double> x(64, 1), X(64);
  ASSERT_TRUE(libfft::realfft(x.data(), X.data(), 64, 1));
  const std::vector<double> first = X;
  const auto held = acquireSetup(_fft_global_macinfo_d, 32);  // a transform of 32 still runs
  ASSERT_TRUE(held);
  ASSERT_TRUE(libfft::realfft(x.data(), X.data(), 32, 1));  // finds the held entry
  EXPECT_EQ(inspectSetups(_fft_global_macinfo_d).size(), 2u);

  libfft::freemem();
  auto entries = inspectSetups(_fft_global_macinfo_d);
  ASSERT_EQ(entries.size(), 1u);  // 64 was idle and is gone; 32 is marked and stays
  EXPECT_EQ(entries[0].size, 32);
  EXPECT_FALSE(entries[0].valid);
  EXPECT_EQ(entries[0].useCount, 1);

  // A call of the marked size makes a fresh entry beside it.
  ASSERT_TRUE(libfft::realfft(x.data(), X.data(), 32, 1));
  entries = inspectSetups(_fft_global_macinfo_d);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0].valid);
  EXPECT_FALSE(entries[1].valid);

  releaseSetup(held);
  libfft::freemem();
  EXPECT_TRUE(inspectSetups(_fft_global_macinfo_d).empty());
  libfft::freemem();  // nothing left: returns at once
  // After freemem the set-up is made again and gives the same numbers.
  ASSERT_TRUE(libfft::realfft(x.data(), X.data(), 64, 1));
  EXPECT_EQ(X, first);
}

TEST_F(SetupCacheTest, BadDirectionStillMakesTheSetupBadSizeMakesNothing) {
  std::vector<float> x(64, 1), X(64);
  EXPECT_FALSE(libfft::realfft(x.data(), X.data(), 64, 0));
  EXPECT_EQ(inspectSetups(_fft_global_macinfo_f).size(), 1u);
  EXPECT_FALSE(libfft::realfft(x.data(), X.data(), 48, 1));
  EXPECT_FALSE(libfft::realdct(x.data(), X.data(), 1, 1));
  EXPECT_EQ(inspectSetups(_fft_global_macinfo_f).size(), 1u);
  EXPECT_TRUE(inspectSetups(_fft_global_ouinfo_f).empty());
}

// An allocation that fails while an entry or a buffer is made: false, nothing written, the cache
// as it was, and the next call works.
TEST_F(SetupCacheTest, FailedAllocationLeavesTheCacheAsItWas) {
  std::vector<double> x(256), X(256, 9);
  for (int i = 0; i < 256; i++) x[i] = i;
  for (long failAfter = 0; failAfter < 4; failAfter++) {
    setAllocationFailureCountdown(failAfter);  // the three tables, then the work buffer
    EXPECT_FALSE(libfft::complexfft(x.data(), X.data(), 128, 1));
    setAllocationFailureCountdown(-1);
    EXPECT_EQ(X, std::vector<double>(256, 9));
    EXPECT_TRUE(inspectSetups(_fft_global_macinfo_d).empty());
  }
  setAllocationFailureCountdown(0);
  EXPECT_FALSE(libfft::realdct(x.data(), X.data(), 256, 1));
  setAllocationFailureCountdown(-1);
  EXPECT_TRUE(inspectSetups(_fft_global_ouinfo_d).empty());

  const auto held = acquireSetup(_fft_global_macinfo_d, 128);
  ASSERT_TRUE(held);
  setAllocationFailureCountdown(0);  // the second buffer of the pool
  EXPECT_FALSE(libfft::complexfft(x.data(), X.data(), 128, 1));
  setAllocationFailureCountdown(-1);
  auto entries = inspectSetups(_fft_global_macinfo_d);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].useCount, 1);
  EXPECT_EQ(entries[0].buffers, 1);
  EXPECT_TRUE(libfft::complexfft(x.data(), X.data(), 128, 1));
  releaseSetup(held);
  entries = inspectSetups(_fft_global_macinfo_d);
  EXPECT_EQ(entries[0].useCount, 0);
  EXPECT_EQ(entries[0].buffers, 2);
}

}  // namespace
