// The binding of a shared-cache plan: how the record that a plan keeps is stored in the plan and
// found again, and the release step that gives it back to its cache.
#pragma once

#include "fft/plans/plan_types.h"
#include "fft/setup_cache.h"

namespace libfft_implementation {

// What a plan stores for a record it binds: the work record, or for an entry without records
// (the DCT tables) the address of its `self` field.
template <class Entry>
void* bindingPointer(const SetupHandle<Entry>& handle) {
  if constexpr (setup_cache_detail::hasBuffers<Entry>) {
    return handle.buffer;
  } else {
    return &handle.entry->self;
  }
}

// The handle that a stored binding stands for: the entry is one step away in either case.
template <class Entry>
SetupHandle<Entry> handleFromBinding(void* binding) {
  SetupHandle<Entry> handle;
  if constexpr (setup_cache_detail::hasBuffers<Entry>) {
    auto* record = static_cast<typename Entry::Buffer*>(binding);
    handle.entry = record->owner;
    handle.buffer = record;
  } else {
    handle.entry = *static_cast<Entry**>(binding);
  }
  return handle;
}

// The release step: a plan that holds a binding gives it back (one holder less on the entry, the
// record idle; only the entry's mutex is taken and nothing is freed). Afterwards size is 0 and
// entry null; kind keeps its value. Nothing happens when the plan holds nothing.
void releaseBinding(SharedCachePlan& plan) noexcept;

}  // namespace libfft_implementation
