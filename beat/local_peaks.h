// Local maxima of a curve: the 1-based positions of the samples that rise strictly above their
// left neighbourhood and are not below their right neighbourhood.
#ifndef BEAT_LOCAL_PEAKS_H
#define BEAT_LOCAL_PEAKS_H

#include <vector>

namespace oscorbeat {

// Clears `peaks` and appends the peak positions of x[0 .. n-1] in ascending order. `threshold`
// > 0 also asks x[i] > (mean of x over i +- meanHalfWidth - min of x) * threshold. Negative
// widths count as 0.
void findLocalPeaks(const double* x, int n, int neighbourhood, int meanHalfWidth, double threshold,
                    std::vector<int>& peaks);

}  // namespace oscorbeat

#endif  // BEAT_LOCAL_PEAKS_H
