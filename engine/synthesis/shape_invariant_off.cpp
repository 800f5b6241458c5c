// The shape-invariant services that this build does not carry yet: the shape-delay estimation
// and the frame preparation, and the synthesis-side peak processing. A request that needs them is
// refused with an InternalError naming it.

#include <cmath>
#include <string>

#include "engine/driver/trv_error.h"
#include "engine/synthesis/synthese.h"

namespace trv_2_99_115 {

namespace {

[[noreturn]] void notBuilt(const char* what) {
  throw InternalError(std::string("Module_Synthese::") + what,
                      ":: this processing is not part of this build\n", -1);
}

}  // namespace

void Module_Synthese::sfpProcessPeaks(DataFrame& in) {
  (void)in;
  notBuilt("sfpProcessPeaks");
}

}  // namespace trv_2_99_115
