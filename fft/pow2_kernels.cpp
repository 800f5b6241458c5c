// Power-of-two FFT entry points: the set-up of a size and the choice between the small-size code
// and the four-lane kernels of the selected path.
#include "fft/pow2_kernels.h"

#include <cstddef>
#include <new>
#include <type_traits>

#include "fft/aligned_memory.h"
#include "fft/lane_fft_paths.h"
#include "fft/pow2_small_sizes.h"

namespace libfft_implementation {

namespace {

// Smallest sizes of the four-lane kernels.
constexpr int kLaneComplexFrom = 16;
constexpr int kLaneRealFrom = 32;

// The lane FFTs of the path for a complex FFT of `points` points. The AVX2 float kernels run two
// vectors side by side, which pays from 128 points; smaller ones run on the SSE2 kernels, which
// give the same bits.
template <class T>
const LaneFftPath<T>& lanePath(KernelPath path, int points) {
  switch (path) {
    case KernelPath::avx2:
      if (std::is_same_v<T, float> && points < kTwoColumnPointsFrom) {
        return sse2LaneFft<T>();
      }
      return avx2LaneFft<T>();
    case KernelPath::sse2:
      return sse2LaneFft<T>();
    case KernelPath::scalar:
      break;
  }
  return scalarLaneFft<T>();
}

}  // namespace

template <class T>
Pow2Setup<T>* createPow2Setup(int n) noexcept {
  if (!isPow2Size(n, kMaxRealLog2)) {
    return nullptr;
  }
  auto* setup = new (std::nothrow) Pow2Setup<T>;
  if (setup == nullptr) {
    return nullptr;
  }
  setup->n = n;
  // A size beyond the complex FFT's range serves the real FFT only.
  const int complexPoints = isPow2Size(n, kMaxComplexLog2) ? n : 0;
  const std::size_t sizes[3] = {laneFftTableSize(complexPoints), laneFftTableSize(n / 2),
                                realFactorTableSize(n)};
  for (int i = 0; i < 3; i++) {
    setup->storage[i] = allocateArray<T>(sizes[i]);
    if (setup->storage[i] == nullptr) {
      destroyPow2Setup(setup);
      return nullptr;
    }
  }
  const UnitRoots roots(n);
  if (!roots.valid()) {
    destroyPow2Setup(setup);
    return nullptr;
  }
  makeLaneFftTables(complexPoints, roots, setup->storage[0], setup->complexFft);
  makeLaneFftTables(n / 2, roots, setup->storage[1], setup->halfFft);
  makeRealFactors(n, roots, setup->storage[2]);
  setup->realFactors = setup->storage[2];
  return setup;
}

template <class T>
void destroyPow2Setup(Pow2Setup<T>* setup) noexcept {
  if (setup == nullptr) {
    return;
  }
  for (T* block : setup->storage) {
    freeAligned(block);
  }
  delete setup;
}

template <class T>
void pow2ComplexForward(const Pow2Setup<T>& setup, int n, const T* in, T* out, T* work,
                        KernelPath path) {
  if (n < kLaneComplexFrom) {
    smallComplexForward(n, in, out);
  } else {
    lanePath<T>(path, n).complexForward(setup.complexFft, in, out, work);
  }
}

template <class T>
void pow2ComplexInverse(const Pow2Setup<T>& setup, int n, const T* in, T* out, T* work,
                        KernelPath path) {
  const T scale = static_cast<T>(1.0 / n);
  if (n < kLaneComplexFrom) {
    smallComplexInverse(n, in, out, scale);
  } else {
    lanePath<T>(path, n).complexInverse(setup.complexFft, in, out, work, scale);
  }
}

template <class T>
void pow2RealForward(const Pow2Setup<T>& setup, int n, const T* in, T* out, T* work,
                     KernelPath path) {
  if (n < kLaneRealFrom) {
    smallRealForward(n, setup.realFactors, in, out);
  } else {
    lanePath<T>(path, n / 2).realForward(setup.halfFft, setup.realFactors, in, out, work);
  }
}

template <class T>
void pow2RealInverse(const Pow2Setup<T>& setup, int n, const T* in, T* out, T* work,
                     KernelPath path) {
  // The core transform's inverse is scaled by 1/(n/2): the steps around it leave Z at the DFT of
  // the half-length complex signal, without the factor 2 of a packed transform.
  const T scale = static_cast<T>(2.0 / n);
  if (n < kLaneRealFrom) {
    smallRealInverse(n, setup.realFactors, in, out, scale);
  } else {
    lanePath<T>(path, n / 2).realInverse(setup.halfFft, setup.realFactors, in, out, work, scale);
  }
}

#define LIBFFT_POW2_INSTANCES(T)                                                               \
  template Pow2Setup<T>* createPow2Setup<T>(int) noexcept;                                     \
  template void destroyPow2Setup<T>(Pow2Setup<T>*) noexcept;                                   \
  template void pow2ComplexForward<T>(const Pow2Setup<T>&, int, const T*, T*, T*, KernelPath); \
  template void pow2ComplexInverse<T>(const Pow2Setup<T>&, int, const T*, T*, T*, KernelPath); \
  template void pow2RealForward<T>(const Pow2Setup<T>&, int, const T*, T*, T*, KernelPath);    \
  template void pow2RealInverse<T>(const Pow2Setup<T>&, int, const T*, T*, T*, KernelPath);

LIBFFT_POW2_INSTANCES(double)
LIBFFT_POW2_INSTANCES(float)

#undef LIBFFT_POW2_INSTANCES

}  // namespace libfft_implementation
