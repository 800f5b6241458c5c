// The polyphase resampler and its filter design: worked values, the taps against the windowed
// ideal low-pass, and whole runs against a direct convolution of the upsampled input.
#include "common/resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "common/decimation.h"
#include "fft/kernel_paths.h"
#include "kelvo/kelvo_error.h"

namespace {

// The prototype filter t (filterLength taps) read back from the polyphase table.
std::vector<double> prototype(const kelvo::Resampler& rs) {
  std::vector<double> t(rs.filterLength);
  for (std::uint32_t j = 0; j < rs.filterLength; ++j) {
    // The table holds the taps in reverse, because row r multiplies the sample r places after the
    // oldest one in the window. At 44100 to 11025 (up 1, 86 rows, 85 taps) tap 0 is in row 85 and
    // tap 84 in row 1; row 0 is padding.
    const std::uint32_t r = rs.taps - 1 - j / rs.up;
    t[j] = rs.coeffs(static_cast<int>(r), static_cast<int>(j % rs.up));
  }
  return t;
}

// Modified Bessel function I0 by its power series.
long double besselI0(long double x) {
  long double term = 1.0L;
  long double sum = 1.0L;
  for (int k = 1; k < 500 && term > sum * 1e-21L; ++k) {
    // Term k is term k - 1 times (x / 2k) squared, so no factorial is computed. The loop ends once
    // a term no longer matters to the sum; 500 is only a cap.
    term *= (x / (2.0L * k)) * (x / (2.0L * k));
    sum += term;
  }
  return sum;
}

// Feeds x through the resampler in blocks of `block` samples and adds the tail.
std::vector<double> run(kelvo::Resampler& rs, const std::vector<double>& x, std::uint32_t block) {
  std::vector<double> y;
  std::size_t pos = 0;
  while (pos < x.size()) {
    const std::uint32_t n =
        static_cast<std::uint32_t>(std::min<std::size_t>(block, x.size() - pos));
    std::copy(x.begin() + static_cast<std::ptrdiff_t>(pos),
              x.begin() + static_cast<std::ptrdiff_t>(pos + n), rs.blockInput());
    // The count depends on the phase, which processBlock changes, so it is asked first. Resizing
    // may move y's storage, so the output pointer is taken afterwards.
    const std::uint32_t count = rs.outputLength(n);
    const std::size_t old = y.size();
    y.resize(old + count);
    rs.processBlock(n, y.data() + old, count);
    pos += n;
  }
  const std::size_t old = y.size();
  // The first block leaves out delay samples; the tail restores them, and the total becomes
  // ceil(x.size() * up / down).
  y.resize(old + rs.delay);
  rs.flushTail(y.data() + old, rs.delay);
  return y;
}

// y[m] = z[(m + delay) down] with z the prototype convolved with x upsampled by `up`.
std::vector<long double> directConvolution(const kelvo::Resampler& rs,
                                           const std::vector<double>& x) {
  const std::vector<double> t = prototype(rs);
  const std::size_t M = static_cast<std::size_t>(
      std::ceil(static_cast<double>(x.size()) * rs.up / static_cast<double>(rs.down)));
  std::vector<long double> y(M, 0.0L);
  for (std::size_t m = 0; m < M; ++m) {
    // A position in the upsampled stream, where x[k] stands at k * up with zeros between. Adding
    // delay makes output 0 the one where the filter's centre meets the first sample.
    const long long at = static_cast<long long>(m + rs.delay) * rs.down;
    const long long len = static_cast<long long>(t.size());
    // Only samples with 0 <= at - k * up < len can contribute, so the first k is rounded up and
    // the last down. At 48000 to 11025, m = 0 gives at = 11 * 640 = 7040 and k from 0 to 47.
    const long long kFirst =
        std::max(0LL, (at - (len - 1) + rs.up - 1) / static_cast<long long>(rs.up));
    const long long kLast =
        std::min(static_cast<long long>(x.size()) - 1, at / static_cast<long long>(rs.up));
    for (long long k = kFirst; k <= kLast; ++k) {
      const long long j = at - k * rs.up;
      if (j >= 0 && j < len) {
        y[m] += static_cast<long double>(x[static_cast<std::size_t>(k)]) *
                t[static_cast<std::size_t>(j)];
      }
    }
  }
  return y;
}

// Only kelvo::error is caught; another exception escapes and fails the test.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const kelvo::error& e) {
    return e.what();
  }
  return "no error";
}

