// The per-element steps of the onset kernels, shared by the plain, SSE2 and AVX2 forms. Every
// function has internal linkage: each file that includes this header, whatever instruction set
// it is compiled for, keeps its own copies.
#ifndef BEAT_ONSET_KERNEL_ELEMENTS_H
#define BEAT_ONSET_KERNEL_ELEMENTS_H

#include <cmath>
#include <cstddef>

#include "beat/onset_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace oscorbeat {
namespace klvspecgram {
namespace elements {

constexpr double kSmoothing = 0.3333333333333333;
constexpr double kB0 = 0.009859;  // also b2
constexpr double kB1 = 0.009085;
constexpr double kA1 = -1.743077;
constexpr double kA2 = 0.77188;

// The nearest integer, ties to even (the analysis runs with round-to-nearest).
static inline int nearestInteger(double x) {
#if defined(__SSE2__)
  return _mm_cvtsd_si32(_mm_set_sd(x));
#else
  return static_cast<int>(std::lrint(x));
#endif
}

static inline void reassignBin(const FrameSpectra& s, const FrameReassignment& r, int k) {
  const double re = s.X[2 * k];
  const double im = s.X[2 * k + 1];
  const double power = re * re + im * im;
  // The regularised spectrum, the offset on the real part only, and its squared magnitude's
  // reciprocal.
  const double a = re + 1e-16;
  const double q = 1.0 / (a * a + im * im);
  const double tc = (s.T[2 * k] * a + s.T[2 * k + 1] * im) * q;
  const double fc = ((s.D[2 * k + 1] * a - s.D[2 * k] * im) * q) * r.binsPerRadian;
  // A NaN correction fails both tests and drops the bin's power.
  if (std::fabs(tc) <= r.halfFrame && std::fabs(fc) <= r.maxBinShift) {
    const int m = nearestInteger(static_cast<double>(k) - fc);
    if (m >= 0 && m < r.half) {
      s.power[k] = power;
      s.offsets[k] = nearestInteger(tc * r.hopInverse) * r.bins + m;
      return;
    }
  }
  s.power[k] = 0.0;
  s.offsets[k] = 0;
}

static inline void smoothBin(double* frame, const double* scratch, double* largest, int c,
                             bool first) {
  const double smoothed = ((scratch[c] + scratch[c - 1]) + scratch[c + 1]) * kSmoothing;
  frame[c] = smoothed;
  if (first || smoothed > largest[c]) largest[c] = smoothed;
}

// Bin c to the floor, listed at above[count] and counted when not below it.
static inline int floorBin(const double* x, double floorLin, double floorDb, double* v, int* above,
                           int count, int c) {
  v[c] = floorDb;
  above[count] = c;
  return count + (floorLin > x[c] ? 0 : 1);
}

static inline void lowPassBin(const double* v, double* s1, double* s2, double* yPrev, double* out,
                              int c) {
  const double p = kB0 * v[c];
  const double y = p + s1[c];
  const double difference = y - yPrev[c];
  s1[c] = (kB1 * v[c] + s2[c]) - (kA1 * y);
  s2[c] = p - kA2 * y;
  yPrev[c] = y;
  out[c] = (0.0 < difference) ? difference : 0.0;
}

// The element loops that run the same steps whatever the register width, over the registers of
// common/double_lanes.h; the elements left over take the plain steps.
template <class Lanes>
static void multiplyLanes(double* out, const double* a, const double* b, int n) {
  constexpr int w = Lanes::kWidth;
  int i = 0;
  for (; i + w <= n; i += w)
    Lanes::store(out + i, Lanes::mul(Lanes::load(a + i), Lanes::load(b + i)));
  for (; i < n; ++i) out[i] = a[i] * b[i];
}

template <class Lanes>
static void squareRootsLanes(double* out, const double* in, std::size_t n) {
  constexpr std::size_t w = Lanes::kWidth;
  std::size_t i = 0;
  for (; i + w <= n; i += w) Lanes::store(out + i, Lanes::sqrt(Lanes::load(in + i)));
  for (; i < n; ++i) out[i] = std::sqrt(in[i]);
}

template <class Lanes>
static void smoothFrameLanes(double* frame, const double* scratch, double* largest, int bins,
                             bool first) {
  constexpr int w = Lanes::kWidth;
  const auto third = Lanes::splat(kSmoothing);
  int c = 1;
  for (; c + w <= bins - 1; c += w) {
    const auto smoothed =
        Lanes::mul(Lanes::add(Lanes::add(Lanes::load(scratch + c), Lanes::load(scratch + c - 1)),
                              Lanes::load(scratch + c + 1)),
                   third);
    Lanes::store(frame + c, smoothed);
    // max(smoothed, largest) is (smoothed > largest) ? smoothed : largest, the greater-only
    // replacement.
    Lanes::store(largest + c, first ? smoothed : Lanes::max(smoothed, Lanes::load(largest + c)));
  }
  for (; c <= bins - 2; ++c) smoothBin(frame, scratch, largest, c, first);
  frame[bins - 1] = 0.0;
}

template <class Lanes>
static void lowPassFrameLanes(const double* v, double* s1, double* s2, double* yPrev, double* out,
                              int bins) {
  constexpr int w = Lanes::kWidth;
  const auto b0 = Lanes::splat(kB0);
  const auto b1 = Lanes::splat(kB1);
  const auto a1 = Lanes::splat(kA1);
  const auto a2 = Lanes::splat(kA2);
  const auto zero = Lanes::zero();
  int c = 0;
  for (; c + w <= bins; c += w) {
    const auto x = Lanes::load(v + c);
    const auto p = Lanes::mul(b0, x);
    const auto y = Lanes::add(p, Lanes::load(s1 + c));
    const auto difference = Lanes::sub(y, Lanes::load(yPrev + c));
    Lanes::store(s1 + c,
                 Lanes::sub(Lanes::add(Lanes::mul(b1, x), Lanes::load(s2 + c)), Lanes::mul(a1, y)));
    Lanes::store(s2 + c, Lanes::sub(p, Lanes::mul(a2, y)));
    Lanes::store(yPrev + c, y);
    // max(difference, 0) is (difference > 0) ? difference : 0; a NaN gives 0.
    Lanes::store(out + c, Lanes::max(difference, zero));
  }
  for (; c < bins; ++c) lowPassBin(v, s1, s2, yPrev, out, c);
}

}  // namespace elements
}  // namespace klvspecgram
}  // namespace oscorbeat

#endif  // BEAT_ONSET_KERNEL_ELEMENTS_H
