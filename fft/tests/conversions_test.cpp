// Polar/cartesian conversions, packed spectra, pack/unpack, and phase detrending.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "fft/libfft.h"

namespace {

const double kPi = 3.14159265358979323846;

template <class T>
class ConversionTest : public ::testing::Test {};
using Precisions = ::testing::Types<double, float>;
TYPED_TEST_SUITE(ConversionTest, Precisions);

TYPED_TEST(ConversionTest, CartesianToPolarCases) {
  using T = TypeParam;
  const T pi = static_cast<T>(kPi);
  const std::vector<T> in = {0, 0, -0.0, -0.0, -1, 0.0, -1, -0.0, 0, 2};
  std::vector<T> out(in.size());
  libfft::cartopol(in.data(), in.data() + in.size(), out.data());
  const std::vector<T> want = {0, 0, 0, 0, 1, pi, 1, -pi, 2, pi / 2};
  EXPECT_EQ(out, want);
  EXPECT_FALSE(std::signbit(out[3]));  // (-0, -0) gets phase +0, not -pi
}

TYPED_TEST(ConversionTest, PackedToPolarCases) {
  using T = TypeParam;
  const T pi = static_cast<T>(kPi);
  std::vector<T> out(6, 9);
  const std::vector<T> packed = {-2, 3, 0, 4};  // n = 4
  libfft::carpactopol(packed.data(), packed.data() + 4, out.data());
  EXPECT_EQ(out, (std::vector<T>{2, pi, 4, pi / 2, 3, 0}));
  const std::vector<T> negativeZero = {-0.0, -5};
  std::vector<T> two(5, 9);
  libfft::carpactopol(negativeZero.data(), negativeZero.data() + 2, two.data());
  EXPECT_TRUE(std::signbit(two[0]));  // -0 is not below 0: amplitude -0, phase 0
  EXPECT_EQ(two[1], 0);
  EXPECT_EQ(two[2], 5);
  EXPECT_EQ(two[3], pi);
  EXPECT_EQ(two[4], 9);  // n = 2 writes four numbers and nothing else

  // Polar to packed uses only the cosines of the DC and Nyquist phases.
  const std::vector<T> polar = {1, pi / 2, 2, 0, 3, pi};
  std::vector<T> back(4, 9);
  libfft::poltocarpac(polar.data(), polar.data() + 6, back.data());
  EXPECT_EQ(back[0], std::cos(pi / 2));
  EXPECT_EQ(back[1], 3 * std::cos(pi));
  EXPECT_EQ(back[2], 2);
  EXPECT_EQ(back[3], 0);
}

// Random spectra with negative DC and Nyquist values: packed -> polar -> packed and cartesian ->
// polar -> cartesian give the input back; in place equals a separate output; the unmangled exports
// equal the namespaced functions.
TYPED_TEST(ConversionTest, RoundTripsInPlaceAndExports) {
  using T = TypeParam;
  const int n = 64;
  std::vector<T> packed(n);
  for (int i = 0; i < n; i++) packed[i] = static_cast<T>(std::sin(1.7 * i + 0.3) * 3);
  packed[0] = -1.5;
  packed[1] = -2.5;
  std::vector<T> polar(n + 2), back(n);
  libfft::carpactopol(packed.data(), packed.data() + n, polar.data());
  libfft::poltocarpac(polar.data(), polar.data() + n + 2, back.data());
  const double tol = 8 * std::numeric_limits<T>::epsilon() * 4;
  for (int i = 0; i < n; i++) EXPECT_NEAR(back[i], packed[i], tol) << i;

  std::vector<T> inPlace(n + 2);
  std::copy(packed.begin(), packed.end(), inPlace.begin());
  libfft::carpactopol(inPlace.data(), inPlace.data() + n, inPlace.data());
  EXPECT_EQ(inPlace, polar);
  libfft::poltocarpac(inPlace.data(), inPlace.data() + n + 2, inPlace.data());
  EXPECT_TRUE(std::equal(back.begin(), back.end(), inPlace.begin()));

  std::vector<T> cartesian(packed), polarPairs(n), cartesianBack(n);
  libfft::cartopol(cartesian.data(), cartesian.data() + n, polarPairs.data());
  libfft::poltocar(polarPairs.data(), polarPairs.data() + n, cartesianBack.data());
  for (int i = 0; i < n; i++) EXPECT_NEAR(cartesianBack[i], cartesian[i], tol) << i;
  libfft::cartopol(cartesian.data(), cartesian.data() + n, cartesian.data());
  EXPECT_EQ(cartesian, polarPairs);

  std::vector<T> viaExport(n + 2);
  if constexpr (sizeof(T) == sizeof(double)) {
    lf_carpactopol_d(packed.data(), packed.data() + n, viaExport.data());
    EXPECT_EQ(viaExport, polar);
    lf_poltocarpac_d(polar.data(), polar.data() + n + 2, viaExport.data());
    lf_cartopol_d(packed.data(), packed.data() + n, viaExport.data());
    EXPECT_TRUE(std::equal(polarPairs.begin(), polarPairs.end(), viaExport.begin()));
    lf_poltocar_d(polarPairs.data(), polarPairs.data() + n, viaExport.data());
    EXPECT_TRUE(std::equal(cartesianBack.begin(), cartesianBack.end(), viaExport.begin()));
  } else {
    lf_carpactopol_f(packed.data(), packed.data() + n, viaExport.data());
    EXPECT_EQ(viaExport, polar);
    lf_cartopol_f(packed.data(), packed.data() + n, viaExport.data());
    EXPECT_TRUE(std::equal(polarPairs.begin(), polarPairs.end(), viaExport.begin()));
    lf_poltocar_f(polarPairs.data(), polarPairs.data() + n, viaExport.data());
    EXPECT_TRUE(std::equal(cartesianBack.begin(), cartesianBack.end(), viaExport.begin()));
  }
}

// An odd element count converts the whole pairs only; too short a polar spectrum writes nothing.
TYPED_TEST(ConversionTest, OddCountsConvertWholePairsOnly) {
  using T = TypeParam;
  const std::vector<T> in = {3, 4, 1, 0, 7};
  std::vector<T> out(7, 9);
  libfft::cartopol(in.data(), in.data() + 5, out.data());
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(out[4], 9);
  libfft::poltocar(in.data(), in.data() + 5, out.data());
  EXPECT_EQ(out[4], 9);
  std::fill(out.begin(), out.end(), T(9));
  libfft::carpactopol(in.data(), in.data() + 5, out.data());  // as n = 4
  EXPECT_EQ(out[4], 4);
  EXPECT_EQ(out[6], 9);
  std::fill(out.begin(), out.end(), T(9));
  libfft::carpactopol(in.data(), in.data() + 1, out.data());
  libfft::poltocarpac(in.data(), in.data() + 3, out.data());
  EXPECT_EQ(out, std::vector<T>(7, 9));
}

TEST(PackUnpack, MovesTheNyquistValue) {
  std::vector<double> s = {1, 2, 3, 4, 5, 6, 7, 8, -1, -1};
  lf_unpackrealfft_d(s.data(), 8);
  EXPECT_EQ(s, (std::vector<double>{1, 0, 3, 4, 5, 6, 7, 8, 2, 0}));
  lf_packrealfft_d(s.data(), 8);
  EXPECT_EQ(s, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 2, 0}));
  std::vector<float> f = {1, 2, -1, -1};
  lf_unpackrealfft_f(f.data(), 2);
  EXPECT_EQ(f, (std::vector<float>{1, 0, 2, 0}));
  lf_packrealfft_f(f.data(), 2);
  EXPECT_EQ(f, (std::vector<float>{1, 2, 2, 0}));
}

