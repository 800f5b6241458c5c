// Element-wise expressions: the shape rule, the element functors, operand capture, aliasing and
// the refusal of operands with different element counts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "kelvo/kelvo_cplx.h"
#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_expression.h"
#include "kelvo/kelvo_matrix.h"
#include "kelvo/tests/test_support.h"

namespace {

using kelvo::KelvoMatrix;
using kelvo::KelvoVector;
using kelvo::Range;
using kelvo::Slice;
using kelvo::Expression::Expr;
using kelvo::Expression::NoArg;
using kelvo::kelvo_cplx_class::cplx;
using kelvo_test::bits;
using kelvo_test::ivec;
using kelvo_test::thrown_text;
using kelvo_test::values_of;
using kelvo_test::vec;
namespace vf = kelvo::vec_fun;
using Doubles = std::vector<double>;
using DV = KelvoVector<double>;

// The node types that the operators build.
static_assert(std::is_same<decltype(std::declval<DV>() / 2),
                           Expr<vf::vec_divide<double, int>, DV, int>>::value);
static_assert(std::is_same<decltype(2.0 * std::declval<DV>()),
                           Expr<vf::vec_multiply<double, double>, double, DV>>::value);
static_assert(std::is_same<decltype(vf::sqrt(std::declval<DV>())),
                           Expr<vf::vec_sqrt<double>, DV, NoArg>>::value);
static_assert(std::is_same<decltype(vf::pow(std::declval<DV>(), 3)),
                           Expr<vf::vec_pow<double, int>, DV, int>>::value);
static_assert(std::is_same<decltype(vf::round(2.5)), double>::value);

struct Shape {
  int rows, cols;
};

template <class Node>
Shape shape_of(const Node& node) {
  return Shape{node.nrows(), node.ncols()};
}

TEST(Expression, RightOperandDecidesTheShape) {
  const DV col4(4, 1.0, true, false);
  const DV row4(4, 2.0, false, false);
  const DV row1(1, 3.0, false, false);
  const DV col0(0, 0.0, true, false);
  const DV row0(0, 0.0, false, false);
  const struct {
    const char* what;
    Shape shape;
    Shape expected;
    bool iscol;
  } cases[] = {
      {"col + row", shape_of(col4 + row4), {1, 4}, false},
      {"row + col", shape_of(row4 + col4), {4, 1}, true},
      {"row * scalar", shape_of(row4 * 2.0), {1, 4}, false},
      {"scalar * row", shape_of(2.0 * row4), {1, 4}, false},
      {"one-element row * 2", shape_of(row1 * 2), {1, 1}, true},
      {"empty column", shape_of(col0 * 2.0), {0, 1}, true},
      {"empty row", shape_of(row0 * 2.0), {1, 0}, false},
      {"unary of row", shape_of(vf::sin(row4)), {1, 4}, false},
      {"node + col", shape_of((row4 + 1.0) + col4), {4, 1}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.shape.rows, c.expected.rows) << c.what;
    EXPECT_EQ(c.shape.cols, c.expected.cols) << c.what;
  }

  DV v(3, 0.0, false, true);
  v = row1 * 2;
  EXPECT_TRUE(v.iscol());
  EXPECT_FALSE(v.ischar());
  EXPECT_EQ(values_of(v), Doubles({6.0}));
  v = row0 * 2.0;
  EXPECT_EQ(v.size(), 0);
  EXPECT_FALSE(v.iscol());
  v = col4 + row4;
  EXPECT_FALSE(v.iscol());
  EXPECT_EQ(values_of(v), Doubles({3, 3, 3, 3}));
}

TEST(Expression, MatrixOperandsAreWalkedInStorageOrder) {
  KelvoMatrix<double> a(2, 3, 0.0);
  KelvoMatrix<double> b(3, 2, 0.0);
  for (int k = 0; k < 6; ++k) {
    a.data()[k] = k;
    b.data()[k] = 10.0 * k;
  }
  KelvoMatrix<double> sum;
  sum = a + b;
  EXPECT_EQ(sum.nrows(), 3);
  EXPECT_EQ(sum.ncols(), 2);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(sum.data()[k], 11.0 * k);
}

// The node keeps a copy of a scalar: changing the variable before the node is consumed changes
// nothing.
template <class Node, class Change>
DV consume_after(const Node& node, Change change) {
  change();
  DV out;
  out = node;
  return out;
}

TEST(Expression, ScalarIsCapturedWhenTheNodeIsBuilt) {
  const DV v = vec({1, 2, 3});
  double s = 2.0;
  EXPECT_EQ(values_of(consume_after(v * s, [&] { s = 100.0; })), Doubles({2, 4, 6}));
}

TEST(Expression, RealFunctors) {
  const double inf = std::numeric_limits<double>::infinity();
  const double pi = 3.141592653589793;
  const DV x = vec({0.0, -0.0, 0.5, 1.0, 2.5, -2.5, 0.49999999999999994});
  DV out;
  out = vf::sinc(x * 1.0);
  EXPECT_EQ(out[0], 1.0);
  EXPECT_EQ(out[1], 1.0);
  EXPECT_DOUBLE_EQ(out[2], 2.0 / pi);
  EXPECT_NE(out[3], 0.0);
  EXPECT_LT(std::fabs(out[3]), 1e-16);
  out = vf::round(x * 1.0);
  EXPECT_EQ(values_of(out), Doubles({0.0, -0.0, 1.0, 1.0, 3.0, -3.0, 0.0}));

  // Integer powers by repeated squaring.
  const struct {
    double base;
    int exponent;
    double expected;
  } powers[] = {{0.0, 0, 1.0},           {std::nan(""), 0, 1.0}, {2.0, -2, 0.25},
                {0.0, -1, inf},          {3.0, 5, 243.0},        {-2.0, 3, -8.0},
                {2.0, 30, 1073741824.0}, {2.0, -1075, 0.0}};  // 1 / r with r = 2^1075 = infinity
  for (const auto& p : powers) {
    DV r;
    r = vf::pow(vec({p.base}), p.exponent);
    EXPECT_EQ(bits(r[0]), bits(p.expected)) << p.base << "^" << p.exponent;
  }

  // Division by an integer 0 divides like 0.0.
  out = vec({1.0, -2.0, 0.0}) / 0;
  EXPECT_EQ(out[0], inf);
  EXPECT_EQ(out[1], -inf);
  EXPECT_TRUE(std::isnan(out[2]));

  out = vf::sqrt(vec({4.0, -1.0}));
  EXPECT_EQ(out[0], 2.0);
  EXPECT_TRUE(std::isnan(out[1]));

  EXPECT_EQ(vf::imag(3.5), 0.0);
  EXPECT_EQ(vf::real(3.5), 3.5);
  EXPECT_EQ(vf::max(-1L, 3), 3L);
  EXPECT_EQ(vf::max(5L, 3), 5L);
}

TEST(Expression, ComplexFunctors) {
  const double nan_marker = -1.0;  // stands for "expect NaN" in the table
  const struct {
    double x, y, modulus, log_re, log_im;
  } cases[] = {
      {3, 4, 5.0, std::log(5.0), std::atan2(4.0, 3.0)},
      {0, 0, 0.0, -std::numeric_limits<double>::infinity(), 0.0},
      {-3, 0, 3.0, std::log(3.0), 3.141592653589793},
      {0, 1, 1.0, 0.0, 1.5707963267948966},
      {0, -2, 2.0, std::log(2.0), -1.5707963267948966},
      {-1, 0, 1.0, 0.0, 3.141592653589793},
      {1e200, 1e200, 1.4142135623730951e200, nan_marker, 0.7853981633974483},
      {1e-200, 1e-200, 1.4142135623730951e-200, nan_marker, 0.7853981633974483},
  };
  for (const auto& c : cases) {
    const KelvoVector<cplx<double>> z(1, cplx<double>(c.x, c.y), true, false);
    DV m;
    m = vf::abs(z);
    EXPECT_DOUBLE_EQ(m[0], c.modulus) << c.x << " " << c.y;
    KelvoVector<cplx<double>> l;
    l = vf::log(z);
    if (c.log_re == nan_marker) {
      EXPECT_TRUE(std::isnan(l[0].re)) << c.x << " " << c.y;
    } else {
      EXPECT_DOUBLE_EQ(l[0].re, c.log_re) << c.x << " " << c.y;
    }
    EXPECT_DOUBLE_EQ(l[0].im, c.log_im) << c.x << " " << c.y;
  }

  const KelvoVector<cplx<double>> a(1, cplx<double>(1, 2), true, false);
  const KelvoVector<cplx<double>> b(1, cplx<double>(3, 4), true, false);
  KelvoVector<cplx<double>> p;
  p = a * (b * 1.0);
  EXPECT_EQ(p[0].re, -5.0);
  EXPECT_EQ(p[0].im, 10.0);

  // A rotation as the analysis writes it: z * (cos t + i sin t), then taken apart again.
  const DV t = vec({0.0, 1.5707963267948966});
  const KelvoVector<cplx<double>> z(2, cplx<double>(2, 0), true, false);
  KelvoVector<cplx<double>> rotated;
  rotated = z * (vf::cos(t * 1.0) + cplx<double>(0, 1) * vf::sin(t * 1.0));
  DV re;
  DV im;
  re = vf::real(rotated);
  im = vf::imag(rotated);
  EXPECT_DOUBLE_EQ(re[0], 2.0);
  EXPECT_EQ(im[0], 0.0);
  EXPECT_NEAR(re[1], 0.0, 1e-15);
  EXPECT_DOUBLE_EQ(im[1], 2.0);
  // A real scalar plus a complex node passes the imaginary part through.
  rotated = 1.0 + z * 1.0;
  EXPECT_EQ(rotated[0].re, 3.0);
}

// The documented operand combinations, each against the scalar formula.
TEST(Expression, OperandCombinations) {
  const DV x = vec({1.5, -2.0, 4.0});
  const DV y = vec({0.5, 3.0, -1.0});
  DV idxsrc = vec({10, 20, 30, 40});
  const KelvoVector<int> ints = ivec({1, 2, 3});
  const KelvoVector<int> pick = ivec({3, 0, 1});
  DV out;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    out = x + y;
    EXPECT_EQ(out[i], x[i] + y[i]);
    out = x(Range<>(0, 2)) + y(Range<>(0, 2));
    EXPECT_EQ(out[i], x[i] + y[i]);
    out = idxsrc(pick) + x;
    EXPECT_EQ(out[i], idxsrc[pick[i]] + x[i]);
    out = idxsrc(pick) - idxsrc(pick);
    EXPECT_EQ(out[i], 0.0);
    out = 2.0 - idxsrc(pick);
    EXPECT_EQ(out[i], 2.0 - idxsrc[pick[i]]);
    out = x - 3;
    EXPECT_EQ(out[i], x[i] - 3.0);
    out = x * y * 2.0;
    EXPECT_EQ(out[i], x[i] * y[i] * 2.0);
    out = 2.0 * x(Range<>(0, 2));
    EXPECT_EQ(out[i], 2.0 * x[i]);
    out = (x + y) * 3L;
    EXPECT_EQ(out[i], (x[i] + y[i]) * 3.0);
    out = x / y;
    EXPECT_EQ(out[i], x[i] / y[i]);
    out = 1.0 / x(Range<>(0, 2));
    EXPECT_EQ(out[i], 1.0 / x[i]);
    out = (x + 0.0) / 7L;
    EXPECT_EQ(out[i], x[i] / 7.0);
    out = idxsrc(Slice<>(0, 1, 2)) / 4;
    EXPECT_EQ(out[i], idxsrc[i] / 4.0);
    out = (x * 1.0) + 2;
    EXPECT_EQ(out[i], x[i] + 2.0);
    out = vf::pow(idxsrc(pick), 2);
    EXPECT_EQ(out[i], idxsrc[pick[i]] * idxsrc[pick[i]]);
  }
  KelvoVector<int> shifted;
  shifted = ints + 1;
  EXPECT_EQ(values_of(shifted), std::vector<int>({2, 3, 4}));
  // 32-bit integer arithmetic wraps instead of overflowing.
  shifted = ivec({2147483647}) + 1;
  EXPECT_EQ(shifted[0], -2147483647 - 1);
}

