// The per-element steps of the onset kernels, shared by the plain, SSE2 and AVX2 forms. Every
// function has internal linkage: each file that includes this header, whatever instruction set
// it is compiled for, keeps its own copies.
#ifndef BEAT_ONSET_KERNEL_ELEMENTS_H
#define BEAT_ONSET_KERNEL_ELEMENTS_H

#include <cmath>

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

}  // namespace elements
}  // namespace klvspecgram
}  // namespace oscorbeat

#endif  // BEAT_ONSET_KERNEL_ELEMENTS_H
