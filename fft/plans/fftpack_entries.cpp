/*
 * Makes and frees the work records holding the mixed-radix tables of one size. An entry starts
 * with its size alone, makeBuffer builds a record from that size, and destroy frees the entry with
 * its pooled records. Failures come back as null, except that getFftpackWork throws.
 */
#include "fft/plans/fftpack_entries.h"

#include <new>

#include "fft/plans/mixed_radix_setup.h"

namespace libfft_implementation {

template <class T>
FftpackInfo<T>* FftpackInfo<T>::create(int n) noexcept {
  auto* entry = new (std::nothrow) FftpackInfo<T>;
  if (entry != nullptr) {
    entry->size = n;
  }
  return entry;
}

// Neither busy nor the mutex is looked at, so no transform may still use a record and no thread
// may hold the lock.
template <class T>
void FftpackInfo<T>::destroy(FftpackInfo<T>* entry) noexcept {
  for (FftpackWork<T>* record : entry->buffers) {
    destroyBuffer(record);
  }
  entry->buffers.clear();
  entry->useCount = 0;
  delete entry;
}

// The new record is not added to buffers; that is left to the caller.
template <class T>
FftpackWork<T>* FftpackInfo<T>::makeBuffer() noexcept {
  auto* record = new (std::nothrow) FftpackWork<T>;
  if (record == nullptr) {
    return nullptr;
  }
  record->owner = this;
  try {
    if (makeRealMixedRadixSetup<T>(size, &record->realWsave, &record->realIfac) &&
        cffti<T>(size, &record->complexWsave, &record->complexIfac)) {
      return record;
    }
  } catch (...) {
    // Only allocation fails in the set-up; what it made is released below.
  }
  // The array pointers start as null and delete[] ignores null, so a partly filled record can be
  // released here too.
  destroyBuffer(record);
  return nullptr;
}

template <class T>
void FftpackInfo<T>::destroyBuffer(FftpackWork<T>* record) noexcept {
  delete[] record->complexIfac;
  delete[] record->complexWsave;
  delete[] record->realIfac;
  delete[] record->realWsave;
  delete record;
}

template <class T>
FftpackWork<T>* getFftpackWork(FftSetupList<FftpackInfo<T>>& cache, int n) {
  const SetupHandle<FftpackInfo<T>> handle = acquireSetup(cache, n);
  if (!handle) {
    throw std::bad_alloc();
  }
  return handle.buffer;
}

template struct FftpackInfo<float>;
template struct FftpackInfo<double>;
template FftpackWork<float>* getFftpackWork<float>(FftSetupList<FftpackInfo<float>>&, int);
template FftpackWork<double>* getFftpackWork<double>(FftSetupList<FftpackInfo<double>>&, int);

}  // namespace libfft_implementation
