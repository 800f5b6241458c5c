// Transforms of the public interface against a naive long-double DFT/DCT, for every power of two
// from 2 to 65536 in both precisions, with the contract's array roles, sign, layout and scaling.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "fft/libfft.h"
#include "fft/tests/dft_oracle.h"

namespace {

using fft_test::Complex;
using fft_test::ErrorMeter;

constexpr int kMaxLog2 = 16;

template <class T>
std::vector<T> randomSignal(int count, unsigned seed) {
  // The seed fixes the sequence, so a failure can be repeated. Values are drawn as double and then
  // converted, so the float signal is the rounded double signal of the same seed.
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> uniform(-1, 1);
  std::vector<T> x(count);
  for (T& v : x) v = static_cast<T>(uniform(generator));
  return x;
}

template <class T>
class TransformTest : public ::testing::Test {};
using Precisions = ::testing::Types<double, float>;
// Each TYPED_TEST below runs once with T = double and once with T = float.
TYPED_TEST_SUITE(TransformTest, Precisions);

TYPED_TEST(TransformTest, ComplexMatchesNaiveDft) {
  using T = TypeParam;
  for (int n = 2; n <= (1 << kMaxLog2); n *= 2) {
    SCOPED_TRACE(n);
    const std::vector<T> x = randomSignal<T>(2 * n, n);
    std::vector<T> X(2 * n);
    // The direction decides the array roles: 1 reads the first array and writes the second, -1
    // reads the second and writes the first. The const_casts in these tests rely on the array that
    // is read staying unchanged, which InPlaceEqualsOutOfPlaceAndInputStaysUntouched checks.
    ASSERT_TRUE(libfft::complexfft(const_cast<T*>(x.data()), X.data(), n, 1));
    const auto minus = fft_test::unitRoots(n, -1);
    const auto plus = fft_test::unitRoots(n, +1);
    ErrorMeter forward;
    for (int k : fft_test::binsToCompare(n)) {
      const Complex want = fft_test::dftBin(x.data(), n, k, minus);
      forward.add(X[2 * k], want.real());
      forward.add(X[2 * k + 1], want.imag());
    }
    EXPECT_LE(forward.relative(), fft_test::fftTolerance<T>(n));

    // Inverse of an independent spectrum: (1/n) sum X[k] exp(+...).
    const std::vector<T> Y = randomSignal<T>(2 * n, n + 1);
    std::vector<T> y(2 * n);
    ASSERT_TRUE(libfft::complexfft(y.data(), const_cast<T*>(Y.data()), n, -1));
    ErrorMeter inverse;
    for (int j : fft_test::binsToCompare(n)) {
      // The 1/n belongs to direction -1, so forward followed by inverse returns the signal without
      // further scaling.
      const Complex want = fft_test::dftBin(Y.data(), n, j, plus) / static_cast<long double>(n);
      inverse.add(y[2 * j], want.real());
      inverse.add(y[2 * j + 1], want.imag());
    }
    EXPECT_LE(inverse.relative(), fft_test::fftTolerance<T>(n));

    std::vector<T> back(2 * n);
    ASSERT_TRUE(libfft::complexfft(back.data(), X.data(), n, -1));
    ErrorMeter roundTrip;
    for (int i = 0; i < 2 * n; i++) roundTrip.add(back[i], x[i]);
    // Two transforms add their rounding errors, hence twice the allowance.
    EXPECT_LE(roundTrip.relative(), 2 * fft_test::fftTolerance<T>(n));
  }
}

// Full spectrum bin k of a real signal from the packed layout.
template <class T>
Complex packedBin(const std::vector<T>& packed, int n, int k) {
  // Bins 0 and n/2 of a real signal have no imaginary part, so the real value of bin n/2 takes the
  // slot where the imaginary part of bin 0 would be. Bins above n/2 are conjugates of their
  // mirror: for n = 8, k = 6 reads bin 2 from slots 4 and 5. With n = 2, bin 1 is n/2 and comes
  // from slot 1.
  if (k == 0) return Complex(packed[0], 0);
  if (k == n / 2) return Complex(packed[1], 0);
  if (k < n / 2) return Complex(packed[2 * k], packed[2 * k + 1]);
  return std::conj(Complex(packed[2 * (n - k)], packed[2 * (n - k) + 1]));
}

TYPED_TEST(TransformTest, RealMatchesNaiveDft) {
  using T = TypeParam;
  for (int n = 2; n <= (1 << kMaxLog2); n *= 2) {
    SCOPED_TRACE(n);
    const std::vector<T> x = randomSignal<T>(n, 3 * n);
    std::vector<T> complexX(2 * n, 0);
    // The naive sum takes interleaved complex input, so the real signal goes into the even slots
    // and the imaginary slots stay zero.
    for (int j = 0; j < n; j++) complexX[2 * j] = x[j];
    std::vector<T> X(n);
    ASSERT_TRUE(libfft::realfft(const_cast<T*>(x.data()), X.data(), n, 1));
    const auto minus = fft_test::unitRoots(n, -1);
    const auto plus = fft_test::unitRoots(n, +1);
    ErrorMeter forward;
    for (int k : fft_test::binsToCompare(n)) {
      // The bins above n/2 are not stored; packedBin would only mirror values that are already
      // compared.
      if (k > n / 2) continue;
      const Complex want = fft_test::dftBin(complexX.data(), n, k, minus);
      const Complex got = packedBin(X, n, k);
      forward.add(got.real(), want.real());
      // For these two bins packedBin supplies the zero imaginary part itself, so comparing it
      // would test nothing about the transform.
      if (k != 0 && k != n / 2) forward.add(got.imag(), want.imag());
    }
    EXPECT_LE(forward.relative(), fft_test::fftTolerance<T>(n));

    // Inverse of an independent packed spectrum, the bins above n/2 taken as conjugates.
    const std::vector<T> Y = randomSignal<T>(n, 3 * n + 1);
    // Any n numbers form a valid packed spectrum, so random ones will do. For n = 4, the values a,
    // b, c, d expand to the bins a, c + di, b, c - di.
    std::vector<T> fullY(2 * n);
    for (int k = 0; k < n; k++) {
      const Complex bin = packedBin(Y, n, k);
      fullY[2 * k] = static_cast<T>(bin.real());
      fullY[2 * k + 1] = static_cast<T>(bin.imag());
    }
    std::vector<T> y(n);
    ASSERT_TRUE(libfft::realfft(y.data(), const_cast<T*>(Y.data()), n, -1));
    ErrorMeter inverse;
    for (int j : fft_test::binsToCompare(n)) {
      const Complex want = fft_test::dftBin(fullY.data(), n, j, plus) / static_cast<long double>(n);
      // The expanded spectrum is conjugate symmetric, so its inverse is real and only the real
      // part is compared.
      inverse.add(y[j], want.real());
    }
    EXPECT_LE(inverse.relative(), fft_test::fftTolerance<T>(n));

    std::vector<T> back(n);
    ASSERT_TRUE(libfft::realfft(back.data(), X.data(), n, -1));
    ErrorMeter roundTrip;
    for (int i = 0; i < n; i++) roundTrip.add(back[i], x[i]);
    EXPECT_LE(roundTrip.relative(), 2 * fft_test::fftTolerance<T>(n));
  }
}

TYPED_TEST(TransformTest, DctMatchesNaiveDct) {
  using T = TypeParam;
  for (int n = 2; n <= (1 << kMaxLog2); n *= 2) {
    SCOPED_TRACE(n);
    // cos(pi (2j+1) k / (2n)) is the real part of root (2j+1)k of period 4n.
    const auto roots = fft_test::unitRoots(4 * n, 1);
    // The numerator is a long long because (2j+1)k reaches about 8.6e9 at n = 65536, beyond a
    // 32-bit int. Reducing it modulo 4n keeps the index inside the table: with n = 2, j = 2 - 1
    // and k = 1 it is 3 of 8, the angle 3 pi/4.
    auto cosine = [&](long long numerator) { return roots[numerator % (4 * n)].real(); };
    const std::vector<T> x = randomSignal<T>(n, 5 * n);
    std::vector<T> C(n);
    ASSERT_TRUE(libfft::realdct(const_cast<T*>(x.data()), C.data(), n, 1));
    ErrorMeter forward;
    for (int k : fft_test::binsToCompare(n)) {
      long double want = 0;
      for (int j = 0; j < n; j++) want += x[j] * cosine(static_cast<long long>(2 * j + 1) * k);
      forward.add(C[k], want);
    }
    // The DCT is allowed twice the error of the FFT tests, and its round trip twice that again.
    EXPECT_LE(forward.relative(), 2 * fft_test::fftTolerance<T>(n));

    const std::vector<T> D = randomSignal<T>(n, 5 * n + 1);
    std::vector<T> y(n);
    ASSERT_TRUE(libfft::realdct(y.data(), const_cast<T*>(D.data()), n, -1));
    ErrorMeter inverse;
    for (int j : fft_test::binsToCompare(n)) {
      // Halving D[0] and scaling by 2/n makes this the exact inverse of the forward sum. For x =
      // (3, 5) the forward result is 8 and -2r with r = cos(pi/4); back at j = 0 this gives 8/2 -
      // 2r * r = 3, and at j = 1 it gives 4 + 1 = 5.
      long double want = D[0] / 2.0L;
      for (int k = 1; k < n; k++) want += D[k] * cosine(static_cast<long long>(2 * j + 1) * k);
      inverse.add(y[j], want * 2 / n);
    }
    EXPECT_LE(inverse.relative(), 2 * fft_test::fftTolerance<T>(n));

    std::vector<T> back(n);
    ASSERT_TRUE(libfft::realdct(back.data(), C.data(), n, -1));
    ErrorMeter roundTrip;
    for (int i = 0; i < n; i++) roundTrip.add(back[i], x[i]);
    EXPECT_LE(roundTrip.relative(), 4 * fft_test::fftTolerance<T>(n));
  }
}

// A sine has an imaginary spectrum whose sign tells exp(-) from exp(+).
TYPED_TEST(TransformTest, SineFixesTheSignOfTheExponent) {
  using T = TypeParam;
  const int n = 64;
  const int m = 5;
  const double pi = 3.14159265358979323846;
  std::vector<T> x(n);
  std::vector<T> z(2 * n);
  for (int j = 0; j < n; j++) {
    x[j] = static_cast<T>(std::sin(2 * pi * m * j / n));
    z[2 * j] = static_cast<T>(std::cos(2 * pi * m * j / n));
    z[2 * j + 1] = static_cast<T>(std::sin(2 * pi * m * j / n));
  }
  // This is 4096 times epsilon: about 9e-13 for double and 5e-4 for float, small against the
  // expected peaks of 32 and 64.
  const double tol = 64 * std::numeric_limits<T>::epsilon() * n;
  std::vector<T> X(n);
  ASSERT_TRUE(libfft::realfft(x.data(), X.data(), n, 1));
  for (int i = 0; i < n; i++) {
    // The sine is (exp(+) - exp(-)) / 2i, so bin 5 holds 64 / 2i = -32i, stored in slot 11. With
    // the opposite exponent sign the slot would hold +32.
    const double want = i == 2 * m + 1 ? -n / 2.0 : 0.0;  // X[m] = -i n/2
    EXPECT_NEAR(X[i], want, tol) << "slot " << i;
  }
  std::vector<T> Z(2 * n);
  ASSERT_TRUE(libfft::complexfft(z.data(), Z.data(), n, 1));  // exp(+2 pi i m j/n) -> bin m
  for (int k = 0; k < n; k++) {
    // The whole signal gathers in bin 5 with value 64. An exponent of the other sign would put it
    // in bin 64 - 5 = 59.
    EXPECT_NEAR(Z[2 * k], k == m ? n : 0.0, tol) << "bin " << k;
    EXPECT_NEAR(Z[2 * k + 1], 0.0, tol) << "bin " << k;
  }
}

TYPED_TEST(TransformTest, SmallCasesOfTheContract) {
  using T = TypeParam;
  std::vector<T> x = {3, 5};
  std::vector<T> X(2);
  ASSERT_TRUE(libfft::realfft(x.data(), X.data(), 2, 1));
  // Two points need only a sum and a difference: 3 + 5 = 8 in slot 0 and 3 - 5 = -2 in slot 1. The
  // inverse of (6, 2) is (6 + 2) / 2 = 4 and (6 - 2) / 2 = 2. These small integers are exact in
  // both precisions, so the comparison is exact too.
  EXPECT_EQ(X, (std::vector<T>{8, -2}));
  X = {6, 2};
  ASSERT_TRUE(libfft::realfft(x.data(), X.data(), 2, -1));
  EXPECT_EQ(x, (std::vector<T>{4, 2}));

  // Slot 1 is X[n/2]: the inverse of (0, 1, 0 ...) is (-1)^j / n.
  const int n = 16;
  std::vector<T> nyquist(n, 0);
  nyquist[1] = 1;
  std::vector<T> y(n);
  ASSERT_TRUE(libfft::realfft(y.data(), nyquist.data(), n, -1));
  for (int j = 0; j < n; j++) EXPECT_NEAR(y[j], (j % 2 ? -1.0 : 1.0) / n, 1e-6) << j;

  // Unit impulse: every bin 1; its inverse the impulse again.
  std::vector<T> impulse(2 * n, 0);
  impulse[0] = 1;
  std::vector<T> ones(2 * n);
  ASSERT_TRUE(libfft::complexfft(impulse.data(), ones.data(), n, 1));
  for (int k = 0; k < n; k++) {
    EXPECT_EQ(ones[2 * k], 1);
    EXPECT_EQ(ones[2 * k + 1], 0);
  }
  std::vector<T> back(2 * n);
  ASSERT_TRUE(libfft::complexfft(back.data(), ones.data(), n, -1));
  // Equality is exact here as well: the inverse sums sixteen ones and scales by 1/16, a power of
  // two.
  EXPECT_EQ(back, impulse);

  // DCT of a constant: C[0] = n, the rest 0; its inverse the constant.
  std::vector<T> constant(n, 1);
  std::vector<T> C(n);
  ASSERT_TRUE(libfft::realdct(constant.data(), C.data(), n, 1));
  EXPECT_NEAR(C[0], n, 1e-5);
  for (int k = 1; k < n; k++) EXPECT_NEAR(C[k], 0, 1e-5) << k;
  ASSERT_TRUE(libfft::realdct(y.data(), C.data(), n, -1));
  for (int j = 0; j < n; j++) EXPECT_NEAR(y[j], 1, 1e-6) << j;
}

// Calls every transform in both directions: out of place into fresh arrays and in place; the
// results must be bit-identical and the array that is read must stay as it was.
TYPED_TEST(TransformTest, InPlaceEqualsOutOfPlaceAndInputStaysUntouched) {
  using T = TypeParam;
  using Transform = bool (*)(T*, T*, int, int);
  // The functions are overloaded by element type, and the cast to the pointer type selects the
  // form for T*.
  const Transform transforms[] = {static_cast<Transform>(libfft::complexfft),
                                  static_cast<Transform>(libfft::realfft),
                                  static_cast<Transform>(libfft::realdct)};
  for (int t = 0; t < 3; t++) {
    for (int n : {2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 8192}) {
      SCOPED_TRACE(::testing::Message() << "transform " << t << " n " << n);
      // A complex transform of size n covers 2n values, a real one n.
      const int count = t == 0 ? 2 * n : n;
      const std::vector<T> input = randomSignal<T>(count, n + t);
      for (int direction : {1, -1}) {
        std::vector<T> first = input;
        std::vector<T> second(count, 7);
        // Direction -1 reads the second array, so the input has to be there. After the swap, first
        // holds the sevens that are to be overwritten and second the input.
        if (direction == -1) std::swap(first, second);
        ASSERT_TRUE(transforms[t](first.data(), second.data(), n, direction));
        const std::vector<T>& read = direction == 1 ? first : second;
        const std::vector<T>& written = direction == 1 ? second : first;
        EXPECT_EQ(read, input);
        std::vector<T> inPlace = input;
        // With one array in both places the roles no longer matter to the caller, and the result
        // lands where the input was.
        ASSERT_TRUE(transforms[t](inPlace.data(), inPlace.data(), n, direction));
        EXPECT_EQ(inPlace, written);
      }
    }
  }
}

// The caller's arrays may have any alignment: arrays that start one element past an aligned
// address, read and written in place or not, give the numbers of aligned arrays.
TYPED_TEST(TransformTest, MisalignedArraysGiveTheSameNumbers) {
  using T = TypeParam;
  using Transform = bool (*)(T*, T*, int, int);
  const Transform transforms[] = {static_cast<Transform>(libfft::complexfft),
                                  static_cast<Transform>(libfft::realfft)};
  for (int t = 0; t < 2; t++) {
    for (int n : {8, 16, 32, 64, 128, 1024, 4096}) {
      SCOPED_TRACE(::testing::Message() << "transform " << t << " n " << n);
      const int count = t == 0 ? 2 * n : n;
      const std::vector<T> input = randomSignal<T>(count, 2 * n + t);
      for (int direction : {1, -1}) {
        std::vector<T> first = input;
        std::vector<T> second = input;
        // Both arrays start as the input, so whichever one the direction writes holds the
        // reference for the shifted runs.
        std::vector<T>& written = direction == 1 ? second : first;
        ASSERT_TRUE(transforms[t](first.data(), second.data(), n, direction));
        // One spare element lets the data start at index 1, a single T past the start of the
        // vector's storage: 4 bytes for float, 8 for double.
        std::vector<T> shiftedIn(count + 1), shiftedOut(count + 1);
        std::copy(input.begin(), input.end(), shiftedIn.begin() + 1);
        T* in = shiftedIn.data() + 1;
        T* out = shiftedOut.data() + 1;
        // The arguments change places for -1, so that in is read and out is written in both
        // directions.
        ASSERT_TRUE(direction == 1 ? transforms[t](in, out, n, 1) : transforms[t](out, in, n, -1));
        EXPECT_EQ(std::vector<T>(shiftedOut.begin() + 1, shiftedOut.end()), written);
        // This run comes last because it overwrites the shifted input. It also needs the call
        // above to have left that input unchanged.
        ASSERT_TRUE(transforms[t](in, in, n, direction));
        EXPECT_EQ(std::vector<T>(shiftedIn.begin() + 1, shiftedIn.end()), written);
      }
    }
  }
}

// Refused calls return false and write nothing, neither in the arrays nor around them.
TYPED_TEST(TransformTest, BadDirectionOrSizeWritesNothing) {
  using T = TypeParam;
  // The calls get pointers 64 values into arrays of 256, with 128 values of room and 64 more
  // behind. A write just before or after the room therefore lands in memory that the comparison
  // covers.
  const int guard = 64;
  const int room = 2 * 64;
  std::vector<T> first(room + 2 * guard);
  std::vector<T> second(room + 2 * guard);
  // Every element has a value of its own, and the two arrays differ in sign, so a value moved,
  // swapped or copied across shows up. All of them are exact in float.
  for (size_t i = 0; i < first.size(); i++) {
    first[i] = static_cast<T>(i) + static_cast<T>(0.25);
    second[i] = -static_cast<T>(i) - static_cast<T>(0.5);
  }
  const std::vector<T> firstBefore = first;
  const std::vector<T> secondBefore = second;
  T* a = first.data() + guard;
  T* b = second.data() + guard;
  struct Call {
    int n;
    int direction;
  };
  // The first five calls pair a good size with a bad direction; the next ones pair a good
  // direction with zero, one, sizes that are no power of two and negative sizes. INT_MIN has a
  // single bit set, so a power-of-two test on the bits alone would let it through. In the last
  // call both arguments are bad.
  const Call calls[] = {{16, 0}, {16, 2},   {16, -2},     {16, INT_MAX}, {16, INT_MIN},   {0, 1},
                        {1, 1},  {1, -1},   {3, 1},       {6, -1},       {12, 1},         {48, 1},
                        {-4, 1}, {-64, -1}, {INT_MIN, 1}, {INT_MAX, 1},  {1 << 30 | 1, 2}};
  for (const Call& call : calls) {
    SCOPED_TRACE(::testing::Message() << "n " << call.n << " direction " << call.direction);
    EXPECT_FALSE(libfft::complexfft(a, b, call.n, call.direction));
    EXPECT_FALSE(libfft::complexfft(reinterpret_cast<std::complex<T>*>(a),
                                    reinterpret_cast<std::complex<T>*>(b), call.n, call.direction));
    EXPECT_FALSE(libfft::realfft(a, b, call.n, call.direction));
    EXPECT_FALSE(libfft::realdct(a, b, call.n, call.direction));
    EXPECT_EQ(first, firstBefore);
    EXPECT_EQ(second, secondBefore);
  }
  // A null array on either side is refused, in every direction, before anything is read.
  for (const int direction : {1, -1}) {
    // A bare nullptr would fit several overloads, so the cast names the one meant. Size and
    // direction are valid here, which leaves the null array as the only ground for refusal.
    EXPECT_FALSE(
        libfft::complexfft(static_cast<T*>(nullptr), static_cast<T*>(nullptr), 8, direction));
    EXPECT_FALSE(libfft::complexfft(a, static_cast<T*>(nullptr), 8, direction));
    EXPECT_FALSE(libfft::complexfft(static_cast<T*>(nullptr), b, 8, direction));
    EXPECT_FALSE(libfft::realfft(static_cast<T*>(nullptr), b, 8, direction));
    EXPECT_FALSE(libfft::realfft(a, static_cast<T*>(nullptr), 8, direction));
    EXPECT_FALSE(libfft::realdct(static_cast<T*>(nullptr), b, 8, direction));
    EXPECT_FALSE(libfft::realdct(a, static_cast<T*>(nullptr), 8, direction));
    EXPECT_EQ(first, firstBefore);
    EXPECT_EQ(second, secondBefore);
  }
  // The unmangled functions have a fixed element type, and a and b are T*, so only the branch that
  // fits T may be compiled. These forms report refusal as 0 instead of false.
  if constexpr (sizeof(T) == sizeof(double)) {
    EXPECT_EQ(0, lf_complexfft_d(nullptr, nullptr, 8, 1));
    EXPECT_EQ(0, lf_realfft_d(nullptr, b, 8, -1));
  } else {
    EXPECT_EQ(0, lf_complexfft_f(nullptr, nullptr, 8, 1));
    EXPECT_EQ(0, lf_realdct_f(a, nullptr, 8, 1));
  }
}

// The std::complex<float> form transforms exactly like the float-pointer form.
TYPED_TEST(TransformTest, StdComplexFormEqualsPointerForm) {
  using T = TypeParam;
  const int n = 256;
  const std::vector<T> x = randomSignal<T>(2 * n, 11);
  std::vector<T> viaPointer(2 * n);
  std::vector<std::complex<T>> viaComplex(n);
  std::vector<std::complex<T>> in(n);
  // Each complex element takes one interleaved pair, so both forms get the same numbers in the
  // same order.
  for (int k = 0; k < n; k++) in[k] = std::complex<T>(x[2 * k], x[2 * k + 1]);
  ASSERT_TRUE(libfft::complexfft(const_cast<T*>(x.data()), viaPointer.data(), n, 1));
  ASSERT_TRUE(libfft::complexfft(in.data(), viaComplex.data(), n, 1));
  // memcmp compares the bits, which is stricter than ==: it also tells -0 from 0.
  EXPECT_EQ(0, std::memcmp(viaPointer.data(), viaComplex.data(), sizeof(T) * 2 * n));
  // Direction -1 writes its first array, so in, until now the input, receives the result. The
  // pointer form runs in place, and the two are compared below.
  ASSERT_TRUE(libfft::complexfft(in.data(), viaComplex.data(), n, -1));
  ASSERT_TRUE(libfft::complexfft(viaPointer.data(), viaPointer.data(), n, -1));
  EXPECT_EQ(0, std::memcmp(viaPointer.data(), in.data(), sizeof(T) * 2 * n));
}

TEST(TransformExports, UnmangledFormsEqualNamespacedForms) {
  const int n = 512;
  const std::vector<double> xd = randomSignal<double>(2 * n, 1);
  const std::vector<float> xf = randomSignal<float>(2 * n, 2);
  std::vector<double> d1(2 * n), d2(2 * n);
  std::vector<float> f1(2 * n), f2(2 * n);
  auto* xdp = const_cast<double*>(xd.data());
  auto* xfp = const_cast<float*>(xf.data());
  EXPECT_EQ(1, lf_complexfft_d(xdp, d1.data(), n, 1));
  EXPECT_TRUE(libfft::complexfft(xdp, d2.data(), n, 1));
  EXPECT_EQ(d1, d2);
  EXPECT_EQ(1, lf_complexfft_f(xfp, f1.data(), n, -1 * -1));
  EXPECT_TRUE(libfft::complexfft(xfp, f2.data(), n, 1));
  EXPECT_EQ(f1, f2);
  EXPECT_EQ(1, lf_realfft_d(xdp, d1.data(), n, 1));
  EXPECT_TRUE(libfft::realfft(xdp, d2.data(), n, 1));
  // realfft writes only the first n of the 2n values. The whole vectors can still be compared,
  // because their second halves hold the equal results of the complex calls above.
  EXPECT_EQ(d1, d2);
  // With direction -1 the spectrum is the second argument, so xfp is read and f1 and f2 are
  // written.
  EXPECT_EQ(1, lf_realfft_f(f1.data(), xfp, n, -1));
  EXPECT_TRUE(libfft::realfft(f2.data(), xfp, n, -1));
  EXPECT_EQ(f1, f2);
  EXPECT_EQ(1, lf_realdct_d(xdp, d1.data(), n, 1));
  EXPECT_TRUE(libfft::realdct(xdp, d2.data(), n, 1));
  EXPECT_EQ(d1, d2);
  EXPECT_EQ(1, lf_realdct_f(f1.data(), xfp, n, -1));
  EXPECT_TRUE(libfft::realdct(f2.data(), xfp, n, -1));
  EXPECT_EQ(f1, f2);
  EXPECT_EQ(0, lf_realfft_d(xdp, d1.data(), n, 0));
  EXPECT_EQ(0, lf_complexfft_f(xfp, f1.data(), 3, 1));

  void* block = lf_malloc_aligned(1000);
  ASSERT_NE(block, nullptr);
  // The block must start on a multiple of 16 bytes.
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block) % 16);
  lf_free_aligned(block);
  // Freeing null is allowed, and a negative size yields null rather than a block.
  lf_free_aligned(nullptr);
  EXPECT_EQ(nullptr, libfft::malloc_aligned(-1));
  lf_freemem();
}

}  // namespace
