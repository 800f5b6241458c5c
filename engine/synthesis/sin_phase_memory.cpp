// The memory of the last synthesised sinusoids: after each synthesised frame its sinusoid
// spectrum keeps its magnitudes and takes, bin by bin, the phases the synthesis actually used, so
// that the next frame's shape delay compares against what was heard.

#include <cmath>

#include "engine/core/trv_error.h"
#include "engine/synthesis/synthese.h"

namespace trv_2_99_115 {

void Module_Synthese::rewriteLastSinPhases() {
  if (mvLastSinCplx.size() == 0) return;
  const int n = mvLastSinCplx.size();
  const kelvo::KelvoVectorDC<float>& phase = mvShapeInvPha.size() > 0 ? mvShapeInvPha : mvSynPha;
  const DataFrame* in = mInFrame != nullptr ? mInFrame : mInput;
  if (in == nullptr || !in->fhead.hasExt) {
    const char* location = "Module_Synthese::updateLastSinPhase";
    if (in == nullptr) throw InternalError(location, "no input frame\n", -1);
    in->fhead.throwError(location, kNoExtendedHeaderInfo);
  }
  const auto& offset = in->fhead.extInfo.mvBinOffset;
  const int offsets = offset.size();
  for (int k = 1; k < n && k < phase.size(); ++k) {
    long long j = k;
    if (offsets > 0) {
      // A bin without an offset entry stays in place.
      if (k < offsets) j += offset[k];
    }
    if (j < 0 || j >= n) continue;
    ComplexFloat& z = mvLastSinCplx[static_cast<int>(j)];
    const float re = z.real();
    const float im = z.imag();
    if (re == 0.0f && im == 0.0f) continue;
    const float ar = std::fabs(re);
    const float ai = std::fabs(im);
    float mag;
    if (ai == 0.0f) {
      mag = ar;
    } else {
      const float big = ar > ai ? ar : ai;
      const float small = ar > ai ? ai : ar;
      const float t = small / big;
      mag = big * std::sqrt(1.0f + t * t);
    }
    const long double p = phase[k];
    const float co = static_cast<float>(std::cos(p));
    const float si = static_cast<float>(std::sin(p));
    z = ComplexFloat(mag * co, mag * si);
  }
}

void Module_Synthese::updateLastSinPhase() {
  if (mShapeInv == 0) return;
  rewriteLastSinPhases();
}

void Module_Synthese::updateLastSinPhaseDecoded() {
  if (mShapeInv == 0) return;
  if (mShapeOverlapMet == 3 || mShapeOverlapMet == 1) return;
  if (mShapeOverlapMet == 2 && mTransMode != 0) return;
  rewriteLastSinPhases();
}

}  // namespace trv_2_99_115
