// Positions of the elements that pass a predicate, and the comparison functors and binder that
// callers use to form such predicates.
#ifndef KELVO_KELVO_FIND_H
#define KELVO_KELVO_FIND_H

#include <functional>
#include <type_traits>

#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_meta.h"
#include "kelvo/kelvo_operand.h"

namespace kelvo {
namespace base_algo {

// element < bound
template <class T>
struct lt {
  using first_argument_type = T;
  using second_argument_type = T;
  using result_type = bool;
  bool operator()(const T& a, const T& b) const { return a < b; }
};

// element > bound
template <class T>
struct gt {
  using first_argument_type = T;
  using second_argument_type = T;
  using result_type = bool;
  bool operator()(const T& a, const T& b) const { return a > b; }
};

namespace detail {
// The type of a comparison's second argument: T for a comparison template over one type T
// (std::less<double>, lt<double>, ...), otherwise the functor's own second_argument_type.
template <class F>
struct second_arg {
  using type = typename F::second_argument_type;
};
template <template <class> class C, class T>
struct second_arg<C<T>> {
  using type = T;
};
}  // namespace detail

// Fixes the second argument of a two-argument comparison: p(e) is f(e, bound). The bound is
// converted to the comparison's argument type when the binder is made.
template <class F>
class binder2nd {
 public:
  using value_type = typename detail::second_arg<F>::type;

  binder2nd(const F& f, const value_type& bound) : f_(f), bound_(bound) {}
  template <class E>
  bool operator()(const E& e) const {
    return f_(e, bound_);
  }

 private:
  F f_;
  value_type bound_;
};

template <class F, class V>
binder2nd<F> bind2nd(const F& f, const V& bound) {
  return binder2nd<F>(f, static_cast<typename binder2nd<F>::value_type>(bound));
}

// Ascending positions i of v (0-based, counted from v's first element) with p(v[i]) true, in a
// new column vector of int. Any unary predicate will do.
template <class V, class P>
Container::KelvoVector<int> find(const V& v, P p) {
  Container::KelvoVector<int> positions;
  const int n = v.size();
  positions.reserve(n / 10);
  auto it = meta_expression::operand<V>::begin(v);
  for (int i = 0; i < n; ++i, ++it) {
    if (p(*it)) positions.push_back(i);
  }
  return positions;
}

}  // namespace base_algo
}  // namespace kelvo

#endif  // KELVO_KELVO_FIND_H
