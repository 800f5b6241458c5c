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

int Module_Synthese::getLastSinBin(const DataFrame& in) {
  if (!in.fhead.hasExt) {
    in.fhead.throwError("Module_Synthese::getLastSinBin", kNoExtendedHeaderInfo);
  }
  const ExtendedHeaderInfo& x = in.fhead.extInfo;
  const int c = x.mSinCplx.size();
  int last = static_cast<int>(std::nearbyint(x.mVUFreq / mBinWidth + 0.5));
  last = std::min(last, c - 1);
  if (mTransMode != 0 && last > 0) last = std::max(last, std::min(x.mLastSinBin, c - 1));
  return last;
}

void Module_Synthese::prepareShapeInvariantFrame(int, double, int, std::int64_t, double, double,
                                                 int) {
  notBuilt("prepareShapeInvariantFrame");
}

double Module_Synthese::prepareShapeInvariant(int, double, int, std::int64_t, double, double) {
  notBuilt("prepareShapeInvariant");
}

}  // namespace trv_2_99_115