TEST(ContinuedFraction, ReducesRatiosOfRates) {
  const struct {
    double x;
    std::uint32_t num, den;
  } cases[] = {{11025.0 / 44100.0, 1, 4},
               {11025.0 / 48000.0, 147, 640},
               {11025.0 / 8000.0, 441, 320},
               {44100.0 / 48000.0, 147, 160},
               {2.0, 2, 1},
               {0.0, 0, 1}};
  // The argument is a rounded quotient, so the reduced terms must be recovered from its value:
  // 11025 and 48000 share the factor 75, which gives 147 / 640. Zero is the ratio 0 / 1.
  for (const auto& c : cases) {
    std::uint32_t num = 0, den = 0;
    kelvo::continuedFraction(c.x, num, den);
    EXPECT_EQ(num, c.num) << c.x;
    EXPECT_EQ(den, c.den) << c.x;
  }
  std::uint32_t num = 0, den = 0;
  EXPECT_THROW(kelvo::continuedFraction(std::numeric_limits<double>::quiet_NaN(), num, den),
               kelvo::error);
  EXPECT_THROW(kelvo::continuedFraction(std::numeric_limits<double>::infinity(), num, den),
               kelvo::error);
}

TEST(ResamplerDesign, WorkedValues) {
  // For 8000 to 11025 the design has 20 * 441 + 1 = 8821 taps with centre 4410. Prepending 70
  // zeros moves the centre to 4480 = 14 * 320, a whole number of output steps, hence the delay of
  // 14. The 8891 taps need 21 rows for 441 phases, rounded up to the even 22. A centre already on
  // a multiple still gets a full step: at 44100, 40 + 4 = 11 * 4.
  const struct {
    int in, out;
    std::uint32_t up, down, zeros, length, delay, taps;
  } cases[] = {{44100, 11025, 1, 4, 4, 85, 11, 86},
               {48000, 11025, 147, 640, 640, 13441, 11, 92},
               {8000, 11025, 441, 320, 70, 8891, 14, 22}};
  for (const auto& c : cases) {
    kelvo::Resampler rs;
    rs.setRates(c.in, c.out);
    EXPECT_TRUE(rs.active);
    EXPECT_EQ(rs.up, c.up) << c.in;
    EXPECT_EQ(rs.down, c.down) << c.in;
    EXPECT_EQ(rs.filterLength, c.length) << c.in;
    EXPECT_EQ(rs.filterLength - (20 * std::max(c.up, c.down) + 1), c.zeros) << c.in;
    EXPECT_EQ(rs.delay, c.delay) << c.in;
    EXPECT_EQ(rs.taps, c.taps) << c.in;
    EXPECT_EQ(rs.skipRemaining, static_cast<std::int32_t>(c.delay));
    // The buffer keeps the taps - 1 samples before the block and the block itself, here the
    // default of 16384.
    EXPECT_EQ(rs.history.size(), static_cast<int>(c.taps + 16383));
    ASSERT_EQ(rs.coeffs.nrows(), static_cast<int>(c.taps));
    ASSERT_EQ(rs.coeffs.ncols(), static_cast<int>(c.up));
    // The leading zeros, and the second table as the first moved up by one row.
    const std::vector<double> t = prototype(rs);
    for (std::uint32_t j = 0; j < c.zeros; ++j) EXPECT_EQ(t[j], 0.0);
    // This tap lies ten zero crossings from the centre, on a zero of the sine: it is tiny but not
    // exactly 0, which marks the end of the padding.
    EXPECT_NE(t[c.zeros], 0.0);
    for (int col = 0; col < rs.coeffs.ncols(); ++col) {
      for (int r = 0; r + 1 < rs.coeffs.nrows(); ++r) {
        ASSERT_EQ(rs.coeffsShifted(r, col), rs.coeffs(r + 1, col));
      }
      ASSERT_EQ(rs.coeffsShifted(rs.coeffs.nrows() - 1, col), 0.0);
    }
  }
}