// A target that is also an operand at the same positions is updated correctly in place.
TEST(Expression, InPlaceUpdate) {
  DV a = vec({1, 2, 3, 4});
  const DV b = vec({10, 20, 30, 40});
  a = a + b;
  EXPECT_EQ(values_of(a), Doubles({11, 22, 33, 44}));
  a = vf::sqrt(a * a) - b;
  EXPECT_EQ(values_of(a), Doubles({1, 2, 3, 4}));
  a(Range<>(1, 3)) = a(Range<>(1, 3)) * 2.0;
  EXPECT_EQ(values_of(a), Doubles({1, 4, 6, 8}));
  // A target view one element before its operand reads every element before it is written.
  a(Range<>(0, 2)) = a(Range<>(1, 3)) + 0.0;
  EXPECT_EQ(values_of(a), Doubles({4, 6, 8, 8}));
  // Shrinking the target to a part of itself.
  a = a(Range<>(1, 2)) * 1.0;
  EXPECT_EQ(values_of(a), Doubles({6, 8}));
}

// A source longer than the target's array that reads the target's own elements (an index view
// repeating indices) is evaluated before the old array is released (checked under the address
// sanitizer); the same for a target whose array is shared.
TEST(Expression, GrowingTargetReadsItsOwnOldElements) {
  DV v = vec({1, 2, 3});
  v = v(ivec({0, 0, 1, 1, 2, 2, 2, 2, 2}));
  EXPECT_EQ(values_of(v), Doubles({1, 1, 2, 2, 3, 3, 3, 3, 3}));
  DV w = vec({1, 2});
  const DV sharer(w);
  w = w(ivec({1, 1, 1, 0, 0, 0, 1, 1, 1, 1})) * 10.0;
  EXPECT_EQ(values_of(w), Doubles({20, 20, 20, 10, 10, 10, 20, 20, 20, 20}));
  EXPECT_EQ(values_of(sharer), Doubles({1, 2}));

  KelvoMatrix<double> m(2, 1, 0.0);
  m(0, 0) = 4.0;
  m(1, 0) = 5.0;
  const kelvo::Container::VectorIndex<double> picked(m.data(), ivec({1, 0, 1, 0, 1}), 1, true,
                                                     false);
  m = picked * 1.0;
  ASSERT_EQ(m.nrows(), 5);
  ASSERT_EQ(m.ncols(), 1);
  EXPECT_EQ(values_of(m(0)), Doubles({5, 4, 5, 4, 5}));
}

