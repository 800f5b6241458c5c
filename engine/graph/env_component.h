#pragma once

#include <cstdint>

#include "kelvo/kelvo_dense_vector_dc.h"

namespace trv_internal {
struct EnvScalingBase;
}

namespace trv_2_99_115 {

// One component set of a spectral envelope: one value per bin and the set of spectrum parts the
// values contain (mCont, 0 when empty). The amplitude form (IS_PHASE false) also says whether
// the values are in log representation and carries the energy normalisation factor of the
// spectrum the envelope was taken from. The envelope processing adds its operations to this
// type; analysis frames carry four of them.
template <class T, bool IS_PHASE>
class EnvComponent;

template <class T>
class EnvComponent<T, true> {
 public:
  kelvo::KelvoVectorDC<T> mvPart;
  std::int32_t mCont = 0;
};

template <class T>
class EnvComponent<T, false> {
 public:
  kelvo::KelvoVectorDC<T> mvPart;
  std::int32_t mCont = 0;
  bool mLogRep = false;
  float mEnergyNormFact = 0.0f;

  // Exported for hosts (float only; the object is not used): scales values[0 .. size-1], linear
  // amplitudes (inLog false, floored at 1.1754944e-36 and turned into natural logs first) or
  // natural-log amplitudes, in contrast (envScale) and level (levelScale) against `base`; the
  // result is in natural-log amplitude. Errors of the scaling pass through.
  void scaleAmpEnv(const trv_internal::EnvScalingBase* base, T* values, int size, bool inLog,
                   double envScale, double levelScale);
};

}  // namespace trv_2_99_115
