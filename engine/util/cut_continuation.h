#pragma once

// The samples of a windowed frame whose data stop inside the window, before the first sample
// of the sound or past its last, continued across the cut. A transformation that acts on the
// whole spectrum of such a frame (a frequency shift, an envelope that lifts the frame's weak
// bins) turns the step the cut makes into a spike at the cut: the sound predicted across the
// cut goes on without one, and what the prediction adds lies outside the sound.

#include <vector>

namespace trv_2_99_115 {

// `data` holds the W samples of a frame (from the window's start) that read silence on their
// first `first` samples and from sample `last` on. When they hold silence there indeed (no
// more than a rounding of the rest), the silent samples become the data predicted across the cut
// from the samples held (linear prediction), faded out towards the window's edge with half a
// raised cosine, and the call returns true; otherwise it returns false and leaves `data` alone.
bool continueAcrossCuts(std::vector<float>& data, int W, int first, int last);

}  // namespace trv_2_99_115
