// The local mean f0 between two times.
#ifndef EPOCHSCAN_LMEANF0_H
#define EPOCHSCAN_LMEANF0_H

#include "kelvo/kelvo_matrix.h"

// The mean f0 of the rows with t1 <= time <= t2 (rows in ascending time), or the break-point
// value at the middle of the interval when it holds no row.
double lmeanf0(double const& t1, double const& t2, kelvo::KelvoMatrix<double> const& f0);

#endif  // EPOCHSCAN_LMEANF0_H
