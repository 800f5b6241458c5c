// The negation of an engine vector as an expression node that keeps the vector's data pointer
// and its shape, so that the reductions can read the elements directly.
#ifndef KELVO_KELVO_NEGATION_NODE_H
#define KELVO_KELVO_NEGATION_NODE_H

#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_engine_functors.h"
#include "kelvo/kelvo_expression.h"
#include "kelvo/kelvo_meta.h"

namespace kelvo {
namespace Expression {

// -x: element k is the negation of x[k]; the shape is x's, (n, 1) for a column and (1, n) for a
// row. Nothing is computed when the node is built.
template <class T, class Tag, class Options, class Copy>
class Expr<vec_fun::vec_negate<T>, Container::EngineDenseVector<T, Tag, Options, Copy>, NoArg> {
 public:
  using operand_type = Container::EngineDenseVector<T, Tag, Options, Copy>;
  using value_type = T;
  using functor_type = vec_fun::vec_negate<T>;
  using is_kelvo_t = meta_expression::kelvo_t;
  using layout = meta_expression::expr_layout;

  template <int C>
  class Iterator {
    static_assert(C == 1, "expression nodes are read-only");

   public:
    explicit Iterator(const T* p) : p_(p) {}
    value_type operator*() const { return functor_type()(*p_); }
    Iterator& operator++() {
      ++p_;
      return *this;
    }

   private:
    const T* p_;
  };

  explicit Expr(const operand_type& x)
      : data_(x.data()), rows_(x.iscol() ? x.size() : 1), cols_(x.iscol() ? 1 : x.size()) {}

  const T* data() const { return data_; }
  Iterator<1> elbegin() const { return Iterator<1>(data_); }
  int size() const { return rows_ * cols_; }
  int nrows() const { return rows_; }
  int ncols() const { return cols_; }
  bool iscol() const { return cols_ == 1; }
  bool ischar() const { return false; }

 private:
  const T* data_;
  int rows_;
  int cols_;
};

}  // namespace Expression

namespace Container {

template <class T, class Tag, class Options, class Copy>
Expression::Expr<vec_fun::vec_negate<T>, EngineDenseVector<T, Tag, Options, Copy>,
                 Expression::NoArg>
operator-(const EngineDenseVector<T, Tag, Options, Copy>& x) {
  return Expression::Expr<vec_fun::vec_negate<T>, EngineDenseVector<T, Tag, Options, Copy>,
                          Expression::NoArg>(x);
}

}  // namespace Container
}  // namespace kelvo

#endif  // KELVO_KELVO_NEGATION_NODE_H
