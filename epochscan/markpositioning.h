// Placing the pitch marks from the epoch curve, the zones and the voicing track.
#ifndef EPOCHSCAN_MARKPOSITIONING_H
#define EPOCHSCAN_MARKPOSITIONING_H

#include "kelvo/kelvo_cplx.h"
#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_matrix.h"

// Returns (time in seconds, flag) per mark in ascending time: flag 1 where the voicing track
// exceeds voice_threshold, 2 in a transient zone, else 0. Zones are in seconds, track positions in
// samples. voiced_extent and unvoiced_intervals are updated in place from each zone's outer marks.
kelvo::KelvoVector<kelvo::kelvo_cplx_class::cplx<double>> markpositioning(
    kelvo::KelvoVector<double> const& epochs, double const& sr,
    kelvo::KelvoMatrix<double> const& f0, kelvo::KelvoMatrix<double> const& voiced_zones,
    kelvo::KelvoMatrix<double> const& transient_zones, double const& median_f0, double const& alpha,
    double const& beta, double const& gamma,
    kelvo::KelvoVector<kelvo::kelvo_cplx_class::cplx<double>> const& voicing_track,
    double const& voice_threshold, kelvo::KelvoMatrix<double>& voiced_extent,
    kelvo::KelvoMatrix<double>& unvoiced_intervals);
// Returns 1 when a row of two or more was turned into a conjugated column, 0 when `in` was copied
// unchanged.
int fcol_markpositioning(kelvo::KelvoVector<kelvo::kelvo_cplx_class::cplx<double>> const& in,
                         kelvo::KelvoVector<kelvo::kelvo_cplx_class::cplx<double>>& out);

#endif  // EPOCHSCAN_MARKPOSITIONING_H
