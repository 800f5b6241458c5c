// Plans: the binding states of a shared-cache plan as calls, resetplan, deleteplan and freemem
// move it, and the sizes a private plan holds as newprivateplan and addplansize make them.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "fft/plans/fft_plans.h"
#include "fft/plans/plan_setups.h"
#include "fft/plans/plan_types.h"
#include "fft/plans/setup_caches.h"
#include "fft/plans/tests/dft_oracle.h"
#include "fft/plans/tests/plan_test_support.h"

namespace {

namespace lfi = libfft_implementation;
using fft_plans_test::sameBits;

class Plans : public ::testing::Test {
 protected:
  void SetUp() override {
    libfft::freemem();
    libfft::freemem();
  }
};

lfi::SharedCachePlan& shared(lf_FFTPlan* plan) {
  return *static_cast<lfi::SharedCachePlan*>(plan);
}
lfi::PrivatePlan& owned(lf_FFTPlan* plan) {
  return *static_cast<lfi::PrivatePlan*>(plan);
}

// The one entry of size n in a list (null when there is none).
template <class Entry>
const lfi::SetupSnapshot* entryOf(lfi::FftSetupList<Entry>& list, int n,
                                  std::vector<lfi::SetupSnapshot>& keep) {
  keep = lfi::inspectSetups(list);
  for (const auto& entry : keep) {
    if (entry.size == n && entry.valid) return &entry;
  }
  return nullptr;
}

template <class Entry>
std::vector<int> sizesOf(const std::list<Entry*>& list) {
  std::vector<int> sizes;
  for (const Entry* entry : list) sizes.push_back(entry->size);
  return sizes;
}

std::vector<int> powersOfTwoDown(int largest) {
  std::vector<int> sizes;
  for (int q = largest; q >= 2; q /= 2) sizes.push_back(q);
  return sizes;
}

TEST_F(Plans, NewPlanHoldsNothingAndResetKeepsItSo) {
  lf_FFTPlan* plan = libfft::newplan();
  EXPECT_FALSE(plan->ownsSetups);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(shared(plan).kind, 4);
    EXPECT_EQ(shared(plan).size, 0);
    EXPECT_EQ(shared(plan).entry, nullptr);
    libfft::resetplan(plan);
  }
  libfft::deleteplan(plan);
}

// A float real FFT of 1024 binds (0, 1024) and holds one unit of the entry and one busy record;
// repeating it, or a float complex FFT of 1024, changes nothing; a float DCT of 1024 moves the
// binding and gives the record back; resetplan gives the DCT binding back.
TEST_F(Plans, BindingFollowsKindAndSize) {
  const int n = 1024;
  lf_FFTPlan* plan = libfft::newplan();
  std::vector<float> x(2 * n, 0.5f), X(2 * n);
  std::vector<lfi::SetupSnapshot> keep;

  ASSERT_TRUE(libfft::realfft(x.data(), X.data(), n, 1, plan));
  EXPECT_EQ(shared(plan).kind, 0);
  EXPECT_EQ(shared(plan).size, n);
  void* const bound = shared(plan).entry;
  ASSERT_NE(bound, nullptr);
  const auto* mac = entryOf(lfi::_fft_global_macinfo_f, n, keep);
  ASSERT_NE(mac, nullptr);
  EXPECT_EQ(mac->useCount, 1);
  EXPECT_EQ(mac->busyBuffers, 1);

  ASSERT_TRUE(libfft::realfft(x.data(), X.data(), n, 1, plan));
  ASSERT_TRUE(libfft::complexfft(x.data(), X.data(), n, -1, plan));
  EXPECT_EQ(shared(plan).entry, bound);
  mac = entryOf(lfi::_fft_global_macinfo_f, n, keep);
  EXPECT_EQ(mac->useCount, 1);
  EXPECT_EQ(mac->buffers, 1);
  EXPECT_EQ(mac->busyBuffers, 1);

  ASSERT_TRUE(libfft::realdct(x.data(), X.data(), n, 1, plan));
  EXPECT_EQ(shared(plan).kind, 4);
  EXPECT_EQ(shared(plan).size, n);
  mac = entryOf(lfi::_fft_global_macinfo_f, n, keep);
  EXPECT_EQ(mac->useCount, 0);
  EXPECT_EQ(mac->busyBuffers, 0);
  const auto* ou = entryOf(lfi::_fft_global_ouinfo_f, n, keep);
  ASSERT_NE(ou, nullptr);
  EXPECT_EQ(ou->useCount, 1);

  libfft::resetplan(plan);
  EXPECT_EQ(shared(plan).kind, 4);
  EXPECT_EQ(shared(plan).size, 0);
  EXPECT_EQ(shared(plan).entry, nullptr);
  EXPECT_EQ(entryOf(lfi::_fft_global_ouinfo_f, n, keep)->useCount, 0);
  libfft::deleteplan(plan);
}

