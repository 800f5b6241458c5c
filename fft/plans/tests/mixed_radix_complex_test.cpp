#include "fft/plans/mixed_radix_complex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "fft/plans/mixed_radix_setup.h"
#include "fft/plans/tests/dft_oracle.h"
#include "fft/plans/tests/tolerances.h"

namespace lfi = libfft_implementation;
using fft_plans_test::complexTolerance;
using fft_plans_test::LongComplex;

namespace {

// A complex set-up of one size, owned by the test.
template <typename T>
struct ComplexSetup {
  explicit ComplexSetup(int size) : n(size) {
    T* work = nullptr;
    int* factors = nullptr;
    ok = lfi::cffti<T>(n, &work, &factors);
    wsave.reset(work);
    ifac.reset(factors);
  }
  // The scratch half may hold anything on entry: fill it with NaN before every call.
  void poisonScratch() {
    std::fill(wsave.get(), wsave.get() + 2 * n, std::numeric_limits<T>::quiet_NaN());
  }
  void forward(std::vector<T>& c) {
    poisonScratch();
    lfi::cfftf1<T>(n, c.data(), wsave.get(), ifac.get());
  }
  void backward(std::vector<T>& c) {
    poisonScratch();
    lfi::cfftb1<T>(n, c.data(), wsave.get(), ifac.get());
  }
  int n;
  bool ok = false;
  std::unique_ptr<T[]> wsave;
  std::unique_ptr<int[]> ifac;
};

std::vector<LongComplex> toComplex(const std::vector<long double>& interleaved) {
  std::vector<LongComplex> z(interleaved.size() / 2);
  for (std::size_t k = 0; k < z.size(); ++k) z[k] = {interleaved[2 * k], interleaved[2 * k + 1]};
  return z;
}

std::vector<long double> toInterleaved(const std::vector<LongComplex>& z, long double scale) {
  std::vector<long double> v(2 * z.size());
  for (std::size_t k = 0; k < z.size(); ++k) {
    v[2 * k] = z[k].real() * scale;
    v[2 * k + 1] = z[k].imag() * scale;
  }
  return v;
}

template <typename T>
std::vector<T> rounded(const std::vector<long double>& v) {
  return std::vector<T>(v.begin(), v.end());
}

// Sizes that run every pass: radix 2, 3, 4 and 5, the general pass with idot = 2 (one factor, or
// the last of several) and with idot > 2 and l1 both below and above ido, and powers of two.
const int kSizes[] = {2,  3,  4,  5,  6,  7,   8,   11,  12,  13,  15,   20,  30,
                      49, 60, 63, 67, 77, 112, 113, 343, 360, 924, 1001, 3000};

template <typename T>
class MixedRadixComplex : public ::testing::Test {};
using ElementTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(MixedRadixComplex, ElementTypes);

TYPED_TEST(MixedRadixComplex, ForwardBackwardAndRoundTripMatchDirectSums) {
  using T = TypeParam;
  for (int n : kSizes) {
    ComplexSetup<T> setup(n);
    ASSERT_TRUE(setup.ok) << n;
    const std::vector<T> twiddles(setup.wsave.get() + 2 * n, setup.wsave.get() + 4 * n);
    const std::vector<int> factors(setup.ifac.get(), setup.ifac.get() + 2 + setup.ifac[1]);

    // Inputs rounded to T first, so the oracle sees exactly what the transform sees.
    const std::vector<T> x = rounded<T>(fft_plans_test::randomSignal(2 * n, 1000u + n));
    const std::vector<long double> xLong(x.begin(), x.end());

    std::vector<T> c = x;
    setup.forward(c);
    const std::vector<long double> wantForward =
        toInterleaved(fft_plans_test::naiveDft(toComplex(xLong), -1), 1.0L);
    EXPECT_LE(fft_plans_test::relativeError(c, wantForward), complexTolerance<T>(n))
        << "forward n=" << n;

    std::vector<T> b = x;
    setup.backward(b);
    const std::vector<long double> wantBackward =
        toInterleaved(fft_plans_test::naiveDft(toComplex(xLong), +1), 1.0L / n);
    EXPECT_LE(fft_plans_test::relativeError(b, wantBackward), complexTolerance<T>(n))
        << "backward n=" << n;

    setup.backward(c);
    EXPECT_LE(fft_plans_test::relativeError(c, xLong), 2 * complexTolerance<T>(n))
        << "round trip n=" << n;

    // The transforms only read the twiddle half and the factor array.
    EXPECT_EQ(std::vector<T>(setup.wsave.get() + 2 * n, setup.wsave.get() + 4 * n), twiddles) << n;
    EXPECT_EQ(std::vector<int>(setup.ifac.get(), setup.ifac.get() + factors.size()), factors) << n;
  }
}

TYPED_TEST(MixedRadixComplex, SingleExponentialsTransformToSingleBins) {
  using T = TypeParam;
  for (int n : {7, 15, 49, 63, 360, 1001}) {
    ComplexSetup<T> setup(n);
    ASSERT_TRUE(setup.ok);
    // exp(+2 pi i j / n) forward gives n in bin 1 and zero elsewhere.
    const std::vector<LongComplex> roots = fft_plans_test::unitRoots(n, +1);
    std::vector<T> c(2 * static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
      c[2 * j] = static_cast<T>(roots[j].real());
      c[2 * j + 1] = static_cast<T>(roots[j].imag());
    }
    setup.forward(c);
    std::vector<long double> want(c.size(), 0.0L);
    want[2] = n;
    EXPECT_LE(fft_plans_test::relativeError(c, want), complexTolerance<T>(n)) << n;

    // n in bin 0 backward gives 1 everywhere.
    std::fill(c.begin(), c.end(), T(0));
    c[0] = static_cast<T>(n);
    setup.backward(c);
    for (int j = 0; j < n; ++j) {
      EXPECT_NEAR(c[2 * j], 1.0, complexTolerance<T>(n)) << n;
      EXPECT_NEAR(c[2 * j + 1], 0.0, complexTolerance<T>(n)) << n;
    }
  }
}

TYPED_TEST(MixedRadixComplex, SizeOneIsTheIdentity) {
  using T = TypeParam;
  ComplexSetup<T> setup(1);
  ASSERT_TRUE(setup.ok);
  std::vector<T> c = {T(0.375), T(-2.5)};
  setup.forward(c);
  EXPECT_EQ(c, (std::vector<T>{T(0.375), T(-2.5)}));
  setup.backward(c);
  EXPECT_EQ(c, (std::vector<T>{T(0.375), T(-2.5)}));
}

// 2 * 3^13 has 14 factors, one more than a 13-slot factor array holds. A single exponential of
// bin m transforms to n in bin m, which checks every output bin at this size.
TEST(MixedRadixComplexLarge, FourteenFactorSizeTransformsCorrectly) {
  const int n = 2 * 1594323;
  const int m = 123457;
  ComplexSetup<double> setup(n);
  ASSERT_TRUE(setup.ok);
  ASSERT_EQ(setup.ifac[1], 14);
  const long double twoPi = 6.283185307179586476925286766559L;
  std::vector<double> c(2 * static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) {
    const long double angle = twoPi * ((static_cast<long long>(j) * m) % n) / n;
    c[2 * j] = static_cast<double>(std::cos(angle));
    c[2 * j + 1] = static_cast<double>(std::sin(angle));
  }
  const std::vector<double> x = c;
  setup.forward(c);
  std::vector<long double> want(c.size(), 0.0L);
  want[2 * static_cast<std::size_t>(m)] = n;
  EXPECT_LE(fft_plans_test::relativeError(c, want), complexTolerance<double>(n));
  setup.backward(c);
  EXPECT_LE(fft_plans_test::relativeError(c, std::vector<long double>(x.begin(), x.end())),
            2 * complexTolerance<double>(n));
}

}  // namespace
