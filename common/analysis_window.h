// The odd-length analysis window of the harmonic features, scaled to a sum of 2.
#ifndef COMMON_ANALYSIS_WINDOW_H
#define COMMON_ANALYSIS_WINDOW_H

#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_matrix.h"

namespace oscorcommon {

// Window kinds: 0 Blackman, 1 rectangular, 2 Hamming, 3 Hann without its zero end points. The
// length L is the frame length made odd (an even length loses one sample); `half` receives
// (L - 1) / 2 and `window` the L values scaled so that they add up to 2. Any other kind leaves
// the window's values as they were (still scaled).
void makeAnalysisWindow(int kind, int frameLength, int& half,
                        kelvo::engine::KelvoVector<double>& window);

}  // namespace oscorcommon

#endif  // COMMON_ANALYSIS_WINDOW_H
