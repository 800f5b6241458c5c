#include "beat/onset_kernels.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace oscorbeat {
namespace klvspecgram {
namespace kernels {

namespace {

constexpr double kSmoothing = 0.3333333333333333;
constexpr double kB0 = 0.009859;  // also b2
constexpr double kB1 = 0.009085;
constexpr double kA1 = -1.743077;
constexpr double kA2 = 0.77188;

// The nearest integer, ties to even (the analysis runs with round-to-nearest).
inline int nearestInteger(double x) {
#if defined(__SSE2__)
  return _mm_cvtsd_si32(_mm_set_sd(x));
#else
  return static_cast<int>(std::lrint(x));
#endif
}

// The move of one bin from its corrections; the conversions only see values in range.
inline BinMove moveOf(double tc, double fc, int k, const FrameReassignment& r) {
  if (std::fabs(tc) <= r.halfFrame && std::fabs(fc) <= r.maxBinShift) {
    const int m = nearestInteger(static_cast<double>(k) - fc);
    if (m >= 0 && m < r.half) return BinMove{nearestInteger(tc * r.hopInverse), m};
  }
  return BinMove{0, -1};
}

inline void reassignBin(const FrameSpectra& s, const FrameReassignment& r, int k) {
  const double re = s.X[2 * k];
  const double im = s.X[2 * k + 1];
  s.power[k] = re * re + im * im;
  // The regularised reciprocal 1 / (X + 1e-16), the offset on the real part only.
  const double a = re + 1e-16;
  const double d = a * a + im * im;
  const double rre = a / d;
  const double rim = -im / d;
  s.X[2 * k] = rre;
  s.X[2 * k + 1] = rim;
  const double tc = s.T[2 * k] * rre - s.T[2 * k + 1] * rim;
  const double fc = (s.D[2 * k + 1] * rre + s.D[2 * k] * rim) * r.binsPerRadian;
  s.timeCorrection[k] = tc;
  s.frequencyCorrection[k] = fc;
  // A NaN correction fails both tests and drops the bin's power.
  s.moves[k] = moveOf(tc, fc, k, r);
}

inline void smoothBin(double* frame, const double* scratch, double* largest, int c, bool first) {
  const double smoothed = ((scratch[c] + scratch[c - 1]) + scratch[c + 1]) * kSmoothing;
  frame[c] = smoothed;
  if (first || smoothed > largest[c]) largest[c] = smoothed;
}

inline void lowPassBin(const double* v, double* s1, double* s2, double* yPrev, double* out, int c) {
  const double p = kB0 * v[c];
  const double y = p + s1[c];
  const double difference = y - yPrev[c];
  s1[c] = (kB1 * v[c] + s2[c]) - (kA1 * y);
  s2[c] = p - kA2 * y;
  yPrev[c] = y;
  out[c] = (0.0 < difference) ? difference : 0.0;
}

}  // namespace

void multiplyPlain(double* out, const double* a, const double* b, int n) {
  for (int i = 0; i < n; ++i) out[i] = a[i] * b[i];
}

void reassignBinsPlain(const FrameSpectra& s, const FrameReassignment& r) {
  for (int k = 0; k < r.bins; ++k) reassignBin(s, r, k);
}

void squareRootsPlain(double* x, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) x[i] = std::sqrt(x[i]);
}

void smoothFramePlain(double* frame, double* scratch, double* largest, int bins, bool first) {
  std::memcpy(scratch, frame, sizeof(double) * static_cast<std::size_t>(bins));
  for (int c = 1; c <= bins - 2; ++c) smoothBin(frame, scratch, largest, c, first);
  frame[bins - 1] = 0.0;
}

void lowPassFramePlain(const double* v, double* s1, double* s2, double* yPrev, double* out,
                       int bins) {
  for (int c = 0; c < bins; ++c) lowPassBin(v, s1, s2, yPrev, out, c);
}

#if defined(__SSE2__)

void multiply(double* out, const double* a, const double* b, int n) {
  int i = 0;
  for (; i + 2 <= n; i += 2) {
    _mm_storeu_pd(out + i, _mm_mul_pd(_mm_loadu_pd(a + i), _mm_loadu_pd(b + i)));
  }
  for (; i < n; ++i) out[i] = a[i] * b[i];
}

void reassignBins(const FrameSpectra& s, const FrameReassignment& r) {
  const __m128d offset = _mm_set1_pd(1e-16);
  const __m128d sign = _mm_set1_pd(-0.0);
  const __m128d halfFrame = _mm_set1_pd(r.halfFrame);
  const __m128d maxBinShift = _mm_set1_pd(r.maxBinShift);
  const __m128d binsPerRadian = _mm_set1_pd(r.binsPerRadian);
  const __m128d hopInverse = _mm_set1_pd(r.hopInverse);
  const __m128i minusOne = _mm_set1_epi32(-1);
  const __m128i half = _mm_set1_epi32(r.half);
  static_assert(sizeof(BinMove) == 2 * sizeof(std::int32_t), "a move is two 32-bit integers");
  // (k, k + 1) as doubles, exact for every bin index.
  __m128d binIndex = _mm_set_pd(1.0, 0.0);
  const __m128d two = _mm_set1_pd(2.0);
  int k = 0;
  for (; k + 2 <= r.bins; k += 2, binIndex = _mm_add_pd(binIndex, two)) {
    const __m128d x0 = _mm_loadu_pd(s.X + 2 * k);
    const __m128d x1 = _mm_loadu_pd(s.X + 2 * k + 2);
    const __m128d re = _mm_unpacklo_pd(x0, x1);
    const __m128d im = _mm_unpackhi_pd(x0, x1);
    _mm_storeu_pd(s.power + k, _mm_add_pd(_mm_mul_pd(re, re), _mm_mul_pd(im, im)));
    const __m128d a = _mm_add_pd(re, offset);
    const __m128d d = _mm_add_pd(_mm_mul_pd(a, a), _mm_mul_pd(im, im));
    const __m128d rre = _mm_div_pd(a, d);
    const __m128d rim = _mm_div_pd(_mm_xor_pd(im, sign), d);
    _mm_storeu_pd(s.X + 2 * k, _mm_unpacklo_pd(rre, rim));
    _mm_storeu_pd(s.X + 2 * k + 2, _mm_unpackhi_pd(rre, rim));
    const __m128d t0 = _mm_loadu_pd(s.T + 2 * k);
    const __m128d t1 = _mm_loadu_pd(s.T + 2 * k + 2);
    const __m128d tc = _mm_sub_pd(_mm_mul_pd(_mm_unpacklo_pd(t0, t1), rre),
                                  _mm_mul_pd(_mm_unpackhi_pd(t0, t1), rim));
    const __m128d d0 = _mm_loadu_pd(s.D + 2 * k);
    const __m128d d1 = _mm_loadu_pd(s.D + 2 * k + 2);
    const __m128d fc = _mm_mul_pd(_mm_add_pd(_mm_mul_pd(_mm_unpackhi_pd(d0, d1), rre),
                                             _mm_mul_pd(_mm_unpacklo_pd(d0, d1), rim)),
                                  binsPerRadian);
    _mm_storeu_pd(s.timeCorrection + k, tc);
    _mm_storeu_pd(s.frequencyCorrection + k, fc);
    // Both corrections in range (a NaN fails); only those lanes reach the conversions, and the
    // move is chosen without a branch: the bin, or -1 when out of range or at `half` or above.
    const __m128d inRange = _mm_and_pd(_mm_cmple_pd(_mm_andnot_pd(sign, tc), halfFrame),
                                       _mm_cmple_pd(_mm_andnot_pd(sign, fc), maxBinShift));
    const __m128i bin = _mm_cvtpd_epi32(_mm_and_pd(_mm_sub_pd(binIndex, fc), inRange));
    const __m128i shift = _mm_cvtpd_epi32(_mm_and_pd(_mm_mul_pd(tc, hopInverse), inRange));
    // The 64-bit lane masks as 32-bit lanes 0 and 1.
    const __m128i laneMask = _mm_shuffle_epi32(_mm_castpd_si128(inRange), _MM_SHUFFLE(3, 3, 2, 0));
    const __m128i keep = _mm_and_si128(
        laneMask, _mm_and_si128(_mm_cmpgt_epi32(bin, minusOne), _mm_cmplt_epi32(bin, half)));
    const __m128i moveBin =
        _mm_or_si128(_mm_and_si128(keep, bin), _mm_andnot_si128(keep, minusOne));
    const __m128i moveShift = _mm_and_si128(keep, shift);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s.moves + k),
                     _mm_unpacklo_epi32(moveShift, moveBin));
  }
  for (; k < r.bins; ++k) reassignBin(s, r, k);
}

