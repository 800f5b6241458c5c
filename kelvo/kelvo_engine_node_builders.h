// Node builders of the engine's element functors (log10, rint, float powers) and the scalar
// operand record of a node.
#ifndef KELVO_KELVO_ENGINE_NODE_BUILDERS_H
#define KELVO_KELVO_ENGINE_NODE_BUILDERS_H

#include <type_traits>

#include "kelvo/kelvo_engine_functors.h"
#include "kelvo/kelvo_expression.h"
#include "kelvo/kelvo_meta.h"
#include "kelvo/kelvo_operand.h"

namespace kelvo {
namespace vec_fun {

// Element-wise base-10 logarithm (the four-lane approximation, float results).
template <class X, class = std::enable_if_t<meta_expression::is_kelvo<X>::value>>
Expression::Expr<vec_log10, X> log10(const X& x) {
  return Expression::Expr<vec_log10, X>(x);
}

// Element-wise nearest int.
template <class X, class = std::enable_if_t<meta_expression::is_kelvo<X>::value>>
Expression::Expr<vec_rint, X> rint(const X& x) {
  return Expression::Expr<vec_rint, X>(x);
}

// Element-wise powf with a float exponent, for operands with float elements (an int exponent
// takes the library's integer power).
template <class X, class = std::enable_if_t<meta_expression::is_kelvo<X>::value &&
                                            std::is_same<op_helper::elem_t<X>, float>::value>>
Expression::Expr<vec_pow<float, float>, X, float> pow(const X& x, float b) {
  return Expression::Expr<vec_pow<float, float>, X, float>(x, b);
}

}  // namespace vec_fun

namespace op_helper {

// The scalar operand record of a node: a copy of the value.
template <class S>
meta_expression::scalar_cursor<S> wrap_scalar(const S& value) {
  return meta_expression::scalar_cursor<S>(value);
}

}  // namespace op_helper
}  // namespace kelvo

#endif  // KELVO_KELVO_ENGINE_NODE_BUILDERS_H