TEST(ResamplerDesign, TapsAreTheKaiserWindowedIdealLowPass) {
  for (const auto& rates : {std::pair<int, int>{44100, 11025}, std::pair<int, int>{8000, 11025}}) {
    kelvo::Resampler rs;
    rs.setRates(rates.first, rates.second);
    // The low-pass must cut at the lower of the two rates, so the larger factor sets its width;
    // the sine crosses zero at each nonzero multiple of P from the centre.
    const long double P = std::max(rs.up, rs.down);
    const std::uint32_t n = static_cast<std::uint32_t>(20 * P + 1);
    const std::uint32_t zeros = rs.filterLength - n;
    const long double c = (n - 1) / 2.0L;
    const long double pi = 3.141592653589793238462643383279503L;
    const std::vector<double> t = prototype(rs);
    double largest = 0.0;
    for (std::uint32_t i = 0; i < n; ++i) {
      // d runs from -1 to 1 across the window. Near the ends 1 - d * d could round below zero, and
      // the max keeps the square root from giving NaN.
      const long double d = (static_cast<long double>(i) - c) / c;
      const long double w =
          besselI0(5.0L * std::sqrt(std::max(0.0L, 1.0L - d * d))) / besselI0(5.0L);
      const long double k = static_cast<long double>(i) - c;
      // At the centre the quotient is 0 / 0, so its limit 1 / P is used.
      const long double ideal = k == 0 ? 1.0L / P : std::sin(pi * k / P) / (pi * k);
      // Upsampling puts up - 1 zeros between samples, which divides the level by up; the factor
      // restores it.
      const long double expected = rs.up * ideal * w;
      largest = std::max(largest, std::fabs(t[zeros + i] - static_cast<double>(expected)));
    }
    EXPECT_LT(largest, 1e-13) << rates.first;
    if (rs.up == 1) {
      // Tap 44 is the centre, 4 zeros plus 40: the window is 1 there and 1 / P is 1 / 4.
      EXPECT_NEAR(t[44], 0.25, 1e-15);
    }
  }
}

TEST(Resampler, EqualRatesStayInactive) {
  kelvo::Resampler rs;
  rs.setRates(44100, 44100);
  EXPECT_FALSE(rs.active);
  EXPECT_EQ(rs.outputLength(1234), 1234u);
  EXPECT_EQ(rs.history.size(), 0);
}

TEST(Resampler, RefusesRatesItCannotServe) {
  const std::string zero =
      "kelvo error: The resampler can't operate with sampling rates equal to zero.\n"
      "                     Check the user code for roundings.";
  EXPECT_EQ(errorOf([] { kelvo::Resampler().setRates(0, 11025); }), zero);
  EXPECT_EQ(errorOf([] { kelvo::Resampler().setRates(44100, 0); }), zero);
  EXPECT_NE(errorOf([] { kelvo::Resampler().setRates(-44100, 11025); }), "no error");
  // 768000/1 has no ratio of terms below 65536 near it.
  EXPECT_EQ(errorOf([] { kelvo::Resampler().setRates(1, 768000); }),
            "kelvo error: The resampling ratio 768000/1 is beyond the resampler's range.");
  // 1/8000: a first block of 16384 samples yields 3 samples, fewer than the 11 of the delay.
  kelvo::Resampler low;
  low.setRates(8000, 1);
  EXPECT_EQ(
      errorOf([&] { low.outputLength(16384); }),
      "kelvo error: The resampling ratio is too low for this frame size: increase the frame size");
  kelvo::Resampler rs;
  rs.setRates(44100, 11025);
  // One less than the 4085 samples that the first block yields.
  std::vector<double> out(4084);
  EXPECT_EQ(errorOf([&] { rs.processBlock(16384, out.data(), out.size()); }),
            "kelvo error: Output vector too small.");
}

