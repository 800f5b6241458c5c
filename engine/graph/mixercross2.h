#pragma once

namespace trv_2_99_115 {

class DataFrame;

// Cross synthesis of two frames of the same number of bins into `out`:
// - amplitudes: ampConst1 * a1 + ampConst2 * a2 + coFactor * (a1 * a2)^ampExp per bin (the plain
//   product when ampExp is within 10 single-precision epsilons of 1);
// - frequencies: out.mFre takes in2's size, phaseConst1 * f1 + phaseConst2 * f2 per bin;
// - phases, phase-lock codes and restart flags: from the input that dominates the frequency mix
//   (w = phaseConst1 / (phaseConst1 + phaseConst2) above 1 - spsScale: in1; below spsScale:
//   in2), with each locked region narrowed and the restarts thinned out as the dominance
//   weakens; zero phases and codes when no input dominates, when in1 carries no phases
//   (amplitude/frequency encoding) or when the weights sum to at most FLT_EPSILON;
// - bin 0's phase: phaseConst1 * p1 + phaseConst2 * p2 on every path.
// All per-bin arithmetic is single precision. Inputs with fewer bins than the output raise
// InternalError. Phase-lock codes with a right side before its centre print a diagnostic to the
// standard error stream and end the run (fatal "mixer:mixercross2", KernelExit -42).
void mixercross2(const DataFrame& in1, const DataFrame& in2, DataFrame& out, float ampConst1,
                 float ampConst2, float phaseConst1, float phaseConst2, float coFactor,
                 float ampExp, float spsScale);

}  // namespace trv_2_99_115
