// The reallocation analysis: epoch density (flag 0) or transient density (other flags).
#ifndef EPOCHSCAN_ANALYSEREALLOC_H
#define EPOCHSCAN_ANALYSEREALLOC_H

#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_matrix.h"

int analyserealloc(kelvo::KelvoVector<double> const& signal, double const& sr,
                   kelvo::KelvoMatrix<double> const& f0, long flag,
                   kelvo::KelvoVector<double>& density, kelvo::KelvoVector<double>& concentration,
                   double& density_base, double& window_concentration);

#endif  // EPOCHSCAN_ANALYSEREALLOC_H
