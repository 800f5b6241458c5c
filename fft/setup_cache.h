// Generic process-wide set-up caches. A list holds one entry per transform size; every transform
// call acquires the entry of its size (creating it when the list has none), runs without holding
// any lock, and releases it. Entries that no call holds are freed by a purge pass (freemem, and
// once more when the library is unloaded or the process exits).
//
// An Entry type provides:
//   bool valid; std::mutex mutex; int useCount; int size;
//   static Entry* create(int n) noexcept;       // fully built entry, or null on failure
//   static void destroy(Entry* entry) noexcept;
//   using Buffer = ...;                          // work record type, or void for none
// and, when Buffer is not void:
//   std::list<Buffer*> buffers;                  // oldest first; each Buffer has `bool busy`
//   Buffer* makeBuffer() noexcept;               // a new idle record (not linked), or null
//   static void destroyBuffer(Buffer*) noexcept;
// An entry without buffers provides `Entry* self`.
//
// Locks: a list's mutex is always taken before an entry's mutex, never the reverse. The list's
// mutex guards the list and the creation of entries; an entry's mutex guards valid, useCount,
// buffers and the busy flags. valid is written only with both held.
#ifndef FFT_SETUP_CACHE_H
#define FFT_SETUP_CACHE_H

#include <list>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

namespace libfft_implementation {

template <class Entry>
struct FftSetupList {
  // The list and its mutex live on the heap and are never destroyed: a thread that still calls a
  // transform while the process ends or the library is unloaded never finds them gone.
  FftSetupList() : FftSetupList(new State) {}
  // Exit clean-up: one purge pass. Entries that running calls still hold stay where they are.
  ~FftSetupList();
  FftSetupList(const FftSetupList&) = delete;
  FftSetupList& operator=(const FftSetupList&) = delete;

 private:
  struct State {
    std::list<Entry*> entries;
    std::mutex mutex;
  };
  explicit FftSetupList(State* state) : entries(state->entries), mutex(state->mutex) {}

 public:
  std::list<Entry*>& entries;  // newest first
  std::mutex& mutex;
};

// What a call holds between acquire and release: the entry and, for entries with a buffer pool,
// one busy work record.
template <class Entry>
struct SetupHandle {
  using Buffer = typename Entry::Buffer;
  Entry* entry = nullptr;
  std::conditional_t<std::is_void_v<Buffer>, void*, Buffer*> buffer = nullptr;
  explicit operator bool() const { return entry != nullptr; }
};

namespace setup_cache_detail {
template <class Entry>
constexpr bool hasBuffers = !std::is_void_v<typename Entry::Buffer>;
}

// Gives the call the entry for n (and one busy work record), creating what is missing. An empty
// handle when an allocation fails; the cache is then as it was before the call.
template <class Entry>
SetupHandle<Entry> acquireSetup(FftSetupList<Entry>& list, int n) noexcept {
  SetupHandle<Entry> handle;
  Entry* found = nullptr;
  {
    std::lock_guard<std::mutex> listLock(list.mutex);
    for (Entry* entry : list.entries) {
      if (entry->valid && entry->size == n) {
        entry->mutex.lock();
        if (entry->valid) {
          entry->useCount++;
          found = entry;
          break;
        }
        entry->mutex.unlock();
      }
    }
    if (found == nullptr) {
      Entry* created = Entry::create(n);
      if (created == nullptr) {
        return handle;
      }
      try {
        list.entries.push_front(created);
      } catch (...) {
        Entry::destroy(created);
        return handle;
      }
      created->mutex.lock();
      created->useCount++;
      found = created;
    }
  }
  // The entry's mutex is still held here.
  if constexpr (setup_cache_detail::hasBuffers<Entry>) {
    typename Entry::Buffer* taken = nullptr;
    for (auto* buffer : found->buffers) {
      if (!buffer->busy) {
        taken = buffer;
        break;
      }
    }
    if (taken == nullptr) {
      // Every record is busy: the pool grows by one rather than making the call wait.
      taken = found->makeBuffer();
      bool linked = false;
      if (taken != nullptr) {
        try {
          found->buffers.push_back(taken);
          linked = true;
        } catch (...) {
          Entry::destroyBuffer(taken);
        }
      }
      if (!linked) {
        found->useCount--;
        found->mutex.unlock();
        return handle;
      }
    }
    taken->busy = true;
    handle.buffer = taken;
  }
  found->mutex.unlock();
  handle.entry = found;
  return handle;
}

// Ends a call: the entry loses one holder and the work record becomes idle. Frees nothing.
template <class Entry>
void releaseSetup(const SetupHandle<Entry>& handle) noexcept {
  std::lock_guard<std::mutex> entryLock(handle.entry->mutex);
  handle.entry->useCount--;
  if constexpr (setup_cache_detail::hasBuffers<Entry>) {
    handle.buffer->busy = false;
  }
}

// One purge pass: every entry is marked invalid (no new call takes it); those that no call holds
// are freed, the others stay until a later pass finds them idle.
template <class Entry>
void purgeSetups(FftSetupList<Entry>& list) noexcept {
  std::lock_guard<std::mutex> listLock(list.mutex);
  for (auto it = list.entries.begin(); it != list.entries.end();) {
    Entry* entry = *it;
    bool idle;
    {
      std::lock_guard<std::mutex> entryLock(entry->mutex);
      entry->valid = false;
      idle = entry->useCount == 0;
    }
    if (idle) {
      Entry::destroy(entry);
      it = list.entries.erase(it);
    } else {
      ++it;
    }
  }
}

template <class Entry>
FftSetupList<Entry>::~FftSetupList() {
  purgeSetups(*this);
}

// State of one entry as the tests see it.
struct SetupSnapshot {
  int size;
  bool valid;
  int useCount;
  int buffers;
  int busyBuffers;
};

// The entries of a list, newest first (for tests and diagnostics).
template <class Entry>
std::vector<SetupSnapshot> inspectSetups(FftSetupList<Entry>& list) {
  std::vector<SetupSnapshot> result;
  std::lock_guard<std::mutex> listLock(list.mutex);
  for (Entry* entry : list.entries) {
    std::lock_guard<std::mutex> entryLock(entry->mutex);
    SetupSnapshot snapshot{entry->size, entry->valid, entry->useCount, 0, 0};
    if constexpr (setup_cache_detail::hasBuffers<Entry>) {
      for (auto* buffer : entry->buffers) {
        snapshot.buffers++;
        snapshot.busyBuffers += buffer->busy ? 1 : 0;
      }
    }
    result.push_back(snapshot);
  }
  return result;
}

}  // namespace libfft_implementation

#endif  // FFT_SETUP_CACHE_H
