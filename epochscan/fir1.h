// FIR filter design by least squares (firls) and by the window method (fir1).
#ifndef EPOCHSCAN_FIR1_H
#define EPOCHSCAN_FIR1_H

#include "kelvo/kelvo_dense_vector.h"

kelvo::KelvoVector<double> firls(long const& order, kelvo::KelvoVector<double> const& edges,
                                 kelvo::KelvoVector<double> const& amplitudes);
kelvo::KelvoVector<double> fir1(long const& order, kelvo::KelvoVector<double> const& cutoff,
                                int const& first_band_passes);

#endif  // EPOCHSCAN_FIR1_H
