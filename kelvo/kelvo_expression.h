// Lazy element-wise expressions: operators and named functions build an expression node that
// records where the operands' elements are, the element formula and the result's shape; the
// elements are computed only when the node is assigned or reduced, in one pass.
#ifndef KELVO_KELVO_EXPRESSION_H
#define KELVO_KELVO_EXPRESSION_H

#include <type_traits>

#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_meta.h"
#include "kelvo/kelvo_operand.h"
#include "kelvo/kelvo_vec_fun.h"

namespace kelvo {
namespace Expression {

// Second operand type of a unary node.
struct NoArg {};

// A binary node: functor Op over the elements of A and B. The node keeps read cursors into its
// operands (never a share of their storage): the operands must outlive the statement that
// consumes the node, which is why nodes are never stored in variables.
//
// Shape: the right operand's, unless it is a scalar; then the left one's. The element counts of
// two non-scalar operands must be equal (orientation and shape are not compared); a node with
// unequal counts is refused when it is built, so no consumer reads past an operand.
template <class Op, class A, class B = NoArg>
class Expr {
  using left = meta_expression::operand<A>;
  using right = meta_expression::operand<B>;
  using cursor_a = typename left::cursor;
  using cursor_b = typename right::cursor;

 public:
  using value_type = typename Op::result_type;
  using functor_type = Op;
  using is_kelvo_t = meta_expression::kelvo_t;
  using layout = meta_expression::expr_layout;

  // The element iterator: a copy of the operand cursors, without the shape.
  template <int C>
  class Iterator {
    static_assert(C == 1, "expression nodes are read-only");

   public:
    Iterator(const cursor_a& a, const cursor_b& b) : a_(a), b_(b) {}
    value_type operator*() const { return Op()(*a_, *b_); }
    Iterator& operator++() {
      ++a_;
      ++b_;
      return *this;
    }

   private:
    cursor_a a_;
    cursor_b b_;
  };

  Expr(const A& a, const B& b) : a_(left::begin(a)), b_(right::begin(b)) {
    if constexpr (!left::is_scalar && !right::is_scalar) {
      if (left::size(a) != right::size(b)) {
        KelvoError(kelvo::detail::count_mismatch_text("Expr:: operand sizes differ", left::size(a),
                                                      right::size(b)) +
                   "\n");
      }
    }
    if constexpr (!right::is_scalar) {
      rows_ = right::rows(b);
      cols_ = right::cols(b);
    } else {
      rows_ = left::rows(a);
      cols_ = left::cols(a);
    }
  }

  Iterator<1> elbegin() const { return Iterator<1>(a_, b_); }
  int size() const { return rows_ * cols_; }
  int nrows() const { return rows_; }
  int ncols() const { return cols_; }
  bool iscol() const { return cols_ == 1; }
  bool ischar() const { return false; }

 private:
  cursor_a a_;
  cursor_b b_;
  int rows_ = 0;
  int cols_ = 0;
};

// A unary node: functor Op over the elements of A; the shape of A.
template <class Op, class A>
class Expr<Op, A, NoArg> {
  using arg = meta_expression::operand<A>;
  using cursor_a = typename arg::cursor;

 public:
  using value_type = typename Op::result_type;
  using functor_type = Op;
  using is_kelvo_t = meta_expression::kelvo_t;
  using layout = meta_expression::expr_layout;

  template <int C>
  class Iterator {
    static_assert(C == 1, "expression nodes are read-only");

   public:
    explicit Iterator(const cursor_a& a) : a_(a) {}
    value_type operator*() const { return Op()(*a_); }
    Iterator& operator++() {
      ++a_;
      return *this;
    }

   private:
    cursor_a a_;
  };

  explicit Expr(const A& a) : a_(arg::begin(a)), rows_(arg::rows(a)), cols_(arg::cols(a)) {}

  Iterator<1> elbegin() const { return Iterator<1>(a_); }
  int size() const { return rows_ * cols_; }
  int nrows() const { return rows_; }
  int ncols() const { return cols_; }
  bool iscol() const { return cols_ == 1; }
  bool ischar() const { return false; }

