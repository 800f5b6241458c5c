#pragma once

// The frequency of a spectral peak read from its complex bins through the analysis window's own
// response. A polynomial through a few magnitude bins places the peak of a sinusoid up to a
// sixth of a bin off (tens of cents on a pure tone of a few bins); the fit below models the
// bins around the peak as the window's response to one real sinusoid, its mirror image at the
// negative frequency included, and is exact for a steady sinusoid at any window length and FFT
// size. Where the window holds few periods, the main lobes of neighbouring harmonics overlap
// (at two periods each reaches the next one's centre, and the picker misses some of them): the
// peaks there are fitted together, each on its bins less the responses of all the others, with
// the components the picker missed found in what the model leaves of the spectrum.

#include "engine/analysis/f0/f0_state.h"

namespace trv_2_99_115 {

// Refines the `freq` of peaks 1 .. nb_pics from the spectrum's bin pairs (magnitude, phase
// referred to the window's centre), the magnitudes as normalise_spectre left them, and drops the
// peaks that are side lobes of stronger ones (the window's response to a stronger peak accounts
// for their top bin). A peak whose bins touch the spectrum's floor or edges, or whose fit does
// not settle within half a bin of its picked position, keeps its picked frequency; the
// components found beside the picked peaks serve the fit only. Returns the number of peaks
// kept, which stay in pics[1 ..] in their order.
int affine_pics(F0State& state, const F0WindowResponse& response, const float* spectrum,
                int nb_pics, F0Peak* pics);

}  // namespace trv_2_99_115
