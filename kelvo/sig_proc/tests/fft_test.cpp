// The FFT wrapper against a direct DFT.
#include "kelvo/sig_proc/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "kelvo/kelvo_cplx.h"
#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/tests/test_support.h"

namespace {

using kelvo::KelvoVector;
using kelvo::kelvo_cplx_class::cplx;
using kelvo_test::vec;
using Doubles = std::vector<double>;

// X[k] = sum_j x[j] e^(-2 pi i jk / N) over the first min(nx, N) samples, in long double.
std::vector<std::complex<long double>> dft(const KelvoVector<double>& x, int N) {
  const long double pi = 3.141592653589793238462643383279502884L;
  std::vector<std::complex<long double>> out(static_cast<std::size_t>(N));
  for (int k = 0; k < N; ++k) {
    std::complex<long double> acc = 0;
    for (int j = 0; j < std::min(x.size(), N); ++j) {
      // The product is widened to long long before it is multiplied, then reduced modulo N, which
      // leaves the exponential unchanged but keeps the angle within one turn, where rounding is
      // smallest: for N = 256, j = k = 255 gives 65025 % 256 = 1.
      const long double angle =
          -2 * pi * static_cast<long double>((static_cast<long long>(j) * k) % N) / N;
      acc += static_cast<long double>(x[j]) *
             std::complex<long double>(std::cos(angle), std::sin(angle));
    }
    out[static_cast<std::size_t>(k)] = acc;
  }
  return out;
}

void expect_spectrum(const KelvoVector<cplx<double>>& c, const KelvoVector<double>& x, int N) {
  ASSERT_EQ(c.size(), N);
  const auto ref = dft(x, N);
  // Starting from 1 keeps the tolerance above zero when the whole spectrum is zero or tiny.
  long double scale = 1;
  for (const auto& v : ref) scale = std::max(scale, std::abs(v));
  // The error allowed grows with the largest reference magnitude and with log2 of the length, so
  // small bins are judged against the scale of the whole spectrum.
  const double tol = 1e-14 * static_cast<double>(scale) * std::log2(static_cast<double>(N) + 1);
  for (int k = 0; k < N; ++k) {
    EXPECT_NEAR(c[k].re, static_cast<double>(ref[static_cast<std::size_t>(k)].real()), tol) << k;
    EXPECT_NEAR(c[k].im, static_cast<double>(ref[static_cast<std::size_t>(k)].imag()), tol) << k;
  }
}

TEST(Fft, Examples) {
  const KelvoVector<cplx<double>> a = kelvo::sig_proc::fft(vec({1, 2, 3}), 0);
  // Padded to 1, 2, 3, 0: bin 1 is 1 - 2i - 3 = -2 - 2i, and bin 3 is its conjugate.
  const double re[] = {6, -2, 2, -2};
  const double im[] = {0, -2, 0, 2};
  ASSERT_EQ(a.size(), 4);
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(a[k].re, re[k], 1e-15) << k;
    EXPECT_NEAR(a[k].im, im[k], 1e-15) << k;
  }
  // A length of 2 cuts the signal to 1, 2, hence 1 + 2 = 3 and 1 - 2 = -1.
  const KelvoVector<cplx<double>> b = kelvo::sig_proc::fft(vec({1, 2, 3, 4, 5}), 2);
  ASSERT_EQ(b.size(), 2);
  EXPECT_EQ(b[0].re, 3.0);
  EXPECT_EQ(b[1].re, -1.0);
  EXPECT_EQ(b[0].im, 0.0);
  const KelvoVector<cplx<double>> e = kelvo::sig_proc::fft(KelvoVector<double>(), 0);
  ASSERT_EQ(e.size(), 2);
  EXPECT_EQ(e[0].re, 0.0);
  EXPECT_EQ(e[1].re, 0.0);
  EXPECT_FALSE(kelvo::sig_proc::fft(vec({1, 2}, false), 0).iscol());
}

TEST(Fft, MatchesTheDirectTransform) {
  const struct {
    // N is the expected length: n, or nx when n is 0, rounded up to a power of two and never below
    // 2, so 100 gives 128 and -4 gives 2.
    int nx, n, N;
  } cases[] = {{8, 3, 4},       {5, 0, 8}, {64, 0, 64}, {100, 0, 128},
               {300, 256, 256}, {3, 1, 2}, {3, -4, 2},  {17, 1000, 1024}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "nx=" << c.nx << " n=" << c.n);
    KelvoVector<double> x(c.nx, 0.0, true, false);
    for (int i = 0; i < c.nx; ++i) x[i] = std::sin(0.37 * i) + 0.25 * std::cos(1.9 * i) - 0.1;
    expect_spectrum(kelvo::sig_proc::fft(x, c.n), x, c.N);
  }
}

}  // namespace
