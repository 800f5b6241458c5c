// The inner loops of the resampler's integer decimation (up 1, down even): groups of outputs
// whose history positions step by `down` and share their parity, read from the history split
// into its `down` phases, each output summed exactly as the resampler's dot product sums it.
#ifndef COMMON_DECIMATION_H
#define COMMON_DECIMATION_H

#include <cstdint>

namespace kelvo {

struct DecimationPlan {
  // The history's phases, one after the other; output m + 1 reads one place after output m.
  const double* phases;
  // Per tap r, where the samples of tap r of output 0 start in `phases`.
  const std::uint32_t* tapStarts;
  // Even positions: the coefficient table, the even taps summed, the odd taps summed, and the two
  // sums added. Odd positions: the shifted table over taps 1 .. taps - 2 the same way, then tap 0
  // (firstCoefficient) and the last tap (table[taps - 2]) added.
  const double* table;
  double firstCoefficient;
  std::uint32_t taps;
  bool odd;
};

// Outputs 0 .. count - 1 in groups of eight (SSE2) or sixteen (AVX2, only on processors that run
// it); returns how many were computed, a whole number of groups (0 without SSE2).
std::uint32_t decimateSse2(const DecimationPlan& plan, std::uint32_t count, double* out);
std::uint32_t decimateAvx2(const DecimationPlan& plan, std::uint32_t count, double* out);

}  // namespace kelvo

#endif  // COMMON_DECIMATION_H
