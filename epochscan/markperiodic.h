// The marks of one voiced zone and of one unvoiced interval.
#ifndef EPOCHSCAN_MARKPERIODIC_H
#define EPOCHSCAN_MARKPERIODIC_H

#include "kelvo/kelvo_cplx.h"
#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_matrix.h"

// The mark times (seconds, ascending, at least one) of the voiced zone of samples first .. last:
// the best chain of curve maxima, smoothed by least squares when it has three marks or more.
kelvo::KelvoVector<double> markperiodic(kelvo::KelvoVector<double> const& epochs, double const& sr,
                                        kelvo::KelvoMatrix<double> const& f0, long const& first,
                                        long const& last, double const& alpha, double const& beta,
                                        double const& gamma);
// Marks spread evenly at the period of `f0` inside samples first .. last, away from both ends;
// (time, 0) each, or the single mark (0, 0) when none fits.
kelvo::KelvoVector<kelvo::kelvo_cplx_class::cplx<double>> marknoise(long const& first,
                                                                    long const& last,
                                                                    double const& f0,
                                                                    double const& sr);

#endif  // EPOCHSCAN_MARKPERIODIC_H
