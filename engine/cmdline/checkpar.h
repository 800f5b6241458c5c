#pragma once

namespace trv_2_99_115 {

class P_handle;

// The cross-option checks, run after readCommandLine returned false and before the graph is
// built: completes the joined window/step modes and derived steps, replaces a few choices that
// cannot work together (with a printed warning) and refuses the rest with a ParameterError.
void checkpar(P_handle& handle);

// The largest value of dilation(t) * 2^(transposition(t) / 1200) over the handle's time span.
double maxTransformationFactor(P_handle& handle);

}  // namespace trv_2_99_115
