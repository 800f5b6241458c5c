// The white floor under the linear-prediction analyses. A frame whose spectrum is a few steady
// partials and nothing else (a generated tone written as floating point, with no quantisation
// noise between its partials) is predicted almost exactly: the recursion ends with reflection
// coefficients at the unit circle, a vanishing or negative error and an envelope whose peaks
// stand arbitrarily high, so that the same sound gives another envelope as a float file than as
// a 16-bit file, whose quantisation noise bounds the prediction. Raising the zero lag by a white
// floor 85 dB below the frame's power bounds every frame alike, near the quantisation noise of a
// loud 16-bit sound: the envelope no longer depends on the sample format, and the envelopes of
// sounds whose noise lies above the floor (recorded sounds) keep their shape.
#pragma once

namespace trv_2_99_115 {

constexpr double kLpcWhiteFloor = 3.1622776601683795e-9;  // -85 dB

// The zero lag r0 of a frame's autocorrelation with the white floor added.
inline double lpcFlooredZeroLag(double r0) {
  return r0 + r0 * kLpcWhiteFloor;
}

}  // namespace trv_2_99_115
