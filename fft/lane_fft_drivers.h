// The four-lane FFTs from the caller's arrays to the caller's arrays, over a lane-vector type V:
// complex FFTs of 16 points and more, real FFTs of 32 samples and more. The input is read by the
// first pass and the output written by the last, so the input may be the output array; the work
// array holds 2n elements and is aligned to 32 bytes.
#ifndef FFT_LANE_FFT_DRIVERS_H
#define FFT_LANE_FFT_DRIVERS_H

#include "fft/lane_fft_passes.h"
#include "fft/lane_fft_real_passes.h"

namespace libfft_implementation {
namespace lane_fft {

// Complex FFT of tables.points points, interleaved. The forward transform is unscaled; the inverse
// (exp(+), run as the forward transform of the swapped data) multiplies by scale.
template <class V, bool kInverse>
void complexFft(const LaneFftTables<typename V::Element>& tables, const typename V::Element* in,
                typename V::Element* out, typename V::Element* work, typename V::Element scale) {
  using T = typename V::Element;
  const int quarter = tables.points / 4;
  const V factor = V::splat(scale);
  // Columns: the next vector t + step of the input, the next group g + 1 of the output.
  auto load = [in](int t, int step) { return loadInterleaved<V, kInverse>(in + 8 * t, 8 * step); };
  auto store = [out, quarter, factor](int g, int q, Cv<V> y) {
    T* p = out + 2 * (4 * g + q * quarter);
    if (kInverse) {
      storeInterleaved<V, true>(p, 8, Cv<V>{y.re * factor, y.im * factor});
    } else {
      storeInterleaved<V, false>(p, 8, y);
    }
  };
  laneFft<V>(tables, load, work, store);
}

// Real FFT of n = 2 * tables.points samples to the packed spectrum, unscaled. The complex FFT's
// stages run in the first half of the work array; its join writes blocks into the second half, from
// which the last step writes the packed spectrum.
template <class V>
void realForward(const LaneFftTables<typename V::Element>& tables,
                 const typename V::Element* factors, const typename V::Element* in,
                 typename V::Element* out, typename V::Element* work) {
  using T = typename V::Element;
  const int h = tables.points;
  T* first = work;
  T* second = work + 2 * h;
  const int quarterBlocks = h / 16;
  auto load = [in](int t, int step) { return loadInterleaved<V, false>(in + 8 * t, 8 * step); };
  auto store = [second, quarterBlocks](int g, int q, Cv<V> y) {
    storeBlock(second + 8 * (g + q * quarterBlocks), 8, y);
  };
  laneFft<V>(tables, load, first, store);
  realForwardFinish<V>(h, factors, second, out);
}

// Inverse real FFT of the packed spectrum of n = 2 * tables.points samples, multiplied by scale
// (1/h gives the contract's 1/n). The first step writes blocks into the second half of the work
// array, from which the complex FFT's stages read into the first half.
template <class V>
void realInverse(const LaneFftTables<typename V::Element>& tables,
                 const typename V::Element* factors, const typename V::Element* in,
                 typename V::Element* out, typename V::Element* work, typename V::Element scale) {
  using T = typename V::Element;
  const int h = tables.points;
  T* first = work;
  T* second = work + 2 * h;
  const int quarter = h / 4;
  const V factor = V::splat(scale);
  realInverseStart<V>(h, factors, in, second);
  auto load = [second](int t, int step) { return loadBlock<V>(second + 8 * t, 8 * step); };
  auto store = [out, quarter, factor](int g, int q, Cv<V> y) {
    T* p = out + 2 * (4 * g + q * quarter);
    storeInterleaved<V, true>(p, 8, Cv<V>{y.re * factor, y.im * factor});
  };
  laneFft<V>(tables, load, first, store);
}

}  // namespace lane_fft
}  // namespace libfft_implementation

#endif  // FFT_LANE_FFT_DRIVERS_H
