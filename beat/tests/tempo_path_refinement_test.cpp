#include "beat/tempo_path_refinement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kelvo/kelvo_error.h"

namespace {

using Matrix = kelvo::KelvoMatrix<double>;

Matrix rowsOf(const std::vector<std::vector<double>>& rows) {
  Matrix m(static_cast<int>(rows.size()), rows.empty() ? 3 : static_cast<int>(rows[0].size()), 0.0);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c)
      m(static_cast<int>(r), static_cast<int>(c)) = rows[r][c];
  }
  return m;
}

Matrix withTempi(const std::vector<double>& tempi) {
  std::vector<std::vector<double>> rows;
  for (std::size_t i = 0; i < tempi.size(); ++i) rows.push_back({0.5 * i, tempi[i], 1.0});
  return rowsOf(rows);
}

std::vector<double> tempoColumn(const Matrix& m) {
  std::vector<double> t;
  for (int r = 0; r < m.nrows(); ++r) t.push_back(m(r, 1));
  return t;
}

TEST(RefineTempoPath, MedianTable) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<double> in;
    std::vector<double> out;
  };
  const Case cases[] = {
      {{}, {}},
      {{0.0, -1.0, nan}, {}},
      {{2.0}, {2.0}},
      {{2.0, 3.0}, {2.0, 3.0}},
      {{1.0, 3.0, 2.0}, {2.0, 2.5, 2.5}},
      {{2.0, 2.0, 4.0, 6.0}, {2.0, 2.0, 4.0, 4.0}},
      {{1.0, inf, 3.0, -0.0, 2.0}, {2.0, 2.5, 2.5}},
      {{7, 1, 6, 2, 5, 3, 4}, std::vector<double>(7, 4.0)},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {4, 4, 4, 4, 5, 6, 7, 7, 7, 7}},
      {{2, 2, 2, 2, 2, 2, 9, 2, 2, 2}, std::vector<double>(10, 2.0)},
      {{9, 2, 2, 2, 2, 2, 2, 2, 2, 2}, std::vector<double>(10, 2.0)},
  };
  for (const Case& c : cases) {
    Matrix out;
    oscorbeat::refineTempoPath(withTempi(c.in), out);
    EXPECT_EQ(out.ncols(), 2);
    EXPECT_EQ(tempoColumn(out), c.out) << "input of " << c.in.size() << " rows";
  }
  // Rows keep their times; a dropped row takes its time with it.
  Matrix out;
  oscorbeat::refineTempoPath(withTempi({1.0, 0.0, 3.0, 2.0}), out);
  ASSERT_EQ(out.nrows(), 3);
  EXPECT_EQ(out(1, 0), 1.0);
}

TEST(RefineTempoPath, MarkedRowsAreReestimated) {
  // A rising tempo survives the running median in the interior; the marked row's time lies off
  // the uniform grid, so its straight-line estimate differs from its smoothed tempo (2.5).
  std::vector<std::vector<double>> rows;
  for (int i = 0; i < 10; ++i) rows.push_back({static_cast<double>(i), 2.0 + 0.1 * i, 1.0});
  rows[5][0] = 4.25;
  rows[5][2] = -1.0;
  Matrix out;
  oscorbeat::refineTempoPath(rowsOf(rows), out);
  ASSERT_EQ(out.nrows(), 10);
  ASSERT_EQ(out.ncols(), 2);
  EXPECT_DOUBLE_EQ(out(4, 1), 2.4);
  EXPECT_DOUBLE_EQ(out(6, 1), 2.6);
  EXPECT_DOUBLE_EQ(out(5, 1), (out(6, 1) - out(4, 1)) / (6.0 - 4.0) * (4.25 - 4.0) + out(4, 1));
  EXPECT_EQ(out(5, 0), 4.25);

  // A NaN weight: neither marked nor valid, kept with its smoothed tempo.
  rows[5][2] = std::numeric_limits<double>::quiet_NaN();
  oscorbeat::refineTempoPath(rowsOf(rows), out);
  EXPECT_DOUBLE_EQ(out(5, 1), 2.5);
}

TEST(RefineTempoPath, MarkedRowsWithoutNeighbours) {
  Matrix out;
  // Earlier than every valid row: 0/0, removed.
  oscorbeat::refineTempoPath(rowsOf({{0.5, 2.0, -1.0}, {1.0, 2.0, 1.0}, {2.0, 2.0, 1.0}}), out);
  ASSERT_EQ(out.nrows(), 2);
  EXPECT_EQ(out(0, 0), 1.0);
  EXPECT_EQ(out(1, 0), 2.0);
  // No valid row at all, or past the end of a single valid row: nothing to estimate from.
  EXPECT_THROW(oscorbeat::refineTempoPath(rowsOf({{0.5, 5.0, -1.0}}), out), kelvo::error);
  EXPECT_THROW(oscorbeat::refineTempoPath(rowsOf({{1.0, 2.0, 1.0}, {2.0, 7.0, -1.0}}), out),
               kelvo::error);
  // Too few columns.
  EXPECT_THROW(oscorbeat::refineTempoPath(Matrix(3, 1, 1.0), out), kelvo::error);
}

}  // namespace
