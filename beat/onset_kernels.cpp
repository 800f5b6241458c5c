// The plain and SSE2 forms of the onset kernels, and the choice of the forms that the analysis
// runs: the AVX2 forms where the FFT kernels take their AVX2 path, else these.
#include "beat/onset_kernels.h"

#include <cmath>
#include <cstdint>

#include "beat/onset_kernel_elements.h"
#include "common/double_lanes.h"
#include "fft/kernel_paths.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace oscorbeat {
namespace klvspecgram {

// Kept time corrections are at most halfFrame, so no rounded shift exceeds this ceiling in either
// direction. With halfFrame 511.5 and hopInverse 1/128 the product is 3.996 and the result 4.
int largestFrameShift(const FrameReassignment& r) {
  return static_cast<int>(std::ceil(r.halfFrame * r.hopInverse));
}

namespace kernels {

using namespace elements;

void multiplyPlain(double* out, const double* a, const double* b, int n) {
  for (int i = 0; i < n; ++i) out[i] = a[i] * b[i];
}

void reassignBinsPlain(const FrameSpectra& s, const FrameReassignment& r) {
  for (int k = 0; k < r.bins; ++k) reassignBin(s, r, k);
}

void squareRootsPlain(double* out, const double* in, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = std::sqrt(in[i]);
}

// `source` must keep the unsmoothed values throughout, because bin c still needs bin c - 1 after
// that bin of the frame has been overwritten. `bins` must be at least 1, since the last bin is
// written even when the loop does not run.
void smoothFramePlain(double* frame, const double* source, double* largest, int bins, bool first) {
  for (int c = 1; c <= bins - 2; ++c) smoothBin(frame, source, largest, c, first);
  frame[bins - 1] = 0.0;
}

// s1, s2 and yPrev carry each bin's filter state from one call to the next, so frames must be
// passed in time order.
void lowPassFramePlain(const double* v, double* s1, double* s2, double* yPrev, double* out,
                       int bins) {
  for (int c = 0; c < bins; ++c) lowPassBin(v, s1, s2, yPrev, out, c);
}

int floorBinsPlain(const double* x, double floorLin, double floorDb, double* v, int* above,
                   int bins) {
  int count = 0;
  // floorBin takes the running count and returns the new one, so the next listed bin goes right
  // behind the last.
  for (int c = 0; c < bins; ++c) count = floorBin(x, floorLin, floorDb, v, above, count, c);
  return count;
}

namespace {

#if defined(__SSE2__)

void reassignBinsSse2(const FrameSpectra& s, const FrameReassignment& r) {
  // Keeps the divisor of q above zero for an all-zero bin: a is then 1e-16 and q about 1e32.
  // Beside a real part of 1 the offset rounds away.
  const __m128d offset = _mm_set1_pd(1e-16);
  // Only the sign bit is set, so andnot with it yields the absolute value.
  const __m128d sign = _mm_set1_pd(-0.0);
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d halfFrame = _mm_set1_pd(r.halfFrame);
  const __m128d maxBinShift = _mm_set1_pd(r.maxBinShift);
  const __m128d binsPerRadian = _mm_set1_pd(r.binsPerRadian);
  const __m128d hopInverse = _mm_set1_pd(r.hopInverse);
  // Held as doubles because SSE2 has no instruction for the low half of a signed 32-bit product;
  // the offset is therefore computed in double and converted back.
  const __m128d rows = _mm_set1_pd(static_cast<double>(r.bins));
  const __m128i minusOne = _mm_set1_epi32(-1);
  const __m128i half = _mm_set1_epi32(r.half);
  // (k, k + 1) as doubles, exact for every bin index.
  __m128d binIndex = _mm_set_pd(1.0, 0.0);
  const __m128d two = _mm_set1_pd(2.0);
  int k = 0;
  for (; k + 2 <= r.bins; k += 2, binIndex = _mm_add_pd(binIndex, two)) {
    const __m128d x0 = _mm_loadu_pd(s.X + 2 * k);
    const __m128d x1 = _mm_loadu_pd(s.X + 2 * k + 2);
    // x0 holds (re, im) of bin k and x1 those of bin k + 1; unpacking gathers the two real parts
    // here and the two imaginary parts below.
    const __m128d re = _mm_unpacklo_pd(x0, x1);
    const __m128d im = _mm_unpackhi_pd(x0, x1);
    // Uses the real part without the offset, so the regularisation affects only the corrections,
    // not the stored power.
    const __m128d power = _mm_add_pd(_mm_mul_pd(re, re), _mm_mul_pd(im, im));
    const __m128d a = _mm_add_pd(re, offset);
    const __m128d q = _mm_div_pd(one, _mm_add_pd(_mm_mul_pd(a, a), _mm_mul_pd(im, im)));
    const __m128d t0 = _mm_loadu_pd(s.T + 2 * k);
    const __m128d t1 = _mm_loadu_pd(s.T + 2 * k + 2);
    const __m128d tc = _mm_mul_pd(
        _mm_add_pd(_mm_mul_pd(_mm_unpacklo_pd(t0, t1), a), _mm_mul_pd(_mm_unpackhi_pd(t0, t1), im)),
        q);
    const __m128d d0 = _mm_loadu_pd(s.D + 2 * k);
    const __m128d d1 = _mm_loadu_pd(s.D + 2 * k + 2);
    const __m128d fc = _mm_mul_pd(_mm_mul_pd(_mm_sub_pd(_mm_mul_pd(_mm_unpackhi_pd(d0, d1), a),
                                                        _mm_mul_pd(_mm_unpacklo_pd(d0, d1), im)),
                                             q),
                                  binsPerRadian);
    // Both corrections in range (a NaN fails); only those lanes reach the conversions, and the
    // move is chosen without a branch: the offset, or power 0 at offset 0 when out of range or
    // at `half` or above.
    const __m128d inRange = _mm_and_pd(_mm_cmple_pd(_mm_andnot_pd(sign, tc), halfFrame),
                                       _mm_cmple_pd(_mm_andnot_pd(sign, fc), maxBinShift));
    // The conversion rounds by the current mode, by default to nearest with ties to even, so 2.5
    // becomes 2. Masked lanes convert 0.0 and give bin 0.
    const __m128i bin = _mm_cvtpd_epi32(_mm_and_pd(_mm_sub_pd(binIndex, fc), inRange));
    const __m128i shift = _mm_cvtpd_epi32(_mm_and_pd(_mm_mul_pd(tc, hopInverse), inRange));
    // The 64-bit lane masks as 32-bit lanes 0 and 1.
    const __m128i laneMask = _mm_shuffle_epi32(_mm_castpd_si128(inRange), _MM_SHUFFLE(3, 3, 2, 0));
    // laneMask has to be part of this test: an out-of-range lane was zeroed to bin 0, which would
    // otherwise pass both comparisons when `half` is positive.
    const __m128i keep = _mm_and_si128(
        laneMask, _mm_and_si128(_mm_cmpgt_epi32(bin, minusOne), _mm_cmplt_epi32(bin, half)));
    // shift x rows + bin, exact in double.
    const __m128i target =
        _mm_cvtpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(shift), rows), _mm_cvtepi32_pd(bin)));
    // Writes exactly two ints. With 513 rows, shift -1 and bin 10 the offset is -503, so offsets
    // can be negative.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(s.offsets + k), _mm_and_si128(keep, target));
    // Each 32-bit mask is doubled to cover a whole 64-bit lane, which leaves the power unchanged
    // or makes it +0.0.
    _mm_storeu_pd(s.power + k, _mm_and_pd(_mm_castsi128_pd(_mm_unpacklo_epi32(keep, keep)), power));
  }
  // Takes the odd bin left over: with 513 bins the pairs cover 0 to 511 and this handles 512.
  for (; k < r.bins; ++k) reassignBin(s, r, k);
}

