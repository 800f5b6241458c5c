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
//
// Each peak is fitted on its own here, and the model of the spectrum is kept for
// affine_pics_ensemble, which the caller runs where the peaks it needs exact lie closer than
// their main lobes.
int affine_pics(F0State& state, const F0WindowResponse& response, const float* spectrum,
                int nb_pics, F0Peak* pics);

// The bins whose phases the fit reads from a spectrum of windows of `smallestWindow` samples or
// more: 0 .. the returned count - 1 (the estimator prepared).
int bins_de_phase(const F0State& state, int smallestWindow);

// Whether the harmonics of `f0` lie so close that the main lobe of each reaches into the bins
// its neighbours are fitted on, where each peak's own fit leaves tens of cents.
bool harmoniques_serrees(const F0State& state, const F0WindowResponse& response, float f0);

// Fits the peaks of the model the last affine_pics left together where neighbouring main lobes
// overlap: each anew on its bins less all the others until the positions settle, with the
// components the picker missed found in what the model leaves. Rewrites the peaks affine_pics
// kept into pics[1 ..] and returns their count (the same), or -1 when there is no model or no
// overlap, pics unchanged. The model is used up.
int affine_pics_ensemble(F0State& state, const F0WindowResponse& response, const float* spectrum,
                         F0Peak* pics);

}  // namespace trv_2_99_115
