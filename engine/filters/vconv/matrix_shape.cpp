#include "engine/filters/vconv/matrix_shape.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <vector>

namespace trv_2_99_115 {

void resize(kelvo::KelvoMatrix<float>& m, int rows, int cols) {
  if (m.nrows() == rows && m.ncols() == cols) return;
  constexpr long long kLargest = (1LL << 30) - 1;
  const long long count = static_cast<long long>(rows) * cols;
  if (rows < 0 || cols < 0 || count > kLargest) throw std::length_error("vector::_M_fill_insert");
  // The matrix's own resize keeps (row, column) places; this one keeps storage positions, so the
  // kept prefix is saved and laid back after the reshape.
  const std::size_t keep =
      std::min<std::size_t>(static_cast<std::size_t>(m.size()), static_cast<std::size_t>(count));
  std::vector<float> prefix(m.data(), m.data() + keep);
  m.resize(rows, cols);
  float* d = m.data();
  std::copy(prefix.begin(), prefix.end(), d);
  std::fill(d + keep, d + count, 0.0f);
}

void transposeInPlace(kelvo::KelvoMatrix<float>& m) {
  const int rows = m.nrows();
  const int cols = m.ncols();
  if (rows <= 1 || cols <= 1) {
    resize(m, cols, rows);
    return;
  }
  std::vector<float> t(static_cast<std::size_t>(rows) * cols);
  for (int j = 0; j < cols; ++j) {
    for (int i = 0; i < rows; ++i) t[j + static_cast<std::size_t>(i) * cols] = m(i, j);
  }
  resize(m, cols, rows);
  std::copy(t.begin(), t.end(), m.data());
}

}  // namespace trv_2_99_115
