#pragma once

// The per-bin kernels of the analysis's peak and transient passes, each in a scalar form and a
// four-wide SSE2 form chosen by the handle's SSE flag. Both forms give the same bits: every lane
// takes the scalar form's operations in the scalar form's order, and a largest value is the
// same in any order.

namespace trv_2_99_115 {

// out[k] = |nOverSr * freq[k] - k| for k = 0 .. n-1: the distance, in bins, of each bin's
// measured frequency from the bin's centre (nOverSr: FFT size over sample rate).
void binDistances(const float* freq, int n, float nOverSr, float* out);
void binDistancesSse(const float* freq, int n, float nOverSr, float* out);

// The amplitude each bin i = 1 .. n-2 offers as the reference of its peak region: out[i] =
// pairs[2i] (the amplitude of an amplitude/phase pair) when dist[i] < limit, dist[i] <=
// dist[i+1] and dist[i] <= dist[i-1], else +0. out[0] and out[n-1] are not written.
void referenceOffers(const float* dist, const float* pairs, int n, float limit, float* out);
void referenceOffersSse(const float* dist, const float* pairs, int n, float limit, float* out);

// acc[b] += w * column[b] for b < n; returns the largest of column[0 .. n-1] as std::max takes it
// from column[0] on (a NaN after the first value never enters), 0 for n = 0.
float accumulateColumn(float* acc, const float* column, float w, int n);
float accumulateColumnSse(float* acc, const float* column, float w, int n);

// The Wilson score bounds of the band shares at the squared quantile q, for b < n: the upper
// bound of pastCount[b] / pastTotal[b] into upper[b], the lower bound of actCount[b] /
// actTotal[b] into lower[b].
void activityBounds(const float* pastCount, const float* pastTotal, const float* actCount,
                    const float* actTotal, int n, float q, float* upper, float* lower);
void activityBoundsSse(const float* pastCount, const float* pastTotal, const float* actCount,
                       const float* actTotal, int n, float q, float* upper, float* lower);
// One Wilson score bound of the rate a / n at the squared quantile q: the upper one with sign +1,
// the lower one with sign -1.
float wilsonBound(float a, float n, float q, float sign);

}  // namespace trv_2_99_115
