/*
 * Tests the inverse real transform against directInverse, a slow long double sum over the packed
 * spectrum, against closed forms, and as the inverse of the forward transform. Random inputs are
 * rounded to the element type before the reference is computed, so that input rounding does not
 * count as error. The transforms work in place, so a reference that depends on the input has to be
 * taken before the call. The work array has 2n elements: scratch first, then from offset n the
 * twiddle table, which the transforms must leave unchanged.
 */
#include "fft/plans/mixed_radix_real_backward.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "fft/plans/mixed_radix_real_forward.h"
#include "fft/plans/mixed_radix_setup.h"
#include "fft/plans/tests/dft_oracle.h"
#include "fft/plans/tests/real_setup_support.h"
#include "fft/plans/tests/tolerances.h"

namespace lfi = libfft_implementation;
using fft_plans_test::RealSetup;
using fft_plans_test::realTolerance;

namespace {

// x_j = (1/n) (X_0 + 2 sum over 0 < k < n/2 of (Re X_k cos(2 pi j k / n) - Im X_k sin(...))
// + (-1)^j X_(n/2) for even n), reading X from the packed layout.
std::vector<long double> directInverse(const std::vector<long double>& packed) {
  const int n = static_cast<int>(packed.size());
  // The number of k with 0 < k < n/2: 2 for both n = 5 and n = 6, and 0 for n = 1 and n = 2.
  const int m = (n - 1) / 2;
  std::vector<long double> re(static_cast<std::size_t>(m + 1), 0.0L);
  std::vector<long double> im(static_cast<std::size_t>(m + 1), 0.0L);
  for (int k = 1; k <= m; ++k) {
    re[k] = packed[2 * k];
    // Re X_k sits in slot 2k and Im X_k in slot 2k + 1. For odd n the last imaginary part would
    // fall at index n and is kept in slot 1 instead: with n = 5 and k = 2, the real part is in
    // slot 4 and the imaginary part in slot 1. For even n slot 1 holds X_(n/2), which the sum
    // below adds separately.
    im[k] = 2 * k + 1 < n ? packed[2 * k + 1] : packed[1];
  }
  const std::vector<fft_plans_test::LongComplex> roots = fft_plans_test::unitRoots(n, +1);
  std::vector<long double> x(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) {
    long double sum = packed[0];
    for (int k = 1; k <= m; ++k) {
      // The product is formed in long long so that it cannot overflow int before the reduction
      // modulo n.
      const fft_plans_test::LongComplex& w = roots[(static_cast<long long>(j) * k) % n];
      // Bins k and n - k of a real signal are conjugates, so together they add twice the real part
      // of X_k * w.
      sum += 2 * (re[k] * w.real() - im[k] * w.imag());
    }
    if (n % 2 == 0 && n >= 2) sum += (j % 2 == 0 ? 1 : -1) * packed[1];
    x[j] = sum / n;
  }
  return x;
}

template <typename T>
class MixedRadixRealBackward : public ::testing::Test {};
using ElementTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(MixedRadixRealBackward, ElementTypes);

TYPED_TEST(MixedRadixRealBackward, MatchesDirectSumsAndUndoesForward) {
  using T = TypeParam;
  for (int n : fft_plans_test::realSizes()) {
    RealSetup<T> setup(n);
    ASSERT_TRUE(setup.ok) << n;
    // Kept as bytes, so that even a NaN in the table would compare equal to itself afterwards.
    const std::vector<unsigned char> tableBefore =
        fft_plans_test::bytesOf(setup.workAndTwiddles.get() + n, static_cast<std::size_t>(n));

    const std::vector<long double> random = fft_plans_test::randomSignal(n, 4000u + n);
    std::vector<T> spectrum(random.begin(), random.end());
    const std::vector<long double> want =
        directInverse(std::vector<long double>(spectrum.begin(), spectrum.end()));
    setup.backward(spectrum);
    EXPECT_LE(fft_plans_test::relativeError(spectrum, want), realTolerance<T>(n)) << "n = " << n;

    const std::vector<long double> signal = fft_plans_test::randomSignal(n, 5000u + n);
    std::vector<T> x(signal.begin(), signal.end());
    const std::vector<long double> xLong(x.begin(), x.end());
    setup.forward(x);
    setup.backward(x);
    // The error of two transforms adds up here, hence the doubled tolerance.
    EXPECT_LE(fft_plans_test::relativeError(x, xLong), 2 * realTolerance<T>(n))
        << "round trip n = " << n;

    EXPECT_EQ(fft_plans_test::bytesOf(setup.workAndTwiddles.get() + n, static_cast<std::size_t>(n)),
              tableBefore)
        << n;
  }
}

// Single packed elements with closed-form results.
TYPED_TEST(MixedRadixRealBackward, SinglePackedElements) {
  using T = TypeParam;
  struct Case {
    int n;
    int element;
    long double (*sample)(int j, int n);
  };
  const Case cases[] = {
      // Element 0 = 1: 1/n everywhere.
      {7, 0, [](int, int n) { return 1.0L / n; }},
      {360, 0, [](int, int n) { return 1.0L / n; }},
      // Even n, element 1 = X_(n/2) = 1: (-1)^j / n.
      {6, 1, [](int j, int n) { return (j % 2 == 0 ? 1.0L : -1.0L) / n; }},
      {924, 1, [](int j, int n) { return (j % 2 == 0 ? 1.0L : -1.0L) / n; }},
      // n = 5, element 1 = Im X_2 = 1: -2 sin(4 pi j / 5) / 5.
      {5, 1,
       [](int j, int) { return -2 * std::sin(4 * 3.141592653589793238462643383279L * j / 5) / 5; }},
      // n = 3, element 2 = Re X_1 = 1: 2 cos(2 pi j / 3) / 3.
      {3, 2,
       [](int j, int) { return 2 * std::cos(2 * 3.141592653589793238462643383279L * j / 3) / 3; }},
  };
  for (const Case& c : cases) {
    RealSetup<T> setup(c.n);
    ASSERT_TRUE(setup.ok);
    std::vector<T> data(static_cast<std::size_t>(c.n), T(0));
    data[c.element] = 1;
    setup.backward(data);
    std::vector<long double> want(static_cast<std::size_t>(c.n));
    for (int j = 0; j < c.n; ++j) want[j] = c.sample(j, c.n);
    EXPECT_LE(fft_plans_test::relativeError(data, want), realTolerance<T>(c.n))
        << "n = " << c.n << " element " << c.element;
  }
}

TYPED_TEST(MixedRadixRealBackward, ReadsNoUnwrittenTwiddleOrScratch) {
  using T = TypeParam;
  for (int n : {12, 40, 48, 77, 343, 360, 1001}) {
    int ifac[lfi::kMixedRadixFactorSlots];
    ASSERT_TRUE(lfi::factorizeMixedRadix(n, lfi::MixedRadixFactorOrder::kReal, ifac));
    // rffti1 is given only the second half, so the scratch half and any table slot it leaves
    // unwritten stay NaN. If the transform used one of them, the NaN would spread to the output
    // and relativeError would return infinity.
    std::vector<T> work(2 * static_cast<std::size_t>(n), std::numeric_limits<T>::quiet_NaN());
    lfi::rffti1<T>(n, work.data() + n, ifac);
    const std::vector<long double> random = fft_plans_test::randomSignal(n, 6000u + n);
    std::vector<T> data(random.begin(), random.end());
    const std::vector<long double> want =
        directInverse(std::vector<long double>(data.begin(), data.end()));
    lfi::realBackwardMixedRadix<T>(n, data.data(), work.data(), ifac);
    EXPECT_LE(fft_plans_test::relativeError(data, want), realTolerance<T>(n)) << n;
  }
}

TYPED_TEST(MixedRadixRealBackward, SizeOneReturnsTheValue) {
  using T = TypeParam;
  RealSetup<T> setup(1);
  ASSERT_TRUE(setup.ok);
  std::vector<T> data = {T(3.25)};
  setup.backward(data);
  // Compared exactly: for n = 1 the scale 1/n is 1, so there is nothing to round.
  EXPECT_EQ(data[0], T(3.25));
}

}  // namespace
