// Hann and Blackman windows through the FFT library's window generator.
#include "kelvo/sig_proc/windows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <vector>

#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/tests/test_support.h"

namespace {

using kelvo::KelvoVector;
using kelvo_test::bits;
using kelvo_test::values_of;
namespace sp = kelvo::sig_proc;
using Doubles = std::vector<double>;

void expect_bits(const KelvoVector<double>& w, const Doubles& expected) {
  ASSERT_EQ(w.size(), static_cast<int>(expected.size()));
  for (int i = 0; i < w.size(); ++i) {
    EXPECT_EQ(bits(w[i]), bits(expected[static_cast<std::size_t>(i)]))
        << i << ": " << w[i] << " vs " << expected[static_cast<std::size_t>(i)];
  }
}

TEST(Windows, ExactValues) {
  expect_bits(sp::hanning(3, false), {0.0, 1.0, 0.0});
  expect_bits(sp::hanning(1, true), {1.0});
  expect_bits(sp::hanning(3, true), {0.49999999999999994, 1.0, 0.49999999999999994});
  expect_bits(sp::blackman(3),
              {-1.3877787807814457e-17, 0.9999999999999999, -1.3877787807814457e-17});
  EXPECT_EQ(sp::hanning(0, true).size(), 0);
}

// Lengths the generator's formula cannot take (it divides by n - 1) are answered here: no points
// for 0, the peak value 1 for a single point; a negative length is an allocation failure.
TEST(Windows, ShortAndNegativeLengths) {
  EXPECT_EQ(sp::hanning(0, false).size(), 0);
  EXPECT_EQ(sp::blackman(0).size(), 0);
  expect_bits(sp::hanning(1, false), {1.0});
  expect_bits(sp::blackman(1), {1.0});
  EXPECT_THROW(sp::hanning(-1, false), std::bad_alloc);
  EXPECT_THROW(sp::hanning(-1, true), std::bad_alloc);
  EXPECT_THROW(sp::blackman(-3), std::bad_alloc);
}

// Against the closed forms in long double, exactly symmetric, column vectors.
TEST(Windows, ClosedFormsAndSymmetry) {
  const long double pi = 3.141592653589793238462643383279502884L;
  for (int n : {2, 3, 4, 5, 16, 17, 255, 1024}) {
    SCOPED_TRACE(n);
    const KelvoVector<double> h = sp::hanning(n, false);
    const KelvoVector<double> hf = sp::hanning(n, true);
    const KelvoVector<double> b = sp::blackman(n);
    for (const KelvoVector<double>* w : {&h, &hf, &b}) {
      ASSERT_EQ(w->size(), n);
      EXPECT_TRUE(w->iscol());
      EXPECT_FALSE(w->ischar());
      for (int k = 0; k < n; ++k) EXPECT_EQ(bits((*w)[k]), bits((*w)[n - 1 - k])) << k;
    }
    for (int k = 0; k < n; ++k) {
      const long double t = 2 * pi * k / (n - 1);
      const long double tf = 2 * pi * (k + 1) / (n + 1);
      EXPECT_NEAR(h[k], static_cast<double>(0.5L - 0.5L * std::cos(t)), 1e-15) << k;
      EXPECT_NEAR(hf[k], static_cast<double>(0.5L - 0.5L * std::cos(tf)), 1e-15) << k;
      EXPECT_NEAR(b[k], static_cast<double>(0.42L - 0.5L * std::cos(t) + 0.08L * std::cos(2 * t)),
                  1e-15)
          << k;
    }
  }
}

}  // namespace
