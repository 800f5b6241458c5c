// The six set-up caches of the engines' build seen through their entries: mixed-radix entries and
// their records, the records' set-ups, pool growth, what freemem frees and what it leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "fft/plans/fft_plans.h"
#include "fft/plans/fftpack_entries.h"
#include "fft/plans/plan_types.h"
#include "fft/plans/setup_caches.h"

namespace {

namespace lfi = libfft_implementation;

class PlanCaches : public ::testing::Test {
 protected:
  void SetUp() override {
    libfft::freemem();
    libfft::freemem();
  }
};

const lfi::SetupSnapshot* findSize(const std::vector<lfi::SetupSnapshot>& entries, int n) {
  for (const auto& entry : entries) {
    if (entry.size == n) return &entry;
  }
  return nullptr;
}

std::vector<float> ramp(int count) {
  std::vector<float> x(count);
  for (int i = 0; i < count; i++) x[i] = static_cast<float>(i % 7) - 3;
  return x;
}

// The first float FFT of 6 makes one mixed-radix entry with one record; the complex FFT of 6
// takes the same record. The other precision's cache stays as it was.
TEST_F(PlanCaches, RealAndComplexShareOneMixedRadixRecord) {
  const std::size_t doubleEntries = lfi::inspectSetups(lfi::_fft_global_fftpackinfo_d).size();
  std::vector<float> x = ramp(12), X(12);
  ASSERT_TRUE(libfft::realfft(x.data(), X.data(), 6, 1, nullptr));
  auto entries = lfi::inspectSetups(lfi::_fft_global_fftpackinfo_f);
  const auto* six = findSize(entries, 6);
  ASSERT_NE(six, nullptr);
  EXPECT_TRUE(six->valid);
  EXPECT_EQ(six->useCount, 0);
  EXPECT_EQ(six->buffers, 1);
  EXPECT_EQ(six->busyBuffers, 0);
  ASSERT_TRUE(libfft::complexfft(x.data(), X.data(), 6, 1, nullptr));
  entries = lfi::inspectSetups(lfi::_fft_global_fftpackinfo_f);
  EXPECT_EQ(findSize(entries, 6)->buffers, 1);
  EXPECT_EQ(lfi::inspectSetups(lfi::_fft_global_fftpackinfo_d).size(), doubleEntries);
  // The power-of-two cache is not involved.
  EXPECT_EQ(findSize(lfi::inspectSetups(lfi::_fft_global_macinfo_f), 6), nullptr);
}

// getFftpackWork hands out a busy record with both set-ups of its size and counts it in the
// entry; while it is held, a transform of the same size gets a second record, and both stay.
TEST_F(PlanCaches, HeldRecordMakesTheNextCallGrowThePool) {
  const int n = 24;
  lfi::FftpackWork<double>* held = lfi::getFftpackWork(lfi::_fft_global_fftpackinfo_d, n);
  ASSERT_NE(held, nullptr);
  EXPECT_TRUE(held->busy);
  EXPECT_EQ(held->owner->size, n);
  // Both factor arrays: the real trial order puts 2, 4, 3; the complex one 2, 3, 4.
  EXPECT_EQ(std::vector<int>(held->realIfac, held->realIfac + 5),
            (std::vector<int>{24, 3, 2, 4, 3}));
  EXPECT_EQ(std::vector<int>(held->complexIfac, held->complexIfac + 5),
            (std::vector<int>{24, 3, 2, 3, 4}));

  std::vector<double> z(2 * n, 1.0), Z(2 * n);
  ASSERT_TRUE(libfft::complexfft(z.data(), Z.data(), n, 1, nullptr));
  auto entries = lfi::inspectSetups(lfi::_fft_global_fftpackinfo_d);
  const auto* entry = findSize(entries, n);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->useCount, 1);
  EXPECT_EQ(entry->buffers, 2);
  EXPECT_EQ(entry->busyBuffers, 1);
  // The second record has arrays of its own.
  lfi::FftpackWork<double>* other = held->owner->buffers.back();
  EXPECT_NE(other, held);
  EXPECT_NE(other->complexWsave, held->complexWsave);
  EXPECT_NE(other->realWsave, held->realWsave);

  lfi::releaseSetup(lfi::SetupHandle<lfi::FftpackInfo<double>>{held->owner, held});
  entries = lfi::inspectSetups(lfi::_fft_global_fftpackinfo_d);
  entry = findSize(entries, n);
  EXPECT_EQ(entry->useCount, 0);
  EXPECT_EQ(entry->buffers, 2);
  EXPECT_EQ(entry->busyBuffers, 0);
}

