// Storage-level matrix operations: the flat resize (a reshape that keeps the elements in storage
// order) and the in-place transpose.
#ifndef KELVO_KELVO_MATRIX_OPS_H
#define KELVO_KELVO_MATRIX_OPS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kelvo/kelvo_matrix.h"

namespace kelvo {

// Gives M the shape rows x cols with its elements kept in storage order: a shrink keeps the
// leading elements, a growth appends zeros. A change of row count therefore reshapes rather
// than crops. Nothing happens when the shape is already rows x cols.
template <class T, class Tag>
void flatResize(Container::KelvoMatrix<T, Tag>& M, int rows, int cols) {
  if (M.nrows() == rows && M.ncols() == cols) return;
  const std::size_t old = static_cast<std::size_t>(M.nrows()) * static_cast<std::size_t>(M.ncols());
  std::vector<T> keep;
  const long long wanted = static_cast<long long>(rows) * static_cast<long long>(cols);
  const std::size_t kept = wanted < 0 ? 0 : std::min(old, static_cast<std::size_t>(wanted));
  if (kept > 0) keep.assign(M.data(), M.data() + kept);
  M.resize(rows, cols);  // throws for a negative or oversized shape before anything changed
  T* d = M.data();
  const std::size_t n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
  std::copy(keep.begin(), keep.end(), d);
  std::fill(d + kept, d + n, T());
}

// Transposes M in place. Square: entries swapped across the diagonal. One row or one column:
// only the dimensions are swapped. Otherwise the elements are moved along the cycles of the
// transposition permutation (the element at flat position p goes to p / R + C * (p mod R)),
// with one visited bit per element, and then the dimensions are swapped.
template <class T, class Tag>
void transposeInPlace(Container::KelvoMatrix<T, Tag>& M) {
  const int R = M.nrows();
  const int C = M.ncols();
  if (R == C) {
    for (int d = 0; d < R; ++d) {
      for (int c = d + 1; c < C; ++c) std::swap(M(d, c), M(c, d));
    }
    return;
  }
  if (R == 1 || C == 1 || R == 0 || C == 0) {
    flatResize(M, C, R);
    return;
  }
  const std::size_t total = static_cast<std::size_t>(R) * static_cast<std::size_t>(C);
  std::vector<std::uint32_t> visited((total + 31) / 32, 0u);
  auto seen = [&visited](std::size_t p) { return (visited[p >> 5] >> (p & 31u)) & 1u; };
  auto mark = [&visited](std::size_t p) { visited[p >> 5] |= 1u << (p & 31u); };
  T* d = M.data();
  for (std::size_t i = 1; i + 1 < total; ++i) {
    if (seen(i)) continue;
    std::size_t p = i;
    T carried = d[p];
    for (;;) {
      const std::size_t next = p / static_cast<std::size_t>(R) +
                               static_cast<std::size_t>(C) * (p % static_cast<std::size_t>(R));
      if (seen(next)) break;
      std::swap(carried, d[next]);
      mark(next);
      p = next;
    }
  }
  flatResize(M, C, R);
}

}  // namespace kelvo

#endif  // KELVO_KELVO_MATRIX_OPS_H
