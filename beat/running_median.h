// The median rule of the tempo smoothing and a running median with zeros beyond the ends.
#ifndef BEAT_RUNNING_MEDIAN_H
#define BEAT_RUNNING_MEDIAN_H

#include <vector>

namespace oscorbeat {

// The median of x[0 .. k-1]: the middle value for an odd count, the mean of the two middle
// values for an even count, a quiet NaN for none.
double medianValue(const double* x, int k);

// y[i] = median of x[i - h .. i - h + L - 1] (positions outside x count as 0.0), computed as
// head (i < h), middle (h <= i < c) and tail (c <= i). Needs L >= 1, c = n - L + 1 + h,
// 0 <= h <= c and L - 1 <= 2h; other arguments raise kelvo::error.
void medianFilter(const std::vector<double>& x, int L, std::vector<double>& y, int h, int c);

}  // namespace oscorbeat

#endif  // BEAT_RUNNING_MEDIAN_H
