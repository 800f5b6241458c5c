// Leja orderings: small point sets, the regular-LSF orders of the worked sizes (N = 6 hinges on
// single-precision rounding), and the invariants of every regular order.
#include "engine/filters/vconv/leja.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "kelvo/kelvo_error.h"

namespace {

using trv_2_99_115::buildRegularLejaOrder;
using trv_2_99_115::cplxd;
using trv_2_99_115::leja;
using Points = std::vector<cplxd>;

kelvo::KelvoVectorDC<cplxd> points(const Points& p) {
  kelvo::KelvoVectorDC<cplxd> v;
  v.resize(static_cast<int>(p.size()));
  for (std::size_t k = 0; k < p.size(); ++k) v[static_cast<int>(k)] = p[k];
  return v;
}

Points valuesOf(const kelvo::KelvoVectorDC<cplxd>& v) {
  return Points(v.data(), v.data() + v.size());
}

bool same(const Points& a, const Points& b) {
  // Exact comparison is right because an ordering only moves points and never recomputes them. The
  // size test must come first: std::equal reads as many elements of b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](auto& x, auto& y) {
           return x.re == y.re && x.im == y.im;
         });
}

std::string text(const Points& p) {
  std::string s;
  for (const cplxd& z : p) s += "(" + std::to_string(z.re) + "," + std::to_string(z.im) + ")";
  return s;
}

