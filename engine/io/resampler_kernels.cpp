#include "engine/io/resampler_kernels.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <mutex>

#include "engine/core/abort_count.h"
#include "engine/core/engine_limits.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/trv_error.h"
#include "engine/core/trv_window.h"
#include "engine/util/numeric_constants.h"

namespace trv_2_99_115 {

namespace {

constexpr int kMaxDoubleHalfLength = 8000;
// Largest kernel set a design may ask for: 2^26 floats (256 MB).
constexpr double kMaxKernelSetFloats = 67108864.0;

// The cache: the last stored kernel set and every value it was made from.
struct KernelCacheKey {
  int count = 0;
  int filterOver = 0;
  int halfLength = 0;
  double kaiserBeta = 0.0;
  float transWidth = 0.0f;
  double cutoff = 0.0;
  double top = 0.0;
  double step = 0.0;
  bool fixedMode = false;

  bool operator==(const KernelCacheKey& o) const {
    return count == o.count && filterOver == o.filterOver && halfLength == o.halfLength &&
           kaiserBeta == o.kaiserBeta && transWidth == o.transWidth && cutoff == o.cutoff &&
           top == o.top && step == o.step && fixedMode == o.fixedMode;
  }
};

std::mutex sKernelCacheMutex;
std::vector<float>& kernelCache() {
  static std::vector<float> cache;
  return cache;
}
KernelCacheKey sKernelCacheKey;

std::atomic<bool> sOverrunWarned{false};

KernelCacheKey keyOf(const ResamplerDesign& d, const ResamplerCutoffs& c, bool fixedMode) {
  KernelCacheKey k;
  k.count = d.setLength();
  k.filterOver = d.filterOver;
  k.halfLength = d.halfLength;
  k.kaiserBeta = d.kaiserBeta;
  k.transWidth = d.transWidth;
  k.cutoff = c.cutoff;
  k.top = c.top;
  k.step = c.step;
  k.fixedMode = fixedMode;
  return k;
}

// Computes kernel k of the set at `kernel` (K floats, zero on entry).
void computeKernel(const ResamplerDesign& d, float theta, const std::vector<float>& w,
                   float* kernel) {
  const int p = d.filterOver;
  const int r = d.rowLength();
  const int n = d.windowLength();
  const int c = (n - 1) / 2;
  const int m = p * (d.halfLength + 1);
  auto at = [&](int pos) -> float& { return kernel[(pos % p) * r + pos / p]; };
  const float a = theta / static_cast<float>(p);
  const float b = 3.1415927f / static_cast<float>(p);
  float sum = 0.0f;
  for (int j = 1; j <= c; ++j) {
    const float fj = static_cast<float>(j);
    const float aj = a * fj;
    const float jb = fj * b;
    float v = static_cast<float>(static_cast<double>(w[c + j]) * std::sin(static_cast<double>(aj)) /
                                 static_cast<double>(jb));
    if (std::fabs(v) <= FLT_MIN) v = 0.0f;
    at(m - j) = v;
    at(m + j) = v;
    sum += 2.0f * v;
  }
  const float centre = theta * w[c];
  const float vc = static_cast<float>(static_cast<double>(centre) * 0.3183098861837907);
  at(m) = vc;
  const float g = static_cast<float>(p) / (sum + vc);
  const int k = d.kernelLength();
  for (int i = 0; i < k; ++i) kernel[i] *= g;
}

}  // namespace

namespace {

// Kaiser's rules give the attenuation at the edge of the stop band only to within about a dB,
// and below about 16 dB by several: the kernel is designed for 2 dB more than asked, and for no
// less than 16 dB, so that every alias and image lies under what was asked.
constexpr double kDesignMargin = 2.0;
constexpr double kLeastDesignedAttenuation = 16.0 - kDesignMargin;

// The design for the attenuation `a` as asked, whatever its length.
ResamplerDesign designFor(double a, double rho, double reach) {
  ResamplerDesign d;
  d.stopAtt = a;
  const double ad = std::max(a + kDesignMargin, kLeastDesignedAttenuation + kDesignMargin);
  // The run interpolates linearly between neighbouring phases. For a tone at f cycles per input
  // sample that leaves images about (pi^2 / 3)^(1/2) (f / P)^2 below it (the phases' images,
  // k P +- f, weighted by the interpolation's 1 / (k P)^2), so the phase count grows with the
  // highest frequency the set passes, reach / 2, until they lie under the attenuation. Far
  // beyond any usable attenuation the count only has to stay an int: the size check refuses
  // such a design.
  const double phases = std::min(std::ceil(reach * std::pow(10.0, 0.025 * ad)), 1.0e8);
  const int v = std::max(3, static_cast<int>(phases));
  d.filterOver = (v % 2 != 0) ? v : v + 1;
  if (ad >= 50.0) {
    d.kaiserBeta = 0.1102 * (ad - 8.7);
  } else if (ad >= 21.0) {
    d.kaiserBeta = 0.5842 * std::pow(ad - 21.0, 0.4) + 0.07886 * (ad - 21.0);
  } else {
    d.kaiserBeta = 0.0;
  }
  d.transWidth = rho <= 1.0 ? static_cast<float>(rho * 0.3141592653589793) : 0.31415927f;
  const double h =
      std::ceil(((ad - 8.0) * 0.437636761487965 / static_cast<double>(d.transWidth)) * 0.5);
  d.halfLength = h > 1.0e6 ? 1000000 : static_cast<int>(h);
  return d;
}

}  // namespace

ResamplerDesign designResampler(double stopAtt, double rho, double reach) {
  // Bounded before the design. Taps and sums in single precision leave images about 128 dB down
  // whatever the design: the bound is an attenuation the kernels reach at every ratio.
  if (!(stopAtt > 8.0 && stopAtt <= kMaxStopBandAttenuation)) {
    throw ParameterError(
        formatString(getMessage("resampler:stopattrange"), stopAtt, kMaxStopBandAttenuation), -1);
  }
  if (!(rho > 0.0) || !std::isfinite(rho) || !std::isfinite(stopAtt) || !(reach > 0.0) ||
      !(reach <= 1.0)) {
    throw ParameterError("resampler::design::",
                         formatString("no kernel can be designed for the stop-band attenuation %g "
                                      "dB and the rate ratio %g\n",
                                      stopAtt, rho),
                         -1);
  }
  ResamplerDesign d = designFor(stopAtt, rho, reach);
  if (2 * d.halfLength > kMaxDoubleHalfLength) {
    // The kernel of the attenuation asked for would have more than 8000 taps per phase: the
    // design takes the highest attenuation whose kernel fits (the same for every value asked
    // above it, so that asking more never gives less). Kaiser's length rule gives it in closed
    // form; a step down of a thousandth of a dB absorbs the rounding of the length. Where not
    // even the least designed attenuation fits (an extreme ratio), the kernel of that one
    // stands, longer than the bound, and the attenuation named is the floor of 10 dB.
    const double width = static_cast<double>(d.transWidth);
    double fit = kMaxDoubleHalfLength * width / 0.437636761487965 + 8.0 - kDesignMargin;
    d = designFor(fit, rho, reach);
    while (2 * d.halfLength > kMaxDoubleHalfLength && fit > kLeastDesignedAttenuation) {
      fit -= 0.001;
      d = designFor(fit, rho, reach);
    }
    if (2 * d.halfLength > kMaxDoubleHalfLength || fit <= kLeastDesignedAttenuation) {
      d = designFor(kLeastDesignedAttenuation, rho, reach);
      d.stopAtt = 10.0;
    }
  }
  // At 8 dB and below the kernel has no length: no filter is designed for such an attenuation.
  if (d.halfLength < 1) {
    throw ParameterError(
        formatString(getMessage("resampler:stopattrange"), stopAtt, kMaxStopBandAttenuation), -1);
  }
  // The set is allocated from these values: refuse a design whose set would not fit in memory.
  const double setFloats = static_cast<double>(kResamplerKernelCount) * (2.0 * d.halfLength + 3.0) *
                           static_cast<double>(d.filterOver);
  if (setFloats > kMaxKernelSetFloats) {
    throw ParameterError("resampler::design::",
                         formatString("the resampler's stop-band attenuation of %g dB (-resS, or "
                                      "the quality of a resampling set-up) needs a kernel set of "
                                      "%.0f values at this ratio, more than the %.0f allowed\n",
                                      stopAtt, setFloats, kMaxKernelSetFloats),
                         -1);
  }
  return d;
}

ResamplerCutoffs resamplerCutoffs(double rho) {
  ResamplerCutoffs c;
  c.cutoff = kPi * std::min(rho, 1.0);
  c.top = kPi;
  const double d = kPi - c.cutoff;
  c.step = d > 1.3951473992034527e-14 ? 0.05 * d : 0.0;
  return c;
}

void computeResamplerKernels(const ResamplerDesign& design, const ResamplerCutoffs& cutoffs,
                             bool fixedMode, std::vector<float>& set, SWindow& window) {
  const int k = design.kernelLength();
  set.assign(static_cast<std::size_t>(design.setLength()), 0.0f);
  window.initByName("kaiser", design.windowLength(), static_cast<float>(design.kaiserBeta));
  std::vector<float> w(window.win.data(), window.win.data() + window.win.size());
  for (int i = 0; i < kResamplerKernelCount; ++i) {
    // A large set takes seconds: a signal that asks the run to stop ends it between kernels.
    if (abortRequested()) {
      throw ParameterError("a signal stopped the computation of the resampler's kernels\n", -1);
    }
    float* kernel = set.data() + static_cast<std::size_t>(i) * k;
    if (fixedMode && i >= 2) {
      std::copy(set.data(), set.data() + k, kernel);
      continue;
    }
    const float theta = static_cast<float>(
        cutoffs.cutoff - 0.5 * static_cast<double>(design.transWidth) + i * cutoffs.step);
    computeKernel(design, theta, w, kernel);
  }
}

void resamplerKernelSet(const ResamplerDesign& design, const ResamplerCutoffs& cutoffs,
                        bool fixedMode, bool store, std::vector<float>& set, SWindow& window) {
  const KernelCacheKey key = keyOf(design, cutoffs, fixedMode);
  {
    std::lock_guard<std::mutex> lock(sKernelCacheMutex);
    if (sKernelCacheKey == key && !kernelCache().empty()) {
      window.setType("kaiser");
      set = kernelCache();
      return;
    }
  }
  computeResamplerKernels(design, cutoffs, fixedMode, set, window);
  if (!store) return;
  std::lock_guard<std::mutex> lock(sKernelCacheMutex);
  if (!(sKernelCacheKey == key)) {
    kernelCache() = set;
    sKernelCacheKey = key;
  }
}

int resamplerKernelIndex(double rate, double oldRate, const ResamplerCutoffs& cutoffs) {
  const double omega = oldRate <= rate ? kPi : rate * kPi / oldRate;
  if (!(cutoffs.step > 0.0)) return 0;
  const double q = std::trunc((omega - cutoffs.cutoff) / cutoffs.step);
  if (!(q >= 0.0)) return 0;
  if (q > kResamplerKernelCount - 1) {
    if (!sOverrunWarned.exchange(true)) {
      printMessage("\n*** WARNING: %s\n", getMessage("resampler:antialiasingoverrun"));
    }
    return kResamplerKernelCount - 1;
  }
  return static_cast<int>(q);
}

void clearResamplerKernelCache() {
  std::lock_guard<std::mutex> lock(sKernelCacheMutex);
  kernelCache().clear();
  sKernelCacheKey = KernelCacheKey();
}

}  // namespace trv_2_99_115
