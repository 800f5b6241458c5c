// Index sorts over values picked through a table of 1-based indices, as the tempo stages keep
// them: element k is data[stride * (index[k] - 1)].
#ifndef KELVO_KELVO_ARGSORT_ONE_BASED_H
#define KELVO_KELVO_ARGSORT_ONE_BASED_H

#include <cstddef>

#include "kelvo/kelvo_argsort.h"

namespace kelvo {

// A read-only view of `count` values through 1-based indices; the entries must lie within the
// data (they are not checked). It reads like a vector, so every index sort accepts it.
class OneBasedIndexView {
 public:
  OneBasedIndexView(const double* data, int stride, const int* index, int count, bool col)
      : data_(data), stride_(stride), index_(index), count_(count), col_(col) {}
  double operator[](int k) const {
    return data_[static_cast<std::ptrdiff_t>(stride_) *
                 (static_cast<std::ptrdiff_t>(index_[k]) - 1)];
  }
  int size() const { return count_; }
  bool iscol() const { return col_; }

 private:
  const double* data_;
  int stride_;
  const int* index_;
  int count_;
  bool col_;
};

}  // namespace kelvo

#endif  // KELVO_KELVO_ARGSORT_ONE_BASED_H
