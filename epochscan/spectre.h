// Zero-phase frame spectra and the conversions between frequencies and bin numbers (from 1).
#ifndef EPOCHSCAN_SPECTRE_H
#define EPOCHSCAN_SPECTRE_H

#include "kelvo/kelvo_dense_vector.h"

// The modulus and phase of the N-point spectrum of `frame` centred in a zero buffer, the phase
// referred to the frame's centre and both parts rounded to ten decimals. A frame longer than N
// is transformed at the next power of two (with a warning). Returns 1.
int spectre(kelvo::KelvoVector<double> const& frame, long const& N,
            kelvo::KelvoVector<double>& modulus, kelvo::KelvoVector<double>& phase);

// Bin numbers round(f / sr * N) + 1.
kelvo::KelvoVector<double> fversmatlab(kelvo::KelvoVector<double> const& f, double const& sr,
                                       long const& N);
// The frequency (b - 1) / N * sr of bin number b.
double matlabversf(long const& bin, double const& sr, long const& N);
kelvo::KelvoVector<double> matlabversf(kelvo::KelvoVector<double> const& bins, double const& sr,
                                       long const& N);

#endif  // EPOCHSCAN_SPECTRE_H
