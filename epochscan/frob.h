// The epoch curve by the Frobenius norm of LPC data matrices.
#ifndef EPOCHSCAN_FROB_H
#define EPOCHSCAN_FROB_H

#include "kelvo/kelvo_cplx.h"
#include "kelvo/kelvo_dense_vector.h"

kelvo::KelvoVector<kelvo::kelvo_cplx_class::cplx<double>> frob(
    kelvo::KelvoVector<double> const& signal, double const& sr, long& first, long& last,
    kelvo::KelvoVector<double> const& f0, int& order);
int fcol_frob(kelvo::KelvoVector<kelvo::kelvo_cplx_class::cplx<double>> const& in,
              kelvo::KelvoVector<kelvo::kelvo_cplx_class::cplx<double>>& out);

#endif  // EPOCHSCAN_FROB_H
