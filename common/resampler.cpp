#include "common/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

#include "common/decimation.h"
#include "common/double_lanes.h"
#include "fft/kernel_paths.h"
#include "fft/libfft.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_matrix_ops.h"
#include "kelvo/sig_proc/kelvo_firls.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvo {

namespace {

// Reduced factors from this size on would overflow the 32-bit products of the block arithmetic
// (n * up for blocks of 16384 samples) and give filters of millions of taps.
constexpr std::uint32_t kFactorLimit = 262144;
// The terms of the nearby ratio that serves a ratio beyond the limit: its filter has at most
// 20 x 65535 + 1 taps (about 10 MB), and every pair of rates from 1000 to 768000 Hz finds one
// within 8 millionths of its own.
constexpr std::uint64_t kNearbyTermLimit = 65536;
constexpr long double kNearbyRatioTolerance = 1e-5L;
// Continued fractions of doubles settle within a few dozen steps.
constexpr int kFractionSteps = 100;

}  // namespace

std::uint32_t saturateCount(double value) {
  if (!(value > 0.0)) return 0;
  if (value > 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(value);
}

void continuedFraction(double x, std::uint32_t& num, std::uint32_t& den) {
  if (!std::isfinite(x)) KelvoError("continuedFraction:: the ratio is not a finite number\n");
  const double ax = std::fabs(x);
  const double e =
      ax >= 2.2250738585072014e-308 ? ax * 2.220446049250313e-16 : 4.9406564584124654e-324;
  const double t = std::max(1e-12, e);
  double c00 = 1.0, c01 = 0.0, c10 = 0.0, c11 = 1.0;
  double y = x;
  for (int step = 0;; ++step) {
    if (step == kFractionSteps) {
      KelvoError("continuedFraction:: no rational approximation found\n");
    }
    const double d = std::round(y);
    const double n00 = d * c00 + c01;
    const double n10 = d * c10 + c11;
    c01 = c00;
    c11 = c10;
    c00 = n00;
    c10 = n10;
    if (x == 0.0 || std::fabs(c00 / c10 - x) < t) break;
    y = 1.0 / (y - d);
  }
  const double s = c10 > 0.0 ? 1.0 : (c10 < 0.0 ? -1.0 : 0.0);
  num = saturateCount(c00 / s);
  den = saturateCount(std::fabs(c10));
}

bool nearbyRatio(int inRate, int outRate, std::uint32_t& up, std::uint32_t& down) {
  if (inRate <= 0 || outRate <= 0) return false;
  const std::uint64_t g =
      std::gcd(static_cast<std::uint64_t>(inRate), static_cast<std::uint64_t>(outRate));
  const std::uint64_t a = static_cast<std::uint64_t>(outRate) / g;
  const std::uint64_t b = static_cast<std::uint64_t>(inRate) / g;
  const std::uint64_t limit = kNearbyTermLimit;
  // The convergents h/k of a/b by Euclid's algorithm, as long as both terms stay below the
  // limit; then the largest semiconvergent that does, which may lie nearer.
  std::uint64_t h0 = 0, h1 = 1, k0 = 1, k1 = 0;  // h_{n-2}, h_{n-1}, k_{n-2}, k_{n-1}
  std::uint64_t num = a;
  std::uint64_t den = b;
  std::uint64_t bestH = 0, bestK = 0;
  while (den != 0) {
    const std::uint64_t t = num / den;
    const std::uint64_t h = t * h1 + h0;
    const std::uint64_t k = t * k1 + k0;
    if (h >= limit || k >= limit) {
      // The semiconvergents (h0 + s h1) / (k0 + s k1), s < t; the largest one the limit admits.
      std::uint64_t s = t;
      if (h1 > 0) s = std::min(s, (limit - 1 - h0) / h1);
      if (k1 > 0) s = std::min(s, (limit - 1 - k0) / k1);
      if (s >= 1) {
        const std::uint64_t sh = s * h1 + h0;
        const std::uint64_t sk = s * k1 + k0;
        // |a/b - h/k| compared as |a k - b h| / k, exactly in integers.
        const auto distance = [a, b](std::uint64_t hh, std::uint64_t kk, std::uint64_t other) {
          const std::uint64_t ak = a * kk;
          const std::uint64_t bh = b * hh;
          return (ak > bh ? ak - bh : bh - ak) * other;
        };
        if (bestK == 0 || distance(sh, sk, bestK) < distance(bestH, bestK, sk)) {
          bestH = sh;
          bestK = sk;
        }
      }
      break;
    }
    bestH = h;
    bestK = k;
    h0 = h1;
    h1 = h;
    k0 = k1;
    k1 = k;
    const std::uint64_t r = num - t * den;
    num = den;
    den = r;
  }
  if (bestH == 0 || bestK == 0) return false;
  // Within a hundred-thousandth of the ratio asked for.
  const long double asked = static_cast<long double>(a) / static_cast<long double>(b);
  const long double given = static_cast<long double>(bestH) / static_cast<long double>(bestK);
  if (std::fabs(given / asked - 1.0L) > kNearbyRatioTolerance) return false;
  up = static_cast<std::uint32_t>(bestH);
  down = static_cast<std::uint32_t>(bestK);
  return true;
}

Resampler::Resampler() = default;

void Resampler::setRates(int inRate, int outRate, std::uint32_t blockSize_) {
  if (inRate == 0 || outRate == 0) {
    KelvoError(
        "The resampler can't operate with sampling rates equal to zero.\n                     "
        "Check the user code for roundings.");
  }
  if (inRate < 0 || outRate < 0) {
    KelvoError("The resampler can't operate with negative sampling rates.");
  }
  if (inRate == outRate) return;
  const double x = static_cast<double>(outRate) / static_cast<double>(inRate);
  std::uint32_t p = 0;
  std::uint32_t q = 0;
  continuedFraction(x, p, q);
  // A ratio of large coprime rates (11025/767999) is served by the nearest ratio of smaller
  // terms: the output rate is then off by a few millionths.
  if (p >= kFactorLimit || q >= kFactorLimit) {
    std::uint32_t ap = 0;
    std::uint32_t aq = 0;
    if (nearbyRatio(inRate, outRate, ap, aq)) {
      p = ap;
      q = aq;
    }
  }
  if (p == 1 && q == 1) return;
  if (p == 0 || q == 0 || p >= kFactorLimit || q >= kFactorLimit) {
    KelvoError("The resampling ratio " + std::to_string(p) + "/" + std::to_string(q) +
               " is beyond the resampler's range.");
  }
  if (blockSize_ == 0) KelvoError("The resampler's block size must be at least 1.");
  up = p;
  down = q;
  blockSize = blockSize_;
  active = true;
  designResamplerFilter(*this);
  skipRemaining = static_cast<std::int32_t>(std::min<std::uint32_t>(delay, INT32_MAX));
  const std::uint64_t length = static_cast<std::uint64_t>(taps) + blockSize - 1;
  if (length > static_cast<std::uint64_t>(INT32_MAX)) {
    KelvoError("The resampler's history does not fit its block size.");
  }
  history.resize(static_cast<int>(length));
}

void Resampler::fitFirstBlock() {
  if (!active || !firstBlock) return;
  // ceil(n * up / down) - delay >= 1 holds for n = ceil((delay + 1) * down / up).
  const std::uint64_t need = (static_cast<std::uint64_t>(delay) + 1) * down / up + 1;
  if (need <= blockSize) return;
  if (need + taps - 1 > static_cast<std::uint64_t>(INT32_MAX)) {
    KelvoError("The resampler's history does not fit its block size.");
  }
  blockSize = static_cast<std::uint32_t>(need);
  history.resize(static_cast<int>(need + taps - 1));
}

std::uint32_t Resampler::outputLength(std::uint32_t n) const {
  if (!active) return n;
  const std::uint32_t r = (n * up) % down;
  const double d = firstBlock ? static_cast<double>(delay) : 0.0;
  const double q = static_cast<double>(n) * static_cast<double>(up) / static_cast<double>(down);
  const double v = (r > phase ? std::ceil(q) : std::floor(q)) - d;
  const std::uint32_t count = saturateCount(v);
  if (firstBlock && count == 0) {
    KelvoError("The resampling ratio is too low for this frame size: increase the frame size");
  }
  return count;
}

// Two samples at a time in two partial sums. From an odd history position the shifted table
// keeps the pairs on even positions: the first product is taken alone and the last one added at
// the end. Both paths compute the same sum up to the order of rounding.
double Resampler::dot(std::uint32_t i, std::uint32_t ph) const {
  const double* h = history.data() + i;
  double s0 = 0.0;
  double s1 = 0.0;
  if (i % 2 == 0) {
    const double* c = coeffs.data() + static_cast<std::size_t>(ph) * taps;
    for (std::uint32_t r = 0; r < taps; r += 2) {
      s0 += c[r] * h[r];
      s1 += c[r + 1] * h[r + 1];
    }
    return s0 + s1;
  }
  const double* c = coeffsShifted.data() + static_cast<std::size_t>(ph) * taps;
  const double first = h[0] * coeffs.data()[static_cast<std::size_t>(ph) * taps];
  const double* h1 = h + 1;
  for (std::uint32_t r = 0; r + 2 < taps; r += 2) {
    s0 += c[r] * h1[r];
    s1 += c[r + 1] * h1[r + 1];
  }
  const double last = h[taps - 1] * c[taps - 2];
  return ((s0 + s1) + first) + last;
}

// Two outputs whose history positions have the same parity, each summed exactly as dot() sums
// it; with SSE2 the two partial sums of an output are the two lanes of one register, and the
// two outputs' chains of additions run side by side.
void Resampler::dotPair(std::uint32_t i, std::uint32_t ph, std::uint32_t j, std::uint32_t ph2,
                        double& a, double& b) const {
#if defined(__SSE2__)
  const double* hi = history.data() + i;
  const double* hj = history.data() + j;
  const bool odd = i % 2 != 0;
  const double* table = odd ? coeffsShifted.data() : coeffs.data();
  const double* ci = table + static_cast<std::size_t>(ph) * taps;
  const double* cj = table + static_cast<std::size_t>(ph2) * taps;
  const double* xi = odd ? hi + 1 : hi;
  const double* xj = odd ? hj + 1 : hj;
  const std::uint32_t end = odd ? (taps >= 2 ? taps - 2 : 0) : taps;
  __m128d si = _mm_setzero_pd();
  __m128d sj = _mm_setzero_pd();
  for (std::uint32_t r = 0; r < end; r += 2) {
    si = _mm_add_pd(si, _mm_mul_pd(_mm_loadu_pd(ci + r), _mm_loadu_pd(xi + r)));
    sj = _mm_add_pd(sj, _mm_mul_pd(_mm_loadu_pd(cj + r), _mm_loadu_pd(xj + r)));
  }
  alignas(16) double lanes[4];
  _mm_store_pd(lanes, si);
  _mm_store_pd(lanes + 2, sj);
  a = lanes[0] + lanes[1];
  b = lanes[2] + lanes[3];
  if (odd) {
    const double* c0 = coeffs.data();
    a = (a + hi[0] * c0[static_cast<std::size_t>(ph) * taps]) + hi[taps - 1] * ci[taps - 2];
    b = (b + hj[0] * c0[static_cast<std::size_t>(ph2) * taps]) + hj[taps - 1] * cj[taps - 2];
  }
#else
  a = dot(i, ph);
  b = dot(j, ph2);
#endif
}

std::uint32_t decimateSse2(const DecimationPlan& plan, std::uint32_t count, double* out) {
#if defined(__SSE2__)
  return decimateInGroups<Sse2DoubleLanes>(plan, count, out);
#else
  (void)plan;
  (void)count;
  (void)out;
  return 0;
#endif
}

std::uint32_t Resampler::decimateGroups(std::uint32_t n, std::uint32_t count, double* out) {
  if (count < 8 || taps < 2) return 0;
  const std::uint32_t length = taps - 1 + n;
  const std::uint32_t stride = length / down + 1;
  phases.resize(static_cast<std::size_t>(stride) * down);
  const double* h = history.data();
  for (std::uint32_t p = 0; p < down; ++p) {
    double* phase = phases.data() + static_cast<std::size_t>(p) * stride;
    for (std::uint32_t j = 0, at = p; at < length; ++j, at += down) phase[j] = h[at];
  }
  // Output m + 1 lies `down` positions after output m: one step in every phase.
  const std::uint32_t first = pendingInput[0];
  tapStarts.resize(taps);
  for (std::uint32_t r = 0; r < taps; ++r) {
    const std::uint32_t at = first + r;
    tapStarts[r] = (at % down) * stride + at / down;
  }
  const bool odd = first % 2 != 0;
  const DecimationPlan plan{phases.data(),
                            tapStarts.data(),
                            odd ? coeffsShifted.data() : coeffs.data(),
                            coeffs.data()[0],
                            taps,
                            odd};
  using libfft_implementation::KernelPath;
  if (libfft_implementation::selectedKernelPath() == KernelPath::avx2) {
    const std::uint32_t done = decimateAvx2(plan, count, out);
    DecimationPlan rest = plan;
    rest.phases += done;
    return done + decimateSse2(rest, count - done, out + done);
  }
  return decimateSse2(plan, count, out);
}

void Resampler::processBlock(std::uint32_t n, double* out, std::size_t outSize) {
  const std::uint32_t count = outputLength(n);
  if (outSize < count) KelvoError("Output vector too small.");
  if (!active) return;
  if (n > blockSize) KelvoError("The resampler's block is larger than its history.");
  if (n == 0) return;
  // Where each output of the block lies: its history position and filter phase.
  if (pendingInput.size() < count) {
    pendingInput.resize(count);
    pendingPhase.resize(count);
  }
  std::uint32_t i = 0;
  std::uint32_t k = 0;
  for (;;) {
    bool blockDone = false;
    while (phase >= up) {
      ++i;
      phase -= up;
      if (i == n) {
        blockDone = true;
        break;
      }
    }
    if (blockDone) break;
    if (firstBlock) {
      const std::int32_t s = skipRemaining;
      skipRemaining = s - 1;
      if (s > 0) {
        phase += down;
        continue;
      }
    }
    if (k >= count) KelvoError("Resampler:: block yields more samples than counted");
    pendingInput[k] = i;
    pendingPhase[k] = phase;
    ++k;
    phase += down;
  }
  std::uint32_t m = 0;
  if (up == 1 && down % 2 == 0) m = decimateGroups(n, k, out);
  for (; m + 1 < k; m += 2) {
    if (pendingInput[m] % 2 == pendingInput[m + 1] % 2) {
      dotPair(pendingInput[m], pendingPhase[m], pendingInput[m + 1], pendingPhase[m + 1], out[m],
              out[m + 1]);
    } else {
      out[m] = dot(pendingInput[m], pendingPhase[m]);
      out[m + 1] = dot(pendingInput[m + 1], pendingPhase[m + 1]);
    }
  }
  if (m < k) out[m] = dot(pendingInput[m], pendingPhase[m]);
  firstBlock = false;
  double* h = history.data();
  for (std::uint32_t r = 0; r + 1 < taps; ++r) h[r] = h[n + r];
}

void Resampler::flushTail(double* out, std::size_t outSize) {
  if (!active) return;
  if (outSize < delay) KelvoError("Output vector too small.");
  const double* h = history.data();
  const std::int64_t T = taps;
  std::int64_t j = 0;
  for (std::uint32_t k = 0; k < delay; ++k) {
    while (phase >= up) {
      ++j;
      phase -= up;
    }
    const double* c = coeffs.data() + static_cast<std::size_t>(phase) * taps;
    double sum = 0.0;
    for (std::int64_t r = 0; r <= T - 2 - j; ++r) sum += h[j + r] * c[r];
    out[k] = sum;
    phase += down;
  }
}

void designResamplerFilter(Resampler& r) {
  const std::uint32_t p = r.up;
  const std::uint32_t q = r.down;
  const double P = static_cast<double>(std::max(p, q));
  const double fc = 0.5 / P;
  const std::uint32_t n = saturateCount((P + P) * 10.0 + 1.0);
  r.filterLength = n;
  const int ni = static_cast<int>(n);

  KelvoMatrix<double> w(ni, 1, 0.0);
  libfft::window(kaiser, ni, w.data(), 5.0, nullptr, nullptr, nullptr, nullptr);
  transposeInPlace(w);

  const double e = fc + fc;
  KelvoMatrix<double> F(1, 4, 0.0);
  KelvoMatrix<double> A(1, 4, 0.0);
  F.data()[1] = e;
  F.data()[2] = e;
  F.data()[3] = 1.0;
  A.data()[0] = 1.0;
  A.data()[1] = 1.0;
  const engine::KelvoVector<double> noWeights;
  const KelvoMatrix<double> h = firls(ni - 1, F, A, noWeights, "");

  const double scale = static_cast<double>(p);
  for (int i = 0; i < ni; ++i) w.data()[i] = (scale * h.data()[i]) * w.data()[i];

  const double Lh = static_cast<double>((n - 1) / 2);
  const double qd = static_cast<double>(q);
  const double rem = qd != 0.0 ? Lh - std::floor(Lh * (1.0 + 2.220446049250313e-16) / qd) * qd : Lh;
  const std::uint32_t nz = saturateCount(std::floor(qd - rem));

  const std::uint64_t total = static_cast<std::uint64_t>(nz) + n;
  if (total > static_cast<std::uint64_t>(INT32_MAX))
    KelvoError("The resampler's filter is too long.");
  const std::uint32_t length = static_cast<std::uint32_t>(total);
  r.filterLength = length;
  r.delay =
      saturateCount(std::ceil(static_cast<double>(length - 1) / static_cast<double>(2ull * q)));
  std::uint32_t R = saturateCount(std::ceil(static_cast<double>(length) / static_cast<double>(p)));
  if (R % 2 == 1) ++R;
  r.taps = R;

  // t[j] = 0 for j < nz, the windowed taps after them.
  auto tap = [&](std::int64_t j) -> double {
    if (j < static_cast<std::int64_t>(nz) || j >= static_cast<std::int64_t>(length)) return 0.0;
    return w.data()[j - nz];
  };
  KelvoMatrix<double>* tables[2] = {&r.coeffs, &r.coeffsShifted};
  for (int m = 0; m < 2; ++m) {
    KelvoMatrix<double>& T = *tables[m];
    flatResize(T, static_cast<int>(R), static_cast<int>(p));
    for (std::int64_t row = static_cast<std::int64_t>(R) - 1; row >= 0; --row) {
      for (std::uint32_t k = 0; k < p; ++k) {
        const std::int64_t index = (static_cast<std::int64_t>(R) - 1 - m - row) * p + k;
        T(static_cast<int>(row), static_cast<int>(k)) = tap(index);
      }
    }
  }
}

}  // namespace kelvo
