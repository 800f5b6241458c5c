#pragma once

namespace trv_2_99_115 {

// Inverse error function in single precision: a rational approximation for |x| <= 0.7 and a
// tail formula for 0.7 < x < 1; x >= 1 gives the largest finite float. x < -0.7 ends the run
// (fatal message "erfinv not defined for negative confidence", KernelExit -42).
float erfinv(float x);

// Error function in single precision, by rational Chebyshev approximations over the ranges
// |x| <= 0.46875, 0.46875 < |x| <= 4 and |x| > 4.
float erf(float x);

}  // namespace trv_2_99_115