// freemem frees the idle power-of-two set-ups and DCT tables and leaves the mixed-radix entries,
// valid and with their records, so that the next call of their size makes nothing new.
TEST_F(PlanCaches, FreememLeavesMixedRadixEntries) {
  std::vector<float> x = ramp(2 * 360), X(2 * 360);
  ASSERT_TRUE(libfft::realfft(x.data(), X.data(), 360, 1, nullptr));
  ASSERT_TRUE(libfft::realfft(x.data(), X.data(), 256, 1, nullptr));
  ASSERT_TRUE(libfft::realdct(x.data(), X.data(), 256, 1, nullptr));
  lfi::FftpackWork<float>* record = lfi::getFftpackWork(lfi::_fft_global_fftpackinfo_f, 360);
  lfi::releaseSetup(lfi::SetupHandle<lfi::FftpackInfo<float>>{record->owner, record});

  libfft::freemem();
  EXPECT_TRUE(lfi::inspectSetups(lfi::_fft_global_macinfo_f).empty());
  EXPECT_TRUE(lfi::inspectSetups(lfi::_fft_global_ouinfo_f).empty());
  const auto entries = lfi::inspectSetups(lfi::_fft_global_fftpackinfo_f);
  const auto* entry = findSize(entries, 360);
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->valid);
  EXPECT_EQ(entry->buffers, 1);
  // The next call of 360 takes the very record that was there.
  ASSERT_TRUE(libfft::complexfft(x.data(), X.data(), 360, 1, nullptr));
  EXPECT_EQ(lfi::getFftpackWork(lfi::_fft_global_fftpackinfo_f, 360), record);
  lfi::releaseSetup(lfi::SetupHandle<lfi::FftpackInfo<float>>{record->owner, record});
}

// Sizes 2 and 4 keep the floor of log2 n in their entry and run correctly.
TEST_F(PlanCaches, SmallPowersOfTwoKeepTheirLog2) {
  for (int n : {2, 4}) {
    std::vector<double> x(2 * n, 0.0), X(2 * n);
    x[0] = 1;
    ASSERT_TRUE(libfft::complexfft(x.data(), X.data(), n, 1, nullptr));
    for (int k = 0; k < n; ++k) EXPECT_DOUBLE_EQ(X[2 * k], 1.0);
    std::lock_guard<std::mutex> lock(lfi::_fft_global_macinfo_d.mutex);
    const lfi::MacInfo<double>* entry = lfi::_fft_global_macinfo_d.entries.front();
    EXPECT_EQ(entry->size, n);
    EXPECT_EQ(entry->log2n, n == 2 ? 1 : 2);
  }
}

// A transform leaves the twiddle halves and factor arrays of its record as they were (compared
// as bytes: the real table has elements that nobody writes).
TEST_F(PlanCaches, TransformsOnlyWriteTheScratchOfTheirRecord) {
  const int n = 63;
  lfi::FftpackWork<float>* record = lfi::getFftpackWork(lfi::_fft_global_fftpackinfo_f, n);
  const auto bytes = [&] {
    std::vector<unsigned char> b(sizeof(float) * 5 * n + sizeof(int) * 2 * 15);
    unsigned char* at = b.data();
    std::memcpy(at, record->realWsave + n, sizeof(float) * n);
    at += sizeof(float) * n;
    std::memcpy(at, record->complexWsave + 2 * n, sizeof(float) * 2 * n);
    at += sizeof(float) * 4 * n;
    std::memcpy(at, record->realIfac, sizeof(int) * (2 + record->realIfac[1]));
    at += sizeof(int) * 15;
    std::memcpy(at, record->complexIfac, sizeof(int) * (2 + record->complexIfac[1]));
    return b;
  };
  const std::vector<unsigned char> before = bytes();
  lfi::releaseSetup(lfi::SetupHandle<lfi::FftpackInfo<float>>{record->owner, record});
  lf_FFTPlan* plan = libfft::newplan();
  std::vector<float> x = ramp(2 * n), X(2 * n);
  for (int direction : {1, -1}) {
    ASSERT_TRUE(libfft::realfft(x.data(), X.data(), n, direction, plan));
    ASSERT_TRUE(libfft::complexfft(x.data(), X.data(), n, direction, plan));
  }
  ASSERT_EQ(static_cast<lfi::SharedCachePlan*>(plan)->entry, static_cast<void*>(record));
  EXPECT_TRUE(bytes() == before);
  libfft::deleteplan(plan);
}

}  // namespace
