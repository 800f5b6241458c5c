// Least-squares choice of the mark times of one voiced zone.
#ifndef EPOCHSCAN_LSM_H
#define EPOCHSCAN_LSM_H

#include "kelvo/kelvo_dense_vector.h"

// The L + 1 times p that minimise sum (p(i+1) - p(i) - T(i))^2 + gamma (p(0) - E(0))^2
// + beta sum_inner (p(i) - E(i))^2 + gamma (p(L) - E(L))^2, from the L periods T and the L + 1
// measured times E.
kelvo::KelvoVector<double> lsm(kelvo::KelvoVector<double> const& periods,
                               kelvo::KelvoVector<double> const& measured, long const& L,
                               double const& beta, double const& gamma);

#endif  // EPOCHSCAN_LSM_H
