// Recursive filtering with state.
#include "kelvo/sig_proc/filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/tests/test_support.h"

namespace {

using kelvo::KelvoVector;
using kelvo::Range;
using kelvo::sig_proc::filter;
using kelvo::sig_proc::filter_vec;
using kelvo_test::bits;
using kelvo_test::thrown_text;
using kelvo_test::values_of;
using Doubles = std::vector<double>;
using V = KelvoVector<double>;

// Copies values into a vector of the same length, a column unless col is false. The last
// constructor argument is the character flag, off here.
V from(const Doubles& values, bool col = true) {
  V v(static_cast<int>(values.size()), 0.0, col, false);
  for (int i = 0; i < v.size(); ++i) v[i] = values[static_cast<std::size_t>(i)];
  return v;
}

// Compares bit patterns, so 0.0 and -0.0 count as different, which EXPECT_EQ on doubles would
// miss. The size ASSERT leaves only this helper, before the loop could index past the shorter
// vector.
void expect_bits_equal(const V& a, const V& b, const char* what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (int i = 0; i < a.size(); ++i) EXPECT_EQ(bits(a[i]), bits(b[i])) << what << " at " << i;
}

TEST(Filter, Examples) {
  {
    V y(5, 9.0, true, false);
    V z = from({42});
    // With one coefficient on each side the gain is 2 / 4 = 0.5, so 1, 2, 3 become 0.5, 1, 1.5.
    filter_vec(from({2}), from({4}), from({1, 2, 3}), z, y);
    EXPECT_EQ(values_of(y), Doubles({0.5, 1, 1.5}));  // gain only: resized to x's length
    EXPECT_EQ(values_of(z), Doubles({42}));           // and the state untouched
  }
  {
    V y(3, 0.0, true, false);
    V z = from({0});
    // Each output is the current sample plus the one before, so the impulse gives 1, 1, 0. The
    // state then holds the last input, 0.
    filter_vec(from({1, 1}), from({1}), from({1, 0, 0}), z, y);
    EXPECT_EQ(values_of(y), Doubles({1, 1, 0}));
    EXPECT_EQ(values_of(z), Doubles({0}));
  }
  {
    V y(3, 0.0, true, false);
    V z = from({0});
    // The recursion is y[n] = x[n] + 0.5 y[n-1]. The state left over is 0.5 * 0.25 = 0.125, the
    // output that a further zero sample would give.
    filter_vec(from({1}), from({1, -0.5}), from({1, 0, 0}), z, y);
    EXPECT_EQ(values_of(y), Doubles({1, 0.5, 0.25}));
    EXPECT_EQ(values_of(z), Doubles({0.125}));
    // The same filter with a0 = 2 is normalised to exactly these coefficients.
    V y2(3, 0.0, true, false);
    V z2 = from({0});
    filter_vec(from({2}), from({2, -1}), from({1, 0, 0}), z2, y2);
    expect_bits_equal(y2, y, "normalised");
    expect_bits_equal(z2, z, "normalised state");
  }
  // The result takes its orientation from x: a row here, a column in the last check.
  const V row = from({1, 2, 3, 4}, false);
  const V f = filter(from({1, 1}), from({1}), row);
  EXPECT_EQ(values_of(f), Doubles({1, 3, 5, 7}));
  EXPECT_FALSE(f.iscol());
  EXPECT_TRUE(filter(from({1, 1}), from({1}), from({1, 2})).iscol());
}

// Against the difference equation summed directly in long double, for every relation of the
// coefficient counts (equal, more b, more a, FIR, all-pole) and a0 other than one.
TEST(Filter, MatchesTheDifferenceEquation) {
  // The fixed seed repeats the same coefficients and signals on each run, so a failure can be
  // reproduced.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const struct {
    int nb, na;
    double a0;
  } cases[] = {{3, 3, 1.0}, {4, 2, 1.0}, {2, 4, 1.0},   {5, 1, 1.0},
               {1, 3, 1.0}, {3, 3, 2.5}, {4, 2, -0.75}, {1, 1, 3.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "nb=" << c.nb << " na=" << c.na << " a0=" << c.a0);
    V b(c.nb, 0.0, true, false);
    V a(c.na, 0.0, true, false);
    for (int i = 0; i < c.nb; ++i) b[i] = u(rng);
    a[0] = c.a0;
    // After division by a0 the tail magnitudes sum to less than 0.3, which keeps the poles inside
    // the unit circle. For na = 3 each is at most 0.1.
    for (int i = 1; i < c.na; ++i) a[i] = 0.3 * u(rng) / c.na * std::fabs(c.a0);  // stable
    V x(64, 0.0, true, false);
    for (int i = 0; i < x.size(); ++i) x[i] = u(rng);
    const V y = filter(b, a, x);
    std::vector<long double> ref(64, 0.0L);
    for (int l = 0; l < 64; ++l) {
      long double acc = 0.0L;
      // The bound k <= l treats samples before the start as zero, which matches filtering from a
      // zero state.
      for (int k = 0; k < c.nb && k <= l; ++k) acc += static_cast<long double>(b[k]) * x[l - k];
      for (int k = 1; k < c.na && k <= l; ++k) acc -= static_cast<long double>(a[k]) * ref[l - k];
      // Dividing the finished sum by a0, instead of scaling the coefficients first, gives the
      // reference a different route from the filter's normalisation.
      ref[static_cast<std::size_t>(l)] = acc / c.a0;
    }
    for (int l = 0; l < 64; ++l) {
      EXPECT_NEAR(y[l], static_cast<double>(ref[static_cast<std::size_t>(l)]), 1e-13) << l;
    }
  }
}

