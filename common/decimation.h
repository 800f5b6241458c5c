// The inner loops of the resampler's integer decimation (up 1, down even): groups of outputs
// whose history positions step by `down` and share their parity, read from the history split
// into its `down` phases, each output summed exactly as the resampler's dot product sums it.
#ifndef COMMON_DECIMATION_H
#define COMMON_DECIMATION_H

#include <cstddef>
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

// The loops of both forms over the registers of common/double_lanes.h: four registers of outputs
// a group, each with a sum of the even taps and one of the odd taps. Static, so that each file
// compiled for its own instruction set keeps its own copy.
template <class Lanes>
static std::uint32_t decimateInGroups(const DecimationPlan& plan, std::uint32_t count,
                                      double* out) {
  using V = typename Lanes::V;
  constexpr int w = Lanes::kWidth;
  constexpr std::uint32_t kGroup = 4 * w;
  const std::uint32_t groups = count / kGroup;
  const std::uint32_t lead = plan.odd ? 1 : 0;
  const std::uint32_t end = plan.odd ? plan.taps - 2 : plan.taps;
  const std::uint32_t* starts = plan.tapStarts;
  const double* table = plan.table;
  for (std::uint32_t g = 0; g < groups; ++g) {
    const double* x = plan.phases + static_cast<std::size_t>(g) * kGroup;
    V a0 = Lanes::zero(), a1 = a0, a2 = a0, a3 = a0;
    V b0 = a0, b1 = a0, b2 = a0, b3 = a0;
    for (std::uint32_t r = 0; r < end; r += 2) {
      const V ca = Lanes::splat(table[r]);
      const V cb = Lanes::splat(table[r + 1]);
      const double* xa = x + starts[lead + r];
      const double* xb = x + starts[lead + r + 1];
      a0 = Lanes::add(a0, Lanes::mul(ca, Lanes::load(xa)));
      a1 = Lanes::add(a1, Lanes::mul(ca, Lanes::load(xa + w)));
      a2 = Lanes::add(a2, Lanes::mul(ca, Lanes::load(xa + 2 * w)));
      a3 = Lanes::add(a3, Lanes::mul(ca, Lanes::load(xa + 3 * w)));
      b0 = Lanes::add(b0, Lanes::mul(cb, Lanes::load(xb)));
      b1 = Lanes::add(b1, Lanes::mul(cb, Lanes::load(xb + w)));
      b2 = Lanes::add(b2, Lanes::mul(cb, Lanes::load(xb + 2 * w)));
      b3 = Lanes::add(b3, Lanes::mul(cb, Lanes::load(xb + 3 * w)));
    }
    const V sums[4] = {Lanes::add(a0, b0), Lanes::add(a1, b1), Lanes::add(a2, b2),
                       Lanes::add(a3, b3)};
    double* y = out + static_cast<std::size_t>(g) * kGroup;
    for (int l = 0; l < 4; ++l) {
      V sum = sums[l];
      if (plan.odd) {
        const V firstTap =
            Lanes::mul(Lanes::load(x + starts[0] + w * l), Lanes::splat(plan.firstCoefficient));
        const V lastTap = Lanes::mul(Lanes::load(x + starts[plan.taps - 1] + w * l),
                                     Lanes::splat(table[plan.taps - 2]));
        sum = Lanes::add(Lanes::add(sum, firstTap), lastTap);
      }
      Lanes::store(y + w * l, sum);
    }
  }
  return groups * kGroup;
}

}  // namespace kelvo

#endif  // COMMON_DECIMATION_H
