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

ResamplerDesign designResampler(double stopAtt, double rho) {
  // Bounded before the design: the loop below lowers a larger attenuation 6 dB at a time, which
  // a value of 1e18 (where 6 dB less is the same double) would repeat without end. Taps held in
  // single precision give no more than about 150 dB, and above the bound no kernel set fits in
  // its memory anyway.
  if (!(stopAtt > 8.0 && stopAtt <= kMaxStopBandAttenuation)) {
    throw ParameterError(
        formatString(getMessage("resampler:stopattrange"), stopAtt, kMaxStopBandAttenuation), -1);
  }
  if (!(rho > 0.0) || !std::isfinite(rho) || !std::isfinite(stopAtt)) {
    throw ParameterError("resampler::design::",
                         formatString("no kernel can be designed for the stop-band attenuation %g "
                                      "dB and the rate ratio %g\n",
                                      stopAtt, rho),
                         -1);
  }
  // The design for an attenuation and the size of its kernel set.
  const auto designFor = [rho](double attenuation, double* setFloats) {
    ResamplerDesign d;
    double a = attenuation;
    d.stopAtt = a;
    for (;;) {
      // Far beyond any usable attenuation the phase count only has to stay an int: the size
      // check refuses such a design.
      const double phases = std::min(std::trunc(std::pow(10.0, 0.025 * a) + 1.0), 1.0e8);
      const int v = static_cast<int>(phases) / 2;
      d.filterOver = (v % 2 != 0) ? v : v + 1;
      if (a >= 50.0) {
        d.kaiserBeta = 0.1102 * (a - 8.7);
      } else if (a >= 21.0) {
        d.kaiserBeta = 0.5842 * std::pow(a - 21.0, 0.4) + 0.07886 * (a - 21.0);
      } else {
        d.kaiserBeta = 0.0;
      }
      d.transWidth = rho <= 1.0 ? static_cast<float>(rho * 0.3141592653589793) : 0.31415927f;
      const double h =
          std::ceil(((a - 8.0) * 0.437636761487965 / static_cast<double>(d.transWidth)) * 0.5);
      d.halfLength = h > 1.0e6 ? 1000000 : static_cast<int>(h);
      if (2 * d.halfLength > kMaxDoubleHalfLength) {
        a -= 6.0;
        d.stopAtt = a;
        if (a > 10.0) continue;
      }
      break;
    }
    *setFloats = static_cast<double>(kResamplerKernelCount) * (2.0 * d.halfLength + 3.0) *
                 static_cast<double>(d.filterOver);
    return d;
  };
  double setFloats = 0.0;
  const ResamplerDesign d = designFor(stopAtt, &setFloats);
  // At 8 dB and below the kernel has no length: no filter is designed for such an attenuation.
  if (d.halfLength < 1) {
    throw ParameterError(
        formatString(getMessage("resampler:stopattrange"), stopAtt, kMaxStopBandAttenuation), -1);
  }
  // The set is allocated from these values: a design whose set would not fit in memory is
  // refused, naming the largest attenuation (in tenths of a dB) whose set fits at this ratio.
  if (setFloats > kMaxKernelSetFloats) {
    double fits = 8.0;
    double above = stopAtt;
    while (above - fits > 0.1) {
      const double middle = std::floor((fits + above) * 5.0) / 10.0;
      double size = 0.0;
      designFor(middle, &size);
      if (middle <= fits) break;
      (size <= kMaxKernelSetFloats ? fits : above) = middle;
    }
    throw ParameterError("resampler::design::",
                         formatString("the stop-band attenuation %g dB (-resS) needs a kernel set "
                                      "of %.0f values, more than the %.0f allowed: at the rate "
                                      "ratio %g of this run, -resS may be at most %.1f dB\n",
                                      stopAtt, setFloats, kMaxKernelSetFloats, rho, fits),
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
