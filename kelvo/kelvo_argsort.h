// Index sorts of the engine's vectors: the positions of the elements in ascending or descending
// order of their values.
#ifndef KELVO_KELVO_ARGSORT_H
#define KELVO_KELVO_ARGSORT_H

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "kelvo/kelvo_dense_vector_dc.h"

namespace kelvo {

namespace argsort_detail {

template <class T>
bool is_nan(const T& x) {
  if constexpr (std::is_floating_point<T>::value) {
    return std::isnan(x);
  } else {
    return false;
  }
}

}  // namespace argsort_detail

// Position i before position j when x[i] < x[j]; equal values (-0 and +0 included) in ascending
// position order. NaN values go after every number, among themselves by position, so the
// comparison is a strict weak ordering and the sort stays well defined on any input.
template <class V>
class IndexLess {
 public:
  explicit IndexLess(const V& values) : values_(values) {}
  bool operator()(int i, int j) const {
    const auto a = values_[i];
    const auto b = values_[j];
    const bool a_nan = argsort_detail::is_nan(a);
    const bool b_nan = argsort_detail::is_nan(b);
    if (a_nan || b_nan) return (a_nan && b_nan) ? i < j : b_nan;
    if (a < b) return true;
    if (b < a) return false;
    return i < j;
  }

 private:
  const V& values_;
};

// Position i before position j when x[i] > x[j]; equal values in ascending position order; NaN
// values last, by position.
template <class V>
class IndexGreater {
 public:
  explicit IndexGreater(const V& values) : values_(values) {}
  bool operator()(int i, int j) const {
    const auto a = values_[i];
    const auto b = values_[j];
    const bool a_nan = argsort_detail::is_nan(a);
    const bool b_nan = argsort_detail::is_nan(b);
    if (a_nan || b_nan) return (a_nan && b_nan) ? i < j : b_nan;
    if (a > b) return true;
    if (b > a) return false;
    return i < j;
  }

 private:
  const V& values_;
};

namespace argsort_detail {

// out becomes 0, 1, ..., n-1 with x's orientation (char flag cleared); it is sorted only along
// x's own dimension: dim 1 for a column, dim 2 for a row. Any other pairing keeps the identity.
template <class Compare, class V, class Out>
void index_sort(const V& x, Out& out, int dim) {
  const int n = std::max(x.size(), 0);
  out.setcol(x.iscol());
  out.setchar(false);
  out.resize(n);
  for (int i = 0; i < n; ++i) out[i] = i;
  const bool along = (dim == 2 && !x.iscol()) || (dim == 1 && x.iscol());
  if (along && n > 1) std::sort(out.elbegin(), out.elend(), Compare(x));
}

}  // namespace argsort_detail

template <class V, class Out>
void argsortAscending(const V& x, Out& out, int dim) {
  argsort_detail::index_sort<IndexLess<V>>(x, out, dim);
}

template <class V, class Out>
void argsortDescending(const V& x, Out& out, int dim) {
  argsort_detail::index_sort<IndexGreater<V>>(x, out, dim);
}

// Descending when mode starts with 'd' or 'D', ascending otherwise (also for a null mode); dim
// 2 stays 2, any other value means 1. Returns out.
template <class V, class Out>
Out& argsort(const V& x, Out& out, int dim, const char* mode) {
  out.setcol(x.iscol());
  out.setchar(false);
  out.resize(std::max(x.size(), 0));
  const int d = dim == 2 ? 2 : 1;
  if (mode != nullptr && (mode[0] == 'd' || mode[0] == 'D')) {
    argsortDescending(x, out, d);
  } else {
    argsortAscending(x, out, d);
  }
  return out;
}

}  // namespace kelvo

#endif  // KELVO_KELVO_ARGSORT_H
