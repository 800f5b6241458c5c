// Window generator: every kind and companion against closed forms and finite differences of the
// generated samples, the documented values, and the refused arguments.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "fft/libfft.h"

namespace {

// Each test has the generator fill a set of arrays, then compares them with a separately written
// closed form, with finite differences of that form, or with numbers worked out by hand. The
// coefficient table here is a second copy of the generator's, so a changed digit in either one
// shows up as a mismatch. Arrays start at 99, which lets the refusal tests see that nothing was
// written. The later tests call the lf_ exports in both precisions and expect exact equality with
// the C++ overloads. The tests share only constants, so they can run in any order.
const double kPi = 3.14159265358979323846;

// Output arrays for one generator call, in double precision. The fill value 99 marks an element as
// untouched, which works for the short windows where it is checked because no sample there reaches
// it.
struct Arrays {
  explicit Arrays(int n) : w(n, 99), tw(n, 99), d(n, 99), twd(n, 99), dd(n, 99) {}
  std::vector<double> w, tw, d, twd, dd;
  // The n given here may differ from the constructed length, which the zero, negative and
  // one-point cases use. It must not be larger, since the generator gets bare pointers and cannot
  // check. The int kind lets tests pass values outside the enum.
  int make(int kind, int n, double parameter) {
    return libfft::window(static_cast<lf_WindowType>(kind), n, w.data(), parameter, tw.data(),
                          d.data(), twd.data(), dd.data());
  }
};

struct Coefficients {
  double a0, a1, a2, a3;
};
// Indexed by the numeric window kind. The empty rows 1, 4 and 5 only hold the places of the
// triangular, Gaussian and Kaiser windows, which closedForm returns before it reads the table.
// Signs are stored in the coefficients, so the sum only adds.
const Coefficients kSums[18] = {{1, 0, 0, 0},
                                {},
                                {0.5, -0.5, 0, 0},
                                {0.54, -0.46, 0, 0},
                                {},
                                {},
                                {0.42, -0.5, 0.08, 0},
                                {0.42659, -0.49656, 0.07685, 0},
                                {0.375, -0.5, 0.125, 0},
                                {0.42323, -0.49755, 0.07922, 0},
                                {0.44959, -0.49364, 0.05677, 0},
                                {0.35875, -0.48829, 0.14128, -0.01168},
                                {0.40217, -0.49703, 0.09392, -0.00183},
                                {0.40897, -0.5, 0.09103, 0},
                                {0.375, -0.5, 0.125, 0},
                                {0.3635819, -0.4891775, 0.1365995, -0.0106411},
                                {0.338946, -0.481973, 0.161054, -0.018027},
                                {0.3125, -0.46875, 0.1875, -0.03125}};

// Closed form of the window at sample k (continuous in k), independent of the generator.
long double closedForm(int kind, int n, double parameter, long double k) {
  // h is the centre and t the signed distance from it. For n = 5, h is 2, so the triangle at k = 1
  // gives 1 - 1/2 = 0.5. n must be at least 2, because the formulas below divide by h or n - 1.
  const long double h = (n - 1) / 2.0L;
  const long double t = k - h;
  if (kind == triangular) return 1 - std::fabs(t) / h;
  if (kind == gaussian) {
    const long double sigma = n / static_cast<long double>(parameter);
    return std::exp(-t * t / (2 * sigma * sigma));
  }
  if (kind == kaiser) {
    // u runs from -1 to 1 across the window. The clamp to zero keeps the square root real if k
    // falls outside 0 .. n-1.
    const long double u = t / h;
    return std::cyl_bessel_i(0.0L, parameter * std::sqrt(std::max(0.0L, 1 - u * u))) /
           std::cyl_bessel_i(0.0L, static_cast<long double>(parameter));
  }
  const Coefficients& c = kSums[kind];
  const long double theta = 2 * kPi * k / (n - 1);
  return c.a0 + c.a1 * std::cos(theta) + c.a2 * std::cos(2 * theta) + c.a3 * std::cos(3 * theta);
}

// Values against the closed form; derivative and second derivative against central differences
// of the closed form; the time-weighted arrays against t times the generated arrays.
TEST(Window, EveryKindAndCompanionMatchesClosedFormsAndDifferences) {
  for (int kind = 0; kind < 18; kind++) {
    // 2 has only end samples and 3 a single interior one. 64 puts the centre between two samples,
    // 257 puts it on one.
    for (int n : {2, 3, 64, 257}) {
      SCOPED_TRACE(::testing::Message() << "kind " << kind << " n " << n);
      // Only the Gaussian and the Kaiser window read the parameter; the other kinds ignore it.
      const double parameter = kind == gaussian ? 3.5 : kind == kaiser ? 8.0 : 0.0;
      Arrays a(n);
      ASSERT_EQ(1, a.make(kind, n, parameter));
      const double h = (n - 1) / 2.0;
      // A larger step raises the truncation error, which grows with its square, while a smaller
      // one magnifies rounding, above all in the curvature, which is divided by 1e-8. Hence long
      // double, and a looser tolerance for dd than for d.
      const long double step = 1e-4L;
      for (int k = 0; k < n; k++) {
        const double t = k - h;
        EXPECT_NEAR(a.w[k], closedForm(kind, n, parameter, k), 1e-12) << k;
        EXPECT_NEAR(a.tw[k], t * a.w[k], 1e-12 * (1 + std::fabs(t))) << k;
        EXPECT_NEAR(a.twd[k], t * a.d[k], 1e-12 * (1 + std::fabs(t * a.d[k]))) << k;
        // The triangle's corners and the Kaiser ends (where sqrt(1 - u^2) has an infinite slope)
        // have no central difference; their documented values are tested elsewhere.
        const bool corner = kind == triangular && (std::fabs(t) < 1 || k == 0 || k == n - 1);
        const bool kaiserEnd = kind == kaiser && (k == 0 || k == n - 1);
        // Values and time-weighted arrays have already been checked for the skipped samples. For n
        // = 3 this skips the whole triangle: two ends and the peak.
        if (corner || kaiserEnd || n < 3) continue;
        const long double f0 = closedForm(kind, n, parameter, k);
        // At k = 0 the difference reaches to -1e-4, outside the window. That works because the
        // cosine sums and the Gaussian continue smoothly past their ends.
        const long double fp = closedForm(kind, n, parameter, k + step);
        const long double fm = closedForm(kind, n, parameter, k - step);
        const double slope = static_cast<double>((fp - fm) / (2 * step));
        const double curvature = static_cast<double>((fp - 2 * f0 + fm) / (step * step));
        EXPECT_NEAR(a.d[k], slope, 1e-7 * (1 + std::fabs(slope))) << k;
        EXPECT_NEAR(a.dd[k], curvature, 2e-4 * (1 + std::fabs(curvature))) << k;
      }
    }
  }
}

TEST(Window, DocumentedValues) {
  // Two points.
  for (int kind : {2, 8, 13, 14, 17}) {
    Arrays a(2);
    ASSERT_EQ(1, a.make(kind, 2, 0));
    // With n = 2 the angles are 0 and 2 pi, so every cosine is 1 and each sample is the plain sum
    // of the coefficients, for kind 8 0.375 - 0.5 + 0.125 = 0.
    EXPECT_NEAR(a.w[0], 0, 1e-15) << kind;
    EXPECT_NEAR(a.w[1], 0, 1e-15) << kind;
  }
  Arrays hamming2(2);
  hamming2.make(hamming, 2, 0);
  EXPECT_NEAR(hamming2.w[0], 0.08, 1e-15);
  EXPECT_NEAR(hamming2.w[1], 0.08, 1e-15);
  Arrays triangle2(2);
  triangle2.make(triangular, 2, 0);
  for (auto* v : {&triangle2.w, &triangle2.tw, &triangle2.d, &triangle2.twd, &triangle2.dd}) {
    // Sample 0 is both an end and the middle here, so its slope is 0 and not 1/h = 2. A time
    // weight of minus zero still compares equal to 0.
    EXPECT_EQ((*v)[0], 0);
    EXPECT_EQ((*v)[1], 0);
  }
  Arrays gauss2(2);
  gauss2.make(gaussian, 2, 3);
  // sigma is 2/3 and t is -0.5, so the exponent is -0.25 / (2 * 4/9) = -9/32.
  EXPECT_NEAR(gauss2.w[0], std::exp(-9.0 / 32), 1e-15);
  const double beta = 4;
  const double i0 = std::cyl_bessel_i(0.0, beta);
  Arrays kaiser2(2);
  kaiser2.make(kaiser, 2, beta);
  EXPECT_NEAR(kaiser2.w[0], 1 / i0, 1e-14);
  // The half width is 0.5, so the end slope beta^2 / (2 * 0.5 * I0) reduces to 16 / I0, and the
  // curvature checked below to 16 * 12 / (8 * 0.25 * I0) = 96 / I0.
  EXPECT_NEAR(kaiser2.d[0], beta * beta / i0, 1e-13);
  EXPECT_NEAR(kaiser2.d[1], -beta * beta / i0, 1e-13);
  EXPECT_NEAR(kaiser2.tw[0], -0.5 / i0, 1e-14);
  EXPECT_NEAR(kaiser2.tw[1], 0.5 / i0, 1e-14);
  EXPECT_NEAR(kaiser2.dd[0], beta * beta * (beta * beta - 4) / (2 * i0), 1e-12);

  // Odd n: centre 1 (0.99495 for kind 12), zero time weight and slope at the centre.
  for (int kind = 0; kind < 18; kind++) {
    Arrays a(33);
    ASSERT_EQ(1, a.make(kind, 33, kind == gaussian ? 2.0 : 6.0));
    // At the centre the angle is pi and the cosines alternate in sign, giving a0 - a1 + a2 - a3.
    // For kind 12 that is 0.40217 + 0.49703 + 0.09392 + 0.00183 = 0.99495.
    EXPECT_NEAR(a.w[16], kind == 12 ? 0.99495 : 1.0, 1e-12) << kind;
    EXPECT_NEAR(a.tw[16], 0, 1e-15) << kind;
    EXPECT_NEAR(a.d[16], 0, 1e-12) << kind;
  }
  Arrays bh(16);
  bh.make(blackmanharris4_74, 16, 0);
  // The ends of this window are slightly below zero: 0.40217 - 0.49703 + 0.09392 - 0.00183. Code
  // using it must not assume non-negative samples.
  EXPECT_NEAR(bh.w[0], -0.00277, 1e-15);
  EXPECT_NEAR(bh.w[15], -0.00277, 1e-15);

  // Even n triangle: two equal middle samples with zero slope.
  Arrays tri(10);
  tri.make(triangular, 10, 0);
  // h is 4.5, so sample 4 is 4 / 4.5 = 8/9.
  EXPECT_DOUBLE_EQ(tri.w[4], 8.0 / 9);
  EXPECT_DOUBLE_EQ(tri.w[5], 8.0 / 9);
  EXPECT_EQ(tri.d[4], 0);
  EXPECT_EQ(tri.d[5], 0);
  EXPECT_EQ(tri.twd[4], 0);

  // Hann: exact zero ends with zero slope, curvature 2 pi^2 / (n-1)^2 there.
  Arrays hann(21);
  hann.make(hanning, 21, 0);
  EXPECT_EQ(hann.w[0], 0);
  EXPECT_EQ(hann.w[20], 0);
  EXPECT_NEAR(hann.d[0], 0, 1e-16);
  EXPECT_NEAR(hann.dd[0], 2 * kPi * kPi / 400, 1e-15);
  EXPECT_NEAR(hann.dd[20], 2 * kPi * kPi / 400, 1e-15);

  // Rectangular: ones, time weight t, no slope.
  Arrays rect(7);
  rect.make(rectangular, 7, 0);
  for (int k = 0; k < 7; k++) {
    EXPECT_EQ(rect.w[k], 1);
    EXPECT_EQ(rect.tw[k], k - 3.0);
    EXPECT_EQ(rect.d[k], 0);
    EXPECT_EQ(rect.dd[k], 0);
  }

  // Gaussian: -p gives the same arrays as p; the centre curvature is -1/sigma^2.
  Arrays gp(9), gm(9);
  gp.make(gaussian, 9, 2.5);
  gm.make(gaussian, 9, -2.5);
  // Exact equality holds because the parameter enters only through sigma squared.
  EXPECT_EQ(gp.w, gm.w);
  EXPECT_EQ(gp.dd, gm.dd);
  const double sigma = 9 / 2.5;
  EXPECT_NEAR(gp.dd[4], -1 / (sigma * sigma), 1e-15);

  // Kaiser with beta 0: ones and no slope.
  Arrays k0(12);
  k0.make(kaiser, 12, 0);
  for (int k = 0; k < 12; k++) {
    EXPECT_DOUBLE_EQ(k0.w[k], 1);
    EXPECT_EQ(k0.d[k], 0);
  }
}

TEST(Window, KindsEightAndFourteenAgreeAndNullCompanionsChangeNothing) {
  for (int n : {5, 64, 1001}) {
    Arrays eight(n), fourteen(n);
    eight.make(hanning2, n, 0);
    fourteen.make(nuttall3_30, n, 0);
    // Both kinds have the same coefficients and run the same code, so the results must match bit
    // for bit.
    EXPECT_EQ(eight.w, fourteen.w);
    EXPECT_EQ(eight.dd, fourteen.dd);
    for (int kind = 0; kind < 18; kind++) {
      std::vector<double> alone(n);
      ASSERT_EQ(1, libfft::window(static_cast<lf_WindowType>(kind), n, alone.data(), 3.0, nullptr,
                                  nullptr, nullptr, nullptr));
      Arrays all(n);
      all.make(kind, n, 3.0);
      EXPECT_EQ(alone, all.w) << kind;
    }
  }
}

TEST(Window, RefusedArgumentsWriteNothing) {
  for (int kind : {18, -1, 1000, INT_MAX, INT_MIN}) {
    Arrays a(8);
    EXPECT_EQ(0, a.make(kind, 8, 1)) << kind;
    EXPECT_EQ(a.w, std::vector<double>(8, 99));
    EXPECT_EQ(a.dd, std::vector<double>(8, 99));
  }
  for (int n : {8, 0, -3}) {
    Arrays a(8);
    // The parameter is checked before the length, so a zero or NaN Gaussian parameter returns 0
    // even when n asks for no samples.
    EXPECT_EQ(0, a.make(gaussian, n, 0));
    EXPECT_EQ(0, a.make(gaussian, n, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(a.w, std::vector<double>(8, 99));
  }
  for (int kind = 0; kind < 18; kind++) {
    Arrays a(4);
    // With a valid kind and parameter, a length of zero or less counts as success with nothing to
    // do.
    EXPECT_EQ(1, a.make(kind, 0, 2));
    EXPECT_EQ(1, a.make(kind, -5, 2));
    EXPECT_EQ(a.w, std::vector<double>(4, 99));
    EXPECT_EQ(a.tw, std::vector<double>(4, 99));
  }
}

// One point: 1 with zero companions where the general formulas divide by n - 1; the Gaussian by
// its formula (curvature -1/sigma^2). No array element beyond the first is written.
TEST(Window, OnePointWindows) {
  for (int kind = 0; kind < 18; kind++) {
    Arrays a(2);
    ASSERT_EQ(1, a.make(kind, 1, 2.0)) << kind;
    EXPECT_EQ(a.w[0], 1) << kind;
    EXPECT_EQ(a.tw[0], 0) << kind;
    EXPECT_EQ(a.d[0], 0) << kind;
    EXPECT_EQ(a.twd[0], 0) << kind;
    // With n = 1 and parameter 2, sigma is 0.5 and the curvature -1 / 0.25 = -4.
    EXPECT_EQ(a.dd[0], kind == gaussian ? -4.0 : 0.0) << kind;
    EXPECT_EQ(a.w[1], 99);
  }
}

// Parameters whose window would not be made of finite numbers are refused through the exports,
// nothing written: Kaiser parameters whose I0 leaves the type's range or NaN (the Bessel series
// still ends), Gaussian ones that are infinite or whose square leaves it. The largest that fit
// give finite windows.
TEST(Window, ParametersGivingNonFiniteWindowsAreRefused) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    lf_WindowType kind;
    double parameter;
    bool refusedInDouble;
    bool refusedInFloat;
  };
  // I0(700) is near 1e302, which fits a double but not a float, while I0(80) fits both. The square
  // of 1e30 is 1e60, again too large only for float.
  const Row rows[] = {
      {kaiser, 1e4, true, true},      {kaiser, 1e300, true, true},
      {kaiser, inf, true, true},      {kaiser, -inf, true, true},
      {kaiser, nan, true, true},      {kaiser, 700, false, true},
      {kaiser, -700, false, true},    {kaiser, 80, false, false},
      {gaussian, inf, true, true},    {gaussian, -inf, true, true},
      {gaussian, 1e200, true, true},  {gaussian, 1e30, false, true},
      {gaussian, 1e15, false, false}, {gaussian, 1e-300, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.kind << " " << row.parameter);
    std::vector<double> w(9, 99), tw(9, 99), d(9, 99), twd(9, 99), dd(9, 99);
    EXPECT_EQ(row.refusedInDouble ? 0 : 1, lf_window_d(row.kind, 9, w.data(), row.parameter,
                                                       tw.data(), d.data(), twd.data(), dd.data()));
    for (const auto* a : {&w, &tw, &d, &twd, &dd}) {
      for (double v : *a) {
        if (row.refusedInDouble) {
          ASSERT_EQ(v, 99);
        } else {
          ASSERT_TRUE(std::isfinite(v));
        }
      }
    }
    std::vector<float> f(9, 99), fd(9, 99), fdd(9, 99);
    // Narrowing turns 1e-300 into 0, which the Gaussian refuses, although the double form accepts
    // it.
    const float pf = static_cast<float>(row.parameter);
    EXPECT_EQ(row.refusedInFloat ? 0 : 1,
              lf_window_f(row.kind, 9, f.data(), pf, nullptr, fd.data(), nullptr, fdd.data()));
    for (const auto* a : {&f, &fd, &fdd}) {
      for (float v : *a) {
        if (row.refusedInFloat) {
          ASSERT_EQ(v, 99);
        } else {
          ASSERT_TRUE(std::isfinite(v));
        }
      }
    }
  }
}

TEST(Window, FloatFormAgreesWithDoubleFormAndExports) {
  for (int kind = 0; kind < 18; kind++) {
    const int n = 129;
    const double parameter = kind == gaussian ? 3 : 7;
    Arrays d(n);
    d.make(kind, n, parameter);
    std::vector<float> w(n), tw(n), dw(n), twd(n), dd(n);
    ASSERT_EQ(1, libfft::window(static_cast<lf_WindowType>(kind), n, w.data(),
                                static_cast<float>(parameter), tw.data(), dw.data(), twd.data(),
                                dd.data()));
    for (int k = 0; k < n; k++) {
      EXPECT_NEAR(w[k], d.w[k], 4e-6) << kind << " " << k;
      EXPECT_NEAR(dw[k], d.d[k], 4e-6) << kind << " " << k;
      EXPECT_NEAR(dd[k], d.dd[k], 1e-5 * (1 + std::fabs(d.dd[k]))) << kind << " " << k;
      // The time weight reaches 64 here and multiplies the sample's rounding error, so the
      // tolerance grows with n.
      EXPECT_NEAR(tw[k], d.tw[k], 4e-6 * n) << kind << " " << k;
    }
    std::vector<float> w2(n);
    ASSERT_EQ(1, lf_window_f(static_cast<lf_WindowType>(kind), n, w2.data(),
                             static_cast<float>(parameter), nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(w, w2);
    std::vector<double> wd(n);
    ASSERT_EQ(1, lf_window_d(static_cast<lf_WindowType>(kind), n, wd.data(), parameter, nullptr,
                             nullptr, nullptr, nullptr));
    EXPECT_EQ(wd, d.w);
  }
  // The single-precision coefficients are the decimals rounded to float.
  float hammingEnd[2];
  libfft::window(hamming, 2, hammingEnd, 0.0f, nullptr, nullptr, nullptr, nullptr);
  // The expected value repeats the generator's order of rounding: coefficients to float, sum in
  // double, result to float. Writing 0.08f could differ in the last bits.
  EXPECT_EQ(hammingEnd[0], static_cast<float>(static_cast<double>(0.54f) - 0.46f));
}

TEST(Window, ApplyWindowMultipliesInPlace) {
  std::vector<double> data = {1, 2, 3, 4};
  const std::vector<double> win = {0.5, 0.25, 2, -1};
  lf_applyWindow_d(data.data(), win.data(), 4);
  EXPECT_EQ(data, (std::vector<double>{0.5, 0.5, 6, -4}));
  // Counts of zero and below must leave the products alone; a second multiplication would show in
  // the comparison.
  lf_applyWindow_d(data.data(), win.data(), 0);
  lf_applyWindow_d(data.data(), win.data(), -2);
  EXPECT_EQ(data, (std::vector<double>{0.5, 0.5, 6, -4}));
  std::vector<float> f = {1, 2};
  const std::vector<float> fw = {3, 4};
  lf_applyWindow_f(f.data(), fw.data(), 2);
  EXPECT_EQ(f, (std::vector<float>{3, 8}));
}

}  // namespace
