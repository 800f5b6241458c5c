// The eight-lane (AVX2) part of the polar-to-cartesian conversion. The only code of the synthesis
// compiled for AVX2; everything it uses besides its entry has internal linkage.
#include "engine/synthesis/sincos_lanes.h"

namespace trv_2_99_115 {

int polarToCartAvx2(float* out, const float* amp, const float* phase, int n, float a0, float p0,
                    const float* shift0, float turn, float* lastShift) {
  // The shifts of two consecutive four-lane groups side by side; each step moves both on by two
  // groups, one turn at a time as the four-lane form does.
  const __m128 first = _mm_loadu_ps(shift0);
  const __m128 second = reduceTurnLanes<SseLanes>(_mm_add_ps(first, _mm_set1_ps(turn)));
  __m256 shift = AvxLanes::join(first, second);
  const __m256 ev = AvxLanes::set1(turn);
  int k = 0;
  for (; k + 8 <= n - 1; k += 8) {
    if (k > 0) {
      shift = reduceTurnLanes<AvxLanes>(
          AvxLanes::add(reduceTurnLanes<AvxLanes>(AvxLanes::add(shift, ev)), ev));
    }
    polarGroupLanes<AvxLanes>(out, amp, phase, k, a0, p0, shift);
  }
  if (k > 0) _mm_storeu_ps(lastShift, AvxLanes::high(shift));
  return k;
}

}  // namespace trv_2_99_115