template <class T>
class DetrendTest : public ::testing::Test {};
TYPED_TEST_SUITE(DetrendTest, Precisions);

TYPED_TEST(DetrendTest, CartesianCases) {
  using T = TypeParam;
  // a = 1: no slope, the input comes back exactly.
  const std::vector<T> in = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<T> out(8);
  libfft::phdetrendc(in.data(), in.data() + 8, out.data(), 1, 16, 1);
  EXPECT_EQ(out, in);

  // a - 1 = b/2: phi = pi/2. Bin 1 (1, 0) -> (0, 1), bin 2 (1, 0) -> (-1, 0); slot 1 is copied.
  const std::vector<T> ones = {5, 9, 1, 0, 1, 0};
  libfft::phdetrendc(ones.data(), ones.data() + 6, out.data(), 9, 16, 1);
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(out[1], 9);
  EXPECT_NEAR(out[2], 0, 1e-7);
  EXPECT_NEAR(out[3], 1, 1e-7);
  EXPECT_NEAR(out[4], -1, 1e-7);
  EXPECT_NEAR(out[5], 0, 1e-7);
  libfft::phdetrendc(ones.data(), ones.data() + 6, out.data(), 9, 16, -1);
  EXPECT_NEAR(out[3], -1, 1e-7);

  // A symmetric 7-sample window at the start of a 16-sample frame has real bins once detrended.
  const int n = 16;
  std::vector<T> frame(n, 0);
  const T window[7] = {1, 3, 6, 7, 6, 3, 1};
  std::copy(window, window + 7, frame.begin());
  std::vector<T> spectrum(2 * n);
  for (int k = 0; k < n; k++) {
    std::complex<double> sum = 0;
    for (int j = 0; j < n; j++) sum += double(frame[j]) * std::polar(1.0, -2 * kPi * j * k / n);
    spectrum[2 * k] = static_cast<T>(sum.real());
    spectrum[2 * k + 1] = static_cast<T>(sum.imag());
  }
  std::vector<T> detrended(2 * n);
  libfft::phdetrendc(spectrum.data(), spectrum.data() + 2 * n, detrended.data(), 7, n, 1);
  for (int k = 1; k <= 7; k++) EXPECT_NEAR(detrended[2 * k + 1], 0, 1e-5) << k;

  // Direction 1 then -1 gives the input back; in place equals a separate output; odd counts
  // process whole pairs only.
  std::vector<T> back(2 * n);
  libfft::phdetrendc(detrended.data(), detrended.data() + 2 * n, back.data(), 7, n, -1);
  for (int i = 0; i < 2 * n; i++) EXPECT_NEAR(back[i], spectrum[i], 1e-4) << i;
  std::vector<T> inPlace = spectrum;
  libfft::phdetrendc(inPlace.data(), inPlace.data() + 2 * n, inPlace.data(), 7, n, 1);
  EXPECT_EQ(inPlace, detrended);
  std::vector<T> odd(5, 9);
  libfft::phdetrendc(in.data(), in.data() + 5, odd.data(), 3, 8, 1);
  EXPECT_EQ(odd[4], 9);
}

