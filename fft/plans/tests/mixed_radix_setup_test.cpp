/*
 * Checks factorisation, overflow-checked array sizing and twiddle-table construction for the
 * mixed-radix set-up, mostly against values the tests work out themselves. A size is first
 * factorised into an integer array holding n, the factor count and the factors in pass order; the
 * tables are then laid out stage by stage from that order, so a wrong order would shift the blocks
 * after it. The table tests rebuild the same stages from the factor list, walk the expected
 * positions and compare twice: bit for bit with the same arithmetic in T, and within a tolerance
 * of the long double angle. Sentinels (-7 or NaN) reveal which elements were written.
 */
#include "fft/plans/mixed_radix_setup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace lfi = libfft_implementation;

namespace {

using lfi::MixedRadixFactorOrder;

// Slot 0 holds n and slot 1 the count, so the factors start at slot 2: for n = 12 in real order
// the array begins 12, 2, 4, 3 and the list is {4, 3}. The count must already be valid, since it
// sets the end of the range.
std::vector<int> factorList(const int* ifac) {
  return std::vector<int>(ifac + 2, ifac + 2 + ifac[1]);
}

// Takes front by value and appends to that copy, so repeated(3, 13, {2}) gives a 2 followed by
// thirteen 3s, 14 entries in all.
std::vector<int> repeated(int factor, int count, std::vector<int> front = {}) {
  front.insert(front.end(), static_cast<std::size_t>(count), factor);
  return front;
}

// One size with the factors expected under each trial order, listed in the order the passes use
// them.
struct FactorCase {
  int n;
  std::vector<int> real;
  std::vector<int> complex;
};

// The two orders differ only in whether 4 or 3 is tried first, so 12 gives {4, 3} for real and {3,
// 4} for complex. A single leftover 2 goes to the front in both, as in 24 = 2 * 4 * 3 and 2 * 3 *
// 4.
TEST(MixedRadixFactors, RealAndComplexTrialOrders) {
  const int n3e13x2 = 2 * 1594323;  // 2 * 3^13: 14 factors, one more than a 13-slot array holds
  const std::vector<FactorCase> cases = {
      {1, {}, {}},
      {2, {2}, {2}},
      {4, {4}, {4}},
      {8, {2, 4}, {2, 4}},
      {5, {5}, {5}},
      {7, {7}, {7}},
      {12, {4, 3}, {3, 4}},
      {24, {2, 4, 3}, {2, 3, 4}},
      {60, {4, 3, 5}, {3, 4, 5}},
      {96, {2, 4, 4, 3}, {2, 3, 4, 4}},
      {120, {2, 4, 3, 5}, {2, 3, 4, 5}},
      {243, {3, 3, 3, 3, 3}, {3, 3, 3, 3, 3}},
      {720, {4, 4, 3, 3, 5}, {3, 3, 4, 4, 5}},
      {1000, {2, 4, 5, 5, 5}, {2, 4, 5, 5, 5}},
      {1001, {7, 11, 13}, {7, 11, 13}},
      {3000, {2, 4, 3, 5, 5, 5}, {2, 3, 4, 5, 5, 5}},
      {924, {4, 3, 7, 11}, {3, 4, 7, 11}},
      {n3e13x2, repeated(3, 13, {2}), repeated(3, 13, {2})},
      {4782969, repeated(3, 14), repeated(3, 14)},     // 3^14
      {1162261467, repeated(3, 19), repeated(3, 19)},  // 3^19, the most factors of any int
      {1073741824, repeated(4, 15), repeated(4, 15)},  // 2^30
      {2147483647, {2147483647}, {2147483647}},        // prime
      {2147117569, {46337, 46337}, {46337, 46337}},    // square of a prime
  };
  for (const FactorCase& c : cases) {
    for (MixedRadixFactorOrder order :
         {MixedRadixFactorOrder::kReal, MixedRadixFactorOrder::kComplex}) {
      const bool real = order == MixedRadixFactorOrder::kReal;
      // -7 can be neither a factor nor a count, so a slot still holding it was not written.
      std::vector<int> ifac(lfi::kMixedRadixFactorSlots, -7);
      ASSERT_TRUE(lfi::factorizeMixedRadix(c.n, order, ifac.data())) << c.n;
      EXPECT_EQ(ifac[0], c.n);
      EXPECT_EQ(factorList(ifac.data()), real ? c.real : c.complex)
          << "n = " << c.n << (real ? " real" : " complex");
      // The slots in use end at 2 + count: for n = 60 that is slots 0 to 4, and the rest must
      // still hold the sentinel.
      for (int slot = 2 + ifac[1]; slot < lfi::kMixedRadixFactorSlots; ++slot) {
        EXPECT_EQ(ifac[slot], -7) << "slot " << slot << " written for n = " << c.n;
      }
    }
  }
}

// Trial division up to the square root. The caller passes factors of sizes up to 5000, so d * d
// stays far from the int limit.
bool isPrime(int v) {
  if (v < 2) return false;
  for (int d = 2; d * d <= v; ++d) {
    if (v % d == 0) return false;
  }
  return true;
}

// Rank of a factor in the order the passes apply them: a 2 first, then the order's two small
// radices, then 5, then the primes from 7 upward.
int rank(int factor, MixedRadixFactorOrder order) {
  if (factor == 2) return 0;
  if (factor == 4) return order == MixedRadixFactorOrder::kReal ? 1 : 2;
  if (factor == 3) return order == MixedRadixFactorOrder::kReal ? 2 : 1;
  if (factor == 5) return 3;
  // Primes from 7 upward rank as themselves, which places them after the 3 returned for radix 5
  // and in ascending order among themselves.
  return factor;
}

TEST(MixedRadixFactors, EverySizeUpTo5000FactorsIntoOrderedRadices) {
  for (MixedRadixFactorOrder order :
       {MixedRadixFactorOrder::kReal, MixedRadixFactorOrder::kComplex}) {
    for (int n = 1; n <= 5000; ++n) {
      int ifac[lfi::kMixedRadixFactorSlots];
      ASSERT_TRUE(lfi::factorizeMixedRadix(n, order, ifac));
      const std::vector<int> factors = factorList(ifac);
      // Kept in long long so that a wrong factor list gives a wrong product rather than an int
      // overflow.
      long long product = 1;
      int twos = 0;
      for (std::size_t s = 0; s < factors.size(); ++s) {
        const int f = factors[s];
        product *= f;
        twos += f == 2;
        // Composite radices other than 4 fail here: a 6 or a 9 would still give the right product.
        ASSERT_TRUE(f == 2 || f == 3 || f == 4 || f == 5 || (f > 5 && isPrime(f))) << n;
        if (s > 0) {
          // Equal ranks are allowed because factors repeat, as in 96 = 2 * 4 * 4 * 3.
          ASSERT_LE(rank(factors[s - 1], order), rank(f, order)) << n;
        }
      }
      ASSERT_EQ(product, n);
      // Two 2s must have been merged into a 4, so at most one remains, and the next check wants it
      // first.
      ASSERT_LE(twos, 1) << n;
      if (twos == 1) {
        ASSERT_EQ(factors.front(), 2) << n;
      }
    }
  }
}

TEST(MixedRadixFactors, RefusesWhatTheArrayCannotHoldWithoutWritingPastIt) {
  // With room for 13 factors, 2 * 3^13 (14 factors) and 3^14 are refused and the slots after the
  // 13th stay as they were.
  for (int n : {2 * 1594323, 4782969}) {
    std::vector<int> ifac(lfi::kMixedRadixFactorSlots, -7);
    EXPECT_FALSE(lfi::factorizeMixedRadix(n, MixedRadixFactorOrder::kComplex, ifac.data(), 13));
    // Slot 15 is the first one past the header's two slots plus 13 factors.
    for (int slot = 15; slot < lfi::kMixedRadixFactorSlots; ++slot) EXPECT_EQ(ifac[slot], -7);
  }
  int ifac[lfi::kMixedRadixFactorSlots];
  for (int n : {0, -1, -1000, std::numeric_limits<int>::min()}) {
    EXPECT_FALSE(lfi::factorizeMixedRadix(n, MixedRadixFactorOrder::kReal, ifac)) << n;
  }
}

// The limit is PTRDIFF_MAX bytes for n * perSize * elementSize. With 4 elements of 8 bytes per
// size, maxBytes / 32 is the largest n that fits and one more is refused. The row with 2147483647
// needs about 6.9e10 bytes, so its expected result presumes a 64-bit ptrdiff_t.
TEST(MixedRadixSetup, ArrayElementCountsAreCheckedForOverflow) {
  const std::size_t maxBytes = static_cast<std::size_t>(PTRDIFF_MAX);
  const std::size_t sizeMax = std::numeric_limits<std::size_t>::max();
  struct Case {
    std::size_t n, perSize, elementSize;
    bool fits;
  };
  const Case cases[] = {
      {1000, 4, 8, true},          {2147483647, 4, 8, true},
      {maxBytes / 32, 4, 8, true}, {maxBytes / 32 + 1, 4, 8, false},
      {maxBytes / 8, 2, 4, true},  {maxBytes / 8 + 1, 2, 4, false},
      {sizeMax / 2, 4, 8, false},  {sizeMax, 2, 4, false},
  };
  for (const Case& c : cases) {
    std::size_t elements = 12345;
    EXPECT_EQ(lfi::mixedRadixArrayElements(c.n, c.perSize, c.elementSize, &elements), c.fits)
        << c.n;
    // The count is compared only for accepted sizes, where n * perSize cannot wrap.
    if (c.fits) {
      EXPECT_EQ(elements, c.n * c.perSize);
    }
  }
}

// Takes over the raw arrays a set-up call hands back, so they are released with delete[] even when
// a failing ASSERT leaves the test early.
template <typename T>
struct OwnedSetup {
  std::unique_ptr<T[]> work;
  std::unique_ptr<int[]> factors;
};

template <typename T>
class MixedRadixSetupTyped : public ::testing::Test {};
using ElementTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(MixedRadixSetupTyped, ElementTypes);

TYPED_TEST(MixedRadixSetupTyped, RefusesSizesBelowOneWithNullArrays) {
  using T = TypeParam;
  // The pointers start out non-null, so finding null afterwards proves that the refusing call
  // stored it. They are pointed back here before the second call, because the first has just
  // cleared them.
  T marker[1];
  int markerInt[1];
  for (int n : {0, -1, -3000, std::numeric_limits<int>::min()}) {
    T* work = marker;
    int* factors = markerInt;
    EXPECT_FALSE(lfi::makeRealMixedRadixSetup<T>(n, &work, &factors)) << n;
    EXPECT_EQ(work, nullptr);
    EXPECT_EQ(factors, nullptr);
    work = marker;
    factors = markerInt;
    EXPECT_FALSE(lfi::cffti<T>(n, &work, &factors)) << n;
    EXPECT_EQ(work, nullptr);
    EXPECT_EQ(factors, nullptr);
  }
}

TYPED_TEST(MixedRadixSetupTyped, SizeOneHasNoFactors) {
  using T = TypeParam;
  T* work = nullptr;
  int* factors = nullptr;
  ASSERT_TRUE(lfi::makeRealMixedRadixSetup<T>(1, &work, &factors));
  OwnedSetup<T> real{std::unique_ptr<T[]>(work), std::unique_ptr<int[]>(factors)};
  EXPECT_EQ(real.factors[0], 1);
  EXPECT_EQ(real.factors[1], 0);
  // The same two raw pointers are reused; the first pair of arrays already belongs to the real
  // owner, so overwriting the pointers loses nothing.
  ASSERT_TRUE(lfi::cffti<T>(1, &work, &factors));
  OwnedSetup<T> complex{std::unique_ptr<T[]>(work), std::unique_ptr<int[]>(factors)};
  EXPECT_EQ(complex.factors[0], 1);
  EXPECT_EQ(complex.factors[1], 0);
}

// The twiddle tables recomputed in the test the way they are defined: 2 pi as the element type's
// nearest value divided by n in T, times the block's integer multiplier converted to T, times a
// counter kept in T, then the element type's cosine and sine. The set-up must match bit for bit.
template <typename T>
T twoPiOf();
template <>
float twoPiOf<float>() {
  const std::uint32_t bits = 0x40C90FDBu;
  float v;
  // Copying the bytes is the defined way to turn a bit pattern into a float; reading it through a
  // cast pointer would break the aliasing rules.
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
template <>
double twoPiOf<double>() {
  return 6.283185307179586;
}

// Stricter than ==, which treats 0 and -0 as equal, and unlike == it accepts two NaNs with the
// same bits.
template <typename T>
bool sameBits(T a, T b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// For one pass: ip is its factor, l1 the product of the factors before it and ido the product of
// those after it, so ip * l1 * ido = n.
struct Stage {
  int ip, l1, ido;
};

// For n = 12 with factors {4, 3} this gives {4, 1, 3} and then {3, 4, 1}. The factors must
// multiply to n for the divisions to be exact.
std::vector<Stage> stagesOf(int n, const std::vector<int>& factors) {
  std::vector<Stage> stages;
  int l1 = 1;
  for (int ip : factors) {
    stages.push_back({ip, l1, n / (l1 * ip)});
    l1 *= ip;
  }
  return stages;
}

// The sizes mix single-factor ones such as 2 and 7, whose real tables stay entirely unwritten,
// with ones having factors above 5, which take the other first-pair rule in the complex table.
const int kTableSizes[] = {2, 3, 5, 7, 12, 24, 49, 60, 63, 77, 96, 343, 360, 720, 924, 1001, 3000};

TYPED_TEST(MixedRadixSetupTyped, RealTwiddleTableLayoutAndValues) {
  using T = TypeParam;
  const long double twoPi = 6.283185307179586476925286766559L;
  // Angles up to 2 pi carry a few roundings of relative size eps.
  const long double tolerance = 32 * std::numeric_limits<T>::epsilon();
  for (int n : kTableSizes) {
    int ifac[lfi::kMixedRadixFactorSlots];
    ASSERT_TRUE(lfi::factorizeMixedRadix(n, MixedRadixFactorOrder::kReal, ifac));
    const std::vector<Stage> stages = stagesOf(n, factorList(ifac));
    // Fill the table through the inner routine on a NaN-filled array, to see what it writes.
    std::vector<T> table(static_cast<std::size_t>(n), std::numeric_limits<T>::quiet_NaN());
    lfi::rffti1<T>(n, table.data(), ifac);

    std::vector<bool> used(static_cast<std::size_t>(n), false);
    const T argh = twoPiOf<T>() / static_cast<T>(n);
    std::size_t section = 0;
    for (std::size_t s = 0; s + 1 < stages.size(); ++s) {  // the last factor has no twiddles
      const Stage& st = stages[s];
      for (int d = 1; d < st.ip; ++d) {
        // Each multiplier d owns ido elements. For n = 60 with factors {4, 3, 5} the first stage
        // fills blocks at 0, 15 and 30, and the second, with ido = 5, has blocks at 45 and 50.
        const std::size_t block = section + static_cast<std::size_t>((d - 1) * st.ido);
        const T argld = static_cast<T>(d * st.l1) * argh;
        T fi = 0;
        // Only (ido - 1) / 2 pairs are stored per block, which leaves one element unused for odd
        // ido and two for even ido. The block at 45 above uses 45 to 48 and leaves 49 as NaN.
        for (int q = 1; q <= (st.ido - 1) / 2; ++q) {
          fi += 1;
          const T arg = fi * argld;
          const std::size_t at = block + static_cast<std::size_t>(2 * q - 2);
          used[at] = used[at + 1] = true;
          EXPECT_TRUE(sameBits(table[at], static_cast<T>(std::cos(arg)))) << n << " at " << at;
          EXPECT_TRUE(sameBits(table[at + 1], static_cast<T>(std::sin(arg)))) << n << " at " << at;
          // The bit comparison repeats the set-up's own recipe, so this independent angle is what
          // shows that the recipe itself is right.
          const long double exact =
              twoPi * static_cast<long double>(q * d) * st.l1 / static_cast<long double>(n);
          EXPECT_NEAR(table[at], std::cos(exact), tolerance) << n << " at " << at;
          EXPECT_NEAR(table[at + 1], std::sin(exact), tolerance) << n << " at " << at;
        }
      }
      section += static_cast<std::size_t>((st.ip - 1) * st.ido);
    }
    for (std::size_t i = 0; i < used.size(); ++i) {
      if (!used[i]) {
        EXPECT_TRUE(std::isnan(table[i])) << "n = " << n << " wrote unused " << i;
      }
    }
  }
}

TYPED_TEST(MixedRadixSetupTyped, RealTableOfTwelveHoldsThreePairs) {
  using T = TypeParam;
  T* work = nullptr;
  int* factors = nullptr;
  ASSERT_TRUE(lfi::makeRealMixedRadixSetup<T>(12, &work, &factors));
  OwnedSetup<T> setup{std::unique_ptr<T[]>(work), std::unique_ptr<int[]>(factors)};
  EXPECT_EQ(factorList(setup.factors.get()), (std::vector<int>{4, 3}));
  const long double tolerance = 8 * std::numeric_limits<T>::epsilon();
  for (int j = 1; j <= 3; ++j) {
    const long double angle = 6.283185307179586476925286766559L * j / 12;
    // The table follows the first 12 elements of the array. The radix-4 stage has ido = 3, so its
    // blocks start 3 apart, each holding one pair and one unused element; the final radix 3 adds
    // nothing.
    const T* pair = setup.work.get() + 12 + 3 * (j - 1);
    EXPECT_NEAR(pair[0], std::cos(angle), tolerance) << j;
    EXPECT_NEAR(pair[1], std::sin(angle), tolerance) << j;
  }
}

TYPED_TEST(MixedRadixSetupTyped, ComplexTwiddleTableLayoutAndValues) {
  using T = TypeParam;
  const long double twoPi = 6.283185307179586476925286766559L;
  const long double tolerance = 32 * std::numeric_limits<T>::epsilon();
  for (int n : kTableSizes) {
    T* work = nullptr;
    int* factors = nullptr;
    ASSERT_TRUE(lfi::cffti<T>(n, &work, &factors));
    OwnedSetup<T> setup{std::unique_ptr<T[]>(work), std::unique_ptr<int[]>(factors)};
    const std::vector<Stage> stages = stagesOf(n, factorList(setup.factors.get()));
    const T* table = setup.work.get() + 2 * n;

    // Expected pairs: block (stage, m) covers ido pairs, the i-th holding the angle
    // 2 pi i m l1 / n for i >= 1; its first pair is (1, 0) for radices up to 5 and for larger
    // ones the value computed for i = ido (the ip-th root of unity of the general pass). The
    // table's last pair holds i = 1 of the last block.
    const T argh = twoPiOf<T>() / static_cast<T>(n);
    std::size_t pair = 0;
    for (const Stage& st : stages) {
      for (int m = 1; m < st.ip; ++m) {
        const T argld = static_cast<T>(m * st.l1) * argh;
        T fi = 0;
        std::vector<T> values;  // cos, sin for i = 1 .. ido
        for (int i = 1; i <= st.ido; ++i) {
          fi += 1;
          values.push_back(static_cast<T>(std::cos(fi * argld)));
          values.push_back(static_cast<T>(std::sin(fi * argld)));
        }
        // The last computed pair, i = ido, serves as the first pair of blocks with a radix above
        // 5.
        const T first[2] = {st.ip > 5 ? values[2 * st.ido - 2] : T(1),
                            st.ip > 5 ? values[2 * st.ido - 1] : T(0)};
        // At i = ido the angle 2 pi i m l1 / n reduces to 2 pi m / ip, because ido * l1 / n = 1 /
        // ip.
        const long double firstExact = st.ip > 5 ? twoPi * m / st.ip : 0.0L;
        EXPECT_TRUE(sameBits(table[2 * pair], first[0])) << n << " pair " << pair;
        EXPECT_TRUE(sameBits(table[2 * pair + 1], first[1])) << n << " pair " << pair;
        EXPECT_NEAR(table[2 * pair], std::cos(firstExact), tolerance) << n << " pair " << pair;
        EXPECT_NEAR(table[2 * pair + 1], std::sin(firstExact), tolerance) << n << " pair " << pair;
        // The position for i = ido is the first pair of the following block, which has its own
        // rule, so it is checked here only for the final block, which has no successor.
        const bool lastBlock = &st == &stages.back() && m == st.ip - 1;
        const int count = lastBlock ? st.ido : st.ido - 1;
        for (int i = 1; i <= count; ++i) {
          const std::size_t p = pair + static_cast<std::size_t>(i);
          const long double exact = twoPi * static_cast<long double>(i) * m * st.l1 / n;
          EXPECT_TRUE(sameBits(table[2 * p], values[2 * i - 2])) << n << " pair " << p;
          EXPECT_TRUE(sameBits(table[2 * p + 1], values[2 * i - 1])) << n << " pair " << p;
          EXPECT_NEAR(table[2 * p], std::cos(exact), tolerance) << n << " pair " << p;
          EXPECT_NEAR(table[2 * p + 1], std::sin(exact), tolerance) << n << " pair " << p;
        }
        pair += static_cast<std::size_t>(st.ido);
      }
    }
    // The blocks cover n - 1 pairs and the trailing one completes the table: for n = 12 with
    // factors {3, 4}, 2 * 4 + 3 * 1 = 11, plus 1.
    EXPECT_EQ(pair + 1, static_cast<std::size_t>(n)) << n;  // exactly n pairs
  }
}

TYPED_TEST(MixedRadixSetupTyped, ComplexTableIsWrittenInFull) {
  using T = TypeParam;
  for (int n : kTableSizes) {
    int ifac[lfi::kMixedRadixFactorSlots];
    ASSERT_TRUE(lfi::factorizeMixedRadix(n, MixedRadixFactorOrder::kComplex, ifac));
    // Unlike the real table, this one has no gaps, so no NaN may survive in its 2n elements.
    std::vector<T> table(static_cast<std::size_t>(2 * n), std::numeric_limits<T>::quiet_NaN());
    lfi::cffti1<T>(n, table.data(), ifac);
    for (std::size_t i = 0; i < table.size(); ++i) {
      ASSERT_FALSE(std::isnan(table[i])) << "n = " << n << " element " << i;
    }
  }
}

TYPED_TEST(MixedRadixSetupTyped, ComplexTablesOfPrimeSizes) {
  using T = TypeParam;
  const long double twoPi = 6.283185307179586476925286766559L;
  const long double tolerance = 8 * std::numeric_limits<T>::epsilon();
  // n = 7: pairs 0 .. 5 hold k = 1 .. 6 and pair 6 repeats k = 6.
  // n = 5: pairs 0 .. 3 are (1, 0) and pair 4 holds k = 4.
  struct Expect {
    int n;
    std::vector<int> k;  // angle multiple per pair, -1 for (1, 0)
  };
  // A prime size has one stage with ido = 1, so each multiplier owns a single pair; 7 lies above
  // the radix limit of 5 and stores its root of unity there, while 5 stores (1, 0).
  const Expect cases[] = {{7, {1, 2, 3, 4, 5, 6, 6}}, {5, {-1, -1, -1, -1, 4}}};
  for (const Expect& c : cases) {
    T* work = nullptr;
    int* factors = nullptr;
    ASSERT_TRUE(lfi::cffti<T>(c.n, &work, &factors));
    OwnedSetup<T> setup{std::unique_ptr<T[]>(work), std::unique_ptr<int[]>(factors)};
    EXPECT_EQ(factorList(setup.factors.get()), std::vector<int>{c.n});
    const T* table = setup.work.get() + 2 * c.n;
    for (int p = 0; p < c.n; ++p) {
      const int k = c.k[static_cast<std::size_t>(p)];
      const long double angle = k < 0 ? 0.0L : twoPi * k / c.n;
      EXPECT_NEAR(table[2 * p], std::cos(angle), tolerance) << c.n << " pair " << p;
      EXPECT_NEAR(table[2 * p + 1], std::sin(angle), tolerance) << c.n << " pair " << p;
    }
  }
}

}  // namespace
