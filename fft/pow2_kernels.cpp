// Power-of-two FFT drivers on the split-radix routines. The input is copied into the work array,
// the transform stages run there, and the result is reordered from bit-reversed into natural
// order as it is copied out, with the sign, layout and scaling of the library's contract. The
// reordering, conjugations and copies are exact, so every path gives the numbers of the published
// routine sequence (cftfsub/cftbsub with their final reordering, rftfsub/rftbsub).
#include "fft/pow2_kernels.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

#include "fft/aligned_memory.h"
#include "fft/split_radix.h"

namespace libfft_implementation {

namespace {

// Sizes (in elements) from which the transform stages leave their result bit-reversed for the
// copy-out to reorder; below it the complex transforms reorder in place.
constexpr int kStagesOnlyFrom = 64;

bool vector(SplitRadixPath path) {
  return path == SplitRadixPath::sse2;
}

// out[k] = work[rev[k] >> shift] (complex values), imaginary parts negated when conj, scaled.
template <class T>
void gather(const T* work, const int* rev, int shift, int count, T* out, bool conj, bool scaled,
            T scale, SplitRadixPath path) {
  if constexpr (std::is_same_v<T, float>) {
    if (vector(path)) {
      gatherSse2(work, rev, shift, count, out, conj, scaled, scale);
      return;
    }
  }
  for (int k = 0; k < count; k++) {
    const T* z = work + 2 * (rev[k] >> shift);
    T re = z[0];
    T im = conj ? -z[1] : z[1];
    if (scaled) {
      re = re * scale;
      im = im * scale;
    }
    out[2 * k] = re;
    out[2 * k + 1] = im;
  }
}

// out = in with the imaginary parts (odd elements) negated; n even.
template <class T>
void conjugateCopy(const T* in, T* out, int n, SplitRadixPath path) {
  if constexpr (std::is_same_v<T, float>) {
    if (n % 4 == 0 && vector(path)) {
      conjugateCopySse2(in, out, n);
      return;
    }
  }
  for (int i = 0; i < n; i += 2) {
    out[i] = in[i];
    out[i + 1] = -in[i + 1];
  }
}

template <class T>
void scaleCopy(const T* in, T* out, int n, T scale, SplitRadixPath path) {
  if constexpr (std::is_same_v<T, float>) {
    if (n % 4 == 0 && vector(path)) {
      scaleCopySse2(in, out, n, scale);
      return;
    }
  }
  for (int i = 0; i < n; i++) {
    out[i] = in[i] * scale;
  }
}

// Last step of the real forward FFT of n samples: the bit-reversed result z of cftfsub's stages
// is reordered, rftfsub is applied (bins k and n/2 - k together) and the conjugate (the exp(-)
// spectrum) is written packed into out.
template <class T>
void realForwardFinish(const T* work, const int* rev, int n, int nc, const T* c, T* out,
                       SplitRadixPath path) {
  if constexpr (std::is_same_v<T, float>) {
    if (vector(path)) {
      realForwardFinishSse2(work, rev, n, nc, c, out);
      return;
    }
  }
  const int half = n >> 1;
  const int ks = 2 * nc / half;
  auto at = [&](int k) { return work + 2 * (rev[k] >> 1); };
  const T dcr = at(0)[0];
  const T dci = at(0)[1];
  out[0] = dcr + dci;
  out[1] = dcr - dci;
  out[half] = at(half / 2)[0];
  out[half + 1] = -at(half / 2)[1];
  for (int k = 1; k < half / 2; k++) {
    const T* z1 = at(k);
    const T* z2 = at(half - k);
    const int kk = ks * k;
    const T wkr = static_cast<T>(0.5) - c[nc - kk];
    const T wki = c[kk];
    const T xr = z1[0] - z2[0];
    const T xi = z1[1] + z2[1];
    const T yr = wkr * xr - wki * xi;
    const T yi = wkr * xi + wki * xr;
    out[2 * k] = z1[0] - yr;
    out[2 * k + 1] = -(z1[1] - yi);
    out[n - 2 * k] = z2[0] + yr;
    out[n - 2 * k + 1] = -(z2[1] - yi);
  }
}

}  // namespace

template <class T>
SplitRadixSetup<T>* createPow2Setup(int n) noexcept {
  if (!isPow2Size(n, kMaxRealLog2)) {
    return nullptr;
  }
  auto* setup = new (std::nothrow) SplitRadixSetup<T>;
  if (setup == nullptr) {
    return nullptr;
  }
  // The complex FFT of n points runs on 2n elements and needs a twiddle part of n/2; the real FFT
  // post-processing needs a cosine table of n/4.
  setup->nw = n >> 1;
  setup->nc = n >> 2;
  const std::size_t ipCount = static_cast<std::size_t>(std::sqrt(static_cast<double>(n))) + 12;
  setup->ip = allocateArray<int>(ipCount);
  setup->w = allocateArray<T>(static_cast<std::size_t>(setup->nw) + setup->nc + 8);
  setup->bitrev = allocateArray<int>(static_cast<std::size_t>(n));
  if (setup->ip == nullptr || setup->w == nullptr || setup->bitrev == nullptr) {
    destroyPow2Setup(setup);
    return nullptr;
  }
  makewt(setup->nw, setup->ip, setup->w);
  makect(setup->nc, setup->ip, setup->w + setup->nw);
  int bits = 0;
  while ((1 << bits) < n) {
    bits++;
  }
  setup->bitrev[0] = 0;
  for (int k = 1; k < n; k++) {
    setup->bitrev[k] = (setup->bitrev[k >> 1] >> 1) | ((k & 1) << (bits - 1));
  }
  return setup;
}

template <class T>
void destroyPow2Setup(SplitRadixSetup<T>* setup) noexcept {
  if (setup == nullptr) {
    return;
  }
  freeAligned(setup->ip);
  freeAligned(setup->w);
  freeAligned(setup->bitrev);
  delete setup;
}

template <class T>
void pow2ComplexForward(const SplitRadixSetup<T>& setup, int n, const T* in, T* out, T* work,
                        SplitRadixPath path) {
  const int elements = 2 * n;
  std::memcpy(work, in, sizeof(T) * elements);
  if (elements < kStagesOnlyFrom) {
    cftbsubOn(path, elements, work, setup.ip, setup.nw, setup.w);
    std::memcpy(out, work, sizeof(T) * elements);
    return;
  }
  cftbsubStagesOn(path, elements, work, setup.ip, setup.nw, setup.w);
  gather(work, setup.bitrev, 0, n, out, true, false, static_cast<T>(1), path);
}

template <class T>
void pow2ComplexInverse(const SplitRadixSetup<T>& setup, int n, const T* in, T* out, T* work,
                        SplitRadixPath path) {
  const int elements = 2 * n;
  const T scale = static_cast<T>(1.0 / n);
  std::memcpy(work, in, sizeof(T) * elements);
  if (elements < kStagesOnlyFrom) {
    cftfsubOn(path, elements, work, setup.ip, setup.nw, setup.w);
    scaleCopy(work, out, elements, scale, path);
    return;
  }
  cftfsubStagesOn(path, elements, work, setup.ip, setup.nw, setup.w);
  gather(work, setup.bitrev, 0, n, out, false, true, scale, path);
}

template <class T>
void pow2RealForward(const SplitRadixSetup<T>& setup, int n, const T* in, T* out, T* work,
                     SplitRadixPath path) {
  std::memcpy(work, in, sizeof(T) * n);
  // The split-radix real transform computes the spectrum with exp(+); its conjugate is the exp(-)
  // spectrum of a real signal.
  if (n >= kStagesOnlyFrom) {
    cftfsubStagesOn(path, n, work, setup.ip, setup.nw, setup.w);
    realForwardFinish(work, setup.bitrev, n, setup.nc, setup.w + setup.nw, out, path);
    return;
  }
  if (n > 4) {
    cftfsubOn(path, n, work, setup.ip, setup.nw, setup.w);
    rftfsubOn(path, n, work, setup.nc, setup.w + setup.nw);
  } else if (n == 4) {
    cftfsubOn(path, n, work, setup.ip, setup.nw, setup.w);
  }
  const T dc = work[0];
  const T nyquist = work[1];
  conjugateCopy(work, out, n, path);
  out[0] = dc + nyquist;
  out[1] = dc - nyquist;
}

template <class T>
void pow2RealInverse(const SplitRadixSetup<T>& setup, int n, const T* in, T* out, T* work,
                     SplitRadixPath path) {
  const T dc = in[0];
  const T nyquist = in[1];
  conjugateCopy(in, work, n, path);
  work[1] = static_cast<T>(0.5) * (dc - nyquist);
  work[0] = dc - work[1];
  const T scale = static_cast<T>(2.0 / n);
  if (n > 4) {
    rftbsubOn(path, n, work, setup.nc, setup.w + setup.nw);
  }
  if (n >= kStagesOnlyFrom) {
    cftbsubStagesOn(path, n, work, setup.ip, setup.nw, setup.w);
    gather(work, setup.bitrev, 1, n / 2, out, true, true, scale, path);
    return;
  }
  if (n >= 4) {
    cftbsubOn(path, n, work, setup.ip, setup.nw, setup.w);
  }
  scaleCopy(work, out, n, scale, path);
}

#define LIBFFT_POW2_INSTANCES(T)                                                        \
  template SplitRadixSetup<T>* createPow2Setup<T>(int) noexcept;                        \
  template void destroyPow2Setup<T>(SplitRadixSetup<T>*) noexcept;                      \
  template void pow2ComplexForward<T>(const SplitRadixSetup<T>&, int, const T*, T*, T*, \
                                      SplitRadixPath);                                  \
  template void pow2ComplexInverse<T>(const SplitRadixSetup<T>&, int, const T*, T*, T*, \
                                      SplitRadixPath);                                  \
  template void pow2RealForward<T>(const SplitRadixSetup<T>&, int, const T*, T*, T*,    \
                                   SplitRadixPath);                                     \
  template void pow2RealInverse<T>(const SplitRadixSetup<T>&, int, const T*, T*, T*,    \
                                   SplitRadixPath);

LIBFFT_POW2_INSTANCES(double)
LIBFFT_POW2_INSTANCES(float)

#undef LIBFFT_POW2_INSTANCES

}  // namespace libfft_implementation
