// The per-frame step of shape-invariant synthesis: the frame's shape delay (measured here, or
// taken from the channel that published one), the restart of the sinusoid bins from the frame's
// own phases on aligned frames, so that the decoding advances them by the delay and the voiced
// waveform keeps its shape, the transient bins, and the sinusoid spectrum the next frame is
// compared with.

#include <algorithm>
#include <cmath>

#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/synthesis/synthese.h"

namespace trv_2_99_115 {

namespace {

float shapeWrap(float x) {
  return x + std::nearbyint(x * 0.15915494f) * -6.2831855f;
}

}  // namespace

double Module_Synthese::prepareShapeInvariant(int slot, double delay, int transient,
                                              std::int64_t position, double a, double b) {
  DataFrame* inp = mInFrame != nullptr ? mInFrame : mInput;
  if (inp == nullptr)
    throw InternalError("Module_Synthese::prepareShapeInvariant", "no input\n", -1);
  DataFrame& in = *inp;
  if (!in.fhead.hasExt) {
    in.fhead.throwError("Module_Synthese::prepareShapeInvariant", kNoExtendedHeaderInfo);
  }
  ExtendedHeaderInfo& x = in.fhead.extInfo;
  const int L = getLastSinBin(in);

  ShapeDelayInfo& info = mShapeDelayInfo;
  if (mHandle->shapeDelayShared.valid()) {
    info = mHandle->shapeDelayShared;
  } else {
    prepareShapeInvariantFrame(slot, delay, transient, position, a, b, 1);
  }

  if (!info.noShape()) {
    if (!info.aligned()) {
      if (transient != 0) {
        if (x.mSpecInfo.size() < 4) {
          throw InternalError("a transient frame lacks its spectral information\n", -1);
        }
        if (static_cast<double>(x.mSpecInfo[2]) > 0.9) {
          std::fill(in.mvPhRestart.elbegin(), in.mvPhRestart.elend(), std::uint8_t{1});
        }
      }
    } else {
      const auto& offset = x.mvBinOffset;
      if (transient != 0) {
        // The restarted bins keep the analysis phases, delayed by the shape delay.
        const float d = static_cast<float>(info.mDelay);
        const float s = static_cast<float>(6.283185307179586 / mFftSize);
        const auto& restart = in.mvPhRestart;
        auto moved = [&](int k) {
          return static_cast<float>(k + (k < offset.size() ? offset[k] : 0));
        };
        for (int k = 0; k < restart.size(); ++k) {
          if (restart[k] == 0) continue;
          if (k < x.mSinPha.size()) x.mSinPha[k] = shapeWrap(x.mSinPha[k] - s * d * moved(k));
          if (k < in.mPha.size()) in.mPha[k] = shapeWrap(in.mPha[k] - s * d * moved(k));
        }
      }
      // The sinusoid bins restart from the frame's own phases; the decoding advances them by the
      // delay, so that the frame's waveform lines up with what was synthesised before.
      const int top = std::min({L, mvSynPha.size() - 1, in.mPha.size() - 1});
      for (int k = 0; k <= top; ++k) mvSynPha[k] = in.mPha[k];
      if (info.useAlt()) mvShapeTargetPha = mvSynPha;
    }
  }

  // What the next frame's estimation compares against.
  const bool coherence =
      mShapeOverlapMet == 1 || mShapeOverlapMet == 3 || (mShapeOverlapMet == 2 && mTransMode != 0);
  if (coherence) mvShapePrevMag = mvShapeCurMag;
  mPrevLastSinBin = L;
  if (L <= 0) {
    mvLastSinCplx.resize(0);
    return info.mDelay;
  }
  const auto& src = mappedSinCplx(in, L);
  const auto& offset = x.mvBinOffset;
  const int oL = L < offset.size() ? offset[L] : 0;
  const int count = std::max(0, std::min(L + oL + 1, src.size()));
  mvLastSinCplx.resize(count);
  std::copy(src.elbegin(), src.elbegin() + count, mvLastSinCplx.elbegin());
  return info.mDelay;
}

}  // namespace trv_2_99_115
