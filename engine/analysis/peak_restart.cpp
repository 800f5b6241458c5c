// The transient amplitude restart factor of a frame: the amplitude factor compensated for the
// overlap, the relaxation values and the per-bin restart weights.
#include <algorithm>
#include <cmath>

#include "engine/analysis/peak_processor.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/graph/data_frame_ana.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

namespace {

// Turns the overlap of window and stretched step into a gain for restarted transients and lets
// that gain fade over later frames. The mean stretch sets the output hop, and the resulting
// overlap is looked up in the handle's shared table. getAmpRestartFac combines this with the
// factor curve, ages the decay that mvTrDecay carries from call to call, and copies it to
// mvRestartWeight, so calls must follow frame order.
constexpr double kPeakRestartDoubleEps = 2.220446049250313e-16;
constexpr float kPeakRestartFloatEps = 1.1920929e-07f;
constexpr float kPeakRestartFloatMin = 1.1754944e-38f;

// Mean stretch factor of the frame's curve, each segment weighted by the factor at its start.
double peakRestartMeanStretch(const FrameHeader& h) {
  // Times 0, 1, 3 with factors 2 and 1 give (1*2 + 2*1) / 3 = 1.33. A curve without duration falls
  // back to the plain average, which avoids dividing by a zero span.
  const int n = h.origTimes.size();
  const int m = h.pc_stretch_factors.size();
  if (n == 0 || m == 0) return 0.0;
  const double span = h.origTimes[n - 1] - h.origTimes[0];
  if (span >= kPeakRestartDoubleEps) {
    double sum = 0.0;
    for (int k = 0; k + 1 < n && k < m; ++k) {
      sum += (h.origTimes[k + 1] - h.origTimes[k]) * h.pc_stretch_factors[k];
    }
    return sum / span;
  }
  double sum = 0.0;
  for (int k = 0; k < m; ++k) sum += h.pc_stretch_factors[k];
  return sum / m;
}

// The compensation factor at overlap x: linear between the table's knots, clamped at its ends.
float peakRestartCompensation(const HandleVector<float>& X, const HandleVector<float>& Y, float x) {
  const int n = static_cast<int>(X.size());
  // The negated comparison also sends a NaN overlap to the first factor.
  if (n == 1 || !(x > X[0])) return Y[0];
  if (x >= X[n - 1]) return Y[n - 1];
  int lo = 0;
  int hi = n - 1;
  // The bisection keeps X[lo] < x <= X[hi], which needs ascending knots. Knots 2 and 4 with
  // factors 1.0 and 1.5 give 1.125 at x = 2.5.
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (X[mid] < x) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  if (X[hi] - X[lo] <= kPeakRestartFloatEps) return Y[lo];
  const float t = (x - X[lo]) / (X[hi] - X[lo]);
  return Y[lo] + t * (Y[hi] - Y[lo]);
}

// The compensation factor of the frame with header h at the overlap of its window and step.
float peakRestartCompensation(const P_handle& handle, const FrameHeaderExt& h) {
  const HandleVector<float>& X = handle.analysisShared.ampRestartOverlaps;
  const HandleVector<float>& Y = handle.analysisShared.ampRestartFactors;
  if (X.size() == 0) {
    throw InternalError("getAmpRestartFac::error",
                        " overlap dependent transient compensation array is not initialized", -1);
  }
  if (X.size() != Y.size()) {
    kelvo::KelvoError("interpolation called with input containers of different sizes\n");
  }
  const double meanStretch = peakRestartMeanStretch(h);
  // A window of 4096 with step 256 and mean stretch 2 gives an overlap of 8.
  const float x = static_cast<float>(h.extInfo.windowSize / (meanStretch * h.frameStep));
  return peakRestartCompensation(X, Y, x);
}

}  // namespace

// Tests for a missing or mismatched table and a missing extended header first, so these cases
// yield the neutral 1 instead of reaching the helper's exception.
float restartOverlapCompensation(const P_handle& handle, const FrameHeaderExt& h) {
  const HandleVector<float>& X = handle.analysisShared.ampRestartOverlaps;
  if (X.size() == 0 || X.size() != handle.analysisShared.ampRestartFactors.size() || !h.hasExt) {
    return 1.0f;
  }
  const float c = peakRestartCompensation(handle, h);
  return c > 0.0f ? c : 1.0f;
}

void PeakProcessor::getAmpRestartFac(const DataFrameAna& frame) {
  if (!mTrAmpRestart || frame.mZeroFrame || frame.fhead.eof) return;
  if (!frame.fhead.hasExt) frame.fhead.throwError("getAmpRestartFac", kNoExtendedHeaderInfo);
  const float c = peakRestartCompensation(*mHandle, frame.fhead);
  const double t = frame.fhead.inSegEndTime;
  const auto& rt = frame.fhead.mvAuxValues;
  mTrAmpFacVal = mTrAmpFac.getValue(t, rt) * c;
  // A negative value means relaxation is off: the decay and the weights then stay untouched,
  // though mTrAmpFacVal is already set.
  mTrRelaxVal = -1.0f;
  mTrRelaxToVal = 1.0f;
  if (mTrRelax.isValid()) {
    mTrRelaxVal = mTrRelax.getValue(t, rt);
    mTrRelaxToVal = mTrRelaxTo.isValid() ? mTrRelaxTo.getValue(t, rt) : 1.0f;
  }
  if (mTrRelaxVal < 0.0f) return;
  const bool restarts = frame.mvPhRestart.size() > 0;
  float* decay = mvTrDecay.data();
  const int nd = mvTrDecay.size();
  if (!mFirstFrame) {
    // Taking zero here keeps it out of the divisor below.
    if (mTrRelaxVal == 0.0f || (restarts && mForceRelax)) {
      std::fill(decay, decay + nd, 0.0f);
    } else {
      // Step 480 at rate 48000 with relaxation 10 gives exp(-1), so about 0.368 of a weight is
      // left after one frame.
      const float r = std::exp(
          static_cast<float>(-1000.0 * frame.fhead.frameStep / (mTrRelaxVal * mSampleRate)));
      // A weight whose product would drop below ten times the smallest normal float becomes 0, so
      // the decay does not run into denormals.
      const float floor = (10.0f / r) * kPeakRestartFloatMin;
      for (int k = 0; k < nd; ++k) {
        decay[k] = decay[k] < floor ? 0.0f : decay[k] * r;
      }
    }
  }
  // Comes after the decay so that restarted regions have full weight in this frame. Bounds 10 and
  // 18 set bins 10 to 17.
  if (restarts) {
    const int peaks = frame.mvMaxPos.size();
    for (int i = 0; i < peaks && i + 1 < frame.mvMinPosAdj.size(); ++i) {
      const int k = frame.mvMaxPos[i];
      if (k < 0 || k >= frame.mvPhRestart.size() || frame.mvPhRestart[k] == 0) continue;
      const int lo = std::max(frame.mvMinPosAdj[i], 0);
      const int hi = std::min(frame.mvMinPosAdj[i + 1] - 1, nd - 1);
      for (int b = lo; b <= hi; ++b) decay[b] = 1.0f;
    }
  }
  if (nd == 0) return;
  mvRestartWeight.resize(frame.mAmp.size());
  const int n = std::min(nd, mvRestartWeight.size());
  std::copy(decay, decay + n, mvRestartWeight.data());
}

}  // namespace trv_2_99_115
