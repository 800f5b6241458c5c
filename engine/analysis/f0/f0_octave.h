#pragma once

// The octave check of the f0 estimator's histogram mode. Every peak votes for its subharmonics,
// so a voice with faint components between its harmonics (at f0/2 and its odd multiples, 20 to
// 30 dB down, as a slightly irregular glottal source gives) can win the candidate an octave (or
// a twelfth) below its f0, whose even harmonics (every third) are the voice's own. A sound whose
// fundamental lies well under a strong second partial (a sung /a/ near 440 Hz, whose second
// partial meets the first formant) holds the same few components off the series of twice its
// f0, but as partials: they stand out of that series' spectrum, and its fundamental is no faint
// component under the partial that leads the sound.

#include "engine/analysis/f0/f0_state.h"

namespace trv_2_99_115 {

// f0 itself, or k f0 (k = 2 or 3, repeatedly, within f0_maximum) while, over the first eight
// harmonics of k f0, the peaks near harmonics of f0 that are not harmonics of k f0 hold less than
// a tenth of the energy (10 dB) of those that are, and either less than 1.5 % of it (18 dB) or
// they lie as faint components do: where k f0 is the strongest of the first three harmonics of
// k f0, each of them up to the second harmonic of k f0 under the harmonics of k f0 on both sides
// of it, and f0 itself more than 16 dB under k f0, or they are not steady: the frame's waveform
// (read from `spectrum`, the magnitudes at even indices, as an autocorrelation) repeats over the
// period of f0 better than over that of k f0 by less than half of what they would make it as
// partials, as the components of a rough voice's uneven periods do. They are then components
// beside the harmonic series of k f0, not harmonics of f0. The new f0 is the amplitude-weighted
// least-squares fit of the peaks near its harmonics. A sound at the highest f0 casts no vote
// for it, so its candidate is a subharmonic: a k f0 within a quarter tone above f0_maximum counts
// as within it, the strongest peak, when it lies within a quarter tone of f0_maximum and on no
// harmonic of f0, becomes the f0 first, and every fit is held to f0_maximum.
float f0_octave_verifiee(const F0State& state, float f0, int nb_pics, const F0Peak* pics,
                         const float* spectrum);

}  // namespace trv_2_99_115
