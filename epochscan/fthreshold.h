// Threshold segmentation of a position-value track into zone boundaries.
#ifndef EPOCHSCAN_FTHRESHOLD_H
#define EPOCHSCAN_FTHRESHOLD_H

#include "kelvo/kelvo_cplx.h"
#include "kelvo/kelvo_dense_vector.h"

// Takes times from the real parts and values from the imaginary parts; normalise 1 normalises the
// values first.
kelvo::KelvoVector<double> fthreshold(
    kelvo::KelvoVector<kelvo::kelvo_cplx_class::cplx<double>> const& track, double const& threshold,
    int const& mode, int const& normalise);
// Mode 1 returns every rising sample above the threshold, mode 2 alternating up and down
// crossings.
kelvo::KelvoVector<double> fthresholdcalcul(kelvo::KelvoVector<double> const& times,
                                            kelvo::KelvoVector<double> const& values,
                                            double const& threshold, int const& mode);

#endif  // EPOCHSCAN_FTHRESHOLD_H
