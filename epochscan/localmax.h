// Chains of pitch-mark candidates on the maxima of a per-sample curve, one local period apart.
#ifndef EPOCHSCAN_LOCALMAX_H
#define EPOCHSCAN_LOCALMAX_H

#include "kelvo/kelvo_cplx.h"
#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_matrix.h"

// The chain that starts from `first`: (time in seconds, local period in seconds) per mark, in
// ascending time; `sum` receives the sum of the curve at the marks.
kelvo::KelvoVector<kelvo::kelvo_cplx_class::cplx<double>> localmax(
    kelvo::KelvoVector<double> const& data, double const& sr, kelvo::KelvoMatrix<double> const& f0,
    long const& first, long const& last, double& alpha, double& sum);
// The chain of largest curve sum among the starts spread over the first period.
kelvo::KelvoVector<kelvo::kelvo_cplx_class::cplx<double>> localmaxvecteur(
    kelvo::KelvoVector<double> const& data, double const& sr, kelvo::KelvoMatrix<double> const& f0,
    long first, long last, double alpha, double unused);

#endif  // EPOCHSCAN_LOCALMAX_H
