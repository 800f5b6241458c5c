// The pieces of the reallocation analysis: per-frame energy centroid, votes to per-sample
// density, and the Gaussian smoothing kernel.
#ifndef EPOCHSCAN_MARKTEMPOREL_H
#define EPOCHSCAN_MARKTEMPOREL_H

#include "kelvo/kelvo_cplx.h"
#include "kelvo/kelvo_dense_vector.h"

// Centroid offset p of the segment's energy from its middle and its concentration q = 1 - 2r/L
// (r the RMS temporal spread); a silent segment gives p = 0, r = L / 2. Returns 0.
int marktemporel(kelvo::KelvoVector<double> const& segment, double& p, double& q);

// Frame votes (1-based position, concentration) to the 0-based sample indices they cover, the
// density per index, the concentration per index, the density base and the concentration of the
// Hann window itself. Returns 0.
int postmarktemporel(kelvo::KelvoVector<kelvo::kelvo_cplx_class::cplx<double>> const& z,
                     double const& sr, long const& winlen, long const& hop,
                     kelvo::KelvoVector<int>& indices, kelvo::KelvoVector<double>& density,
                     kelvo::KelvoVector<double>& concentration, double& density_base,
                     double& window_concentration);

namespace epochscan {
// (In this namespace: the FFT library's window names already hold `gaussian` globally.)
// Gaussian samples exp(-x^2 / (2 sigma^2)) / (sigma sqrt(2 pi)) at the abscissae x, or at n points
// centred on the middle one when x has one element n; `sum` receives their sum.
kelvo::KelvoVector<double> gaussian(kelvo::KelvoVector<double> const& x, double const& sigma,
                                    double& sum);
}  // namespace epochscan

#endif  // EPOCHSCAN_MARKTEMPOREL_H
