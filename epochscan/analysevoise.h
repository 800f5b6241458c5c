// The voicing analysis: per frame the voicing coefficient and the voiced cut-off frequency.
#ifndef EPOCHSCAN_ANALYSEVOISE_H
#define EPOCHSCAN_ANALYSEVOISE_H

#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_matrix.h"

int analysevoise(kelvo::KelvoVector<double> const& signal, double const& sr,
                 kelvo::KelvoMatrix<double> const& f0, kelvo::KelvoMatrix<double>& voicing,
                 kelvo::KelvoMatrix<double>& cutoff, double& fcmax);

#endif  // EPOCHSCAN_ANALYSEVOISE_H
