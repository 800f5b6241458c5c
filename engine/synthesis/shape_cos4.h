#pragma once

// The four-lane single-precision cosine of the shape-delay scores.

namespace trv_2_99_115 {

// out[i] = cos(x[i]) for i = 0..3, all lanes computed alike (Cody-Waite reduction by pi/2 and
// minimax polynomials, absolute error a few units of the last place for |x| below about 2^22).
// Infinite and not-a-number inputs give the quiet not-a-number 0x7FC00000.
void shapeCos4(const float* x, float* out);

// y[i] = cos(x[i]) for i < n: groups of four through shapeCos4, the remainder through the
// scalar single-precision cosine.
void shapeCosVec(const float* x, float* y, int n);

}  // namespace trv_2_99_115
