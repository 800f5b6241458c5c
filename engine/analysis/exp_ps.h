#pragma once

// The natural exponential of four single-precision values at once, and the whole-vector form
// the envelope code uses (groups of four with exp_ps, the last size mod 4 values with expf).

#include <xmmintrin.h>

namespace trv_2_99_115 {

// Lane by lane: floor-based range reduction by ln 2 (split into a high and a low part), a degree
// 6 polynomial, and the power of two built in the exponent field. NaN lanes return themselves,
// lanes at or above 88.7228317 give +inf, lanes at or below -87.3365402 give 0. Relative error
// within two units in the last place over the finite range.
__m128 exp_ps(__m128 x);

// out[i] = exp(in[i]) for i < n; in and out may be the same array.
void expVector(const float* in, float* out, int n);

}  // namespace trv_2_99_115
