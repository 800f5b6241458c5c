// Creation and release of the set-up cache entries.
#include "fft/setup_entries.h"

#include <cmath>
#include <cstddef>
#include <new>

#include "fft/aligned_memory.h"
#include "fft/split_radix.h"

namespace libfft_implementation {

template <class T>
MacInfo<T>* MacInfo<T>::create(int n) noexcept {
  auto* entry = new (std::nothrow) MacInfo<T>;
  if (entry == nullptr) {
    return nullptr;
  }
  entry->size = n;
  entry->log2n = floorLog2(n);
  entry->setup = createPow2Setup<T>(n);
  // makeBuffer takes its length from entry->size, so size must be set before this call.
  FftWorkBuffer<T>* first = entry->setup != nullptr ? entry->makeBuffer() : nullptr;
  if (first == nullptr) {
    destroy(entry);
    return nullptr;
  }
  try {
    entry->buffers.push_back(first);
  } catch (...) {
    // The record is not in the list yet, so destroy would not reach it and it has to be freed
    // separately.
    destroyBuffer(first);
    destroy(entry);
    return nullptr;
  }
  return entry;
}

// The caller must make sure that no call holds the entry and that its mutex is unlocked, since the
// mutex goes with it.
template <class T>
void MacInfo<T>::destroy(MacInfo<T>* entry) noexcept {
  for (FftWorkBuffer<T>* buffer : entry->buffers) {
    destroyBuffer(buffer);
  }
  entry->buffers.clear();
  destroyPow2Setup(entry->setup);
  delete entry;
}

template <class T>
FftWorkBuffer<T>* MacInfo<T>::makeBuffer() noexcept {
  auto* buffer = new (std::nothrow) FftWorkBuffer<T>;
  if (buffer == nullptr) {
    return nullptr;
  }
  const std::size_t n = static_cast<std::size_t>(size);
  buffer->owner = this;
  // n is widened before it is doubled: for n = 2^30 the product 2^31 would not fit an int.
  buffer->realp = allocateArray<T>(2 * n);
  if (buffer->realp == nullptr) {
    delete buffer;
    return nullptr;
  }
  buffer->imagp = buffer->realp + n;
  return buffer;
}

template <class T>
void MacInfo<T>::destroyBuffer(FftWorkBuffer<T>* buffer) noexcept {
  // imagp points into the block that starts at realp, so this one call releases both halves.
  freeAligned(buffer->realp);
  delete buffer;
}

template <class T>
OuInfo<T>* OuInfo<T>::create(int n) noexcept {
  auto* entry = new (std::nothrow) OuInfo<T>;
  if (entry == nullptr) {
    return nullptr;
  }
  entry->size = n;
  entry->self = entry;
  const std::size_t un = static_cast<std::size_t>(n);
  entry->ip = allocateArray<int>(static_cast<std::size_t>(std::sqrt(static_cast<double>(n))) + 12);
  entry->w = allocateArray<T>(2 * un + 10);
  if (entry->ip == nullptr || entry->w == nullptr) {
    destroy(entry);
    return nullptr;
  }
  // makewt resets ip[1], so the cosine table is made second, right behind the twiddle part.
  makewt(n >> 1, entry->ip, entry->w);
  // ddct looks for the cosine table at w + ip[0], so the offset here must equal the twiddle length
  // given to makewt. For n = 16 the cosine table starts at w[8].
  makect(n, entry->ip, entry->w + (n >> 1));
  return entry;
}

template <class T>
void OuInfo<T>::destroy(OuInfo<T>* entry) noexcept {
  freeAligned(entry->ip);
  freeAligned(entry->w);
  delete entry;
}

template struct MacInfo<double>;
template struct MacInfo<float>;
template struct OuInfo<double>;
template struct OuInfo<float>;

}  // namespace libfft_implementation
