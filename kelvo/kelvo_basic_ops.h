// Whole-vector reductions and small numeric operations: sum, min, max, median, positions of the
// extremes, nextpow2 and the repeated difference diff.
#ifndef KELVO_KELVO_BASIC_OPS_H
#define KELVO_KELVO_BASIC_OPS_H

#include <algorithm>
#include <climits>
#include <cmath>
#include <type_traits>

#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_matrix.h"
#include "kelvo/kelvo_meta.h"
#include "kelvo/kelvo_operand.h"
#include "kelvo/kelvo_vec_fun.h"

namespace kelvo {
namespace basic_ops {

namespace detail {

template <class X>
using vector_like = std::enable_if_t<meta_expression::is_kelvo<X>::value &&
                                     !meta_expression::is_matrix_layout<X>()>;

// Ascending order that is a strict weak ordering also for NaN: NaN after every number. On data
// free of NaN this is plain `<`.
struct nan_last_less {
  bool operator()(double a, double b) const {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
  }
};

}  // namespace detail

// Sum from the first element to the last, starting from +0.0, no reordering. Expressions are
// evaluated element by element while summing.
template <class X, class = detail::vector_like<X>>
typename meta_expression::getReductionReturnType<X>::return_type sum(const X& x) {
  using R = typename meta_expression::getReductionReturnType<X>::return_type;
  R acc = R(0.0);
  const int n = x.size();
  auto it = meta_expression::operand<X>::begin(x);
  for (int k = 0; k < n; ++k, ++it) acc = vec_fun::arith::add(acc, *it);
  return acc;
}

// Smallest element: a later element replaces the running value only when strictly smaller, so
// ties keep the first, a NaN after element 0 is skipped and a NaN at element 0 stays.
template <class X, class = detail::vector_like<X>>
meta_expression::element_t<X> min(const X& x) {
  const int n = x.size();
  if (n == 0) KelvoError("min_elem called for empty vector \n");
  auto it = meta_expression::operand<X>::begin(x);
  meta_expression::element_t<X> best = *it;
  for (int k = 1; k < n; ++k) {
    ++it;
    const meta_expression::element_t<X> v = *it;
    if (v < best) best = v;
  }
  return best;
}

// Largest element, by the mirrored rule of min.
template <class X, class = detail::vector_like<X>>
meta_expression::element_t<X> max(const X& x) {
  const int n = x.size();
  if (n == 0) KelvoError("max_elem called for empty vector \n");
  auto it = meta_expression::operand<X>::begin(x);
  meta_expression::element_t<X> best = *it;
  for (int k = 1; k < n; ++k) {
    ++it;
    const meta_expression::element_t<X> v = *it;
    if (v > best) best = v;
  }
  return best;
}

// The middle element of the sorted values, or the mean of the two middle ones. The argument
// shares the caller's storage, so the values are sorted in a copy of their own.
inline double median(Container::KelvoVector<double> v) {
  const int n = v.size();
  if (n == 0) KelvoError("median called for empty vector \n");
  Container::KelvoVector<double> sorted(n, 0.0, true, false);
  std::copy(v.elbegin(), v.elend(), sorted.elbegin());
  std::sort(sorted.elbegin(), sorted.elend(), detail::nan_last_less());
  if (n % 2 != 0) return sorted[static_cast<int>(n * 0.5)];
  return (sorted[n / 2 - 1] + sorted[n / 2]) * 0.5;
}

// Position of the largest element (first position on ties; NaN never taken after position 0).
template <class X, class = detail::vector_like<X>>
int imax_elem(const X& x) {
  const int n = x.size();
  if (n == 0) KelvoError("imax_elem called for empty vector \n");
  auto it = meta_expression::operand<X>::begin(x);
  meta_expression::element_t<X> best = *it;
  int pos = 0;
  for (int k = 1; k < n; ++k) {
    ++it;
    const meta_expression::element_t<X> v = *it;
    if (v > best) {
      best = v;
      pos = k;
    }
  }
  return pos;
}

// Position of the smallest element, by the mirrored rule.
template <class X, class = detail::vector_like<X>>
int imin_elem(const X& x) {
  const int n = x.size();
  if (n == 0) KelvoError("imin_elem called for empty vector \n");
  auto it = meta_expression::operand<X>::begin(x);
  meta_expression::element_t<X> best = *it;
  int pos = 0;
  for (int k = 1; k < n; ++k) {
    ++it;
    const meta_expression::element_t<X> v = *it;
    if (v < best) {
      best = v;
      pos = k;
    }
  }
  return pos;
}

namespace mima_supp {
template <class Layout>
struct imima_rettype;
template <>
struct imima_rettype<meta_expression::matrix_layout> {
  using rettype = Container::KelvoVector<int>;
};
}  // namespace mima_supp

// Row position of the largest element of every column: a row vector of one entry per column
// (flagged as a column when there is one column). No columns give an empty vector; columns
// without rows fail like imax_elem of an empty vector.
template <class T, class Tag>
typename mima_supp::imima_rettype<meta_expression::matrix_layout>::rettype imax(
    const Container::KelvoMatrix<T, Tag>& m) {
  Container::KelvoVector<int> result;
  const int cols = m.ncols();
  if (cols == 0) return result;
  result.resize(1, cols);
  for (int j = 0; j < cols; ++j) result[j] = imax_elem(m(j));
  return result;
}

// floor(log2 |n|): the exponent of the largest power of two not above |n|; 0 for 0, and -1 for
// the most negative long, whose magnitude does not exist.
inline long nextpow2(const long& n) {
  if (n == LONG_MIN) return -1;
  unsigned long m = static_cast<unsigned long>(n < 0 ? -n : n);
  if (m == 0) return 0;
  long e = 0;
  while (m > 1) {
    m >>= 1;
    ++e;
  }
  return e;
}

}  // namespace basic_ops

namespace helper_diff {
template <class X>
struct getDiffReturnType {
  using return_type = Container::KelvoVector<double>;
};
}  // namespace helper_diff

// The k-th forward difference. A column of n > 1 elements gives a column of n - k elements;
// otherwise the result has one row (a one-element result is flagged as a column). Orders above
// the number of differences that exist give the empty vector; an order below 1 is refused.
template <class X, class = basic_ops::detail::vector_like<X>>
typename helper_diff::getDiffReturnType<X>::return_type diff(const X& v, int k) {
  if (k < 1) KelvoError("diff:: order must be at least 1\n");
  typename helper_diff::getDiffReturnType<X>::return_type r;
  const int n = v.size();
  const int w0 = std::max(n - 1, 0);
  if (v.iscol() && n > 1) {
    r.resize(w0, 1);
  } else {
    r.resize(1, w0);
  }
  if (r.size() == 0) return r;
  auto it = meta_expression::operand<X>::begin(v);
  double previous = *it;
  for (int i = 0; i < w0; ++i) {
    ++it;
    const double current = *it;
    r[i] = current - previous;
    previous = current;
  }
  for (int pass = 1; pass < k && r.size() > 0; ++pass) {
    const int w = r.size();
    for (int i = 0; i + 1 < w; ++i) r[i] = r[i + 1] - r[i];
    if (r.iscol()) {
      r.resize(w - 1, 1);
    } else {
      r.resize(1, w - 1);
    }
  }
  return r;
}

}  // namespace kelvo

#endif  // KELVO_KELVO_BASIC_OPS_H
