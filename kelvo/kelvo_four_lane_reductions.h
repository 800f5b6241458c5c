// The engine's four-lane reductions: the sum of a float vector and the largest element of the
// negation of a float vector (its negated minimum). Their summation and comparison orders are
// part of the result.
#ifndef KELVO_KELVO_FOUR_LANE_REDUCTIONS_H
#define KELVO_KELVO_FOUR_LANE_REDUCTIONS_H

#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_four_lane.h"
#include "kelvo/kelvo_negation_node.h"
#include "kelvo/kelvo_vec_options.h"

namespace kelvo {
namespace basic_ops {

// Four lanes over the full blocks, combined as (lane0 + lane2) + (lane1 + lane3), then the
// remaining elements in order; 0 for an empty vector.
template <class Tag, class Copy>
float sum(const Container::EngineDenseVector<float, Tag, options_vec_on, Copy>& x) {
  return four_lane::sum(x.data(), x.size());
}

// The largest element of -x, by the four-lane rule of four_lane::max_negated. An empty operand
// throws kelvo::error "min/max_elem called for empty expression \n".
template <class Tag, class Copy>
float max_elem(
    const Expression::Expr<vec_fun::vec_negate<float>,
                           Container::EngineDenseVector<float, Tag, options_vec_on, Copy>,
                           Expression::NoArg>& negation) {
  const int n = negation.nrows() * negation.ncols();
  if (n <= 0) KelvoError("min/max_elem called for empty expression \n");
  return four_lane::max_negated(negation.data(), n);
}

}  // namespace basic_ops
}  // namespace kelvo

#endif  // KELVO_KELVO_FOUR_LANE_REDUCTIONS_H
