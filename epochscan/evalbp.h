// Reading break-point functions (rows of time, value) at one time or at a vector of times.
#ifndef EPOCHSCAN_EVALBP_H
#define EPOCHSCAN_EVALBP_H

#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_matrix.h"

// The value at t: the first value before the first time, the last after the last; the nearest
// row's value when t is on it, when the matrix has two rows, or at the outer rows; else linear
// between the nearest row and its neighbour on t's side.
double evalbp_s(kelvo::KelvoMatrix<double> const& bp, double const& t);
// The values at every t[i]: linear interpolation between the rows when two or more times lie
// inside the rows' span, else evalbp_s for every time.
kelvo::KelvoVector<double> evalbp_v(kelvo::KelvoMatrix<double> const& bp,
                                    kelvo::KelvoVector<double> const& t);

namespace epochscan {
// evalbp_s without its outer tests: the nearest row (the lowest of equally near rows, found by
// bisection over the ascending times) and the cases on it; " Not a case" and 0 for a time that is
// not a number. A matrix without rows raises the library's empty-vector error.
double evalbp_nearest(kelvo::KelvoMatrix<double> const& bp, double t);
}  // namespace epochscan

#endif  // EPOCHSCAN_EVALBP_H
