// The column-major matrix: shape, views, in-place reshaping, assignment and the product.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "kelvo/kelvo_cplx.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_expression.h"
#include "kelvo/kelvo_matrix.h"
#include "kelvo/tests/test_support.h"

namespace {

using kelvo::KelvoMatrix;
using kelvo::Range;
using kelvo::Slice;
using kelvo::kelvo_cplx_class::cplx;
using kelvo_test::thrown_text;
using kelvo_test::values_of;
using Doubles = std::vector<double>;
using M = KelvoMatrix<double>;

// A rows x cols matrix whose element (i, j) is 100 + 10 i + j (never 0).
M numbered(int rows, int cols) {
  M m(rows, cols, 0.0);
  for (int j = 0; j < cols; ++j) {
    // The row shows in the tens and the column in the units, so (1, 2) holds 112 and a misplaced
    // element reveals where it came from. This stays unique for up to ten columns.
    for (int i = 0; i < rows; ++i) m(i, j) = 100 + 10 * i + j;
  }
  return m;
}

TEST(Matrix, DefaultMatrixIsZeroByOne) {
  const M m;
  EXPECT_EQ(m.nrows(), 0);
  EXPECT_EQ(m.ncols(), 1);
  // cendC is the last row index and rendC the last column index, so zero rows give -1 and one
  // column gives 0.
  EXPECT_EQ(m.cendC(), -1);
  EXPECT_EQ(m.rendC(), 0);
  EXPECT_EQ(m.data(), nullptr);
  EXPECT_TRUE(m.begin() == m.end());
}

TEST(Matrix, IteratorWalksColumnByColumn) {
  const M m = numbered(3, 2);
  Doubles walked;
  // The walk follows the storage order: the row index runs fastest, and the second column starts
  // after 120.
  for (auto it = m.begin(); it != m.end(); ++it) walked.push_back(*it);
  EXPECT_EQ(walked, Doubles({100, 110, 120, 101, 111, 121}));
}

// Every reshape between shapes of 0 to 3 rows and columns keeps the common elements in place and
// zeroes the rest.
TEST(Matrix, ResizeKeepsCommonElementsAndZeroesTheRest) {
  for (int r = 0; r <= 3; ++r) {
    for (int c = 0; c <= 3; ++c) {
      for (int R = 0; R <= 3; ++R) {
        for (int C = 0; C <= 3; ++C) {
          // Built anew for each target shape because resize changes the matrix in place.
          M m = numbered(r, c);
          m.resize(R, C);
          ASSERT_EQ(m.nrows(), R);
          ASSERT_EQ(m.ncols(), C);
          // The leading dimension follows the new row count, so changing the number of rows moves
          // elements in storage. Going from 3 x 2 to 2 x 2, element (0, 1) moves from offset 3 to
          // offset 2.
          EXPECT_EQ(m.ld(), R);
          for (int j = 0; j < C; ++j) {
            for (int i = 0; i < R; ++i) {
              const double expected = (i < r && j < c) ? 100 + 10 * i + j : 0.0;
              EXPECT_EQ(m(i, j), expected)
                  << r << "x" << c << " -> " << R << "x" << C << " at " << i << "," << j;
            }
          }
        }
      }
    }
  }
}

TEST(Matrix, ResizeExamples) {
  M m(2, 2, 0.0);
  m(0, 0) = 1;  // a
  m(1, 0) = 2;  // c
  m(0, 1) = 3;  // b
  m(1, 1) = 4;  // d
  M grown;
  // Assignment gives grown its own elements, so m is still the original 2 x 2 matrix when it is
  // resized further down.
  grown = m;
  grown.resize(3, 3);
  EXPECT_EQ(values_of(grown(0)), Doubles({1, 2, 0}));
  EXPECT_EQ(values_of(grown(1)), Doubles({3, 4, 0}));
  EXPECT_EQ(values_of(grown(2)), Doubles({0, 0, 0}));
  // Rows shrink while columns grow: 1 and 3 stay in the first row, 2 and 4 are dropped, and the
  // new third column is 0.
  m.resize(1, 3);
  EXPECT_EQ(values_of(m(0, Range<>(0, 2))), Doubles({1, 3, 0}));
}

TEST(Matrix, ImpossibleShapes) {
  M m = numbered(2, 2);
  // Besides negative sizes these shapes probe overflow. 65536 * 65536 is 2^32 elements, which no
  // 32-bit count can hold. 2^15 * 2^15 is only 2^30 elements, but at 8 bytes each that makes 2^33
  // bytes, and 2^29 elements make 2^32 bytes.
  const struct {
    int rows, cols;
  } cases[] = {{-1, 2}, {2, -1}, {65536, 65536}, {1 << 15, 1 << 15}, {1, 1 << 29}};
  for (const auto& c : cases) {
    // The same shape fails with length_error in resize but with bad_alloc in the constructor. A
    // refused resize must leave the shape and elements of m as they were.
    EXPECT_THROW(m.resize(c.rows, c.cols), std::length_error) << c.rows << "x" << c.cols;
    EXPECT_EQ(m.nrows(), 2);
    EXPECT_EQ(m(1, 1), 111.0);
    EXPECT_THROW(M(c.rows, c.cols, 0.0), std::bad_alloc) << c.rows << "x" << c.cols;
  }
}

TEST(Matrix, CopyAssignmentCopiesShapeAndElements) {
  const M a = numbered(2, 3);
  M b = numbered(3, 2);
  b = a;
  EXPECT_EQ(b.nrows(), 2);
  EXPECT_EQ(b.ncols(), 3);
  // Unlike copy construction, assignment must not make the two matrices share storage.
  EXPECT_NE(b.data(), a.data());
  for (int k = 0; k < 6; ++k) EXPECT_EQ(b.data()[k], a.data()[k]);

  M same(2, 3, 0.0);
  // Copy construction shares the storage of same. The assignment below has a matching shape and
  // writes in place, so sharer sees the new elements.
  M sharer(same);
  same = a;
  EXPECT_EQ(sharer(1, 2), 112.0);  // written into the shared storage
  same = same;
  EXPECT_EQ(same(1, 2), 112.0);
}

// Copies share storage and keep their own leading dimension; a reshape that must reallocate
// shared storage detaches first, so the other matrix keeps valid elements.
TEST(Matrix, SharingAndDetaching) {
  M a = numbered(2, 2);
  const M b(a);
  EXPECT_EQ(b.data(), a.data());
  // Four elements grow to sixteen, which does not fit the storage shared with b. Afterwards a has
  // storage of its own, and b keeps its pointer's old contents and leading dimension 2.
  a.resize(4, 4);
  EXPECT_EQ(b.ld(), 2);
  EXPECT_EQ(b(1, 1), 111.0);
  EXPECT_NE(b.data(), a.data());
  EXPECT_EQ(a(1, 1), 111.0);
}

TEST(Matrix, ExpressionAssignment) {
  const M a = numbered(2, 2);
  const M b(2, 2, 1.5);
  // The shape and the 7s are unrelated to the expression; assignment has to take the 2 x 2 shape
  // from the operands.
  M target(5, 1, 7.0);
  target = a - b;
  ASSERT_EQ(target.nrows(), 2);
  ASSERT_EQ(target.ncols(), 2);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(target.data()[k], a.data()[k] - 1.5);

  M acc = numbered(2, 2);
  // The target is also an operand, so each element must be read before it is overwritten.
  acc = acc + b;
  for (int k = 0; k < 4; ++k) EXPECT_EQ(acc.data()[k], a.data()[k] + 1.5);
  acc.assign(2.0 * a + b, M::assign_op());
  for (int k = 0; k < 4; ++k) EXPECT_EQ(acc.data()[k], 2.0 * a.data()[k] + 1.5);
}

// The product against the textbook triple sum (integer values, so every result is exact).
TEST(Matrix, ProductIsMTimesThis) {
  // Each entry is a product of rm x cm and cm x cb. With {4, 0, 5} the inner sum is empty, so the
  // result is a 4 x 5 matrix of zeros, not an empty one. {0, 3, 2} and {3, 3, 0} give results
  // without elements.
  const struct {
    int rm, cm, cb;
  } shapes[] = {{2, 3, 2}, {3, 2, 1}, {1, 4, 3}, {4, 0, 5}, {0, 3, 2}, {3, 3, 0}, {5, 1, 5}};
  for (const auto& s : shapes) {
    M m(s.rm, s.cm, 0.0);
    M b(s.cm, s.cb, 0.0);
    for (int k = 0; k < s.rm * s.cm; ++k) m.data()[k] = (k % 7) - 3;
    for (int k = 0; k < s.cm * s.cb; ++k) b.data()[k] = (k % 5) - 1;
    // The argument is the left factor: this computes m * b, with the rows of m and the columns of
    // b.
    const M p = b.mat_lmult(m);
    ASSERT_EQ(p.nrows(), s.rm);
    ASSERT_EQ(p.ncols(), s.cb);
    for (int i = 0; i < s.rm; ++i) {
      for (int j = 0; j < s.cb; ++j) {
        double expected = 0.0;
        for (int k = 0; k < s.cm; ++k) expected += m(i, k) * b(k, j);
        EXPECT_EQ(p(i, j), expected) << s.rm << "x" << s.cm << "x" << s.cb;
      }
    }
  }
}

// Inner dimensions that differ are refused before anything is read.
TEST(Matrix, ProductWithMismatchedInnerDimensionsIsRefused) {
  const M m(2, 3, 1.0);
  // m has three columns, so b would need three rows. {0, 3} has its three in the wrong place and
  // must be refused as well.
  const struct { int rows, cols; } others[] = {{2, 2}, {4, 1}, {0, 3}};
  for (const auto& o : others) {
    const M b(o.rows, o.cols, 1.0);
    const std::string text = thrown_text<kelvo::error>([&] { b.mat_lmult(m); });
    EXPECT_EQ(text.rfind("kelvo error: mat_lmult:: inner dimensions differ", 0), 0u) << text;
  }
}

TEST(Matrix, Views) {
  M m = numbered(3, 4);
  // Range includes both ends, so 0 to 2 selects three columns. Neighbours in a row lie one whole
  // column apart in storage, hence the stride of 3, the number of rows.
  const auto row = m(1, Range<>(0, 2));
  EXPECT_EQ(row.size(), 3);
  EXPECT_EQ(row.stride(), 3);
  EXPECT_FALSE(row.iscol());
  EXPECT_EQ(values_of(row), Doubles({110, 111, 112}));
  // An end below the start gives an empty view, not an error.
  EXPECT_EQ(m(Range<>(2, 1), 0).size(), 0);
  EXPECT_EQ(values_of(m(Range<>(1, 2), 3)), Doubles({113, 123}));

  M tall = numbered(5, 2);
  // Slice takes start, step and inclusive end: rows 0, 2 and 4.
  const auto s = tall(Slice<>(0, 2, 4), 1);
  EXPECT_EQ(s.size(), 3);
  EXPECT_EQ(s.stride(), 2);
  EXPECT_TRUE(s.iscol());
  EXPECT_EQ(values_of(s), Doubles({101, 121, 141}));

  // Assigning to a view writes through to m: column 2 becomes twice column 0.
  m(2) = m(0) * 2.0;
  EXPECT_EQ(values_of(m(2)), Doubles({200, 220, 240}));
  // Row 2 now reads 120, 121, 240, 123, with the 240 coming from the assignment above. Copying it
  // over row 0 also changes column 1, which the read through the const reference confirms as 121,
  // 111, 121.
  m(0, Range<>(0, 3)) = m(2, Range<>(0, 3));
  EXPECT_EQ(values_of(m(0, Range<>(0, 3))), Doubles({120, 121, 240, 123}));
  const M& cm = m;
  EXPECT_EQ(values_of(cm(1)), Doubles({121, 111, 121}));
}

TEST(Matrix, ComplexInstance) {
  KelvoMatrix<cplx<double>> z(2, 3, cplx<double>(1, -1));
  z(1, 2) = cplx<double>(5, 6);
  EXPECT_EQ(z.nrows(), 2);
  EXPECT_EQ(z.cendC(), 1);
  // Rows 0 and 1 of the last column: index 1 of the view is z(1, 2), which was set separately, and
  // index 0 still has the fill value.
  const auto part = z(Range<>(0, 1), 2);
  EXPECT_EQ(part[1].re, 5.0);
  EXPECT_EQ(part[1].im, 6.0);
  EXPECT_EQ(part[0].im, -1.0);
}

}  // namespace
