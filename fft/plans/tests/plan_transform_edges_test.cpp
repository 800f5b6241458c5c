// The contract at its edges, through the plan-taking entry points: the packed layout of small
// sizes slot by slot, single bins and impulses, refused directions and sizes (nothing written,
// nothing created), size 1, and a work record whose scratch holds NaN before the call.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "fft/plans/fft_plans.h"
#include "fft/plans/plan_types.h"
#include "fft/plans/setup_caches.h"
#include "fft/plans/tests/dft_oracle.h"
#include "fft/plans/tests/plan_test_support.h"
#include "fft/plans/tests/tolerances.h"

namespace {

namespace lfi = libfft_implementation;
using fft_plans_test::kAllModes;
using fft_plans_test::LongComplex;
using fft_plans_test::modeName;
using fft_plans_test::PlanMode;
using fft_plans_test::sameBits;
using fft_plans_test::TestPlan;

template <typename T>
class PlanTransformEdges : public ::testing::Test {};
using ElementTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(PlanTransformEdges, ElementTypes);

// How many entries the three caches of element type T hold.
template <typename T>
std::vector<std::size_t> cacheSizes() {
  return {lfi::inspectSetups(lfi::macinfoCache<T>()).size(),
          lfi::inspectSetups(lfi::ouinfoCache<T>()).size(),
          lfi::inspectSetups(lfi::fftpackinfoCache<T>()).size()};
}

// Absolute tolerance for values of the order of n.
template <typename T>
T tol(int n) {
  return static_cast<T>(fft_plans_test::realTolerance<T>(n) * n);
}

// The layout examples: which bin and part each slot holds, checked against the direct sums of an
// input with distinct values in every bin; the inverse gives the samples back.
TYPED_TEST(PlanTransformEdges, PackedLayoutSlotBySlot) {
  using T = TypeParam;
  struct Case {
    int n;
    std::vector<std::pair<int, char>> slots;  // (bin, 'r' or 'i') of each slot
  };
  const Case cases[] = {
      {2, {{0, 'r'}, {1, 'r'}}},
      {5, {{0, 'r'}, {2, 'i'}, {1, 'r'}, {1, 'i'}, {2, 'r'}}},
      {6, {{0, 'r'}, {3, 'r'}, {1, 'r'}, {1, 'i'}, {2, 'r'}, {2, 'i'}}},
      {8, {{0, 'r'}, {4, 'r'}, {1, 'r'}, {1, 'i'}, {2, 'r'}, {2, 'i'}, {3, 'r'}, {3, 'i'}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("n = " + std::to_string(c.n));
    std::vector<T> x(c.n);
    for (int j = 0; j < c.n; ++j) x[j] = static_cast<T>(j * j + 1);
    const std::vector<LongComplex> X = fft_plans_test::naiveDft({x.begin(), x.end()}, -1);
    std::vector<T> packed(c.n);
    ASSERT_TRUE(libfft::realfft(x.data(), packed.data(), c.n, 1, nullptr));
    for (int s = 0; s < c.n; ++s) {
      const LongComplex bin = X[c.slots[s].first];
      const long double want = c.slots[s].second == 'r' ? bin.real() : bin.imag();
      EXPECT_NEAR(packed[s], want, tol<T>(c.n) * 8) << "slot " << s;
    }
    std::vector<T> back(c.n);
    ASSERT_TRUE(libfft::realfft(back.data(), packed.data(), c.n, -1, nullptr));
    for (int j = 0; j < c.n; ++j) EXPECT_NEAR(back[j], x[j], tol<T>(c.n) * 8);
  }
  // n = 2 in closed form: [x0 + x1, x0 - x1], and the inverse of [a, b] is [(a+b)/2, (a-b)/2].
  T two[2] = {3, 5}, out[2];
  ASSERT_TRUE(libfft::realfft(two, out, 2, 1, nullptr));
  EXPECT_EQ(out[0], 8);
  EXPECT_EQ(out[1], -2);
}

// cos(2 pi m j / n) puts n/2 in slot 2m and zero elsewhere; on both paths.
TYPED_TEST(PlanTransformEdges, CosineGivesOneBin) {
  using T = TypeParam;
  for (int n : {12, 16}) {
    for (int m = 1; m < n / 2; ++m) {
      SCOPED_TRACE("n = " + std::to_string(n) + ", m = " + std::to_string(m));
      std::vector<T> x(n), X(n);
      for (int j = 0; j < n; ++j) x[j] = static_cast<T>(std::cos(2.0L * M_PI * m * j / n));
      ASSERT_TRUE(libfft::realfft(x.data(), X.data(), n, 1, nullptr));
      for (int s = 0; s < n; ++s) {
        EXPECT_NEAR(X[s], s == 2 * m ? n / 2.0 : 0.0, tol<T>(n)) << "slot " << s;
      }
    }
  }
}

// The inverse reads slot 1 as the Nyquist value: x[j] = (-1)^j / n.
TYPED_TEST(PlanTransformEdges, NyquistSlotInverse) {
  using T = TypeParam;
  for (int n : {6, 8, 12, 16}) {
    std::vector<T> X(n, 0), x(n);
    X[1] = 1;
    ASSERT_TRUE(libfft::realfft(x.data(), X.data(), n, -1, nullptr));
    for (int j = 0; j < n; ++j) EXPECT_NEAR(x[j], (j % 2 ? -1.0 : 1.0) / n, tol<T>(n)) << n;
  }
}

// A unit impulse transforms to all ones and back, out of place and in place.
TYPED_TEST(PlanTransformEdges, ComplexImpulse) {
  using T = TypeParam;
  for (int n : {3, 5, 6, 7, 12, 15, 16}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    std::vector<T> x(2 * n, 0), X(2 * n);
    x[0] = 1;
    ASSERT_TRUE(libfft::complexfft(x.data(), X.data(), n, 1, nullptr));
    for (int k = 0; k < n; ++k) {
      EXPECT_NEAR(X[2 * k], 1, tol<T>(n));
      EXPECT_NEAR(X[2 * k + 1], 0, tol<T>(n));
    }
    std::vector<T> y = X;
    ASSERT_TRUE(libfft::complexfft(y.data(), y.data(), n, -1, nullptr));
    for (int j = 0; j < 2 * n; ++j) EXPECT_NEAR(y[j], x[j], tol<T>(n));
  }
}

// A direction other than 1 and -1 writes nothing, on every path and with every plan.
TYPED_TEST(PlanTransformEdges, BadDirectionWritesNothing) {
  using T = TypeParam;
  for (PlanMode mode : kAllModes) {
    for (int n : {1, 8, 12}) {
      for (int direction : {0, 2, -2}) {
        SCOPED_TRACE(modeName(mode) + ", n = " + std::to_string(n) + ", direction " +
                     std::to_string(direction));
        TestPlan plan(mode);
        lf_FFTPlan* p = plan.template forSize<T>(n);
        const std::vector<T> a0 =
            fft_plans_test::rounded<T>(fft_plans_test::randomSignal(2 * n, 1));
        const std::vector<T> b0 =
            fft_plans_test::rounded<T>(fft_plans_test::randomSignal(2 * n, 2));
        std::vector<T> a = a0, b = b0;
        EXPECT_FALSE(libfft::complexfft(a.data(), b.data(), n, direction, p));
        EXPECT_FALSE(libfft::realfft(a.data(), b.data(), n, direction, p));
        EXPECT_FALSE(libfft::realdct(a.data(), b.data(), n, direction, p));
        EXPECT_TRUE(sameBits(a, a0));
        EXPECT_TRUE(sameBits(b, b0));
      }
    }
  }
}

// Sizes outside what a transform accepts are refused before anything is read, written or made:
// n <= 0 everywhere, the DCT of a size that is not a power of two, and a complex power of two
// whose 2n elements would not fit an int.
TYPED_TEST(PlanTransformEdges, RefusedSizesTouchNothing) {
  using T = TypeParam;
  struct Case {
    const char* what;
    int n;
    bool complexRefused, realRefused, dctRefused;
  };
  const Case cases[] = {
      {"zero", 0, true, true, true},
      {"negative", -8, true, true, true},
      {"most negative", INT_MIN, true, true, true},
      {"DCT of 12", 12, false, false, true},
      {"DCT of 1000", 1000, false, false, true},
      {"complex 2^30", 1 << 30, true, false, false},
  };
  for (PlanMode mode : kAllModes) {
    TestPlan plan(mode);
    for (const Case& c : cases) {
      SCOPED_TRACE(modeName(mode) + ", " + c.what);
      const auto before = cacheSizes<T>();
      std::vector<T> a(16, 1), b(16, 2);
      if (c.complexRefused) {
        EXPECT_FALSE(libfft::complexfft(a.data(), b.data(), c.n, 1, plan.get()));
        EXPECT_FALSE(libfft::complexfft(a.data(), b.data(), c.n, -1, plan.get()));
      }
      if (c.realRefused) {
        EXPECT_FALSE(libfft::realfft(a.data(), b.data(), c.n, 1, plan.get()));
        EXPECT_FALSE(libfft::realfft(a.data(), b.data(), c.n, -1, plan.get()));
      }
      if (c.dctRefused) {
        EXPECT_FALSE(libfft::realdct(a.data(), b.data(), c.n, 1, plan.get()));
        EXPECT_FALSE(libfft::realdct(a.data(), b.data(), c.n, -1, plan.get()));
      }
      EXPECT_EQ(a, std::vector<T>(16, 1));
      EXPECT_EQ(b, std::vector<T>(16, 2));
      EXPECT_EQ(cacheSizes<T>(), before);
    }
  }
}

// Size 1: the complex transform is the identity, the real forward stores X[0] = x[0] and the
// DCT keeps its one value, in both directions, with no set-up made and no plan bound.
TYPED_TEST(PlanTransformEdges, SizeOneIsTheIdentityWithoutSetUp) {
  using T = TypeParam;
  for (PlanMode mode : kAllModes) {
    SCOPED_TRACE(modeName(mode));
    TestPlan plan(mode);
    const auto before = cacheSizes<T>();
    T z[2] = {T(1.5), T(-2.5)}, Z[2] = {T(9), T(9)};
    ASSERT_TRUE(libfft::complexfft(z, Z, 1, 1, plan.get()));
    EXPECT_EQ(Z[0], T(1.5));
    EXPECT_EQ(Z[1], T(-2.5));
    Z[0] = T(4);
    Z[1] = T(5);
    ASSERT_TRUE(libfft::complexfft(z, Z, 1, -1, plan.get()));
    EXPECT_EQ(z[0], T(4));
    EXPECT_EQ(z[1], T(5));
    ASSERT_TRUE(libfft::complexfft(z, z, 1, 1, plan.get()));
    EXPECT_EQ(z[0], T(4));

    T x = T(0.75), X = T(9);
    ASSERT_TRUE(libfft::realfft(&x, &X, 1, 1, plan.get()));
    EXPECT_EQ(X, T(0.75));
    X = T(-3);
    ASSERT_TRUE(libfft::realfft(&x, &X, 1, -1, plan.get()));
    EXPECT_EQ(x, T(-3));
    ASSERT_TRUE(libfft::realdct(&x, &X, 1, 1, plan.get()));
    EXPECT_EQ(X, T(-3));

    EXPECT_EQ(cacheSizes<T>(), before);
    if (mode == PlanMode::kSharedCache) {
      const auto* shared = static_cast<const lfi::SharedCachePlan*>(plan.get());
      EXPECT_EQ(shared->entry, nullptr);
      EXPECT_EQ(shared->size, 0);
    }
  }
}

// The scratch half of a work record may hold anything when a transform starts: a record whose
// scratch is all NaN gives the same numbers as a fresh one.
TYPED_TEST(PlanTransformEdges, ScratchFilledWithNanChangesNothing) {
  using T = TypeParam;
  const T nan = std::numeric_limits<T>::quiet_NaN();
  for (int n : {12, 77, 360, 1001}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    const std::vector<T> x = fft_plans_test::rounded<T>(fft_plans_test::randomSignal(2 * n, 31));
    std::vector<T> in = x, realRef(n), complexRef(2 * n), realBack(n), complexBack(2 * n);
    ASSERT_TRUE(libfft::realfft(in.data(), realRef.data(), n, 1));
    ASSERT_TRUE(libfft::complexfft(in.data(), complexRef.data(), n, 1));
    ASSERT_TRUE(libfft::realfft(realBack.data(), in.data(), n, -1));
    ASSERT_TRUE(libfft::complexfft(complexBack.data(), in.data(), n, -1));

    lf_FFTPlan* plan = libfft::newplan();
    std::vector<T> out(2 * n), back(2 * n);
    ASSERT_TRUE(libfft::realfft(in.data(), out.data(), n, 1, plan));  // binds the plan
    auto* record =
        static_cast<lfi::FftpackWork<T>*>(static_cast<lfi::SharedCachePlan*>(plan)->entry);
    const auto poison = [&] {
      std::fill(record->realWsave, record->realWsave + n, nan);
      std::fill(record->complexWsave, record->complexWsave + 2 * n, nan);
    };
    poison();
    ASSERT_TRUE(libfft::realfft(in.data(), out.data(), n, 1, plan));
    EXPECT_TRUE(sameBits(std::vector<T>(out.begin(), out.begin() + n), realRef));
    poison();
    ASSERT_TRUE(libfft::complexfft(in.data(), out.data(), n, 1, plan));
    EXPECT_TRUE(sameBits(out, complexRef));
    poison();
    ASSERT_TRUE(libfft::realfft(back.data(), in.data(), n, -1, plan));
    EXPECT_TRUE(sameBits(std::vector<T>(back.begin(), back.begin() + n), realBack));
    poison();
    ASSERT_TRUE(libfft::complexfft(back.data(), in.data(), n, -1, plan));
    EXPECT_TRUE(sameBits(back, complexBack));
    libfft::deleteplan(plan);
  }
}

}  // namespace