void squareRoots(double* x, std::size_t n) {
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) _mm_storeu_pd(x + i, _mm_sqrt_pd(_mm_loadu_pd(x + i)));
  for (; i < n; ++i) x[i] = std::sqrt(x[i]);
}

void smoothFrame(double* frame, double* scratch, double* largest, int bins, bool first) {
  std::memcpy(scratch, frame, sizeof(double) * static_cast<std::size_t>(bins));
  const __m128d third = _mm_set1_pd(kSmoothing);
  int c = 1;
  for (; c + 2 <= bins - 1; c += 2) {
    const __m128d smoothed =
        _mm_mul_pd(_mm_add_pd(_mm_add_pd(_mm_loadu_pd(scratch + c), _mm_loadu_pd(scratch + c - 1)),
                              _mm_loadu_pd(scratch + c + 1)),
                   third);
    _mm_storeu_pd(frame + c, smoothed);
    // max(a, b) is (a > b) ? a : b, the greater-only replacement.
    _mm_storeu_pd(largest + c, first ? smoothed : _mm_max_pd(smoothed, _mm_loadu_pd(largest + c)));
  }
  for (; c <= bins - 2; ++c) smoothBin(frame, scratch, largest, c, first);
  frame[bins - 1] = 0.0;
}

void lowPassFrame(const double* v, double* s1, double* s2, double* yPrev, double* out, int bins) {
  const __m128d b0 = _mm_set1_pd(kB0);
  const __m128d b1 = _mm_set1_pd(kB1);
  const __m128d a1 = _mm_set1_pd(kA1);
  const __m128d a2 = _mm_set1_pd(kA2);
  const __m128d zero = _mm_setzero_pd();
  int c = 0;
  for (; c + 2 <= bins; c += 2) {
    const __m128d x = _mm_loadu_pd(v + c);
    const __m128d p = _mm_mul_pd(b0, x);
    const __m128d y = _mm_add_pd(p, _mm_loadu_pd(s1 + c));
    const __m128d difference = _mm_sub_pd(y, _mm_loadu_pd(yPrev + c));
    _mm_storeu_pd(
        s1 + c, _mm_sub_pd(_mm_add_pd(_mm_mul_pd(b1, x), _mm_loadu_pd(s2 + c)), _mm_mul_pd(a1, y)));
    _mm_storeu_pd(s2 + c, _mm_sub_pd(p, _mm_mul_pd(a2, y)));
    _mm_storeu_pd(yPrev + c, y);
    // max(difference, 0) is (difference > 0) ? difference : 0; a NaN gives 0.
    _mm_storeu_pd(out + c, _mm_max_pd(difference, zero));
  }
  for (; c < bins; ++c) lowPassBin(v, s1, s2, yPrev, out, c);
}

#else

void multiply(double* out, const double* a, const double* b, int n) {
  multiplyPlain(out, a, b, n);
}
void reassignBins(const FrameSpectra& s, const FrameReassignment& r) {
  reassignBinsPlain(s, r);
}
void squareRoots(double* x, std::size_t n) {
  squareRootsPlain(x, n);
}
void smoothFrame(double* frame, double* scratch, double* largest, int bins, bool first) {
  smoothFramePlain(frame, scratch, largest, bins, first);
}
void lowPassFrame(const double* v, double* s1, double* s2, double* yPrev, double* out, int bins) {
  lowPassFramePlain(v, s1, s2, yPrev, out, bins);
}

#endif

}  // namespace kernels
}  // namespace klvspecgram
}  // namespace oscorbeat
