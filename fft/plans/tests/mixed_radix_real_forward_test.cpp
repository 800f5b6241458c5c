#include "fft/plans/mixed_radix_real_forward.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "fft/plans/mixed_radix_setup.h"
#include "fft/plans/tests/dft_oracle.h"
#include "fft/plans/tests/real_setup_support.h"
#include "fft/plans/tests/tolerances.h"

namespace lfi = libfft_implementation;
using fft_plans_test::LongComplex;
using fft_plans_test::RealSetup;
using fft_plans_test::realTolerance;

namespace {

// The packed layout, built from the full spectrum: element 0 X_0; element 1 X_(n/2) for even n,
// Im X_((n-1)/2) for odd n; then Re X_k, Im X_k for k = 1, 2, ... in the remaining elements.
std::vector<long double> packed(const std::vector<LongComplex>& spectrum) {
  const int n = static_cast<int>(spectrum.size());
  std::vector<long double> out(static_cast<std::size_t>(n));
  out[0] = spectrum[0].real();
  if (n == 1) return out;
  const int m = (n - 1) / 2;
  out[1] = n % 2 == 0 ? spectrum[n / 2].real() : spectrum[m].imag();
  for (int k = 1; k <= m; ++k) {
    out[2 * k] = spectrum[k].real();
    if (2 * k + 1 < n) out[2 * k + 1] = spectrum[k].imag();
  }
  return out;
}

template <typename T>
class MixedRadixRealForward : public ::testing::Test {};
using ElementTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(MixedRadixRealForward, ElementTypes);

TYPED_TEST(MixedRadixRealForward, MatchesDirectSumsInPackedLayout) {
  using T = TypeParam;
  for (int n : fft_plans_test::realSizes()) {
    RealSetup<T> setup(n);
    ASSERT_TRUE(setup.ok) << n;
    // The twiddle half (partly unwritten by the set-up) and the factor array, byte for byte.
    const std::vector<unsigned char> tableBefore =
        fft_plans_test::bytesOf(setup.workAndTwiddles.get() + n, static_cast<std::size_t>(n));
    const std::vector<unsigned char> factorsBefore =
        fft_plans_test::bytesOf(setup.ifac.get(), lfi::kMixedRadixFactorSlots);
    const std::vector<long double> random = fft_plans_test::randomSignal(n, 2000u + n);
    std::vector<T> x(random.begin(), random.end());
    std::vector<LongComplex> xLong(x.begin(), x.end());
    const std::vector<long double> want = packed(fft_plans_test::naiveDft(xLong, -1));
    setup.forward(x);
    EXPECT_LE(fft_plans_test::relativeError(x, want), realTolerance<T>(n)) << "n = " << n;
    EXPECT_EQ(fft_plans_test::bytesOf(setup.workAndTwiddles.get() + n, static_cast<std::size_t>(n)),
              tableBefore)
        << n;
    EXPECT_EQ(fft_plans_test::bytesOf(setup.ifac.get(), lfi::kMixedRadixFactorSlots), factorsBefore)
        << n;
  }
}

// Packed layouts on spectra worked out by hand.
TYPED_TEST(MixedRadixRealForward, SmallSizesGiveThePackedLayout) {
  using T = TypeParam;
  const long double r3 = std::sqrt(3.0L);
  struct Case {
    std::vector<T> x;
    std::vector<long double> want;
  };
  const std::vector<Case> cases = {
      // n = 2: x0 + x1, x0 - x1.
      {{3, 5}, {8, -2}},
      // n = 3: X_0 = 7, X_1 = -2 + i sqrt(3): X_0, Im X_1, Re X_1.
      {{1, 2, 4}, {7, r3, -2}},
      // n = 6, x = delta at 1: X_k = exp(-2 pi i k / 6): X_0, X_3, Re X_1, Im X_1, Re X_2, Im X_2.
      {{0, 1, 0, 0, 0, 0}, {1, -1, 0.5L, -r3 / 2, -0.5L, -r3 / 2}},
      // n = 5, x = delta at 1: X_0, Im X_2, Re X_1, Im X_1, Re X_2.
      {{0, 1, 0, 0, 0},
       {1, -std::sin(4 * 3.141592653589793238462643383279L / 5),
        std::cos(2 * 3.141592653589793238462643383279L / 5),
        -std::sin(2 * 3.141592653589793238462643383279L / 5),
        std::cos(4 * 3.141592653589793238462643383279L / 5)}},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.x.size());
    RealSetup<T> setup(n);
    ASSERT_TRUE(setup.ok);
    std::vector<T> data = c.x;
    setup.forward(data);
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(data[i], c.want[i], 4 * std::numeric_limits<T>::epsilon())
          << "n = " << n << " element " << i;
    }
  }
}