 private:
  cursor_a a_;
  int rows_;
  int cols_;
};

}  // namespace Expression

namespace op_helper {

using meta_expression::is_kelvo;
using meta_expression::is_scalar_operand;

template <class X>
using elem_t = typename meta_expression::CHECK_ARG<X>::value_type;

// The node type of `L op R`: defined when one side is a library type and the other a library
// type or a scalar; otherwise the operator does not exist.
template <template <class, class> class F, class L, class R,
          bool Exists =
              (is_kelvo<L>::value && (is_kelvo<R>::value || is_scalar_operand<R>::value)) ||
              (is_scalar_operand<L>::value && is_kelvo<R>::value)>
struct binary_node {};
template <template <class, class> class F, class L, class R>
struct binary_node<F, L, R, true> {
  using type = Expression::Expr<F<elem_t<L>, elem_t<R>>, L, R>;
};

template <template <class> class F, class X, bool Exists = is_kelvo<X>::value>
struct unary_node {};
template <template <class> class F, class X>
struct unary_node<F, X, true> {
  using type = Expression::Expr<F<elem_t<X>>, X, Expression::NoArg>;
};

}  // namespace op_helper

template <class L, class R>
typename op_helper::binary_node<vec_fun::vec_plus, L, R>::type operator+(const L& l, const R& r) {
  return typename op_helper::binary_node<vec_fun::vec_plus, L, R>::type(l, r);
}
template <class L, class R>
typename op_helper::binary_node<vec_fun::vec_minus, L, R>::type operator-(const L& l, const R& r) {
  return typename op_helper::binary_node<vec_fun::vec_minus, L, R>::type(l, r);
}
template <class L, class R>
typename op_helper::binary_node<vec_fun::vec_multiply, L, R>::type operator*(const L& l,
                                                                             const R& r) {
  return typename op_helper::binary_node<vec_fun::vec_multiply, L, R>::type(l, r);
}
template <class L, class R>
typename op_helper::binary_node<vec_fun::vec_divide, L, R>::type operator/(const L& l, const R& r) {
  return typename op_helper::binary_node<vec_fun::vec_divide, L, R>::type(l, r);
}

namespace vec_fun {

#define KELVO_UNARY_FUNCTION(name, functor)                           \
  template <class X>                                                  \
  typename op_helper::unary_node<functor, X>::type name(const X& x) { \
    return typename op_helper::unary_node<functor, X>::type(x);       \
  }

KELVO_UNARY_FUNCTION(sqrt, vec_sqrt)
KELVO_UNARY_FUNCTION(sin, vec_sin)
KELVO_UNARY_FUNCTION(cos, vec_cos)
KELVO_UNARY_FUNCTION(sinc, vec_sinc)
KELVO_UNARY_FUNCTION(abs, vec_abs)
KELVO_UNARY_FUNCTION(log, vec_log)
KELVO_UNARY_FUNCTION(real, vec_real)
KELVO_UNARY_FUNCTION(imag, vec_imag)

#undef KELVO_UNARY_FUNCTION

// Rounding node for a library type; for any other type the rounded value of the argument's own
// type.
template <class X>
typename op_helper::unary_node<vec_round, X>::type round(const X& x) {
  return typename op_helper::unary_node<vec_round, X>::type(x);
}
template <class X, class = std::enable_if_t<!meta_expression::has_kelvo_interface<X>::value>>
X round(const X& x) {
  return static_cast<X>(vec_round<X>()(x));
}

// Element-wise integer power.
template <class X, class = std::enable_if_t<meta_expression::is_kelvo<X>::value>>
Expression::Expr<vec_pow<op_helper::elem_t<X>, int>, X, int> pow(const X& x, int n) {
  return Expression::Expr<vec_pow<op_helper::elem_t<X>, int>, X, int>(x, n);
}

// Real and imaginary part of a real number, so that generic code can treat both alike.
inline double real(double x) {
  return x;
}
inline double imag(double) {
  return 0.0;
}

}  // namespace vec_fun

namespace minmax_helper {
template <class A, class B>
struct max_return_type {
  using type = std::common_type_t<A, B>;
};
}  // namespace minmax_helper

namespace vec_fun {
// The second argument when the first is smaller (signed comparison), else the first.
template <class A, class B>
typename minmax_helper::max_return_type<A, B>::type max(const A& a, const B& b) {
  using R = typename minmax_helper::max_return_type<A, B>::type;
  return a < b ? static_cast<R>(b) : static_cast<R>(a);
}
}  // namespace vec_fun

// The operators are found by argument-dependent lookup through every library type.
namespace Container {
using kelvo::operator+;
using kelvo::operator-;
using kelvo::operator*;
using kelvo::operator/;
}  // namespace Container
namespace Expression {
using kelvo::operator+;
using kelvo::operator-;
using kelvo::operator*;
using kelvo::operator/;
}  // namespace Expression
namespace kelvo_indices {
using kelvo::operator+;
using kelvo::operator-;
using kelvo::operator*;
using kelvo::operator/;
}  // namespace kelvo_indices

}  // namespace kelvo

#endif  // KELVO_KELVO_EXPRESSION_H
