// The plan functions: making, extending, resetting and deleting plans, and the release step of a
// shared-cache plan's binding.
#include <new>

#include "fft/plans/fft_plans.h"
#include "fft/plans/plan_binding.h"
#include "fft/plans/plan_setups.h"
#include "fft/plans/plan_types.h"
#include "fft/plans/setup_caches.h"

namespace libfft_implementation {

namespace {

// The caller's kind picks Entry, because the binding is an untyped pointer; a kind that did not
// match the stored record would have it read as the wrong type.
template <class Entry>
void releaseBound(void* binding) noexcept {
  releaseSetup(handleFromBinding<Entry>(binding));
}

}  // namespace

// Clearing entry at the end makes a second call a no-op, so deleteplan may follow resetplan
// without releasing the same record twice. kind keeps its last value; entry alone tells whether
// the plan holds anything.
void releaseBinding(SharedCachePlan& plan) noexcept {
  if (plan.entry == nullptr) {
    return;
  }
  switch (plan.kind) {
    case kPow2Float:
      releaseBound<MacInfo<float>>(plan.entry);
      break;
    case kPow2Double:
      releaseBound<MacInfo<double>>(plan.entry);
      break;
    case kMixedFloat:
      releaseBound<FftpackInfo<float>>(plan.entry);
      break;
    case kMixedDouble:
      releaseBound<FftpackInfo<double>>(plan.entry);
      break;
    case kDctFloat:
      releaseBound<OuInfo<float>>(plan.entry);
      break;
    case kDctDouble:
      releaseBound<OuInfo<double>>(plan.entry);
      break;
    default:
      break;
  }
  plan.size = 0;
  plan.entry = nullptr;
}

}  // namespace libfft_implementation

namespace libfft {

using libfft_implementation::PrivatePlan;
using libfft_implementation::SharedCachePlan;

lf_FFTPlan* newplan() {
  return new SharedCachePlan;
}

lf_FFTPlan* newprivateplan(int maxFloatSize, int maxDoubleSize) {
  auto* plan = new PrivatePlan;
  // The plan is allocated before the try: if that step throws, there is nothing to free yet.
  try {
    for (int q : libfft_implementation::privatePlanSizes(maxFloatSize)) {
      libfft_implementation::makeplansetups<float>(plan, q, false);
    }
    for (int q : libfft_implementation::privatePlanSizes(maxDoubleSize)) {
      libfft_implementation::makeplansetups<double>(plan, q, false);
    }
  } catch (...) {
    // The caller never receives the plan: free what it holds so far before the failure goes on.
    libfft_implementation::freeplansetups(plan);
    // The lists hold raw pointers, so this destroys the lists but not the entries; freeplansetups
    // has to run first.
    delete plan;
    throw;
  }
  return plan;
}

template <class T>
void addplansize(lf_FFTPlan* plan, int n) {
  // A null plan, a shared-cache plan or a size below 1 (n = 0, say) is ignored without a report.
  if (plan != nullptr && plan->ownsSetups && n >= 1) {
    libfft_implementation::makeplansetups<T>(plan, n, true);
  }
}

void resetplan(lf_FFTPlan* plan) {
  if (plan != nullptr && !plan->ownsSetups) {
    libfft_implementation::releaseBinding(static_cast<SharedCachePlan&>(*plan));
  }
}

void deleteplan(lf_FFTPlan* plan) {
  if (plan == nullptr) {
    return;
  }
  if (plan->ownsSetups) {
    libfft_implementation::freeplansetups(plan);
    // lf_FFTPlan has no virtual destructor, so the pointer must be cast back to the form
    // ownsSetups tells; deleting through the base type would be undefined behaviour.
    delete static_cast<PrivatePlan*>(plan);
  } else {
    libfft_implementation::releaseBinding(static_cast<SharedCachePlan&>(*plan));
    delete static_cast<SharedCachePlan*>(plan);
  }
}

template void addplansize<float>(lf_FFTPlan*, int);
template void addplansize<double>(lf_FFTPlan*, int);

}  // namespace libfft