// Two bins a step: the lanes not below the floor (a 2-bit mask) append their indices.
int floorBinsSse2(const double* x, double floorLin, double floorDb, double* v, int* above,
                  int bins) {
  // Indexed by the mask: the first lane to list, and below it how many lanes are listed. Mask 2
  // means lane 1 alone, so kFirst is 1 and kCount is 1.
  static constexpr int kFirst[4] = {0, 0, 1, 0};
  static constexpr int kCount[4] = {0, 1, 1, 2};
  const __m128d level = _mm_set1_pd(floorLin);
  const __m128d floor = _mm_set1_pd(floorDb);
  int count = 0;
  int c = 0;
  for (; c + 2 <= bins; c += 2) {
    _mm_storeu_pd(v + c, floor);
    // "Not greater than" is true for a NaN, which is how NaN bins get listed.
    const int mask = _mm_movemask_pd(_mm_cmpngt_pd(level, _mm_loadu_pd(x + c)));
    // Both slots are written whatever the mask, and only `count` decides which stay. As count
    // never exceeds c, slot count + 1 is still within `bins` entries. At c = 4 mask 2 writes 5
    // twice and advances by one, so the next pair overwrites the second.
    above[count] = c + kFirst[mask];
    above[count + 1] = c + 1;
    count += kCount[mask];
  }
  for (; c < bins; ++c) count = floorBin(x, floorLin, floorDb, v, above, count, c);
  return count;
}

