// The services of the shape-invariant processing and the voiced/unvoiced post-processing in the
// form they take while those options are off (-shape 0, no -rnd_force, no -syntr): phases pass
// through unchanged and nothing is recorded. A request that needs the processing itself is
// refused with an InternalError naming it, at set-up or at the first frame.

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

void Module_Synthese::initVUFCompensation(const char* windowName, int fftSize) {
  // The compensation tables serve only the voiced/unvoiced post-processing, which is off.
  (void)windowName;
  (void)fftSize;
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

void Module_Synthese::updateLastSinPhase() {
  // Records the last synthesised sinusoids for the shape-invariant processing only.
  if (mShapeInv != 0) notBuilt("updateLastSinPhase");
}

void Module_Synthese::updateLastSinPhaseDecoded() {
  if (mShapeInv != 0) notBuilt("updateLastSinPhaseDecoded");
}

void Module_Synthese::postProcessVUFShape(SynthFrame& f, const DataFrame& in,
                                          kelvo::KelvoVectorDC<float>& inPhase,
                                          kelvo::KelvoVectorDC<float>& aux,
                                          kelvo::KelvoVectorDC<float>& outPhase) {
  (void)aux;
  const bool active =
      in.mFre.size() > 0 && f.mVUFreq >= 0.0 && !mFirstCall && f.needsVUFShape(f.mEffStretch, in);
  if (active) notBuilt("postProcessVUFShape");
  outPhase = inPhase;
}

void Module_Synthese::initFreqInterpol() {
  notBuilt("initFreqInterpol");
}

}  // namespace trv_2_99_115
