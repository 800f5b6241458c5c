// The LSF-to-polynomial conversion: worked values, every order permutation, random LSF sets
// against the defining properties (the symmetric and antisymmetric polynomials vanish at their
// LSFs, the result is minimum phase), the orientation and size rules and the refusals.
#include "engine/filters/vconv/lsf2poly.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/filters/vconv/leja.h"
#include "kelvo/kelvo_error.h"

namespace {

using trv_2_99_115::buildRegularLejaOrder;
using trv_2_99_115::lsf2poly;
using Doubles = std::vector<double>;
using Ints = kelvo::KelvoVectorDC<int>;
using Vec = kelvo::KelvoVectorDC<double>;

Vec vec(const Doubles& values, bool col = false) {
  Vec v;
  v.resize(static_cast<int>(values.size()));
  for (std::size_t k = 0; k < values.size(); ++k) v[static_cast<int>(k)] = values[k];
  // A vector starts as a row; the flag matters because lsf2poly treats a column differently
  // depending on its length.
  v.setcol(col);
  return v;
}

Ints ivec(const std::vector<int>& values) {
  Ints v;
  v.resize(static_cast<int>(values.size()));
  for (std::size_t k = 0; k < values.size(); ++k) v[static_cast<int>(k)] = values[k];
  return v;
}

Doubles valuesOf(const Vec& v) {
  return Doubles(v.data(), v.data() + v.size());
}

// The output is passed by reference so that the caller can examine what a refused call left in it.
std::string thrownBy(const Vec& lsf, Vec& out, const Ints* order) {
  try {
    lsf2poly(lsf, out, order);
  } catch (const kelvo::error& e) {
    return e.what();
  }
  return "";
}

const Doubles kSix = {0.2, 0.5, 0.9, 1.4, 2.0, 2.6};
// Rounded to six decimals, which is why the comparisons below allow 1e-6 and no less.
const Doubles kSixPoly = {1, -1.376191, 0.393558, 0.155292, -0.098467, 0.006129, 0.005131};

// Each order lists the sequence in which the roots are multiplied into the two polynomials. Six
// LSFs give each polynomial three conjugate pairs, hence six roots and entries 0 to 5. The exact
// product does not depend on the sequence, only its rounding does, so all 6! = 720 orders have to
// agree.
TEST(Lsf2poly, SixLsfsGiveTheWorkedCoefficientsForEveryOrder) {
  std::vector<int> perm(6);
  std::iota(perm.begin(), perm.end(), 0);
  int orders = 0;
  do {
    const Ints order = ivec(perm);
    Vec out;
    lsf2poly(vec(kSix), out, &order);
    ASSERT_EQ(out.size(), 7);
    EXPECT_EQ(out[0], 1.0);
    for (int n = 0; n < 7; ++n) EXPECT_NEAR(out[n], kSixPoly[n], 1e-6) << n;
    ++orders;
  } while (std::next_permutation(perm.begin(), perm.end()));
  EXPECT_EQ(orders, 720);

  Vec out;
  lsf2poly(vec(kSix), out, nullptr);  // the Leja order of each set
  for (int n = 0; n < 7; ++n) EXPECT_NEAR(out[n], kSixPoly[n], 1e-6) << n;
  Ints regular;
  buildRegularLejaOrder(6, regular);
  lsf2poly(vec(kSix), out, &regular);
  for (int n = 0; n < 7; ++n) EXPECT_NEAR(out[n], kSixPoly[n], 1e-6) << n;
}

TEST(Lsf2poly, TwoLsfsInClosedForm) {
  const Ints order = ivec({0, 1});
  for (const auto& f : {std::pair<double, double>{0.3, 1.2}, {1.0, 2.5}, {0.01, 3.1}}) {
    Vec out;
    lsf2poly(vec({f.first, f.second}), out, &order);
    ASSERT_EQ(out.size(), 3);
    EXPECT_EQ(out[0], 1.0);
    // With c1 and c2 the cosines of the two LSFs, the polynomials are (1 - 2 c1 z^-1 + z^-2)(1 +
    // z^-1) and (1 - 2 c2 z^-1 + z^-2)(1 - z^-1). Half their sum has -(c1 + c2) at z^-1 and 1 - c1
    // + c2 at z^-2, and the z^-3 terms cancel.
    EXPECT_NEAR(out[1], -(std::cos(f.first) + std::cos(f.second)), 1e-15);
    EXPECT_NEAR(out[2], 1.0 - std::cos(f.first) + std::cos(f.second), 1e-15);
    Vec column;
    lsf2poly(vec({f.first, f.second}, true), column, &order);  // a column of two works as a row
    EXPECT_EQ(valuesOf(column), valuesOf(out));
    EXPECT_FALSE(column.iscol());
  }
}

// Q1 = A_ext + reverse(A_ext) and P1 = A_ext - reverse(A_ext), A_ext = (a_0 .. a_p, 0), at
// e^{i w}, in long double.
std::complex<long double> extended(const Vec& a, long double w, int sign) {
  // The extension adds one zero, so there are p + 2 coefficients, and both reads of a return 0
  // past its end. For p = 2 the combined coefficients are a0, a1 + sign a2, a2 + sign a1 and sign
  // a0.
  const int n = a.size() + 1;
  std::complex<long double> sum = 0.0L;
  for (int k = 0; k < n; ++k) {
    const long double c =
        (k < a.size() ? a[k] : 0.0L) + sign * (n - 1 - k < a.size() ? a[n - 1 - k] : 0.0L);
    sum += c * std::polar(1.0L, -w * k);
  }
  return sum;
}

// True when every root of the monic polynomial a lies inside the unit circle: the step-down
// recursion finds all reflection coefficients below 1 in magnitude.
bool minimumPhase(const Vec& a) {
  std::vector<long double> c(a.data(), a.data() + a.size());
  // The last coefficient is the reflection coefficient of the current order; each pass removes it
  // and lowers the order by one. Since c[0] is 1, next[0] is (1 - k * k) / (1 - k * k) = 1 and the
  // polynomial stays monic.
  for (int m = static_cast<int>(c.size()) - 1; m >= 1; --m) {
    const long double k = c[m];
    // Written as a negated comparison so that a NaN is rejected too. Returning here also keeps the
    // divisor 1 - k * k away from zero.
    if (!(std::fabs(k) < 1.0L)) return false;
    std::vector<long double> next(m);
    for (int i = 0; i < m; ++i) next[i] = (c[i] - k * c[m - i]) / (1.0L - k * k);
    c = next;
  }
  return true;
}

TEST(Lsf2poly, RandomOrder20SetsVanishWhereTheyShouldAndAreMinimumPhase) {
  std::mt19937 gen(200);
  std::uniform_real_distribution<double> u(0.0, 3.141592653589793);
  Ints regular;
  buildRegularLejaOrder(20, regular);
  for (int set = 0; set < 200; ++set) {
    Doubles lsf(20);
    double gap = 0.0;
    // Two neighbouring LSFs that coincide would make both polynomials vanish at one frequency,
    // putting a root of the result on the unit circle. The same happens at 0 and pi, where the
    // fixed factors (1 - z^-1) and (1 + z^-1) already have roots. Sets that come too close are
    // drawn again as a whole.
    do {  // sorted, apart from each other and from 0 and pi
      for (double& f : lsf) f = u(gen);
      std::sort(lsf.begin(), lsf.end());
      gap = std::min(lsf.front(), 3.141592653589793 - lsf.back());
      for (int k = 1; k < 20; ++k) gap = std::min(gap, lsf[k] - lsf[k - 1]);
    } while (gap < 1e-3);
    // A null order makes lsf2poly work out a Leja order for the actual roots, while the regular
    // order is built once for order 20 and reused for all sets.
    for (const Ints* order :
         {static_cast<const Ints*>(&regular), static_cast<const Ints*>(nullptr)}) {
      SCOPED_TRACE(testing::Message() << "set " << set << (order ? " regular order" : " Leja"));
      Vec a;
      lsf2poly(vec(lsf), a, order);
      ASSERT_EQ(a.size(), 21);
      EXPECT_EQ(a[0], 1.0);
      for (int k = 0; k < 20; ++k) {
        // The LSFs alternate between the two polynomials, starting with the symmetric one, so an
        // exchanged assignment would leave values far from zero here.
        const int sign = k % 2 == 0 ? 1 : -1;  // even positions: symmetric polynomial
        EXPECT_LT(std::abs(extended(a, lsf[k], sign)), 1e-9L) << "LSF " << k;
      }
      EXPECT_TRUE(minimumPhase(a));
    }
  }
}

TEST(Lsf2poly, OddCountsAndEmptySets) {
  {
    const Doubles three = {0.4, 1.3, 2.2};
    Vec out;
    lsf2poly(vec(three), out, nullptr);  // P gets [1, 0, -1], Q is used as it is
    ASSERT_EQ(out.size(), 4);
    // Q has the roots at 0.4 and 2.2 (with conjugates), P the root at 1.3 times (1 - z^-2).
    const double q1 = -2 * (std::cos(0.4) + std::cos(2.2));
    const double q2 = 2 + 4 * std::cos(0.4) * std::cos(2.2);
    const double p1 = -2 * std::cos(1.3);
    // For three LSFs the polynomials are [1, q1, q2, q1, 1] and [1, p1, 0, -p1, -1]. The 1 - 1 in
    // the third entry is the middle coefficient of the second one, and the fifth entries cancel,
    // leaving four values.
    const Doubles want = {1, (q1 + p1) / 2, (q2 + 1 - 1) / 2, (q1 - p1) / 2};
    for (int n = 0; n < 4; ++n) EXPECT_NEAR(out[n], want[n], 1e-15) << n;
  }
  Vec out = vec({5, 5, 5});
  const Ints none;
  lsf2poly(vec({}), out, &none);
  EXPECT_EQ(valuesOf(out), Doubles({1.0}));
  // No root is multiplied in when the order is empty, so the four LSFs have no influence and only
  // the leading 1 remains.
  lsf2poly(vec({0.5, 1.5, 2.0, 2.5}), out, &none);  // an empty order with an even p
  EXPECT_EQ(valuesOf(out), Doubles({1.0}));

  const std::string kEmpty = "kelvo error: min/max_elem called for empty expression \n";
  // A single LSF goes to the symmetric polynomial and leaves the other without roots, so the Leja
  // ordering meets an empty set just as it does with no LSFs at all. The output must survive,
  // although leja on its own empties its output in this case.
  for (const Doubles& lsf : {Doubles{}, Doubles{1.0}}) {
    Vec kept = vec({7, 7});
    EXPECT_EQ(thrownBy(vec(lsf), kept, nullptr), kEmpty) << lsf.size();
    EXPECT_EQ(valuesOf(kept), Doubles({7, 7}));
  }
}

TEST(Lsf2poly, OutputSizeFlagsAndStorage) {
  const Ints order = ivec({0, 3, 1, 2});
  const Vec lsf = vec({0.3, 0.9, 1.7, 2.4});
  // Column and char flags are set beforehand so that their loss is visible: a result of several
  // values comes back as a plain row even when the storage is reused.
  Vec out = vec({9, 9, 9, 9, 9}, true);
  out.setchar(true);
  const double* before = out.data();
  lsf2poly(lsf, out, &order);
  EXPECT_EQ(out.data(), before);  // already p + 1 values: overwritten in place
  EXPECT_FALSE(out.iscol());
  EXPECT_FALSE(out.ischar());
  Vec grown = vec({1}, true);
  lsf2poly(lsf, grown, &order);
  EXPECT_EQ(valuesOf(grown), valuesOf(out));
  Vec single = vec({3, 3}, true);
  const Ints none;
  lsf2poly(lsf, single, &none);  // one value: the column flag stays
  EXPECT_EQ(valuesOf(single), Doubles({1.0}));
  EXPECT_TRUE(single.iscol());
}

TEST(Lsf2poly, RefusalsLeaveTheOutputUntouched) {
  const struct {
    const char* name;
    Vec lsf;
    // Needed apart from the list itself because a null order and an empty order are different
    // requests: the first asks for a Leja order, the second multiplies no roots.
    bool with_order;
    std::vector<int> order;
    std::string text;
  } cases[] = {
      {"column of three",
       vec({0.5, 1.0, 2.0}, true),
       false,
       {},
       "kelvo error: KelvoVector:: adjustment of orientation failed for 2d argument object "
       "Vector<>::operator=(OBJS)\n"},
      {"odd count with an order",
       vec({0.5, 1.0, 2.0}),
       true,
       {0, 3, 1, 2},
       "kelvo error: lsf2poly:: a root order needs an even number of LSFs, got 3\n"},
      {"entry beyond the roots",
       vec({0.5, 1.0, 2.0, 2.5}),
       true,
       {0, 3, 4, 2},
       "kelvo error: lsf2poly:: root order entry 4 at position 2 lies outside the 4 roots\n"},
      {"negative entry",
       vec({0.5, 1.0}),
       true,
       {-1, 0},
       "kelvo error: lsf2poly:: root order entry -1 at position 0 lies outside the 2 roots\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Ints order = ivec(c.order);
    // Filled with a value no result has, so that any write before the refusal shows. For the order
    // entries this means that the whole list is checked first: the bad 4 stands at position 2,
    // behind two valid entries.
    Vec out = vec({8, 8, 8});
    EXPECT_EQ(thrownBy(c.lsf, out, c.with_order ? &order : nullptr), c.text);
    EXPECT_EQ(valuesOf(out), Doubles({8, 8, 8}));
  }
}

}  // namespace