// A ratio of coprime rates whose terms reach 262144 is served by the nearest ratio of terms below
// 65536: against a search of every denominator, and within 8e-6 of every input rate to 11025 Hz.
TEST(Resampler, RatiosBeyondTheLimitTakeTheNearestSmallerRatio) {
  const auto gap = [](long double a, long double b, std::uint32_t p, std::uint32_t q) {
    return std::fabs(static_cast<long double>(p) / q - a / b);
  };
  struct Rates {
    int in, out;
  };
  for (const Rates r :
       {Rates{767999, 11025}, Rates{767993, 11025}, Rates{262147, 11025}, Rates{44100, 767999},
        Rates{767999, 44100}, Rates{1000, 767999}, Rates{767999, 768000}}) {
    SCOPED_TRACE(std::to_string(r.in) + " -> " + std::to_string(r.out));
    std::uint32_t up = 0, down = 0;
    ASSERT_TRUE(kelvo::nearbyRatio(r.in, r.out, up, down));
    ASSERT_LT(up, 65536u);
    ASSERT_LT(down, 65536u);
    long double best = HUGE_VALL;
    for (std::uint32_t q = 1; q < 65536; ++q) {
      const long double p = std::nearbyint(static_cast<long double>(r.out) * q / r.in);
      if (p < 1 || p >= 65536) continue;
      best = std::min(best, gap(r.out, r.in, static_cast<std::uint32_t>(p), q));
    }
    // Both distances come from the same formula, so they can be compared exactly; another ratio at
    // the same distance would also pass.
    EXPECT_EQ(gap(r.out, r.in, up, down), best);
  }
  // The resampler takes it (767999 = 19 x 83 x 487 has no factor in common with 11025).
  kelvo::Resampler rs;
  rs.setRates(767999, 11025);
  std::uint32_t up = 0, down = 0;
  ASSERT_TRUE(kelvo::nearbyRatio(767999, 11025, up, down));
  EXPECT_TRUE(rs.active);
  EXPECT_EQ(rs.up, up);
  EXPECT_EQ(rs.down, down);
  double worst = 0.0;
  for (int in = 1000; in <= 768000; ++in) {
    std::uint32_t up = 0, down = 0;
    const std::uint32_t g = std::gcd(in, 11025);
    // Ratios whose reduced terms stay below 262144 are left out. The output term is at most 11025,
    // so testing the input term is enough.
    if (in / g < 262144) continue;
    ASSERT_TRUE(kelvo::nearbyRatio(in, 11025, up, down)) << in;
    worst = std::max(worst, std::fabs((static_cast<double>(up) / down) / (11025.0 / in) - 1.0));
  }
  EXPECT_LT(worst, 8e-6);
}

TEST(Resampler, BlockCountsAt44100And48000) {
  kelvo::Resampler quarter;
  quarter.setRates(44100, 11025);
  // 16384 / 4 = 4096 samples, less the 11 dropped once at the start; the next block therefore
  // yields all 4096.
  EXPECT_EQ(quarter.outputLength(16384), 4085u);
  std::vector<double> out(4096);
  quarter.processBlock(16384, out.data(), out.size());
  EXPECT_EQ(quarter.outputLength(16384), 4096u);

  kelvo::Resampler odd;
  odd.setRates(48000, 11025);
  EXPECT_EQ(odd.outputLength(16384), 3753u);
  odd.processBlock(16384, out.data(), out.size());
  // 3764 steps of 640 overshoot the 16384 * 147 units of input by 512. One more sample takes off
  // only 147, leaving 365, still at least up, so no output falls due.
  EXPECT_EQ(odd.phase, 512u);
  EXPECT_EQ(odd.outputLength(1), 0u);  // a short last block may yield nothing
}

TEST(Resampler, AnImpulseReproducesTheFilterTaps) {
  for (const auto& rates : {std::pair<int, int>{44100, 11025}, std::pair<int, int>{48000, 11025}}) {
    kelvo::Resampler rs;
    rs.setRates(rates.first, rates.second);
    const std::vector<double> t = prototype(rs);
    std::vector<double> x(20000, 0.0);
    x[0] = 1.0;
    const std::vector<double> y = run(rs, x, 16384);
    ASSERT_EQ(y.size(), static_cast<std::size_t>(std::ceil(20000.0 * rs.up / rs.down)));
    for (std::size_t m = 0; m < y.size(); ++m) {
      // Outputs are down taps apart, starting at the centre: at 44100 to 11025 they are taps 44,
      // 48 and so on to 84, and then zeros.
      const std::size_t j = (m + rs.delay) * rs.down;
      const double expected = j < t.size() ? t[j] : 0.0;
      ASSERT_NEAR(y[m], expected, 1e-15) << rates.first << " " << m;
    }
  }
}

