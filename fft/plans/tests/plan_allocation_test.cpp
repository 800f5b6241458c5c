// Failed allocations at every point where a call, a binding or a plan function allocates: the
// call reports false (the plan functions throw std::bad_alloc), nothing is written, and caches,
// counts, busy flags and plans are as they were, so that the next call works.
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "fft/aligned_memory.h"
#include "fft/plans/fft_plans.h"
#include "fft/plans/plan_types.h"
#include "fft/plans/setup_caches.h"
#include "fft/plans/tests/dft_oracle.h"
#include "fft/plans/tests/failing_allocator.h"
#include "fft/plans/tests/plan_test_support.h"

namespace {

namespace lfi = libfft_implementation;
using fft_plans_test::allocationFailureHappened;
using fft_plans_test::failAllocationAfter;
using fft_plans_test::sameBits;
using fft_plans_test::stopFailingAllocations;

// Bounds the retry loops below: no call here allocates anywhere near this often.
constexpr long kMaxAllocations = 200;

class PlanAllocation : public ::testing::Test {
 protected:
  void TearDown() override {
    stopFailingAllocations();
    lfi::setAllocationFailureCountdown(-1);
  }
};

// No entry of the list is held or has a busy record.
template <class Entry>
void expectAllIdle(lfi::FftSetupList<Entry>& list) {
  for (const auto& entry : lfi::inspectSetups(list)) {
    EXPECT_EQ(entry.useCount, 0) << "size " << entry.size;
    EXPECT_EQ(entry.busyBuffers, 0) << "size " << entry.size;
  }
}

// The first mixed-radix call of a size, with each of its allocations failing in turn.
TEST_F(PlanAllocation, NullPlanCallFailsCleanlyAtEveryAllocation) {
  const int n = 30;
  const std::vector<float> x = fft_plans_test::rounded<float>(fft_plans_test::randomSignal(n, 3));
  std::vector<float> in = x, X(n, 5.0f);
  long failures = 0;
  for (long k = 0; k < kMaxAllocations; ++k) {
    failAllocationAfter(k);
    const bool ran = libfft::realfft(in.data(), X.data(), n, 1, nullptr);
    stopFailingAllocations();
    if (!allocationFailureHappened()) {
      ASSERT_TRUE(ran);
      break;
    }
    ++failures;
    EXPECT_FALSE(ran) << "allocation " << k;
    EXPECT_EQ(X, std::vector<float>(n, 5.0f));
    expectAllIdle(lfi::_fft_global_fftpackinfo_f);
  }
  EXPECT_GE(failures, 5);  // entry, list node, record and its four arrays
  EXPECT_TRUE(sameBits(in, x));
  std::vector<float> again(n);
  ASSERT_TRUE(libfft::realfft(in.data(), again.data(), n, 1, nullptr));
  EXPECT_TRUE(sameBits(again, X));
  expectAllIdle(lfi::_fft_global_fftpackinfo_f);
}

// getFftpackWork lets the failure out as std::bad_alloc and leaves the cache usable.
TEST_F(PlanAllocation, GetFftpackWorkThrowsAndLeavesTheCacheUsable) {
  const int n = 45;
  for (long k = 0; k < kMaxAllocations; ++k) {
    failAllocationAfter(k);
    lfi::FftpackWork<double>* record = nullptr;
    bool threw = false;
    try {
      record = lfi::getFftpackWork(lfi::_fft_global_fftpackinfo_d, n);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    stopFailingAllocations();
    if (!allocationFailureHappened()) {
      ASSERT_NE(record, nullptr);
      EXPECT_TRUE(record->busy);
      lfi::releaseSetup(lfi::SetupHandle<lfi::FftpackInfo<double>>{record->owner, record});
      break;
    }
    EXPECT_TRUE(threw);
    expectAllIdle(lfi::_fft_global_fftpackinfo_d);
  }
  expectAllIdle(lfi::_fft_global_fftpackinfo_d);
}

// A bound plan whose next call needs a record that cannot be made: the old binding is given back,
// the plan is left Released (kind kept), and the call fails.
TEST_F(PlanAllocation, FailedRebindingLeavesThePlanReleased) {
  lf_FFTPlan* plan = libfft::newplan();
  auto& shared = *static_cast<lfi::SharedCachePlan*>(plan);
  std::vector<double> x(2 * 77, 1.0), X(2 * 77, 3.0);
  for (long k = 0; k < kMaxAllocations; ++k) {
    ASSERT_TRUE(libfft::complexfft(x.data(), X.data(), 64, 1, plan));
    ASSERT_EQ(shared.kind, 1);
    std::fill(X.begin(), X.end(), 3.0);
    failAllocationAfter(k);
    const bool ran = libfft::complexfft(x.data(), X.data(), 77, 1, plan);
    stopFailingAllocations();
    if (!allocationFailureHappened()) {
      ASSERT_TRUE(ran);
      EXPECT_EQ(shared.kind, 3);
      EXPECT_EQ(shared.size, 77);
      break;
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(shared.kind, 1);
    EXPECT_EQ(shared.size, 0);
    EXPECT_EQ(shared.entry, nullptr);
    EXPECT_EQ(X, std::vector<double>(2 * 77, 3.0));
    expectAllIdle(lfi::_fft_global_macinfo_d);
    expectAllIdle(lfi::_fft_global_fftpackinfo_d);
  }
  libfft::deleteplan(plan);
  expectAllIdle(lfi::_fft_global_fftpackinfo_d);
}

// A private plan whose records are all busy makes one more; when that fails the call fails and
// the entry's count and pool are as before.
TEST_F(PlanAllocation, PrivateRecordFailureLeavesThePlanAsItWas) {
  lf_FFTPlan* plan = libfft::newprivateplan(0, 0);
  libfft::addplansize<float>(plan, 12);
  auto* entry = static_cast<lfi::PrivatePlan*>(plan)->fftpackinfo_f.front();
  entry->buffers.front()->busy = true;
  std::vector<float> x(24, 1.0f), X(24, 3.0f);
  for (long k = 0; k < kMaxAllocations; ++k) {
    failAllocationAfter(k);
    const bool ran = libfft::complexfft(x.data(), X.data(), 12, 1, plan);
    stopFailingAllocations();
    if (!allocationFailureHappened()) {
      ASSERT_TRUE(ran);
      EXPECT_EQ(entry->buffers.size(), 2u);
      break;
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(entry->useCount, 0);
    EXPECT_EQ(entry->buffers.size(), 1u);
    EXPECT_EQ(X, std::vector<float>(24, 3.0f));
  }
  entry->buffers.front()->busy = false;
  libfft::deleteplan(plan);
}

// newprivateplan throws at every allocation it makes (plain and aligned) and leaks nothing; the
// leak checker of the sanitizer build sees what would be left.
TEST_F(PlanAllocation, NewPrivatePlanThrowsAtEveryAllocation) {
  for (int allocator = 0; allocator < 2; ++allocator) {
    long failures = 0;
    for (long k = 0; k < kMaxAllocations; ++k) {
      if (allocator == 0) {
        failAllocationAfter(k);
      } else {
        lfi::setAllocationFailureCountdown(k);
      }
      lf_FFTPlan* plan = nullptr;
      bool threw = false;
      try {
        plan = libfft::newprivateplan(16, 8);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      stopFailingAllocations();
      lfi::setAllocationFailureCountdown(-1);
      if (!threw) {
        ASSERT_NE(plan, nullptr);
        EXPECT_EQ(static_cast<lfi::PrivatePlan*>(plan)->macinfo_f.size(), 4u);
        libfft::deleteplan(plan);
        break;
      }
      ++failures;
    }
    EXPECT_GT(failures, 0) << "allocator " << allocator;
  }
}

// addplansize throws when a set-up cannot be made; what it made before stays, and a second call
// completes the size without making anything twice.
TEST_F(PlanAllocation, AddPlanSizeKeepsWhatItMadeBeforeTheFailure) {
  bool sawDctKept = false;
  for (long k = 0; k < kMaxAllocations; ++k) {
    lf_FFTPlan* plan = libfft::newprivateplan(0, 0);
    auto& owned = *static_cast<lfi::PrivatePlan*>(plan);
    failAllocationAfter(k);
    bool threw = false;
    try {
      libfft::addplansize<double>(plan, 1000);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    stopFailingAllocations();
    if (threw) {
      // The DCT tables come first; a failure after them leaves them in the plan.
      EXPECT_LE(owned.ouinfo_d.size(), 1u);
      EXPECT_TRUE(owned.fftpackinfo_d.empty());
      sawDctKept = sawDctKept || owned.ouinfo_d.size() == 1;
      libfft::addplansize<double>(plan, 1000);
    }
    EXPECT_EQ(owned.ouinfo_d.size(), 1u);
    EXPECT_EQ(owned.fftpackinfo_d.size(), 1u);
    EXPECT_EQ(owned.fftpackinfo_d.front()->buffers.size(), 1u);
    libfft::deleteplan(plan);
    if (!threw) break;
  }
  EXPECT_TRUE(sawDctKept);
}

// The first power-of-two call of a size with its aligned arrays failing in turn.
TEST_F(PlanAllocation, PowerOfTwoSetUpFailureLeavesTheCacheAsItWas) {
  const int n = 128;
  std::vector<double> x(n, 1.0), X(n, 3.0);
  for (long k = 0; k < kMaxAllocations; ++k) {
    const std::size_t before = lfi::inspectSetups(lfi::_fft_global_macinfo_d).size();
    lfi::setAllocationFailureCountdown(k);
    const bool ran = libfft::realfft(x.data(), X.data(), n, 1, nullptr);
    lfi::setAllocationFailureCountdown(-1);
    if (ran) break;
    EXPECT_EQ(X, std::vector<double>(n, 3.0));
    EXPECT_EQ(lfi::inspectSetups(lfi::_fft_global_macinfo_d).size(), before);
  }
  EXPECT_DOUBLE_EQ(X[0], n);
  expectAllIdle(lfi::_fft_global_macinfo_d);
}

// Once a mixed-radix size has its entry and an idle record, a call allocates nothing, even after
// freemem (which leaves mixed-radix entries alone).
TEST_F(PlanAllocation, CachedMixedRadixCallAllocatesNothing) {
  std::vector<double> x(2 * 360, 1.0), X(2 * 360);
  ASSERT_TRUE(libfft::realfft(x.data(), X.data(), 360, 1, nullptr));
  libfft::freemem();
  failAllocationAfter(0);
  EXPECT_TRUE(libfft::realfft(x.data(), X.data(), 360, 1, nullptr));
  EXPECT_TRUE(libfft::complexfft(x.data(), X.data(), 360, -1, nullptr));
  EXPECT_FALSE(allocationFailureHappened());
  stopFailingAllocations();
}

}  // namespace
