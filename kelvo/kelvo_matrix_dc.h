// The engine's dense two-dimensional container: rows x columns elements, column-major, in an
// owned storage block; copies copy the elements.
#ifndef KELVO_KELVO_MATRIX_DC_H
#define KELVO_KELVO_MATRIX_DC_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "kelvo/kelvo_allocator.h"
#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_refcnt_ptr.h"
#include "kelvo/kelvo_tags.h"
#include "kelvo/kelvo_vec_options.h"

namespace kelvo {
namespace Container {

template <class T, class Tag = kelvo_tag, class Options = options_vec_on>
class KelvoMatrixDC {
 public:
  using value_type = T;
  using storage_type = std::vector<T, allocator::aligned_allocator<T>>;
  using storage_ptr = refcnt_ptr<storage_type>;

  // No rows, no columns, no elements: an empty, owned storage block of use count 1.
  KelvoMatrixDC() : storage_(new storage_type(), true) {}

  KelvoMatrixDC(const KelvoMatrixDC& other) : KelvoMatrixDC() { *this = other; }

  KelvoMatrixDC& operator=(const KelvoMatrixDC& other) {
    if (this == &other) return *this;
    resize(other.dims_[0], other.dims_[1]);
    dense_vector_detail::copy_elements(data_, other.data_, other.size());
    return *this;
  }

  ~KelvoMatrixDC() = default;

  // rows x cols elements, all zero; the block holds exactly rows x cols when it has to grow.
  // std::length_error "vector::_M_fill_insert" for a negative dimension or a count beyond the
  // largest size.
  void resize(int rows, int cols) {
    const long long n = static_cast<long long>(rows) * cols;
    if (rows < 0 || cols < 0 ||
        static_cast<unsigned long long>(n) > allocator::aligned_allocator<T>().max_size()) {
      throw std::length_error(dense_vector_detail::kResizeLengthError);
    }
    storage_type& s = *storage_;
    s.reserve(static_cast<std::size_t>(n));
    s.assign(static_cast<std::size_t>(n), T());
    dims_[0] = rows;
    dims_[1] = cols;
    data_ = s.empty() ? nullptr : s.data();
  }

  int nrows() const { return dims_[0]; }
  int ncols() const { return dims_[1]; }
  int size() const { return dims_[0] * dims_[1]; }
  // The pair (row count, column count).
  const int* dims() const { return dims_; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  const storage_ptr& storage() const { return storage_; }

  // Transposes the matrix in place. A square matrix swaps its elements across the diagonal; a
  // single row or column only exchanges its dimensions; any other shape follows the permutation
  // cycles of the column-major positions, marking moved positions in a bit set (one bit per
  // element) instead of a second matrix. Positions 0 and rows * cols - 1 never move.
  void transpose() {
    const int rows = dims_[0];
    const int cols = dims_[1];
    if (rows == cols) {
      for (int c = 0; c < rows; ++c) {
        for (int b = 1; b < rows - c; ++b) std::swap((*this)(c + b, c), (*this)(c, c + b));
      }
    } else if (rows > 1 && cols > 1) {
      const std::size_t n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
      std::vector<std::uint32_t> moved((n + 31) / 32, 0u);
      const auto target = [&](std::size_t i) {
        return i / static_cast<std::size_t>(rows) +
               static_cast<std::size_t>(cols) * (i % static_cast<std::size_t>(rows));
      };
      for (std::size_t i = 1; i + 1 < n; ++i) {
        if ((moved[i / 32] >> (i % 32) & 1u) != 0u) continue;
        T carry = data_[i];
        for (std::size_t j = target(i); (moved[j / 32] >> (j % 32) & 1u) == 0u; j = target(j)) {
          std::swap(carry, data_[j]);
          moved[j / 32] |= 1u << (j % 32);
        }
      }
    }
    dims_[0] = cols;
    dims_[1] = rows;
  }

  // Element (i, j) at data[i + j * rows].
  T& operator()(int i, int j) { return data_[i + static_cast<std::ptrdiff_t>(j) * dims_[0]]; }
  const T& operator()(int i, int j) const {
    return data_[i + static_cast<std::ptrdiff_t>(j) * dims_[0]];
  }

 private:
  storage_ptr storage_;
  T* data_ = nullptr;
  int dims_[2] = {0, 0};
};

}  // namespace Container

using Container::KelvoMatrixDC;

}  // namespace kelvo

#endif  // KELVO_KELVO_MATRIX_DC_H