// The first point is the one of largest modulus; each next one maximises the product of its
// distances to the points already chosen. From {0.5, 2, -1}, 2 comes first, then -1 at distance 3
// against 1.5 for 0.5. In the last case 3i wins the modulus tie by index, -3i follows at distance
// 6, and -2 beats 0.1 with a product of 13 against 9.01.
TEST(Leja, SmallPointSets) {
  const cplxd i(0, 1), mi(0, -1);
  const struct {
    const char* name;
    Points in, want;
  } cases[] = {
      {"one point", {cplxd(0.3, -0.2)}, {cplxd(0.3, -0.2)}},
      {"largest first, then the farthest", {0.5, 2.0, -1.0}, {2.0, -1.0, 0.5}},
      {"modulus and product ties go to the lower index", {1.0, -1.0, i, mi}, {1.0, -1.0, i, mi}},
      {"tie on the modulus", {i, mi}, {i, mi}},
      {"equal points", {1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}},
      {"all zero", {0.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 0.0}},
      {"not the input order",
       {0.1, cplxd(0, 3), -2.0, cplxd(0, -3)},
       {cplxd(0, 3), cplxd(0, -3), -2.0, 0.1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const kelvo::KelvoVectorDC<cplxd> in = points(c.in);
    kelvo::KelvoVectorDC<cplxd> out;
    // Set before the call because a row is the default, so only a column can show that the flag is
    // kept.
    out.setcol(true);
    leja(in, out);
    const Points got = valuesOf(out);
    EXPECT_TRUE(same(got, c.want)) << text(got);
    EXPECT_TRUE(same(valuesOf(in), c.in));  // the input is not changed
    EXPECT_TRUE(out.iscol());               // nor the output's flags
  }
}

TEST(Leja, OutputOfTheRightSizeIsWrittenInPlace) {
  const kelvo::KelvoVectorDC<cplxd> in = points({0.5, 2.0, -1.0});
  kelvo::KelvoVectorDC<cplxd> out = points({9.0, 9.0, 9.0});
  const cplxd* before = out.data();
  leja(in, out);
  // An unchanged data pointer means the output was not reallocated when its size already fitted,
  // so callers may hold on to the pointer across calls.
  EXPECT_EQ(out.data(), before);
  EXPECT_TRUE(same(valuesOf(out), Points({2.0, -1.0, 0.5})));

  // The set is already in Leja order, so the expected result is the same sequence.
  leja(out, out);  // the input may be the output itself
  EXPECT_TRUE(same(valuesOf(out), Points({2.0, -1.0, 0.5})));
}

TEST(Leja, EmptySetThrowsAndLeavesNoElement) {
  kelvo::KelvoVectorDC<cplxd> out = points({1.0, 2.0});
  try {
    leja(kelvo::KelvoVectorDC<cplxd>(), out);
    ADD_FAILURE();
  } catch (const kelvo::error& e) {
    EXPECT_STREQ(e.what(), "kelvo error: min/max_elem called for empty expression \n");
    EXPECT_STREQ(e.detail(), "");
  }
  // The two old elements are gone: the output has taken the empty input's size by the time the
  // search for the largest modulus throws. A caller must not count on its previous contents after
  // this error.
  EXPECT_EQ(out.size(), 0);
}

std::vector<int> regularOrder(int n) {
  kelvo::KelvoVectorDC<int> out;
  buildRegularLejaOrder(n, out);
  return std::vector<int>(out.data(), out.data() + out.size());
}

TEST(RegularLejaOrder, WorkedSizes) {
  // Odd sizes are rounded up, so 1, 3 and 5 yield 2, 4 and 6 entries. Sizes 5 and 6 have equally
  // many entries but different orders, so the size itself matters and not just the entry count.
  const struct {
    int n;
    std::vector<int> want;
  } cases[] = {
      {1, {0, 1}},
      {2, {0, 1}},
      {3, {0, 3, 1, 2}},
      {4, {0, 3, 1, 2}},
      {5, {0, 5, 2, 3, 1, 4}},
      {6, {0, 5, 2, 4, 1, 3}},  // candidates 3 and 4 tie in exact arithmetic
      {8, {0, 7, 2, 5, 3, 4, 6, 1}},
      {10, {0, 9, 3, 6, 4, 7, 1, 8, 2, 5}},
      {16, {0, 15, 4, 11, 7, 9, 2, 13, 5, 10, 14, 1, 6, 8, 12, 3}},
      {24, {0, 23, 6, 17, 10, 14, 3, 20, 8, 15, 22, 2, 11, 12, 19, 5, 9, 16, 4, 21, 13, 7, 18, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(regularOrder(c.n), c.want) << "N=" << c.n;
}

TEST(RegularLejaOrder, EveryOrderIsAPermutationFromZeroToTheLastConjugate) {
  for (int n = 1; n <= 64; ++n) {
    const std::vector<int> order = regularOrder(n);
    // n rounded up to the next even number, e.g. 9 gives 10 and 10 stays 10, since roots come in
    // conjugate pairs.
    const int m2 = 2 * ((n + 1) / 2);
    ASSERT_EQ(static_cast<int>(order.size()), m2) << n;
    EXPECT_EQ(order[0], 0) << n;
    EXPECT_EQ(order[1], m2 - 1) << n;
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> identity(m2);
    std::iota(identity.begin(), identity.end(), 0);
    // Sorted equality with 0 .. m2 - 1 rules out repeated, missing and out-of-range indices at
    // once.
    EXPECT_EQ(sorted, identity) << n;
  }
}

TEST(RegularLejaOrder, ReusedOutputAndOrdersBelowOne) {
  kelvo::KelvoVectorDC<int> out;
  out.setcol(true);
  buildRegularLejaOrder(10, out);
  const int* before = out.data();
  buildRegularLejaOrder(10, out);  // the same entries again, written in place
  EXPECT_EQ(out.data(), before);
  EXPECT_EQ(std::vector<int>(out.data(), out.data() + 10), regularOrder(10));
  // Size 9 fills the same 10 entries with its own order, so the storage can stay while the
  // contents are replaced.
  buildRegularLejaOrder(9, out);  // also 10 entries
  EXPECT_EQ(out.data(), before);
  EXPECT_EQ(std::vector<int>(out.data(), out.data() + 10), regularOrder(9));
  EXPECT_TRUE(out.iscol());
  // Sizes below one are not an error here: they empty the output, unlike leja, which throws for an
  // empty set.
  for (int n : {0, -1, -1000}) {
    buildRegularLejaOrder(n, out);
    EXPECT_EQ(out.size(), 0) << n;
  }
}

}  // namespace
