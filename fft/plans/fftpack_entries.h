// Entries of the mixed-radix set-up caches. An FftpackInfo stands for one size and precision and
// keeps a pool of FftpackWork records; every record carries both the real and the complex set-up
// of its size, so one record serves the real and the complex FFT of that size. A transform
// overwrites the scratch half of the work array it uses, so a record serves one transform at a
// time and no two records share arrays.
//
// The entries follow the generic cache machinery of fft/setup_cache.h. A new FftpackInfo has no
// record: the first acquire makes it, under the entry's mutex only, so that computing twiddles for
// one size never holds up calls of other sizes on the same list.
#pragma once

#include <list>
#include <mutex>

#include "fft/setup_cache.h"

namespace libfft_implementation {

template <class T>
struct FftpackInfo;

// One user's work record. The four arrays are complete before the record is first handed out.
template <class T>
struct FftpackWork {
  FftpackInfo<T>* owner = nullptr;
  bool busy = false;
  T* realWsave = nullptr;      // 2n elements: scratch, then the real twiddle table
  int* realIfac = nullptr;     // factor array of the real set-up
  T* complexWsave = nullptr;   // 4n elements: scratch, then the complex twiddle table
  int* complexIfac = nullptr;  // factor array of the complex set-up
};

template <class T>
struct FftpackInfo {
  using Buffer = FftpackWork<T>;

  bool valid = true;
  std::mutex mutex;
  int useCount = 0;
  int size = 0;
  std::list<FftpackWork<T>*> buffers;  // oldest first

  // A new entry for n without records, or null when the allocation fails.
  static FftpackInfo* create(int n) noexcept;
  static void destroy(FftpackInfo* entry) noexcept;
  // A new idle record with the real set-up made first, then the complex one; null when an
  // allocation fails or the size cannot be set up (nothing is leaked).
  FftpackWork<T>* makeBuffer() noexcept;
  static void destroyBuffer(FftpackWork<T>* record) noexcept;
};

// A work record of size n from the cache, busy and counted in its entry's useCount: the valid
// entry of size n is reused or created at the front of the list, and its first idle record is
// taken or a new one is added. Throws std::bad_alloc when something cannot be allocated; the cache
// and the entry are then as they were (mutexes released, use count unchanged).
template <class T>
FftpackWork<T>* getFftpackWork(FftSetupList<FftpackInfo<T>>& cache, int n);

extern template struct FftpackInfo<float>;
extern template struct FftpackInfo<double>;
extern template FftpackWork<float>* getFftpackWork<float>(FftSetupList<FftpackInfo<float>>&, int);
extern template FftpackWork<double>* getFftpackWork<double>(FftSetupList<FftpackInfo<double>>&,
                                                            int);

}  // namespace libfft_implementation