// The kind each call binds, in sequence on one plan; each rebinding gives the previous record
// back to its cache.
TEST_F(Plans, EachPathAndPrecisionBindsItsKind) {
  lf_FFTPlan* plan = libfft::newplan();
  std::vector<float> xf(2048, 1.0f), Xf(2048);
  std::vector<double> xd(2048, 1.0), Xd(2048);
  struct Step {
    const char* call;
    bool (*run)(std::vector<float>&, std::vector<float>&, std::vector<double>&,
                std::vector<double>&, lf_FFTPlan*);
    int kind, size;
  };
  const Step steps[] = {
      {"float real 1000",
       [](auto& x, auto& X, auto&, auto&, lf_FFTPlan* p) {
         return libfft::realfft(x.data(), X.data(), 1000, 1, p);
       },
       2, 1000},
      {"double real 1000",
       [](auto&, auto&, auto& x, auto& X, lf_FFTPlan* p) {
         return libfft::realfft(x.data(), X.data(), 1000, 1, p);
       },
       3, 1000},
      {"double complex 1024",
       [](auto&, auto&, auto& x, auto& X, lf_FFTPlan* p) {
         return libfft::complexfft(x.data(), X.data(), 1024, 1, p);
       },
       1, 1024},
      {"double DCT 512",
       [](auto&, auto&, auto& x, auto& X, lf_FFTPlan* p) {
         return libfft::realdct(x.data(), X.data(), 512, 1, p);
       },
       5, 512},
      {"float complex 1000",
       [](auto& x, auto& X, auto&, auto&, lf_FFTPlan* p) {
         return libfft::complexfft(x.data(), X.data(), 1000, -1, p);
       },
       2, 1000},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.call);
    ASSERT_TRUE(step.run(xf, Xf, xd, Xd, plan));
    EXPECT_EQ(shared(plan).kind, step.kind);
    EXPECT_EQ(shared(plan).size, step.size);
  }
  libfft::deleteplan(plan);
  // Nothing is held any more in any cache.
  for (const auto& e : lfi::inspectSetups(lfi::_fft_global_fftpackinfo_f)) EXPECT_EQ(e.useCount, 0);
  for (const auto& e : lfi::inspectSetups(lfi::_fft_global_fftpackinfo_d)) EXPECT_EQ(e.useCount, 0);
  for (const auto& e : lfi::inspectSetups(lfi::_fft_global_macinfo_d)) EXPECT_EQ(e.useCount, 0);
  for (const auto& e : lfi::inspectSetups(lfi::_fft_global_ouinfo_d)) EXPECT_EQ(e.useCount, 0);
}

// A refused direction still binds the plan to the call's kind and size.
TEST_F(Plans, BadDirectionStillBinds) {
  lf_FFTPlan* plan = libfft::newplan();
  std::vector<double> x(24, 1.0), X(24, 2.0);
  EXPECT_FALSE(libfft::realfft(x.data(), X.data(), 12, 0, plan));
  EXPECT_EQ(shared(plan).kind, 3);
  EXPECT_EQ(shared(plan).size, 12);
  EXPECT_NE(shared(plan).entry, nullptr);
  EXPECT_EQ(X, std::vector<double>(24, 2.0));
  libfft::deleteplan(plan);
}

