// How expressions and assignments read an operand: element cursors, shapes and element counts.
#ifndef KELVO_KELVO_OPERAND_H
#define KELVO_KELVO_OPERAND_H

#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kelvo/kelvo_allocator.h"
#include "kelvo/kelvo_meta.h"

namespace kelvo {
namespace meta_expression {

// A scalar operand: a copy of the value, the same at every element.
template <class S>
class scalar_cursor {
 public:
  explicit scalar_cursor(const S& value) : value_(value) {}
  const S& operator*() const { return value_; }
  scalar_cursor& operator++() { return *this; }

 private:
  S value_;
};

template <class X>
using layout_t = typename X::layout;

template <class X>
constexpr bool is_matrix_layout() {
  return std::is_same<layout_t<X>, matrix_layout>::value;
}

template <class X>
constexpr bool has_own_shape() {
  return std::is_same<layout_t<X>, matrix_layout>::value ||
         std::is_same<layout_t<X>, expr_layout>::value;
}

// Read cursor at element 0 of a library type: a matrix is walked through its contiguous
// storage, everything else through its read-only element iterator.
template <class X>
auto cursor_of(const X& x) {
  if constexpr (is_matrix_layout<X>()) {
    return x.data();
  } else {
    return x.elbegin();
  }
}

template <class X, class = void>
struct operand;

template <class X>
struct operand<X, std::enable_if_t<is_scalar_operand<X>::value>> {
  static constexpr bool is_scalar = true;
  using value_type = X;
  using cursor = scalar_cursor<X>;
  static cursor begin(const X& x) { return cursor(x); }
};

template <class X>
struct operand<X, std::enable_if_t<is_kelvo<X>::value>> {
  static constexpr bool is_scalar = false;
  using value_type = element_t<X>;
  using cursor = decltype(cursor_of(std::declval<const X&>()));
  static cursor begin(const X& x) { return cursor_of(x); }
  static int size(const X& x) { return x.size(); }
  // The shape an operand gives a node: a matrix or node its own counts; a vector or view of n
  // elements n x 1 as a column, 1 x n as a row.
  static int rows(const X& x) {
    if constexpr (has_own_shape<X>()) {
      return x.nrows();
    } else {
      return x.iscol() ? x.size() : 1;
    }
  }
  static int cols(const X& x) {
    if constexpr (has_own_shape<X>()) {
      return x.ncols();
    } else {
      return x.iscol() ? 1 : x.size();
    }
  }
};

}  // namespace meta_expression

namespace detail {

// Forward element copy, element k read just before element k is written (an overlapping
// destination that lies before its source is therefore copied correctly).
template <class T, class U>
inline void copy_forward(T* dst, const U* src, int n) {
  for (int k = 0; k < n; ++k) dst[k] = src[k];
}

// Doubles two at a time with aligned 16-byte moves when both ends are 16-byte aligned, the last
// odd element singly. Two aligned ends are an even number of elements apart, so the pairs give
// the same result as the element loop even when the ranges overlap.
inline void copy_forward(double* dst, const double* src, int n) {
#if defined(__SSE2__)
  if (allocator::detail::is_aligned(dst) && allocator::detail::is_aligned(src)) {
    int k = 0;
    for (; k + 1 < n; k += 2) _mm_store_pd(dst + k, _mm_load_pd(src + k));
    if (k < n) dst[k] = src[k];
    return;
  }
#endif
  for (int k = 0; k < n; ++k) dst[k] = src[k];
}

// Stores n elements of `source` (container, view, index object or node) through the writable
// iterator `dst`, in increasing element order.
template <class DstIt, class Source>
inline void fill_from(DstIt dst, const Source& source, int n) {
  using op = meta_expression::operand<Source>;
  auto src = op::begin(source);
  if constexpr (std::is_pointer<DstIt>::value && std::is_pointer<decltype(src)>::value) {
    copy_forward(dst, src, n);
  } else {
    for (int k = 0; k < n; ++k, ++dst, ++src) *dst = *src;
  }
}

}  // namespace detail
}  // namespace kelvo

#endif  // KELVO_KELVO_OPERAND_H