// Filtering block by block with one state vector gives the one-call output bit for bit; so does
// filtering in place.
TEST(Filter, BlocksAndInPlaceEqualOneCall) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const struct { int nb, na; } cases[] = {{3, 3}, {5, 2}, {2, 5}, {6, 1}, {1, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "nb=" << c.nb << " na=" << c.na);
    V b(c.nb, 0.0, true, false);
    V a(c.na, 0.0, true, false);
    for (int i = 0; i < c.nb; ++i) b[i] = u(rng);
    a[0] = 1.0;
    for (int i = 1; i < c.na; ++i) a[i] = 0.2 * u(rng);
    const int n = 200;
    V x(n, 0.0, true, false);
    for (int i = 0; i < n; ++i) x[i] = u(rng);
    // The shortest state that is accepted: the longer coefficient vector less one. For nb = 5, na
    // = 2 that is 4 elements.
    const int nz = std::max(c.na, c.nb) - 1;

    V whole(n, 0.0, true, false);
    V z_whole(nz, 0.0, true, false);
    filter_vec(b, a, x, z_whole, whole);

    // 0 and 200 leave one block empty, 1 and 199 make a block of one sample, shorter than the
    // state in some cases, and 37 splits the signal inside.
    for (int split : {0, 1, 37, 199, 200}) {
      V first(split, 0.0, true, false);
      V second(n - split, 0.0, true, false);
      V xa(split, 0.0, true, false);
      V xb(n - split, 0.0, true, false);
      for (int i = 0; i < split; ++i) xa[i] = x[i];
      for (int i = split; i < n; ++i) xb[i - split] = x[i];
      V z(nz, 0.0, true, false);
      // The order matters: z leaves this call holding the history that the second block starts
      // from.
      filter_vec(b, a, xa, z, first);
      filter_vec(b, a, xb, z, second);
      V joined(n, 0.0, true, false);
      // Range includes both ends, so an empty block has no valid range and its assignment is
      // skipped.
      if (split > 0) joined(Range<>(0, split - 1)) = first;
      if (split < n) joined(Range<>(split, n - 1)) = second;
      expect_bits_equal(joined, whole, "blocks");
      expect_bits_equal(z, z_whole, "final state");
    }

    V in_place;
    in_place = x;
    V z(nz, 0.0, true, false);
    // Input and output are the same object, so the result matches only if each sample is read
    // before its place is overwritten.
    filter_vec(b, a, in_place, z, in_place);
    expect_bits_equal(in_place, whole, "in place");
  }
}

TEST(Filter, OutputLongerThanInputKeepsItsTail) {
  V y(5, 7.0, false, true);
  V z = from({0});
  // Only the first three elements are written. The two 7s, the row orientation and the character
  // flag stay as y was built.
  filter_vec(from({1, 1}), from({1}), from({1, 2, 3}), z, y);
  EXPECT_EQ(values_of(y), Doubles({1, 3, 5, 7, 7}));
  EXPECT_FALSE(y.iscol());
  EXPECT_TRUE(y.ischar());
}

