// Literal lists of scalars, written in the source as lit(a), b, c, ... and assigned element by
// element to a vector view (for example a matrix column). A list copies its scalars, so it never
// shares storage with the target of an assignment.
#ifndef KELVO_KELVO_LITERAL_LIST_H
#define KELVO_KELVO_LITERAL_LIST_H

#include <string>
#include <vector>

#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_views.h"

namespace kelvo {

template <class T>
class LiteralList {
 public:
  // A list of one value; its shape is 1 x 1.
  explicit LiteralList(T first) : values_{first} {}

  // The list followed by one more value; the shape follows the list's orientation: n x 1 for a
  // column list, 1 x n for a row list.
  LiteralList operator,(T next) const {
    LiteralList out(*this);
    out.values_.push_back(next);
    return out;
  }

  // The same values as a row list (1 x n); lists are column lists otherwise.
  LiteralList asRow() const {
    LiteralList out(*this);
    out.row_ = true;
    return out;
  }
  // The values as a two-dimensional block of `rows` rows (for the orientation check only).
  LiteralList asBlock(int rows) const {
    LiteralList out(*this);
    out.blockRows_ = rows;
    return out;
  }

  int size() const { return static_cast<int>(values_.size()); }
  int rows() const {
    if (blockRows_ > 0) return blockRows_;
    return row_ ? 1 : size();
  }
  int cols() const {
    if (blockRows_ > 0) return (size() + blockRows_ - 1) / blockRows_;
    return row_ ? size() : 1;
  }

  // The element read now, and the step to the next one: the values come out in written order.
  T read() const { return values_[static_cast<std::size_t>(cursor_)]; }
  void advance() { ++cursor_; }
  bool exhausted() const { return cursor_ >= size(); }

  // A literal list holds its own copies: it never aliases a target.
  bool aliases(const void* /*first*/, const void* /*last*/) const { return false; }

 private:
  std::vector<T> values_;
  int cursor_ = 0;
  bool row_ = false;
  int blockRows_ = 0;
};

// The first value of a literal list.
template <class T>
LiteralList<T> lit(T first) {
  return LiteralList<T>(first);
}

// Writes the list into the view element by element. A two-dimensional list cannot be assigned
// to a vector view, and a list with fewer values than the view has elements is refused before
// anything is written; the view's character flag is cleared and a list of more than one row
// makes it a column.
template <class T, class Tag>
void assignList(Container::VectorRange<T, Tag>& view, LiteralList<T> list) {
  if (view.size() > 0 && list.aliases(view.elbegin(), view.elend())) {
    KelvoError("Unsupported self assignment detected\n");
  }
  if (list.rows() > 1 && list.cols() > 1) {
    view.errout("adjustment of orientation failed for 2d argument object Vector<>::operator=(OBJS)",
                "\n");
  }
  if (list.size() < view.size()) {
    view.errout(("literal list of " + std::to_string(list.size()) + " values for " +
                 std::to_string(view.size()) + " elements")
                    .c_str(),
                "\n");
  }
  view.take_flags(list.rows() > 1 ? true : view.iscol(), false);
  for (T* p = view.elbegin(); p != view.elend(); ++p) {
    *p = list.read();
    list.advance();
  }
}

}  // namespace kelvo

#endif  // KELVO_KELVO_LITERAL_LIST_H