TEST(Resampler, OutputEqualsTheDirectConvolutionOfTheUpsampledInput) {
  // No block size divides its frame count, so every run ends in a short block, such as one sample
  // for 5001 in blocks of 1000.
  const struct {
    int in, out;
    std::uint32_t block;
    std::size_t frames;
  } cases[] = {{48000, 11025, 16384, 40000},
               {44100, 11025, 1000, 5001},
               {8000, 11025, 700, 3001},
               {44100, 48000, 333, 2000}};
  std::mt19937 rng(28);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  for (const auto& c : cases) {
    kelvo::Resampler rs;
    rs.setRates(c.in, c.out, c.block);
    std::vector<double> x(c.frames);
    for (double& v : x) v = noise(rng);
    const std::vector<double> y = run(rs, x, c.block);
    const std::vector<long double> expected = directConvolution(rs, x);
    ASSERT_EQ(y.size(), expected.size()) << c.in << " " << c.out;
    double scale = 0.0;
    // Inputs lie within 1, so the sum of the absolute taps bounds the size of an output; the
    // tolerance grows with it.
    for (double v : prototype(rs)) scale += std::fabs(v);
    for (std::size_t m = 0; m < y.size(); ++m) {
      ASSERT_NEAR(y[m], static_cast<double>(expected[m]), 1e-14 * scale)
          << c.in << " " << c.out << " " << m;
    }
  }
}

// One output summed in the resampler's order: from an even history position the even and the odd
// taps in two running sums added at the end; from an odd one the shifted table's pairs, then the
// first product, then the last.
double orderedDot(const kelvo::Resampler& rs, const std::vector<double>& history, std::uint32_t i,
                  std::uint32_t ph) {
  const double* h = history.data() + i;
  const std::size_t row = static_cast<std::size_t>(ph) * rs.taps;
  double s0 = 0.0;
  double s1 = 0.0;
  if (i % 2 == 0) {
    const double* c = rs.coeffs.data() + row;
    for (std::uint32_t r = 0; r < rs.taps; r += 2) {
      s0 += c[r] * h[r];
      s1 += c[r + 1] * h[r + 1];
    }
    return s0 + s1;
  }
  const double* c = rs.coeffsShifted.data() + row;
  // With 86 taps this makes 42 pairs over h[1] to h[84]; h[0] and h[85] are left for the return.
  // c[r] holds the tap of row r + 1, which is why it meets h[1 + r].
  for (std::uint32_t r = 0; r + 2 < rs.taps; r += 2) {
    s0 += c[r] * h[1 + r];
    s1 += c[r + 1] * h[2 + r];
  }
  return ((s0 + s1) + h[0] * rs.coeffs.data()[row]) + h[rs.taps - 1] * c[rs.taps - 2];
}

