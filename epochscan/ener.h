// The energy epoch curve.
#ifndef EPOCHSCAN_ENER_H
#define EPOCHSCAN_ENER_H

#include "kelvo/kelvo_dense_vector.h"

// Gives the root of window energy over duration, per sample; a zero hop becomes half the window.
kelvo::KelvoVector<double> ener(kelvo::KelvoVector<double> const& signal, double const& sr,
                                double& window_duration, double& hop_duration);

#endif  // EPOCHSCAN_ENER_H