TYPED_TEST(DetrendTest, PhaseCases) {
  using T = TypeParam;
  const T pi = static_cast<T>(kPi);
  // phi = 0: the first phase is copied, the others wrapped into [-pi, pi].
  const std::vector<T> in = {T(100), pi, 3 * pi, 7, -4};
  std::vector<T> out(5);
  libfft::phdetrendph(in.data(), in.data() + 5, 1, out.data(), 1, 1, 8, 1);
  EXPECT_EQ(out[0], 100);
  // pi rounded to double stays pi (the quotient 0.5 rounds to 0); pi rounded to float lies
  // above pi and wraps to -pi. 3 pi becomes -pi (1.5 rounds to 2).
  EXPECT_NEAR(out[1], sizeof(T) == sizeof(double) ? kPi : -kPi, 1e-6);
  EXPECT_NEAR(out[2], -kPi, 1e-6);
  EXPECT_NEAR(out[3], 7 - 2 * kPi, 1e-6);
  EXPECT_NEAR(out[4], -4 + 2 * kPi, 1e-6);

  // The phases of a polar real spectrum of n samples gathered into a contiguous array.
  const int n = 8;
  std::vector<T> polar(n + 2);
  for (int k = 0; k <= n / 2; k++) {
    polar[2 * k] = 1;
    polar[2 * k + 1] = static_cast<T>(0.1 * k);
  }
  std::vector<T> phases(n / 2 + 2, 9);
  libfft::phdetrendph(polar.data() + 1, polar.data() + n + 2, 2, phases.data(), 1, 3, n, -1);
  const double phi = kPi * 2 / n;
  EXPECT_EQ(phases[0], polar[1]);
  for (int k = 1; k <= n / 2; k++) {
    double v = 0.1 * k - k * phi;
    v -= std::nearbyint(v / (2 * kPi)) * 2 * kPi;
    EXPECT_NEAR(phases[k], v, 1e-6) << k;
  }
  EXPECT_EQ(phases[n / 2 + 1], 9);

  // Round trip for phases within [-pi, pi]; strides below 1 do nothing.
  std::vector<T> there(4), back(4);
  const std::vector<T> small = {0.5, -1, 2, -3};
  libfft::phdetrendph(small.data(), small.data() + 4, 1, there.data(), 1, 5, 12, 1);
  libfft::phdetrendph(there.data(), there.data() + 4, 1, back.data(), 1, 5, 12, -1);
  for (int i = 0; i < 4; i++) EXPECT_NEAR(back[i], small[i], 1e-6) << i;
  std::vector<T> untouched(4, 9);
  libfft::phdetrendph(small.data(), small.data() + 4, 0, untouched.data(), 1, 5, 12, 1);
  libfft::phdetrendph(small.data(), small.data() + 4, 1, untouched.data(), -1, 5, 12, 1);
  EXPECT_EQ(untouched, std::vector<T>(4, 9));
}