// Every output has exactly the bits of that order, whatever the ratio, the block size and the
// parity of its history position (outputs are computed two at a time where they can be, and
// eight at a time when decimating by an even factor).
TEST(Resampler, EveryOutputIsSummedInTheDocumentedOrder) {
  const struct {
    int in, out;
    std::uint32_t block;
  } cases[] = {{44100, 11025, 1001}, {48000, 11025, 4096}, {8000, 11025, 333}, {44100, 48000, 777},
               {22050, 11025, 515},  {88200, 11025, 2050}, {33075, 11025, 999}};
  std::mt19937 rng(47);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  for (const auto& c : cases) {
    kelvo::Resampler rs;
    rs.setRates(c.in, c.out, c.block);
    std::uint32_t phase = rs.phase;
    std::int32_t skip = rs.skipRemaining;
    for (int b = 0; b < 6; ++b) {
      const std::uint32_t n = c.block - static_cast<std::uint32_t>(b % 2);
      for (std::uint32_t k = 0; k < n; ++k) rs.blockInput()[k] = noise(rng);
      // The copy is taken after the input is written and before processBlock, which moves the
      // history along for the next block.
      const std::vector<double> history(rs.history.data(), rs.history.data() + rs.history.size());
      std::vector<double> y(rs.outputLength(n));
      rs.processBlock(n, y.data(), y.size());
      std::size_t m = 0;
      for (std::uint32_t i = 0;;) {
        // phase counts in units of 1 / up of an input sample: each sample passed takes off up,
        // each output adds down. What is left at the end of a block carries into the next.
        while (phase >= rs.up && i < n) {
          ++i;
          phase -= rs.up;
        }
        if (i == n) break;
        // The outputs dropped at the start advance the phase but are not written; each first block
        // here is long enough to hold them all.
        if (b == 0 && skip-- > 0) {
          phase += rs.down;
          continue;
        }
        ASSERT_LT(m, y.size());
        const double expected = orderedDot(rs, history, i, phase);
        ASSERT_EQ(y[m], expected) << c.in << " " << c.out << " block " << b << " output " << m;
        ++m;
        phase += rs.down;
      }
      EXPECT_EQ(m, y.size());
    }
  }
}

// The SSE2 and AVX2 forms of the decimation loops (the resampler runs one of them, whichever path
// the processor takes) give the documented order's bits, from even and odd positions, at even
// decimation factors.
TEST(Resampler, DecimationFormsSumInTheDocumentedOrder) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  for (const int in : {22050, 44100, 88200}) {
    kelvo::Resampler rs;
    rs.setRates(in, 11025);
    const std::uint32_t down = rs.down;
    ASSERT_EQ(rs.up, 1u);
    constexpr std::uint32_t kCount = 40;
    std::vector<double> history(rs.taps + (kCount + 2) * down + 1);
    for (double& v : history) v = noise(rng);
    const std::uint32_t length = static_cast<std::uint32_t>(history.size());
    const std::uint32_t stride = length / down + 1;
    std::vector<double> phases(static_cast<std::size_t>(stride) * down);
    // Sample at goes to row at % down, column at / down. Samples down apart become neighbours, so
    // tap r of successive outputs reads successive entries.
    for (std::uint32_t at = 0; at < length; ++at)
      phases[(at % down) * stride + at / down] = history[at];
    for (const std::uint32_t first : {0u, 1u, 2u, 3u}) {
      std::vector<std::uint32_t> starts(rs.taps);
      for (std::uint32_t r = 0; r < rs.taps; ++r) {
        // The place of history[first + r] in that layout; output m reads m entries further on.
        // With down 4, sample 5 lies in row 1, column 1.
        starts[r] = ((first + r) % down) * stride + (first + r) / down;
      }
      // down is even, so every output of the run has the parity of first, and one flag and one
      // table serve them all.
      const bool odd = first % 2 != 0;
      const kelvo::DecimationPlan plan{
          phases.data(),       starts.data(), odd ? rs.coeffsShifted.data() : rs.coeffs.data(),
          rs.coeffs.data()[0], rs.taps,       odd};
      using Form = std::uint32_t (*)(const kelvo::DecimationPlan&, std::uint32_t, double*);
      std::vector<Form> forms = {kelvo::decimateSse2};
      if (libfft_implementation::kernelPathSupported(libfft_implementation::KernelPath::avx2)) {
        forms.push_back(kelvo::decimateAvx2);
      }
      for (const Form form : forms) {
        std::vector<double> y(kCount, 0.0);
        const std::uint32_t done = form(plan, kCount, y.data());
        // A form may stop short of kCount and returns how many outputs it wrote, so only those are
        // compared.
        EXPECT_GE(done, 32u);
        for (std::uint32_t m = 0; m < done; ++m) {
          ASSERT_EQ(y[m], orderedDot(rs, history, first + m * down, 0))
              << in << " from " << first << ", output " << m;
        }
      }
    }
  }
}

}  // namespace
