// The AVX2 form of the decimation loops: sixteen outputs a group, four in a register. This file
// alone in common/ is compiled for AVX2 and is called only on processors that run AVX2 code. It
// defines nothing but its entry, so that no other file can end up calling code compiled for AVX2.
#include <immintrin.h>

#include "common/decimation.h"
#include "common/double_lanes.h"

namespace kelvo {

std::uint32_t decimateAvx2(const DecimationPlan& plan, std::uint32_t count, double* out) {
  return decimateInGroups<Avx2DoubleLanes>(plan, count, out);
}

}  // namespace kelvo