constexpr KernelTable kBuiltForms = {
    multiplyLanes<kelvo::Sse2DoubleLanes>,     reassignBinsSse2,
    squareRootsLanes<kelvo::Sse2DoubleLanes>,  smoothFrameLanes<kelvo::Sse2DoubleLanes>,
    lowPassFrameLanes<kelvo::Sse2DoubleLanes>, floorBinsSse2};

#else

constexpr KernelTable kBuiltForms = {multiplyPlain,    reassignBinsPlain, squareRootsPlain,
                                     smoothFramePlain, lowPassFramePlain, floorBinsPlain};

#endif

const KernelTable& chooseForms() {
  using libfft_implementation::KernelPath;
  // The AVX2 table is fetched only behind this test, which keeps its code from running on the
  // other kernel paths.
  if (libfft_implementation::selectedKernelPath() == KernelPath::avx2) return avx2Forms();
  return kBuiltForms;
}

}  // namespace

const KernelTable& builtForms() {
  return kBuiltForms;
}

const KernelTable& chosenForms() {
  // Bound once, on the first call, and thread-safe by the language's rule for local statics; later
  // calls reuse the same table.
  static const KernelTable& forms = chooseForms();
  return forms;
}

// This and the wrappers below make one indirect call for a whole array, so the dispatch cost does
// not grow with the element count.
void multiply(double* out, const double* a, const double* b, int n) {
  chosenForms().multiply(out, a, b, n);
}
void reassignBins(const FrameSpectra& s, const FrameReassignment& r) {
  chosenForms().reassignBins(s, r);
}
void squareRoots(double* out, const double* in, std::size_t n) {
  chosenForms().squareRoots(out, in, n);
}
void smoothFrame(double* frame, const double* source, double* largest, int bins, bool first) {
  chosenForms().smoothFrame(frame, source, largest, bins, first);
}
void lowPassFrame(const double* v, double* s1, double* s2, double* yPrev, double* out, int bins) {
  chosenForms().lowPassFrame(v, s1, s2, yPrev, out, bins);
}
int floorBins(const double* x, double floorLin, double floorDb, double* v, int* above, int bins) {
  return chosenForms().floorBins(x, floorLin, floorDb, v, above, bins);
}

}  // namespace kernels
}  // namespace klvspecgram
}  // namespace oscorbeat
