/*
 * Builds and frees the set-ups that a private plan owns in its per-type lists. makeplansetups
 * sends the DCT list and then one FFT list through makeEntry, which keeps a matching entry or has
 * a new one created and linked. An entry or record belongs to the function making it until its
 * insertion succeeds, so each catch block destroys it before rethrowing. freeplansetups later
 * empties the same lists.
 */
#include "fft/plans/plan_setups.h"

#include <cstdint>
#include <new>

#include "fft/plans/plan_types.h"
#include "fft/setup_cache.h"

namespace libfft_implementation {

namespace {

template <class Entry>
Entry* findValid(std::list<Entry*>& list, int n) {
  for (Entry* entry : list) {
    if (entry->valid && entry->size == n) {
      return entry;
    }
  }
  return nullptr;
}

// A record appended to a private entry; throws std::bad_alloc when it cannot be made.
template <class Entry>
void appendIdleRecord(Entry* entry) {
  typename Entry::Buffer* record = entry->makeBuffer();
  if (record == nullptr) {
    throw std::bad_alloc();
  }
  try {
    entry->buffers.push_back(record);
  } catch (...) {
    Entry::destroyBuffer(record);
    throw;
  }
}

// A new private entry of size n at the front of its list, with one idle record when the entry
// type keeps records.
template <class Entry>
void pushNewEntry(std::list<Entry*>& list, int n) {
  Entry* entry = Entry::create(n);
  if (entry == nullptr) {
    throw std::bad_alloc();
  }
  try {
    if constexpr (setup_cache_detail::hasBuffers<Entry>) {
      // An entry that already has a record from its creation gets no second one.
      if (entry->buffers.empty()) {
        appendIdleRecord(entry);
      }
    }
    list.push_front(entry);
  } catch (...) {
    Entry::destroy(entry);
    throw;
  }
}

template <class Entry>
void makeEntry(std::list<Entry*>& list, int n, bool reuse) {
  Entry* existing = reuse ? findValid(list, n) : nullptr;
  if (existing == nullptr) {
    pushNewEntry(list, n);
    return;
  }
  if constexpr (setup_cache_detail::hasBuffers<Entry>) {
    // One idle record is enough for the next transform, so the entry grows only when this loop
    // finds none.
    for (auto* record : existing->buffers) {
      if (!record->busy) {
        return;
      }
    }
    appendIdleRecord(existing);
  }
}

template <class Entry>
void freeList(std::list<Entry*>& list) noexcept {
  for (Entry* entry : list) {
    // Cleared first, so an entry left alive because it is in use no longer matches a lookup by
    // size.
    entry->valid = false;
    if (entry->useCount == 0) {
      Entry::destroy(entry);
    }
  }
  list.clear();
}

}  // namespace

template <class T>
void makeplansetups(lf_FFTPlan* plan, int n, bool reuse) {
  if (n < 2) {
    return;
  }
  // The downcast holds only for a plan that is a PrivatePlan; nothing here checks it.
  auto& owner = static_cast<PrivatePlan&>(*plan);
  // A null pointer whose type alone selects the float or double list.
  T* tag = nullptr;
  makeEntry(ouinfoList(owner, tag), n, reuse);
  if (isPowerOfTwo(n)) {
    makeEntry(macinfoList(owner, tag), n, reuse);
  } else {
    makeEntry(fftpackinfoList(owner, tag), n, reuse);
  }
}

void freeplansetups(lf_FFTPlan* plan) noexcept {
  auto& owner = static_cast<PrivatePlan&>(*plan);
  freeList(owner.fftpackinfo_d);
  freeList(owner.fftpackinfo_f);
  freeList(owner.macinfo_d);
  freeList(owner.macinfo_f);
  freeList(owner.ouinfo_d);
  freeList(owner.ouinfo_f);
}

std::vector<int> privatePlanSizes(int maxSize) {
  std::vector<int> sizes;
  // For maxSize 20 this yields 2, 4, 8, 16 and stops at 32.
  for (std::int64_t q = 2; q <= maxSize; q *= 2) {
    sizes.push_back(static_cast<int>(q));
  }
  return sizes;
}

template void makeplansetups<float>(lf_FFTPlan*, int, bool);
template void makeplansetups<double>(lf_FFTPlan*, int, bool);

}  // namespace libfft_implementation
