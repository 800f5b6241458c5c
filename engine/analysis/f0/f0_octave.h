#pragma once

// The octave check of the f0 estimator's histogram mode. Every peak votes for its subharmonics,
// so a voice with faint components between its harmonics (at f0/2 and its odd multiples, 20 to
// 30 dB down, as a slightly irregular glottal source gives) can win the candidate an octave (or
// a twelfth) below its f0, whose even harmonics (every third) are the voice's own.

#include "engine/analysis/f0/f0_state.h"

namespace trv_2_99_115 {

// f0 itself, or k f0 (k = 2 or 3, repeatedly, within f0_maximum) while, over the first eight
// harmonics of k f0, the peaks near harmonics of f0 that are not harmonics of k f0 hold less than
// a tenth of the energy (10 dB) of those that are: they are then components beside the harmonic
// series of k f0, not harmonics of f0. The new f0 is the amplitude-weighted least-squares fit of
// the peaks near its harmonics.
float f0_octave_verifiee(const F0State& state, float f0, int nb_pics, const F0Peak* pics);

}  // namespace trv_2_99_115
