// The transposed view of an engine vector: the same elements with the other orientation.
#ifndef KELVO_KELVO_TRANSPOSE_VIEW_H
#define KELVO_KELVO_TRANSPOSE_VIEW_H

#include <algorithm>

#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_views.h"

namespace kelvo {

// A VectorRange on x's elements with x's size, the column flag inverted and the char flag
// unchanged. Nothing is copied and the storage's use count is not touched.
template <class T, class Tag, class Options, class Copy>
Container::VectorRange<T, Tag> trans(Container::EngineDenseVector<T, Tag, Options, Copy>& x) {
  return Container::VectorRange<T, Tag>(x.data(), std::max(x.size(), 0), !x.iscol(), x.ischar());
}

template <class T, class Tag, class Options, class Copy>
Container::VectorRange<const T, Tag> trans(
    const Container::EngineDenseVector<T, Tag, Options, Copy>& x) {
  return Container::VectorRange<const T, Tag>(x.data(), std::max(x.size(), 0), !x.iscol(),
                                              x.ischar());
}

}  // namespace kelvo

#endif  // KELVO_KELVO_TRANSPOSE_VIEW_H
