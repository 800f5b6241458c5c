// The engine's dense matrix: default construction, sizing and deep copies.
#include <gtest/gtest.h>

#include <stdexcept>

#include "kelvo/kelvo_matrix_dc.h"
#include "kelvo/tests/engine_test_support.h"

namespace {

using kelvo::KelvoMatrixDC;

TEST(EngineMatrixDC, DefaultConstruction) {
  const KelvoMatrixDC<double> m;
  EXPECT_EQ(m.nrows(), 0);
  EXPECT_EQ(m.ncols(), 0);
  EXPECT_EQ(m.data(), nullptr);
  EXPECT_EQ(m.dims()[0], 0);
  EXPECT_EQ(m.dims()[1], 0);
  // An empty matrix still holds a storage object: the handle is non-null, owned and counted once,
  // although data() is null. Code may therefore go through storage() without a null check on a
  // default-constructed matrix.
  ASSERT_NE(m.storage().get(), nullptr);
  EXPECT_TRUE(m.storage()->empty());
  EXPECT_EQ(m.storage().use_count(), 1);
  EXPECT_TRUE(m.storage().owner());
}

TEST(EngineMatrixDC, SizedColumnMajorAndCopiedDeep) {
  KelvoMatrixDC<double> m;
  m.resize(2, 3);
  EXPECT_EQ(m.size(), 6);
  EXPECT_EQ(static_cast<int>(m.storage()->capacity()), 6);
  EXPECT_TRUE(engine_test::aligned16(m.data()));
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 2; ++i) m(i, j) = 10.0 * i + j;
  }
  EXPECT_EQ(m.data()[1 + 2 * 2], 12.0);  // (1, 2) at 1 + 2 * rows
  KelvoMatrixDC<double> copy(m);
  EXPECT_NE(copy.data(), m.data());
  EXPECT_EQ(copy.dims()[0], 2);
  EXPECT_EQ(copy.dims()[1], 3);
  copy(0, 0) = -1.0;
  // The element was 10 * 0 + 0 = 0 before the copy was written, so a shared buffer would show -1
  // here.
  EXPECT_EQ(m(0, 0), 0.0);
  EXPECT_EQ(copy(1, 2), 12.0);
  m.resize(0, 4);
  EXPECT_EQ(m.data(), nullptr);
  EXPECT_THROW(m.resize(-1, 2), std::length_error);
  // The element count is 2^32, which wraps to 0 in 32 bits; unchecked, it would pass for an empty
  // matrix.
  EXPECT_THROW(m.resize(0x10000, 0x10000), std::length_error);
}

}  // namespace
