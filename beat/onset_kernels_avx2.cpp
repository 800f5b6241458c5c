// The four-lane AVX2 forms of the onset kernels. This file alone in the beat engine is compiled
// for AVX2; its forms are called only where the FFT kernels take their AVX2 path, that is on
// processors that run AVX2 code. They perform the plain forms' operations lane by lane (no fused
// multiply-add, no sum reordered), so they give the same bits. Everything but avx2Forms() has
// internal linkage, so that no other file can end up calling code compiled for AVX2.
#include <immintrin.h>

#include <cstddef>

#include "beat/onset_kernel_elements.h"
#include "beat/onset_kernels.h"
#include "common/double_lanes.h"

namespace oscorbeat {
namespace klvspecgram {
namespace kernels {

namespace {

using namespace elements;

// Four bins a step. The (re, im) pairs of bins k .. k + 3 unpack within the register's halves
// into the lane order k, k + 2, k + 1, k + 3; every per-bin value keeps that order until the
// power and the offsets are put back in bin order when they are stored.
void reassignBinsAvx2(const FrameSpectra& s, const FrameReassignment& r) {
  const __m256d offset = _mm256_set1_pd(1e-16);
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d halfFrame = _mm256_set1_pd(r.halfFrame);
  const __m256d maxBinShift = _mm256_set1_pd(r.maxBinShift);
  const __m256d binsPerRadian = _mm256_set1_pd(r.binsPerRadian);
  const __m256d hopInverse = _mm256_set1_pd(r.hopInverse);
  const __m128i rows = _mm_set1_epi32(r.bins);
  const __m128i minusOne = _mm_set1_epi32(-1);
  const __m128i half = _mm_set1_epi32(r.half);
  // The low 32 bits of every 64-bit lane.
  const __m256i lowHalves = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  // Bin indices in lane order, exact as doubles.
  __m256d binIndex = _mm256_setr_pd(0.0, 2.0, 1.0, 3.0);
  const __m256d four = _mm256_set1_pd(4.0);
  int k = 0;
  for (; k + 4 <= r.bins; k += 4, binIndex = _mm256_add_pd(binIndex, four)) {
    const __m256d x0 = _mm256_loadu_pd(s.X + 2 * k);
    const __m256d x1 = _mm256_loadu_pd(s.X + 2 * k + 4);
    const __m256d re = _mm256_unpacklo_pd(x0, x1);
    const __m256d im = _mm256_unpackhi_pd(x0, x1);
    const __m256d power = _mm256_add_pd(_mm256_mul_pd(re, re), _mm256_mul_pd(im, im));
    const __m256d a = _mm256_add_pd(re, offset);
    const __m256d q = _mm256_div_pd(one, _mm256_add_pd(_mm256_mul_pd(a, a), _mm256_mul_pd(im, im)));
    const __m256d t0 = _mm256_loadu_pd(s.T + 2 * k);
    const __m256d t1 = _mm256_loadu_pd(s.T + 2 * k + 4);
    const __m256d tc = _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_unpacklo_pd(t0, t1), a),
                                                   _mm256_mul_pd(_mm256_unpackhi_pd(t0, t1), im)),
                                     q);
    const __m256d d0 = _mm256_loadu_pd(s.D + 2 * k);
    const __m256d d1 = _mm256_loadu_pd(s.D + 2 * k + 4);
    const __m256d fc =
        _mm256_mul_pd(_mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(_mm256_unpackhi_pd(d0, d1), a),
                                                  _mm256_mul_pd(_mm256_unpacklo_pd(d0, d1), im)),
                                    q),
                      binsPerRadian);
    // Both corrections in range (a NaN fails); only those lanes reach the conversions.
    const __m256d inRange =
        _mm256_and_pd(_mm256_cmp_pd(_mm256_andnot_pd(sign, tc), halfFrame, _CMP_LE_OQ),
                      _mm256_cmp_pd(_mm256_andnot_pd(sign, fc), maxBinShift, _CMP_LE_OQ));
    const __m128i bin = _mm256_cvtpd_epi32(_mm256_and_pd(_mm256_sub_pd(binIndex, fc), inRange));
    const __m128i shift = _mm256_cvtpd_epi32(_mm256_and_pd(_mm256_mul_pd(tc, hopInverse), inRange));
    const __m128i laneMask = _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(_mm256_castpd_si256(inRange), lowHalves));
    const __m128i keep = _mm_and_si128(
        laneMask, _mm_and_si128(_mm_cmpgt_epi32(bin, minusOne), _mm_cmplt_epi32(bin, half)));
    const __m128i target = _mm_add_epi32(_mm_mullo_epi32(shift, rows), bin);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s.offsets + k),
                     _mm_shuffle_epi32(_mm_and_si128(keep, target), _MM_SHUFFLE(3, 1, 2, 0)));
    const __m256d kept = _mm256_and_pd(_mm256_castsi256_pd(_mm256_cvtepi32_epi64(keep)), power);
    _mm256_storeu_pd(s.power + k, _mm256_permute4x64_pd(kept, _MM_SHUFFLE(3, 1, 2, 0)));
  }
  for (; k < r.bins; ++k) reassignBin(s, r, k);
}

// Four bins a step: the lanes not below the floor (a 4-bit mask) append their indices, taken
// from a table of the set lanes of every mask.
int floorBinsAvx2(const double* x, double floorLin, double floorDb, double* v, int* above,
                  int bins) {
  alignas(16) static constexpr int kLanes[16][4] = {
      {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0},
      {1, 2, 0, 0}, {0, 1, 2, 0}, {3, 0, 0, 0}, {0, 3, 0, 0}, {1, 3, 0, 0}, {0, 1, 3, 0},
      {2, 3, 0, 0}, {0, 2, 3, 0}, {1, 2, 3, 0}, {0, 1, 2, 3}};
  static constexpr int kCount[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
  const __m256d level = _mm256_set1_pd(floorLin);
  const __m256d floor = _mm256_set1_pd(floorDb);
  int count = 0;
  int c = 0;
  for (; c + 4 <= bins; c += 4) {
    _mm256_storeu_pd(v + c, floor);
    const int mask = _mm256_movemask_pd(_mm256_cmp_pd(level, _mm256_loadu_pd(x + c), _CMP_NGT_UQ));
    const __m128i lanes = _mm_load_si128(reinterpret_cast<const __m128i*>(kLanes[mask]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(above + count),
                     _mm_add_epi32(lanes, _mm_set1_epi32(c)));
    count += kCount[mask];
  }
  for (; c < bins; ++c) count = floorBin(x, floorLin, floorDb, v, above, count, c);
  return count;
}

constexpr KernelTable kAvx2Forms = {
    multiplyLanes<kelvo::Avx2DoubleLanes>,     reassignBinsAvx2,
    squareRootsLanes<kelvo::Avx2DoubleLanes>,  smoothFrameLanes<kelvo::Avx2DoubleLanes>,
    lowPassFrameLanes<kelvo::Avx2DoubleLanes>, floorBinsAvx2};

}  // namespace

const KernelTable& avx2Forms() {
  return kAvx2Forms;
}

}  // namespace kernels
}  // namespace klvspecgram
}  // namespace oscorbeat