// Two non-scalar operands with different element counts are refused when the node is built, so
// nothing reads past the shorter operand (checked under the address sanitizer).
TEST(Expression, OperandsOfDifferentSizesAreRefused) {
  DV three = vec({1, 2, 3});
  const DV four = vec({1, 2, 3, 4}, false);
  KelvoMatrix<double> m(2, 3, 1.0);
  DV target = vec({9, 9});
  const struct {
    const char* what;
    std::string (*attempt)(DV&, const DV&, const KelvoMatrix<double>&, DV&);
  } cases[] = {
      {"vector + vector", [](DV& a, const DV& b, const KelvoMatrix<double>&,
                             DV& t) { return thrown_text<kelvo::error>([&] { t = a + b; }); }},
      {"node - vector",
       [](DV& a, const DV& b, const KelvoMatrix<double>&, DV& t) {
         return thrown_text<kelvo::error>([&] { t = (a * 2.0) - b; });
       }},
      {"range * node",
       [](DV& a, const DV& b, const KelvoMatrix<double>&, DV& t) {
         return thrown_text<kelvo::error>([&] { t = b(Range<>(0, 1)) * (a + 1.0); });
       }},
      {"index / vector",
       [](DV& a, const DV& b, const KelvoMatrix<double>&, DV& t) {
         return thrown_text<kelvo::error>([&] { t = a(ivec({0, 0, 0, 0, 0})) / b; });
       }},
      {"matrix + vector", [](DV&, const DV& b, const KelvoMatrix<double>& mm,
                             DV& t) { return thrown_text<kelvo::error>([&] { t = mm + b; }); }},
      {"sum of a mismatched node",
       [](DV& a, const DV& b, const KelvoMatrix<double>&, DV& t) {
         return thrown_text<kelvo::error>([&] { t = vf::sin(a) + vf::cos(b); });
       }},
  };
  for (const auto& c : cases) {
    const std::string text = c.attempt(three, four, m, target);
    EXPECT_EQ(text.rfind("kelvo error: Expr:: operand sizes differ", 0), 0u)
        << c.what << ": " << text;
    EXPECT_EQ(values_of(target), Doubles({9, 9})) << c.what;
  }
  // Orientation and shape are not compared: equal counts are accepted.
  target = three + vec({1, 1, 1}, false);
  EXPECT_EQ(target.size(), 3);
}

}  // namespace
