// The transform contract through the plan-taking entry points, for sizes on both paths and with
// every kind of plan: forward and inverse against direct sums in long double, round trips in place
// and out of place, and the array that is read left as it was.
#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <string>
#include <vector>

#include "fft/plans/fft_plans.h"
#include "fft/plans/tests/dft_oracle.h"
#include "fft/plans/tests/plan_test_support.h"
#include "fft/plans/tests/tolerances.h"

namespace {

using fft_plans_test::complexTolerance;
using fft_plans_test::kAllModes;
using fft_plans_test::LongComplex;
using fft_plans_test::modeName;
using fft_plans_test::naiveDft;
using fft_plans_test::PlanMode;
using fft_plans_test::randomSignal;
using fft_plans_test::realTolerance;
using fft_plans_test::relativeError;
using fft_plans_test::rounded;
using fft_plans_test::sameBits;
using fft_plans_test::TestPlan;

// Powers of two (split-radix path) and sizes that run every mixed-radix pass: radix 2, 3, 4 and
// 5, the general pass with one and several stages, and mixes of all of them.
const int kSizes[] = {2, 3, 4, 5, 6, 7, 8, 12, 15, 16, 49, 63, 77, 96, 343, 360, 924, 1001, 1024};

// Pairs elements 2k and 2k + 1 into bin k, so six values become three complex numbers. The halved
// size rounds down, so the last element of an odd-length input would be ignored.
std::vector<LongComplex> toComplex(const std::vector<long double>& interleaved) {
  std::vector<LongComplex> z(interleaved.size() / 2);
  for (std::size_t k = 0; k < z.size(); ++k) z[k] = {interleaved[2 * k], interleaved[2 * k + 1]};
  return z;
}

// The scale carries the normalisation that the direct sums lack: 1 for a forward result, 1/n for
// an inverse one.
std::vector<long double> toInterleaved(const std::vector<LongComplex>& z, long double scale) {
  std::vector<long double> v(2 * z.size());
  for (std::size_t k = 0; k < z.size(); ++k) {
    v[2 * k] = z[k].real() * scale;
    v[2 * k + 1] = z[k].imag() * scale;
  }
  return v;
}

// Drops the imaginary parts. That loses nothing for a spectrum whose upper bins are the conjugates
// of the lower ones, because its inverse is real up to the rounding of the sums.
std::vector<long double> realParts(const std::vector<LongComplex>& z, long double scale) {
  std::vector<long double> v(z.size());
  for (std::size_t k = 0; k < z.size(); ++k) v[k] = z[k].real() * scale;
  return v;
}

// The fixture holds no state. It only gives the typed suite a name, and each test body runs once
// for float and once for double.
template <typename T>
class PlanTransforms : public ::testing::Test {};
using ElementTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(PlanTransforms, ElementTypes);

TYPED_TEST(PlanTransforms, ComplexMatchesDirectSumsWithEveryPlan) {
  using T = TypeParam;
  for (int n : kSizes) {
    // Inputs are rounded to T first, so that the oracle transforms exactly what the code sees.
    const std::vector<T> x = rounded<T>(randomSignal(2 * static_cast<std::size_t>(n), 11 + n));
    // The inverse gets a random spectrum of its own instead of the forward output, so an error
    // that both directions share cannot cancel out and go unnoticed.
    const std::vector<T> spectrum =
        rounded<T>(randomSignal(2 * static_cast<std::size_t>(n), 7 * n));
    const std::vector<long double> wantForward =
        toInterleaved(naiveDft(toComplex({x.begin(), x.end()}), -1), 1);
    // The long double division keeps 1/n from being rounded to double before it scales the
    // reference.
    const std::vector<long double> wantInverse =
        toInterleaved(naiveDft(toComplex({spectrum.begin(), spectrum.end()}), +1), 1.0L / n);
    const long double tolerance = complexTolerance<T>(n);
    for (PlanMode mode : kAllModes) {
      SCOPED_TRACE(modeName(mode) + ", n = " + std::to_string(n));
      // A new plan for each mode and size, so no binding carries over from the previous n. Its
      // destructor also deletes the plan when a failing ASSERT leaves the test body early.
      TestPlan plan(mode);
      lf_FFTPlan* p = plan.template forSize<T>(n);

      std::vector<T> in = x, out(2 * n);
      ASSERT_TRUE(libfft::complexfft(in.data(), out.data(), n, 1, p));
      EXPECT_LE(relativeError(out, wantForward), tolerance);
      EXPECT_TRUE(sameBits(in, x)) << "the forward transform wrote its input";

      // The std::complex form is the same transform.
      std::vector<std::complex<T>> zin(n), zout(n);
      for (int k = 0; k < n; ++k) zin[k] = {x[2 * k], x[2 * k + 1]};
      ASSERT_TRUE(libfft::complexfft(zin.data(), zout.data(), n, 1, p));
      // An array of n std::complex<T> has the layout of 2n interleaved T, so both outputs can be
      // compared as raw bytes. This asks for the same bits, not merely close values.
      EXPECT_EQ(std::memcmp(zout.data(), out.data(), sizeof(T) * 2 * n), 0);

      std::vector<T> signal(2 * n), spec = spectrum;
      // The argument order does not change with the direction: the first array is the signal and
      // the second the spectrum. With -1 the second is read and the first written.
      ASSERT_TRUE(libfft::complexfft(signal.data(), spec.data(), n, -1, p));
      EXPECT_LE(relativeError(signal, wantInverse), tolerance);
      EXPECT_TRUE(sameBits(spec, spectrum)) << "the inverse transform wrote its input";

      // In place, forward then inverse gives the input back.
      std::vector<T> y = x;
      ASSERT_TRUE(libfft::complexfft(y.data(), y.data(), n, 1, p));
      EXPECT_LE(relativeError(y, wantForward), tolerance);
      ASSERT_TRUE(libfft::complexfft(y.data(), y.data(), n, -1, p));
      // Two transforms have run on y by now, each with its own rounding error, hence twice the
      // tolerance of a single one.
      EXPECT_LE(relativeError(y, {x.begin(), x.end()}), 2 * tolerance);
    }
  }
}

TYPED_TEST(PlanTransforms, RealMatchesDirectSumsInThePackedLayoutWithEveryPlan) {
  using T = TypeParam;
  for (int n : kSizes) {
    const std::vector<T> x = rounded<T>(randomSignal(static_cast<std::size_t>(n), 3 + n));
    // Any n values form a valid packed spectrum, since the layout has exactly n slots and none for
    // the imaginary parts that must be zero. For n = 5 the slots are Re 0, Im 2, Re 1, Im 1, Re 2.
    const std::vector<T> packed = rounded<T>(randomSignal(static_cast<std::size_t>(n), 5 * n));
    std::vector<LongComplex> xc(x.begin(), x.end());
    const std::vector<long double> wantForward = fft_plans_test::packSpectrum(naiveDft(xc, -1));
    // Unpacking rebuilds the upper bins as conjugates before the full complex sum runs. For n = 6,
    // bins 5 and 4 come from bins 1 and 2, and bin 3 is its own mirror.
    const std::vector<long double> wantInverse =
        realParts(naiveDft(fft_plans_test::unpackSpectrum(packed), +1), 1.0L / n);
    const long double tolerance = realTolerance<T>(n);
    for (PlanMode mode : kAllModes) {
      SCOPED_TRACE(modeName(mode) + ", n = " + std::to_string(n));
      TestPlan plan(mode);
      lf_FFTPlan* p = plan.template forSize<T>(n);

      std::vector<T> in = x, out(n);
      ASSERT_TRUE(libfft::realfft(in.data(), out.data(), n, 1, p));
      EXPECT_LE(relativeError(out, wantForward), tolerance);
      EXPECT_TRUE(sameBits(in, x));

      std::vector<T> signal(n), spec = packed;
      ASSERT_TRUE(libfft::realfft(signal.data(), spec.data(), n, -1, p));
      EXPECT_LE(relativeError(signal, wantInverse), tolerance);
      EXPECT_TRUE(sameBits(spec, packed));

      std::vector<T> y = x;
      ASSERT_TRUE(libfft::realfft(y.data(), y.data(), n, 1, p));
      EXPECT_LE(relativeError(y, wantForward), tolerance);
      ASSERT_TRUE(libfft::realfft(y.data(), y.data(), n, -1, p));
      EXPECT_LE(relativeError(y, {x.begin(), x.end()}), 2 * tolerance);
    }
  }
}

// C[k] = sum over j of x[j] cos(pi (j + 1/2) k / n), in long double.
std::vector<long double> naiveDct2(const std::vector<long double>& x) {
  const long double pi = 3.141592653589793238462643383279502884L;
  const std::size_t n = x.size();
  std::vector<long double> c(n);
  for (std::size_t k = 0; k < n; ++k) {
    long double sum = 0;
    for (std::size_t j = 0; j < n; ++j) {
      // (2j + 1) k taken modulo 4n keeps the angle small without changing the cosine.
      const std::size_t m = ((2 * j + 1) * k) % (4 * n);
      // For n = 4 and j = k = 3 the product 7 * 3 = 21 reduces to 5. The angle 21 pi / 8 becomes 5
      // pi / 8, exactly one full turn less.
      sum += x[j] * std::cos(pi * static_cast<long double>(m) / (2.0L * n));
    }
    c[k] = sum;
  }
  return c;
}

// x[j] = (2/n) (C[0]/2 + sum over k >= 1 of C[k] cos(pi k (j + 1/2) / n)).
std::vector<long double> naiveDct3(const std::vector<long double>& c) {
  const long double pi = 3.141592653589793238462643383279502884L;
  const std::size_t n = c.size();
  std::vector<long double> x(n);
  for (std::size_t j = 0; j < n; ++j) {
    // Halving C[0] and scaling by 2/n makes this the exact inverse of naiveDct2. For x = [3, 5], C
    // is [8, -1.414]; the sum for j = 0 is 4 - 1 = 3, the sum for j = 1 is 4 + 1 = 5, and the
    // factor 2/2 leaves both as they are.
    long double sum = c[0] / 2;
    for (std::size_t k = 1; k < n; ++k) {
      const std::size_t m = ((2 * j + 1) * k) % (4 * n);
      sum += c[k] * std::cos(pi * static_cast<long double>(m) / (2.0L * n));
    }
    x[j] = sum * 2 / static_cast<long double>(n);
  }
  return x;
}

TYPED_TEST(PlanTransforms, DctMatchesDirectSumsWithEveryPlan) {
  using T = TypeParam;
  // Powers of two only, because realdct refuses other sizes.
  for (int n : {2, 4, 8, 16, 64, 512}) {
    const std::vector<T> x = rounded<T>(randomSignal(static_cast<std::size_t>(n), 17 + n));
    const std::vector<T> c = rounded<T>(randomSignal(static_cast<std::size_t>(n), 19 * n));
    const std::vector<long double> wantForward = naiveDct2({x.begin(), x.end()});
    const std::vector<long double> wantInverse = naiveDct3({c.begin(), c.end()});
    const long double tolerance = complexTolerance<T>(n);
    for (PlanMode mode : kAllModes) {
      SCOPED_TRACE(modeName(mode) + ", n = " + std::to_string(n));
      TestPlan plan(mode);
      lf_FFTPlan* p = plan.template forSize<T>(n);
      std::vector<T> in = x, out(n);
      ASSERT_TRUE(libfft::realdct(in.data(), out.data(), n, 1, p));
      EXPECT_LE(relativeError(out, wantForward), tolerance);
      EXPECT_TRUE(sameBits(in, x));
      std::vector<T> signal(n), coefficients = c;
      ASSERT_TRUE(libfft::realdct(signal.data(), coefficients.data(), n, -1, p));
      EXPECT_LE(relativeError(signal, wantInverse), tolerance);
      EXPECT_TRUE(sameBits(coefficients, c));
      std::vector<T> y = x;
      ASSERT_TRUE(libfft::realdct(y.data(), y.data(), n, 1, p));
      ASSERT_TRUE(libfft::realdct(y.data(), y.data(), n, -1, p));
      EXPECT_LE(relativeError(y, {x.begin(), x.end()}), 2 * tolerance);
    }
  }
}

// Every plan gives the very numbers of the four-argument form: the same kernels on set-ups made
// the same way.
TYPED_TEST(PlanTransforms, PlansAndTheFourArgumentFormGiveIdenticalResults) {
  using T = TypeParam;
  for (int n : {8, 12, 360, 1001, 1024}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    // One buffer of 2n values serves all four calls: the complex ones use all of it, the real ones
    // only the first n. It is the signal for the forward calls and the spectrum for the inverse
    // ones.
    const std::vector<T> x = rounded<T>(randomSignal(2 * static_cast<std::size_t>(n), 23 + n));
    std::vector<T> in = x, complexRef(2 * n), realRef(n), complexInv(2 * n), realInv(n);
    ASSERT_TRUE(libfft::complexfft(in.data(), complexRef.data(), n, 1));
    ASSERT_TRUE(libfft::realfft(in.data(), realRef.data(), n, 1));
    ASSERT_TRUE(libfft::complexfft(complexInv.data(), in.data(), n, -1));
    ASSERT_TRUE(libfft::realfft(realInv.data(), in.data(), n, -1));
    for (PlanMode mode : kAllModes) {
      SCOPED_TRACE(modeName(mode));
      TestPlan plan(mode);
      lf_FFTPlan* p = plan.template forSize<T>(n);
      std::vector<T> c(2 * n), r(n), ci(2 * n), ri(n);
      // These calls reuse the input of the reference calls without a fresh copy. That relies on
      // out-of-place transforms leaving the array they read unchanged.
      ASSERT_TRUE(libfft::complexfft(in.data(), c.data(), n, 1, p));
      ASSERT_TRUE(libfft::realfft(in.data(), r.data(), n, 1, p));
      ASSERT_TRUE(libfft::complexfft(ci.data(), in.data(), n, -1, p));
      ASSERT_TRUE(libfft::realfft(ri.data(), in.data(), n, -1, p));
      // Bits are compared instead of errors against a tolerance, so a plan that took a different
      // but equally accurate route would fail here.
      EXPECT_TRUE(sameBits(c, complexRef));
      EXPECT_TRUE(sameBits(r, realRef));
      EXPECT_TRUE(sameBits(ci, complexInv));
      EXPECT_TRUE(sameBits(ri, realInv));
    }
  }
}

}  // namespace
