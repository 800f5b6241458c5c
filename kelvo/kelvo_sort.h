// Sorting with positions.
#ifndef KELVO_KELVO_SORT_H
#define KELVO_KELVO_SORT_H

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "kelvo/kelvo_dense_vector.h"

namespace kelvo {
namespace base_algo {

// Ascending by value (plain `<`).
template <class P>
struct pless {
  bool operator()(const P& a, const P& b) const { return a.first < b.first; }
};

// Ascending by position.
template <class P>
struct pless2 {
  bool operator()(const P& a, const P& b) const { return a.second < b.second; }
};

namespace detail {

// Ascending by value, equal values by position: the outcome of a stable ascending sort. NaN
// values, which `<` cannot place, go after all numbers in the order of their positions, so the
// comparison stays a strict weak ordering and the result is deterministic.
template <class P>
struct value_then_position {
  bool operator()(const P& a, const P& b) const {
    const bool a_nan = std::isnan(a.first);
    const bool b_nan = std::isnan(b.first);
    if (a_nan || b_nan) {
      if (a_nan && b_nan) return pless2<P>()(a, b);
      return b_nan;
    }
    if (pless<P>()(a, b)) return true;
    if (pless<P>()(b, a)) return false;
    return pless2<P>()(a, b);
  }
};

}  // namespace detail

// Writes the elements of `in` in ascending order into `sorted` and their positions in `in` into
// `index` (sorted[i] == in[index[i]]); equal values keep their input order (-0.0 and +0.0 are
// equal). Both outputs are resized to in's size with their flags left alone. `sorted` may be
// `in` itself: the input is copied before anything is written.
template <class In, class Sorted, class Index>
void sort(const In& in, Sorted& sorted, Index& index) {
  using element = std::pair<double, int>;
  const int n = in.size();
  std::vector<element> work;
  work.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) work.emplace_back(in[i], i);
  std::sort(work.begin(), work.end(), detail::value_then_position<element>());
  sorted.resize(n);
  index.resize(n);
  for (int i = 0; i < n; ++i) {
    sorted[i] = work[static_cast<std::size_t>(i)].first;
    index[i] = work[static_cast<std::size_t>(i)].second;
  }
}

}  // namespace base_algo
}  // namespace kelvo

#endif  // KELVO_KELVO_SORT_H
