// Type machinery of the element-wise expressions: markers, layouts and result types.
#ifndef KELVO_KELVO_META_H
#define KELVO_KELVO_META_H

#include <type_traits>

#include "kelvo/kelvo_cplx.h"

namespace kelvo {
namespace meta_expression {

// Every container, view, index object and expression node carries `is_kelvo_t` = kelvo_t.
struct kelvo_t {};

// `layout` of a type: how an operand is walked and which shape it gives a node.
struct vector_layout {};  // n elements, n x 1 when a column, 1 x n when a row
struct matrix_layout {};  // rows x columns, column-major, walked as one contiguous run
struct expr_layout {};    // an expression node with its own row and column counts

template <class X, class = void>
struct is_kelvo : std::false_type {};
template <class X>
struct is_kelvo<X, std::void_t<typename X::is_kelvo_t>> : std::true_type {};

// True for containers, views, index objects and nodes.
template <class X>
struct has_kelvo_interface : is_kelvo<std::remove_cv_t<X>> {};

template <class X>
struct is_cplx : std::false_type {};
template <class T>
struct is_cplx<kelvo_cplx_class::cplx<T>> : std::true_type {};

// Scalars that may stand beside a container in an expression.
template <class X>
struct is_scalar_operand : std::bool_constant<std::is_arithmetic<X>::value || is_cplx<X>::value> {};

template <bool Flag, class A, class B>
struct if_b {
  using type = A;
};
template <class A, class B>
struct if_b<false, A, B> {
  using type = B;
};

template <class Flag, class A, class B>
struct if_t : if_b<Flag::value, A, B> {};

// Result type of combining elements of types A and B: complex when either is complex, otherwise
// the usual arithmetic conversions (int + int is int, double + int is double).
template <class A, class B, bool AnyCplx = is_cplx<A>::value || is_cplx<B>::value>
struct RETURN_TYPE_from_cplx {
  using type = decltype(std::declval<A>() + std::declval<B>());
};
template <class A, class B>
struct RETURN_TYPE_from_cplx<A, B, true> {
  using type = kelvo_cplx_class::cplx<double>;
};

template <class X>
using element_t = std::remove_cv_t<typename X::value_type>;

// Element type and recorded type of an operand: a scalar is its own element type.
template <class X, class = void>
struct CHECK_ARG {
  using value_type = std::remove_cv_t<X>;
  using ARG = std::remove_cv_t<X>;
};
template <class X>
struct CHECK_ARG<X, std::enable_if_t<is_kelvo<std::remove_cv_t<X>>::value>> {
  using value_type = element_t<std::remove_cv_t<X>>;
  using ARG = std::remove_cv_t<X>;
};

// Scalar types accepted on the left of the free operators.
template <class X>
struct operator_types {
  using real_elem1 = double;
  using cplx_elem1 = kelvo_cplx_class::cplx<double>;
};

// Result type of a sum or median over X: double for real elements, complex for complex ones.
template <class X>
struct getReductionReturnType {
  using return_type =
      typename RETURN_TYPE_from_cplx<typename CHECK_ARG<X>::value_type, double>::type;
};

template <class T>
struct CHECK_CPLX_RETURN {
  using cplx_elem = kelvo_cplx_class::cplx<double>;
};

// The element array of a complex container as the plain complex element pointer.
template <class T>
typename CHECK_CPLX_RETURN<T>::cplx_elem* toCplxP(T* p) {
  return p;
}

}  // namespace meta_expression
}  // namespace kelvo

#endif  // KELVO_KELVO_META_H
