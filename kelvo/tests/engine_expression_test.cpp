// Expression nodes over the engine's vectors: shapes, the orientation adjustment of the target,
// the negation and concatenation nodes, the transposed view and the scalar record.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "kelvo/kelvo_concat_node.h"
#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_engine_node_builders.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_expression.h"
#include "kelvo/kelvo_indices.h"
#include "kelvo/kelvo_matrix.h"
#include "kelvo/kelvo_negation_node.h"
#include "kelvo/kelvo_transpose_view.h"
#include "kelvo/tests/engine_test_support.h"
#include "kelvo/tests/test_support.h"

namespace {

using engine_test::elements;
using engine_test::fvec;
using kelvo::KelvoVectorDC;
using kelvo::Range;
using kelvo_test::thrown_text;
using Floats = std::vector<float>;
using FV = KelvoVectorDC<float>;

struct Shape {
  int rows, cols;
  bool operator==(const Shape& o) const { return rows == o.rows && cols == o.cols; }
};

template <class Node>
Shape shape_of(const Node& node) {
  return Shape{node.nrows(), node.ncols()};
}

// The node stores the negation's data pointer and shape and computes nothing until consumed.
static_assert(std::is_same<decltype(-std::declval<FV>()),
                           kelvo::Expression::Expr<kelvo::vec_fun::vec_negate<float>, FV,
                                                   kelvo::Expression::NoArg>>::value);

TEST(EngineExpression, ShapesOfTheBuilders) {
  const FV col3 = fvec({1, 2, 3}, true);
  const FV row3 = fvec({4, 5, 6}, false);
  const Range<int> col_range(2, 4, true);
  const Range<int> row_range(2, 4, false);
  const struct {
    const char* what;
    Shape shape;
    Shape expected;
  } cases[] = {
      {"scalar * column", shape_of(2.0f * col3), {3, 1}},
      {"row * scalar", shape_of(row3 * 2.0f), {1, 3}},
      {"-column", shape_of(-col3), {3, 1}},
      {"-row", shape_of(-row3), {1, 3}},
      {"-column * scalar", shape_of(-col3 * 2.0f), {3, 1}},
      {"column range + scalar", shape_of(col_range + 1.0f), {3, 1}},
      {"row range + scalar", shape_of(row_range + 1.0f), {1, 3}},
      {"node * scalar", shape_of((col3 * 2.0f) * 3.0f), {3, 1}},
      {"scalar - node", shape_of(3.0f - (row3 * 2.0f)), {1, 3}},
      {"node + negation", shape_of((row3 * 2.0f) + (-col3)), {3, 1}},
      {"node * vector", shape_of((col3 + 1.0f) * row3), {1, 3}},
      {"-empty row", shape_of(-FV()), {1, 0}},
      {"[s, row range]", shape_of(kelvo::hcat(1.0f, row_range)), {1, 4}},
      {"[s, column range]", shape_of(kelvo::hcat(1.0f, col_range)), {3, 2}},
      {"[s, empty row range]", shape_of(kelvo::hcat(1.0f, Range<int>(5, 4, false))), {1, 1}},
  };
  for (const auto& c : cases) EXPECT_TRUE(c.shape == c.expected) << c.what;
}

TEST(EngineExpression, ElementsOfNestedNodes) {
  const FV x = fvec({1, 2, 3, 4}, true);
  const FV y = fvec({10, 20, 30, 40});
  FV out;
  out = (-x) * 2.0f + y;
  EXPECT_EQ(elements(out), (Floats{8, 16, 24, 32}));
  EXPECT_FALSE(out.iscol());  // shape of the right operand
  out = kelvo::hcat(0.5f, Range<int>(3, 6, false));
  EXPECT_EQ(elements(out), (Floats{0.5f, 3, 4, 5, 6}));
  const auto node = kelvo::hcat(7, Range<int>(1, 2, false));
  EXPECT_EQ(node.count(), 3);
  // Operands with different element counts are refused when the node is built.
  const FV three = fvec({1, 2, 3});
  EXPECT_EQ(thrown_text<kelvo::error>([&] { out = x + three; }),
            "kelvo error: Expr:: operand sizes differ: 4 and 3 elements\n");
}

// A shaped value sets the target's orientation: 2 or more rows a column, an empty shape a
// column, one row of another width a row, 1 x 1 keeps it; the char flag is cleared.
TEST(EngineExpression, OrientationAdjustmentOfTheTarget) {
  const FV col1 = fvec({5}, true);
  const FV row1 = fvec({5}, false);
  const FV col0;
  const FV col3 = fvec({1, 2, 3}, true);
  const FV row3 = fvec({1, 2, 3}, false);
  FV empty_col;
  empty_col.setcol(true);
  const struct {
    const char* what;
    std::function<void(FV&)> assign;
    bool col_before;
    int size;
    bool col_after;
  } cases[] = {
      {"3 x 1 to a row", [&](FV& t) { t = col3 * 1.0f; }, false, 3, true},
      {"1 x 3 to a column", [&](FV& t) { t = row3 * 1.0f; }, true, 3, false},
      {"1 x 1 keeps a column", [&](FV& t) { t = row1 * 1.0f; }, true, 1, true},
      {"1 x 1 keeps a row", [&](FV& t) { t = col1 * 1.0f; }, false, 1, false},
      {"0 x 1 is a column", [&](FV& t) { t = empty_col * 1.0f; }, false, 0, true},
      {"1 x 0 is a row", [&](FV& t) { t = col0 * 1.0f; }, true, 0, false},
      {"[s, empty column] (0 x 2) is a column",
       [&](FV& t) { t = kelvo::hcat(1.0f, Range<int>(3, 2, true)); }, false, 0, true},
  };
  for (const auto& c : cases) {
    FV target = fvec({9, 9}, c.col_before);
    target.setchar(true);
    c.assign(target);
    EXPECT_EQ(target.size(), c.size) << c.what;
    EXPECT_EQ(target.iscol(), c.col_after) << c.what;
    EXPECT_FALSE(target.ischar()) << c.what;
  }
  // The shape form of resize gives 0 x 5 a row, where the assigned value gives a column.
  FV resized = fvec({1}, true);
  resized.resize(0, 5);
  EXPECT_FALSE(resized.iscol());

  // A two-dimensional value: a concatenation with a column range of 3 is 3 x 2.
  FV target = fvec({1, 2});
  EXPECT_EQ(thrown_text<kelvo::error>([&] { target = kelvo::hcat(1.0f, Range<int>(0, 2, true)); }),
            "kelvo error: KelvoVectorDC:: adjustment of orientation failed for 2d argument "
            "object Vector<>::operator=(OBJS)\n");
  EXPECT_EQ(elements(target), (Floats{1, 2}));
}

// An expression over the target itself, of the target's size: evaluated in place, element k
// read before element k is written.
TEST(EngineExpression, SelfReferenceInPlace) {
  FV x = fvec({1, 2, 3});
  const float* data = x.data();
  x = (-x) * 3.0f + x;
  EXPECT_EQ(elements(x), (Floats{-2, -4, -6}));
  EXPECT_EQ(x.data(), data);
}

TEST(EngineExpression, TransposedView) {
  FV x = fvec({1, 2, 3}, true);
  x.setchar(true);
  auto t = kelvo::trans(x);
  EXPECT_EQ(t.data(), x.data());
  EXPECT_EQ(t.size(), 3);
  EXPECT_FALSE(t.iscol());
  EXPECT_TRUE(t.ischar());
  EXPECT_EQ(x.storage().use_count(), 1);
  t[1] = 20;
  EXPECT_EQ(x[1], 20);
  const FV& cx = x;
  EXPECT_FALSE(kelvo::trans(cx).iscol());
  EXPECT_EQ(kelvo::trans(FV()).size(), 0);
  // Assigning a value of another size to the view is refused, never written past its end.
  EXPECT_EQ(thrown_text<kelvo::error>([&] {
              t = fvec({1, 2, 3, 4});
            }).rfind("kelvo error: VectorRange:: ", 0),
            0u);
  EXPECT_EQ(elements(x), (Floats{1, 20, 3}));
}

TEST(EngineExpression, ScalarRecordIsACopy) {
  float value = 2.5f;
  const auto record = kelvo::op_helper::wrap_scalar(value);
  value = 9.0f;
  EXPECT_EQ(*record, 2.5f);
}

}  // namespace