// b = 0 gives no slope (pi*(a-1)/0 is not a number): nothing is written, through the exports
// as through the namespaced forms.
TYPED_TEST(DetrendTest, ZeroDenominatorWritesNothing) {
  using T = TypeParam;
  const std::vector<T> in = {1, 2, 3, 4, 5, 6, 7, 8};
  for (const int a : {3, 1, 0}) {
    SCOPED_TRACE(a);
    std::vector<T> out(8, 9);
    libfft::phdetrendc(in.data(), in.data() + 8, out.data(), a, 0, 1);
    libfft::phdetrendph(in.data(), in.data() + 8, 1, out.data(), 1, a, 0, -1);
    if constexpr (sizeof(T) == sizeof(double)) {
      lf_phdetrendc_d(in.data(), in.data() + 8, out.data(), a, 0, 1);
      lf_phdetrendph_d(in.data(), in.data() + 8, 1, out.data(), 1, a, 0, 1);
    } else {
      lf_phdetrendc_f(in.data(), in.data() + 8, out.data(), a, 0, 1);
      lf_phdetrendph_f(in.data(), in.data() + 8, 1, out.data(), 1, a, 0, 1);
    }
    EXPECT_EQ(out, std::vector<T>(8, 9));
  }
}

// The float forms give the double-precision result rounded to float; the exports are the same.
TEST(Detrend, FloatIsDoubleRoundedAndExportsAgree) {
  std::vector<double> d(32);
  std::vector<float> f(32);
  for (int i = 0; i < 32; i++) f[i] = static_cast<float>(std::cos(0.9 * i));
  for (int i = 0; i < 32; i++) d[i] = f[i];
  std::vector<double> outD(32);
  std::vector<float> outF(32), outExport(32);
  libfft::phdetrendc(d.data(), d.data() + 32, outD.data(), 11, 32, 1);
  libfft::phdetrendc(f.data(), f.data() + 32, outF.data(), 11, 32, 1);
  lf_phdetrendc_f(f.data(), f.data() + 32, outExport.data(), 11, 32, 1);
  for (int i = 0; i < 32; i++) EXPECT_EQ(outF[i], static_cast<float>(outD[i])) << i;
  EXPECT_EQ(outF, outExport);
  libfft::phdetrendph(d.data(), d.data() + 32, 1, outD.data(), 1, 11, 32, -1);
  libfft::phdetrendph(f.data(), f.data() + 32, 1, outF.data(), 1, 11, 32, -1);
  lf_phdetrendph_f(f.data(), f.data() + 32, 1, outExport.data(), 1, 11, 32, -1);
  for (int i = 0; i < 32; i++) EXPECT_EQ(outF[i], static_cast<float>(outD[i])) << i;
  EXPECT_EQ(outF, outExport);
  std::vector<double> viaExport(32);
  lf_phdetrendc_d(d.data(), d.data() + 32, viaExport.data(), 4, 9, -1);
  libfft::phdetrendc(d.data(), d.data() + 32, outD.data(), 4, 9, -1);
  EXPECT_EQ(viaExport, outD);
  lf_phdetrendph_d(d.data(), d.data() + 32, 2, viaExport.data(), 1, 4, 9, 1);
  libfft::phdetrendph(d.data(), d.data() + 32, 2, outD.data(), 1, 4, 9, 1);
  EXPECT_EQ(viaExport, outD);
}

}  // namespace