TEST(Filter, EmptyInput) {
  V y = from({4, 5});
  V z = from({1});
  // With more than one coefficient, an empty input leaves both output and state as they were.
  filter_vec(from({1, 1}), from({1}), V(), z, y);
  EXPECT_EQ(values_of(y), Doubles({4, 5}));
  EXPECT_EQ(values_of(z), Doubles({1}));
  // The gain-only case resizes the output to the input's length even when that is zero, unlike the
  // call above.
  filter_vec(from({2}), from({1}), V(), z, y);
  EXPECT_EQ(y.size(), 0);
}

// Extra state elements move one place towards the front per sample and are added into the
// output when they reach z[0]; zeros enter at the back.
TEST(Filter, LongerStateIsAccepted) {
  V y(4, 0.0, true, false);
  V z = from({0, 10, 20});
  // Sample by sample: y[0] = 1 + 0, then y[1] = 10 + 1, where the 1 is b[1] times the first input,
  // then y[2] = 20 and y[3] = 0.
  filter_vec(from({1, 1}), from({1}), from({1, 0, 0, 0}), z, y);
  EXPECT_EQ(values_of(y), Doubles({1, 11, 20, 0}));
  EXPECT_EQ(values_of(z), Doubles({0, 0, 0}));
}

TEST(Filter, LeadingCoefficientWithinEpsilonCountsAsOne) {
  // One epsilon above 1, the next double after it, still counts as one. Two epsilons, used for
  // a0_far, do not, and the coefficients are divided.
  const double a0 = 1.0 + std::ldexp(1.0, -52);
  V y(1, 0.0, true, false);
  V z = from({0});
  filter_vec(from({0.3, 0.1}), from({a0, 0.5}), from({0.7}), z, y);
  // Scaling by a0 could change only the last bits, so the comparison has to be exact.
  EXPECT_EQ(bits(y[0]), bits(0.3 * 0.7));               // b0 unscaled
  EXPECT_EQ(bits(z[0]), bits(0.7 * 0.1 - y[0] * 0.5));  // tails unscaled
  const double a0_far = 1.0 + std::ldexp(1.0, -51);
  V z_far = from({0});
  filter_vec(from({0.3, 0.1}), from({a0_far, 0.5}), from({0.7}), z_far, y);
  EXPECT_EQ(bits(y[0]), bits((0.3 / a0_far) * 0.7 + 0.0));
}

// A short output, empty coefficients and a short state are refused before anything is written.
TEST(Filter, ArgumentErrors) {
  V y = from({8, 8});
  V z = from({5});
  // Capture has to start before the call that prints. Reading the text back ends it, so the cases
  // below run uncaptured.
  testing::internal::CaptureStderr();
  const std::string short_output = thrown_text<kelvo::error>([&] {
    filter_vec(from({1, 1}), from({1}), from({1, 2, 3}), z, y);
  });
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "filter_vec:: input size 3 does not fit in output container of size 2 \n");
  EXPECT_EQ(short_output, "kelvo error: ERROR:: output vector size too small \n");

  // The required state length is max(nb, na) - 1. "short state" needs 2 and has 1; "no state"
  // needs 1 and has none.
  const struct {
    const char* what;
    Doubles b, a, z;
    const char* prefix;
  } cases[] = {
      {"empty b", {}, {1}, {0}, "kelvo error: filter_vec:: empty coefficient vector"},
      {"empty a", {1}, {}, {0}, "kelvo error: filter_vec:: empty coefficient vector"},
      {"short state", {1, 2, 3}, {1}, {0}, "kelvo error: filter_vec:: state vector too short"},
      {"no state", {1}, {1, 0.5}, {}, "kelvo error: filter_vec:: state vector too short"},
  };
  for (const auto& c : cases) {
    V yy = from({8, 8});
    V zz = from(c.z);
    const std::string text = thrown_text<kelvo::error>([&] {
      filter_vec(from(c.b), from(c.a), from({1, 2}), zz, yy);
    });
    // rfind with position 0 can match only at the start, so this is a prefix test and the rest of
    // the message stays free.
    EXPECT_EQ(text.rfind(c.prefix, 0), 0u) << c.what << ": " << text;
    EXPECT_EQ(values_of(yy), Doubles({8, 8})) << c.what;
    EXPECT_EQ(values_of(zz), c.z) << c.what;
  }
  // These are the vectors of the first refused call, still unchanged.
  EXPECT_EQ(values_of(y), Doubles({8, 8}));
  EXPECT_EQ(values_of(z), Doubles({5}));
  EXPECT_THROW(filter(V(), from({1}), from({1})), kelvo::error);
}

}  // namespace
