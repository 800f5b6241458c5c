// Reshaping a float matrix over its flat storage, and the in-place transpose.
#include "engine/filters/vconv/matrix_shape.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/filters/vconv/tests/vconv_test_support.h"

namespace {

using trv_2_99_115::resize;
using trv_2_99_115::transposeInPlace;
using vconv_test::Matrix;

// Lists the elements in storage order, which is column by column, and not as they read across the
// rows.
std::vector<float> flat(const Matrix& m) {
  return std::vector<float>(m.data(), m.data() + m.size());
}

Matrix counting(int rows, int cols) {
  Matrix m(rows, cols, 0.0f);
  for (int k = 0; k < rows * cols; ++k) m.data()[k] = static_cast<float>(k + 1);
  return m;
}

TEST(MatrixShape, ResizeKeepsStoragePositions) {
  Matrix m = counting(2, 3);
  resize(m, 3, 2);
  EXPECT_EQ(m.nrows(), 3);
  EXPECT_EQ(m.ncols(), 2);
  EXPECT_EQ(flat(m), std::vector<float>({1, 2, 3, 4, 5, 6}));

  Matrix g = counting(2, 2);
  // Growing appends zeros at the end of the storage and does not keep elements at their row and
  // column: the 3 moves from (0, 1) to (2, 0), because columns are now three long.
  resize(g, 3, 3);
  EXPECT_EQ(flat(g), std::vector<float>({1, 2, 3, 4, 0, 0, 0, 0, 0}));

  // Shrinking cuts the tail, which here holds only the zeros added before.
  resize(g, 2, 2);
  EXPECT_EQ(flat(g), std::vector<float>({1, 2, 3, 4}));

  Matrix e;  // 0 x 1
  resize(e, 2, 1);
  EXPECT_EQ(flat(e), std::vector<float>({0, 0}));
  const float* before = g.data();
  resize(g, 2, 2);  // same shape: nothing happens
  EXPECT_EQ(g.data(), before);
}

TEST(MatrixShape, ResizeRefusesImpossibleCountsBeforeChanging) {
  Matrix m = counting(2, 2);
  // The products are -2, 2^30 and -6. 2^30 still fits an int, so the second shape is refused for
  // its element count and not because the multiplication overflowed.
  for (const auto& shape : {std::pair<int, int>{-1, 2}, {1 << 15, 1 << 15}, {2, -3}}) {
    try {
      resize(m, shape.first, shape.second);
      ADD_FAILURE() << shape.first << "x" << shape.second;
    } catch (const std::length_error& e) {
      EXPECT_STREQ(e.what(), "vector::_M_fill_insert");
    }
    EXPECT_EQ(m.nrows(), 2);
    EXPECT_EQ(flat(m), std::vector<float>({1, 2, 3, 4}));
  }
}

TEST(MatrixShape, TransposeInPlace) {
  Matrix m = counting(2, 3);  // rows (1 3 5), (2 4 6)
  transposeInPlace(m);
  ASSERT_EQ(m.nrows(), 3);
  ASSERT_EQ(m.ncols(), 2);
  // The transposed rows are (1 2), (3 4) and (5 6), so row i holds 2i + 1 and 2i + 2.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(m(i, 0), static_cast<float>(2 * i + 1));
    EXPECT_EQ(m(i, 1), static_cast<float>(2 * i + 2));
  }
  // A single row has the same storage order as a single column, so only the shape changes.
  Matrix row = counting(1, 4);
  transposeInPlace(row);
  EXPECT_EQ(row.nrows(), 4);
  EXPECT_EQ(row.ncols(), 1);
  EXPECT_EQ(flat(row), std::vector<float>({1, 2, 3, 4}));
}

}  // namespace
