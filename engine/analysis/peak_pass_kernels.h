#pragma once

// The per-bin kernels of the analysis's peak passes, each in a scalar form and a four-wide SSE2
// form chosen by the handle's SSE flag. Both forms give the same bits: every lane takes the
// scalar form's operations in the scalar form's order.

namespace trv_2_99_115 {

// out[k] = |nOverSr * freq[k] - k| for k = 0 .. n-1: the distance, in bins, of each bin's
// measured frequency from the bin's centre (nOverSr: FFT size over sample rate).
void binDistances(const float* freq, int n, float nOverSr, float* out);
void binDistancesSse(const float* freq, int n, float nOverSr, float* out);

}  // namespace trv_2_99_115
