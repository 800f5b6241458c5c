// Removal of zones and gaps shorter than a minimum distance from a boundary list.
#ifndef EPOCHSCAN_TOOCLOSE_H
#define EPOCHSCAN_TOOCLOSE_H

#include "kelvo/kelvo_dense_vector.h"

int tooclose(kelvo::KelvoVector<double> const& boundaries, double const& min_distance,
             kelvo::KelvoVector<double>& kept, kelvo::KelvoVector<int>& indices);

#endif  // EPOCHSCAN_TOOCLOSE_H
