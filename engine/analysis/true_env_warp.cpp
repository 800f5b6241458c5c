// The frequency axes of the warped true envelope (linear below a break frequency, logarithmic
// above it) and the piecewise-linear interpolation that warps and unwarps spectra.
#include <algorithm>
#include <cmath>
#include <string>

#include "engine/analysis/true_env_estimator.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

void TrueEnvEstimator::setSpectrumSize(int count, bool binsMode) {
  const int M = binsMode ? count - 1 : count / 2;
  if (M < 1) {
    kelvo::KelvoError("setSpectrumSize:: a spectrum needs at least two bins\n");
  }
  const double warpFreq = mWarpSettings[1];
  const double fb = std::min(2.0 * M * warpFreq, static_cast<double>(M));
  const double r = fb > 0.0 ? fb * (std::log(M / fb) + 1.0) / M : 1.0;
  // The axes are kept for the same count and the same break frequency; a new break frequency
  // builds them anew, so the warping always follows the current setting.
  if (count == mLinAxis.size() && r == mWarpRatio) return;
  mWarpRatio = r;
  mLinAxis.resize(count);
  for (int i = 0; i < count; ++i) mLinAxis[i] = static_cast<float>(i);
  mWarpAxis.resize(count);
  const float fbf = std::min(static_cast<float>(M), static_cast<float>(2.0 * M * warpFreq));
  const int k = static_cast<int>(fbf);
  const double inverseRatio = 1.0 / r;
  const float inverseBreak = fbf > 0.0f ? 1.0f / fbf : 0.0f;
  for (int i = 0; i <= M; ++i) {
    if (i <= k || fbf <= 0.0f) {
      mWarpAxis[i] = static_cast<float>(i * inverseRatio);
    } else {
      const float l = std::log(static_cast<float>(i) * inverseBreak) + 1.0f;
      mWarpAxis[i] = static_cast<float>(static_cast<double>(l) * (fbf / r));
    }
  }
  mWarpAxis[M] = static_cast<float>(M);
  if (!binsMode) {
    // The upper half of a full FFT length mirrors the lower one.
    for (int j = 1; j < count - M; ++j) {
      mWarpAxis[M + j] = static_cast<float>(2 * M) - mWarpAxis[M - j];
    }
  }
}

void interp1m(const float* x, int nx, const float* y, int ny, int yStride,
              const kelvo::KelvoVectorDC<float>& xi, kelvo::KelvoVectorDC<float>& out) {
  const int n = xi.size();
  if (out.size() < n) {
    kelvo::KelvoError("interp1m: output container does not hold enough elements for the result!\n");
  }
  if (n == 0) return;
  if (nx != ny) {
    kelvo::KelvoError("interp1m: size mismatch of the input containers xin (" + std::to_string(nx) +
                      ") and yin (" + std::to_string(ny) + ")\n");
  }
  if (nx == 0) {
    kelvo::KelvoError("interp1m: nothing to interpolate, input containers xin is empty!\n");
  }
  out.resize(n);
  out.setcol(xi.iscol());
  out.setchar(xi.ischar());
  float* o = out.data();
  const float* q = xi.data();
  if (nx == 1) {
    std::fill(o, o + n, y[0]);
    return;
  }
  int j = 0;
  while (j < n && q[j] <= x[0]) o[j++] = y[0];
  int i = 1;
  for (; j < n; ++j) {
    while (i < nx && x[i] < q[j]) ++i;
    if (i >= nx) break;
    const float d = x[i] - x[i - 1];
    const float y0 = y[(i - 1) * yStride];
    const float y1 = y[i * yStride];
    o[j] = d > 1.1920929e-07f ? ((x[i] - q[j]) * y0 + (q[j] - x[i - 1]) * y1) / d : y0;
  }
  const float last = y[(nx - 1) * yStride];
  for (; j < n; ++j) o[j] = last;
}

}  // namespace trv_2_99_115