// freemem while a plan is bound marks the entry but cannot free it: the plan's calls go on using
// it, a call without the plan makes a fresh entry beside it, and after resetplan the next freemem
// frees both.
TEST_F(Plans, FreememWhileBound) {
  const int n = 1024;
  lf_FFTPlan* plan = libfft::newplan();
  const std::vector<float> x = fft_plans_test::rounded<float>(fft_plans_test::randomSignal(n, 9));
  std::vector<float> in = x, reference(n), X(n);
  ASSERT_TRUE(libfft::realfft(in.data(), reference.data(), n, 1, nullptr));
  ASSERT_TRUE(libfft::realfft(in.data(), X.data(), n, 1, plan));
  void* const bound = shared(plan).entry;

  libfft::freemem();
  auto entries = lfi::inspectSetups(lfi::_fft_global_macinfo_f);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_FALSE(entries[0].valid);
  EXPECT_EQ(entries[0].useCount, 1);

  ASSERT_TRUE(libfft::realfft(in.data(), X.data(), n, 1, plan));
  EXPECT_EQ(shared(plan).entry, bound);
  EXPECT_TRUE(sameBits(X, reference));
  ASSERT_TRUE(libfft::realfft(in.data(), X.data(), n, 1, nullptr));
  EXPECT_TRUE(sameBits(X, reference));
  EXPECT_EQ(lfi::inspectSetups(lfi::_fft_global_macinfo_f).size(), 2u);

  libfft::resetplan(plan);
  libfft::freemem();
  EXPECT_TRUE(lfi::inspectSetups(lfi::_fft_global_macinfo_f).empty());
  libfft::deleteplan(plan);
}

TEST_F(Plans, DeletePlanGivesTheBindingBack) {
  lf_FFTPlan* plan = libfft::newplan();
  std::vector<float> x(128, 1.0f), X(128);
  ASSERT_TRUE(libfft::complexfft(x.data(), X.data(), 64, 1, plan));
  std::vector<lfi::SetupSnapshot> keep;
  EXPECT_EQ(entryOf(lfi::_fft_global_macinfo_f, 64, keep)->useCount, 1);
  libfft::deleteplan(plan);
  const auto* entry = entryOf(lfi::_fft_global_macinfo_f, 64, keep);
  EXPECT_EQ(entry->useCount, 0);
  EXPECT_EQ(entry->busyBuffers, 0);
  // Null plans are ignored by every plan function.
  libfft::deleteplan(nullptr);
  libfft::resetplan(nullptr);
  libfft::addplansize<float>(nullptr, 64);
}

TEST_F(Plans, PrivatePlanHoldsThePowersOfTwoItWasMadeWith) {
  lf_FFTPlan* plan = libfft::newprivateplan(1024, 0);
  ASSERT_TRUE(plan->ownsSetups);
  EXPECT_EQ(sizesOf(owned(plan).ouinfo_f), powersOfTwoDown(1024));
  EXPECT_EQ(sizesOf(owned(plan).macinfo_f), powersOfTwoDown(1024));
  EXPECT_TRUE(owned(plan).ouinfo_d.empty());
  EXPECT_TRUE(owned(plan).macinfo_d.empty());
  EXPECT_TRUE(owned(plan).fftpackinfo_f.empty());
  EXPECT_TRUE(owned(plan).fftpackinfo_d.empty());
  for (const auto* entry : owned(plan).macinfo_f) {
    EXPECT_TRUE(entry->valid);
    EXPECT_EQ(entry->useCount, 0);
    ASSERT_EQ(entry->buffers.size(), 1u);
    EXPECT_FALSE(entry->buffers.front()->busy);
  }
  libfft::deleteplan(plan);

  plan = libfft::newprivateplan(1000, 1);
  EXPECT_EQ(sizesOf(owned(plan).macinfo_f), powersOfTwoDown(512));
  EXPECT_TRUE(owned(plan).macinfo_d.empty());
  EXPECT_TRUE(owned(plan).ouinfo_d.empty());
  libfft::deleteplan(plan);
}

// The sizes of a private plan are counted in 64 bits: a maximum at the top of the int range ends
// at 2^30 instead of overflowing into a loop without end.
TEST_F(Plans, PrivatePlanSizesEndAtTheLargestPowerOfTwo) {
  EXPECT_TRUE(lfi::privatePlanSizes(1).empty());
  EXPECT_TRUE(lfi::privatePlanSizes(INT_MIN).empty());
  EXPECT_EQ(lfi::privatePlanSizes(2), std::vector<int>{2});
  EXPECT_EQ(lfi::privatePlanSizes(1000).back(), 512);
  const std::vector<int> all = lfi::privatePlanSizes(INT_MAX);
  ASSERT_EQ(all.size(), 30u);
  EXPECT_EQ(all.back(), 1 << 30);
}