TYPED_TEST(MixedRadixRealForward, ConstantAndAlternatingInputs) {
  using T = TypeParam;
  for (int n : {6, 7, 12, 49, 77, 360, 1001}) {
    RealSetup<T> setup(n);
    ASSERT_TRUE(setup.ok);
    std::vector<T> data(static_cast<std::size_t>(n), T(0.5));
    std::vector<long double> want(static_cast<std::size_t>(n), 0.0L);
    want[0] = 0.5L * n;
    setup.forward(data);
    EXPECT_LE(fft_plans_test::relativeError(data, want), realTolerance<T>(n)) << n;
    if (n % 2 == 0) {
      for (int j = 0; j < n; ++j) data[j] = j % 2 == 0 ? T(1) : T(-1);
      std::fill(want.begin(), want.end(), 0.0L);
      want[1] = n;
      setup.forward(data);
      EXPECT_LE(fft_plans_test::relativeError(data, want), realTolerance<T>(n)) << n;
    }
  }
}

// The kernels read only the twiddle elements the set-up writes: a hand-made work array that is
// NaN everywhere else gives the same, finite result.
TYPED_TEST(MixedRadixRealForward, ReadsNoUnwrittenTwiddleOrScratch) {
  using T = TypeParam;
  for (int n : {12, 40, 48, 77, 343, 360, 1001}) {
    int ifac[lfi::kMixedRadixFactorSlots];
    ASSERT_TRUE(lfi::factorizeMixedRadix(n, lfi::MixedRadixFactorOrder::kReal, ifac));
    std::vector<T> work(2 * static_cast<std::size_t>(n), std::numeric_limits<T>::quiet_NaN());
    lfi::rffti1<T>(n, work.data() + n, ifac);
    const std::vector<long double> random = fft_plans_test::randomSignal(n, 3000u + n);
    std::vector<T> x(random.begin(), random.end());
    std::vector<LongComplex> xLong(x.begin(), x.end());
    lfi::realForwardMixedRadix<T>(n, x.data(), work.data(), ifac);
    EXPECT_LE(fft_plans_test::relativeError(x, packed(fft_plans_test::naiveDft(xLong, -1))),
              realTolerance<T>(n))
        << n;
  }
}

TYPED_TEST(MixedRadixRealForward, SizeOneStoresTheSample) {
  using T = TypeParam;
  RealSetup<T> setup(1);
  ASSERT_TRUE(setup.ok);
  std::vector<T> data = {T(-1.75)};
  setup.forward(data);
  EXPECT_EQ(data[0], T(-1.75));
}

// 2 * 3^13 has 14 factors, one more than a 13-slot factor array holds. A cosine of bin m
// transforms to n/2 in Re X_m and zero elsewhere, which checks every packed element.
TEST(MixedRadixRealLarge, FourteenFactorSizeTransformsCorrectly) {
  const int n = 2 * 1594323;
  const int m = 54321;
  RealSetup<double> setup(n);
  ASSERT_TRUE(setup.ok);
  ASSERT_EQ(setup.ifac[1], 14);
  const long double twoPi = 6.283185307179586476925286766559L;
  std::vector<double> data(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) {
    data[j] = static_cast<double>(std::cos(twoPi * ((static_cast<long long>(j) * m) % n) / n));
  }
  const std::vector<long double> x(data.begin(), data.end());
  setup.forward(data);
  std::vector<long double> want(data.size(), 0.0L);
  want[2 * static_cast<std::size_t>(m)] = n / 2.0L;
  EXPECT_LE(fft_plans_test::relativeError(data, want), realTolerance<double>(n));
  setup.backward(data);
  EXPECT_LE(fft_plans_test::relativeError(data, x), 2 * realTolerance<double>(n));
}

}  // namespace
