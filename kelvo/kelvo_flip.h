// Reversal of column vectors.
#ifndef KELVO_KELVO_FLIP_H
#define KELVO_KELVO_FLIP_H

#include <algorithm>

#include "kelvo/kelvo_dense_vector.h"

namespace kelvo {
namespace base_algo {

// A copy of v with storage of its own, reversed when v is a column (a row is one row, which
// flipping upside down leaves as it is), with v's flags.
template <class V>
V flipud(const V& v) {
  const int n = v.size();
  V result(n, typename V::value_type(), v.iscol(), v.ischar());
  std::copy(v.elbegin(), v.elend(), result.elbegin());
  if (v.iscol() && n != 0) std::reverse(result.elbegin(), result.elend());
  return result;
}

}  // namespace base_algo
}  // namespace kelvo

#endif  // KELVO_KELVO_FLIP_H