// A private plan serves only the sizes it holds: a size it lacks fails and writes nothing until
// addplansize adds it; adding a size twice makes nothing twice.
TEST_F(Plans, PrivatePlanServesOnlyItsSizes) {
  lf_FFTPlan* plan = libfft::newprivateplan(1024, 0);
  const std::vector<float> x =
      fft_plans_test::rounded<float>(fft_plans_test::randomSignal(2048, 4));
  std::vector<float> in = x, X(2048, 7.0f);
  EXPECT_FALSE(libfft::realfft(in.data(), X.data(), 2048, 1, plan));
  EXPECT_EQ(X, std::vector<float>(2048, 7.0f));
  EXPECT_FALSE(libfft::realfft(in.data(), X.data(), 1000, 1, plan));
  std::vector<double> xd(64, 1.0), Xd(64, 7.0);
  EXPECT_FALSE(libfft::realfft(xd.data(), Xd.data(), 32, 1, plan));  // float sizes only
  EXPECT_EQ(Xd, std::vector<double>(64, 7.0));

  libfft::addplansize<float>(plan, 2048);
  std::vector<float> reference(2048);
  ASSERT_TRUE(libfft::realfft(in.data(), reference.data(), 2048, 1, nullptr));
  ASSERT_TRUE(libfft::realfft(in.data(), X.data(), 2048, 1, plan));
  EXPECT_TRUE(sameBits(X, reference));

  libfft::addplansize<float>(plan, 1000);
  EXPECT_EQ(sizesOf(owned(plan).fftpackinfo_f), std::vector<int>{1000});
  EXPECT_EQ(owned(plan).ouinfo_f.front()->size, 1000);
  const std::size_t ouCount = owned(plan).ouinfo_f.size();
  libfft::addplansize<float>(plan, 1000);
  EXPECT_EQ(owned(plan).fftpackinfo_f.size(), 1u);
  EXPECT_EQ(owned(plan).fftpackinfo_f.front()->buffers.size(), 1u);
  EXPECT_EQ(owned(plan).ouinfo_f.size(), ouCount);
  ASSERT_TRUE(libfft::realfft(in.data(), X.data(), 1000, 1, plan));
  libfft::deleteplan(plan);
}

// addplansize on a shared-cache plan or with n < 1, and resetplan on a private plan, do nothing.
TEST_F(Plans, PlanFunctionsIgnoreThePlanOfTheOtherForm) {
  lf_FFTPlan* plan = libfft::newplan();
  libfft::addplansize<double>(plan, 64);
  EXPECT_EQ(shared(plan).kind, 4);
  EXPECT_EQ(shared(plan).size, 0);
  EXPECT_EQ(shared(plan).entry, nullptr);
  libfft::deleteplan(plan);

  plan = libfft::newprivateplan(8, 0);
  libfft::addplansize<double>(plan, 0);
  libfft::addplansize<double>(plan, -4);
  libfft::resetplan(plan);
  EXPECT_TRUE(owned(plan).ouinfo_d.empty());
  EXPECT_TRUE(owned(plan).macinfo_d.empty());
  EXPECT_EQ(sizesOf(owned(plan).macinfo_f), powersOfTwoDown(8));
  libfft::deleteplan(plan);
}

// A private plan is never touched by freemem; when all records of a size are busy, a call makes
// one more and addplansize adds an idle one.
TEST_F(Plans, PrivatePoolsGrowAndIgnoreFreemem) {
  lf_FFTPlan* plan = libfft::newprivateplan(64, 0);
  libfft::addplansize<float>(plan, 12);
  libfft::freemem();
  std::vector<float> x(24, 1.0f), X(24);
  ASSERT_TRUE(libfft::complexfft(x.data(), X.data(), 12, 1, plan));
  auto* entry = owned(plan).fftpackinfo_f.front();
  EXPECT_TRUE(entry->valid);
  // A record still busy (as in a transform that has not returned) makes the call add another.
  entry->buffers.front()->busy = true;
  ASSERT_TRUE(libfft::complexfft(x.data(), X.data(), 12, 1, plan));
  EXPECT_EQ(entry->buffers.size(), 2u);
  EXPECT_FALSE(entry->buffers.back()->busy);
  EXPECT_EQ(entry->useCount, 0);
  entry->buffers.back()->busy = true;
  libfft::addplansize<float>(plan, 12);
  EXPECT_EQ(entry->buffers.size(), 3u);
  EXPECT_FALSE(entry->buffers.back()->busy);
  entry->buffers.front()->busy = false;
  entry->buffers.back()->busy = false;
  for (int k = 0; k < 12; ++k) EXPECT_NEAR(X[2 * k], k == 0 ? 12.0f : 0.0f, 1e-5f);
  libfft::deleteplan(plan);
}

}  // namespace
