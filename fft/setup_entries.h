// Entries of the set-up caches: MacInfo (power-of-two FFT tables and a pool of work records,
// shared by the complex and the real FFT of one precision) and OuInfo (DCT tables).
#ifndef FFT_SETUP_ENTRIES_H
#define FFT_SETUP_ENTRIES_H

#include <list>
#include <mutex>

#include "fft/pow2_kernels.h"

namespace libfft_implementation {

template <class T>
struct MacInfo;

// One transform's work area: realp and imagp of n elements each. They are the two halves of one
// aligned block, which the kernels use as one work array of 2n elements.
template <class T>
struct FftWorkBuffer {
  MacInfo<T>* owner = nullptr;
  bool busy = false;
  T* realp = nullptr;
  T* imagp = nullptr;
};

template <class T>
struct MacInfo {
  using Buffer = FftWorkBuffer<T>;

  bool valid = true;
  std::mutex mutex;
  int useCount = 0;
  int size = 0;
  Pow2Setup<T>* setup = nullptr;  // tables of the complex and the real FFT of this size
  int log2n = 0;
  std::list<FftWorkBuffer<T>*> buffers;  // oldest first

  // A new entry for n with one idle work record, or null when an allocation fails.
  static MacInfo* create(int n) noexcept;
  static void destroy(MacInfo* entry) noexcept;
  FftWorkBuffer<T>* makeBuffer() noexcept;
  static void destroyBuffer(FftWorkBuffer<T>* buffer) noexcept;
};

template <class T>
struct OuInfo {
  using Buffer = void;

  bool valid = true;
  std::mutex mutex;
  int useCount = 0;
  int size = 0;
  int* ip = nullptr;  // floor(sqrt(n)) + 12 ints
  T* w = nullptr;     // 2n + 10 elements: twiddle part for n/2, then the cosine table of n
  OuInfo* self = nullptr;

  static OuInfo* create(int n) noexcept;
  static void destroy(OuInfo* entry) noexcept;
};

// floor(log2 n): the number of right shifts that take n/2 to zero.
inline int floorLog2(int n) {
  int log2n = 0;
  for (int half = n >> 1; half != 0; half >>= 1) {
    log2n++;
  }
  return log2n;
}

}  // namespace libfft_implementation

#endif  // FFT_SETUP_ENTRIES_H
