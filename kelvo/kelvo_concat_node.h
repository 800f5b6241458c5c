// The concatenation [scalar, range] as an expression node: the scalar followed by the range's
// indices.
#ifndef KELVO_KELVO_CONCAT_NODE_H
#define KELVO_KELVO_CONCAT_NODE_H

#include <type_traits>

#include "kelvo/kelvo_expression.h"
#include "kelvo/kelvo_indices.h"
#include "kelvo/kelvo_meta.h"

namespace kelvo {
namespace vec_fun {

// Marks the concatenation node; it computes nothing itself.
template <class S>
struct vec_concat {
  using result_type = S;
};

}  // namespace vec_fun

namespace Expression {

// Elements: the scalar, then start, start + 1, ... (the range's n indices). Shape: the range's
// rows and one column more than the range, (n, 2) for a column range (a two-dimensional shape,
// which assignment to a vector refuses unless n is 1) and (1, n + 1) for a row range.
template <class S, class I, class Tag>
class Expr<vec_fun::vec_concat<S>, S, kelvo_indices::Range<I, Tag>> {
 public:
  using value_type = std::common_type_t<S, I>;
  using functor_type = vec_fun::vec_concat<S>;
  using is_kelvo_t = meta_expression::kelvo_t;
  using layout = meta_expression::expr_layout;

  template <int C>
  class Iterator {
    static_assert(C == 1, "expression nodes are read-only");

   public:
    Iterator(const S& scalar, long long start) : scalar_(scalar), start_(start) {}
    value_type operator*() const {
      return pos_ == 0 ? static_cast<value_type>(scalar_)
                       : static_cast<value_type>(start_ + pos_ - 1);
    }
    Iterator& operator++() {
      ++pos_;
      return *this;
    }

   private:
    S scalar_;
    long long start_;
    long long pos_ = 0;
  };

  Expr(const S& scalar, const kelvo_indices::Range<I, Tag>& range)
      : scalar_(scalar), start_(range.cstart()), count_(range.size()) {
    const int range_rows = range.iscol() ? count_ : 1;
    const int range_cols = range.iscol() ? 1 : count_;
    rows_ = range_rows;
    cols_ = 1 + range_cols;
  }

  Iterator<1> elbegin() const { return Iterator<1>(scalar_, start_); }
  int size() const { return rows_ * cols_; }
  int nrows() const { return rows_; }
  int ncols() const { return cols_; }
  bool iscol() const { return cols_ == 1; }
  bool ischar() const { return false; }
  // The number of values the node holds: the scalar and the range's indices.
  int count() const { return 1 + count_; }

 private:
  S scalar_;
  long long start_;
  int count_;
  int rows_ = 0;
  int cols_ = 0;
};

}  // namespace Expression

// [scalar, range]
template <class S, class I, class Tag,
          class = std::enable_if_t<meta_expression::is_scalar_operand<S>::value>>
Expression::Expr<vec_fun::vec_concat<S>, S, kelvo_indices::Range<I, Tag>> hcat(
    const S& scalar, const kelvo_indices::Range<I, Tag>& range) {
  return Expression::Expr<vec_fun::vec_concat<S>, S, kelvo_indices::Range<I, Tag>>(scalar, range);
}

}  // namespace kelvo

#endif  // KELVO_KELVO_CONCAT_NODE_H
