// The engines' transform entry points. Every call runs three phases: obtain a record of its kind
// and size (from the shared cache, from a shared-cache plan's binding or from a private plan's own
// set-ups), transform with it, give it back (a shared-cache plan keeps it bound). Powers of two run
// on the split-radix kernels, every other size on the mixed-radix kernels; the DCT runs on the
// split-radix DCT. Both paths write the same layouts with the same sign and scaling.
#include <complex>
#include <cstddef>
#include <cstring>
#include <list>
#include <new>
#include <type_traits>

#include "fft/plans/fft_plans.h"
#include "fft/plans/fftpack_entries.h"
#include "fft/plans/mixed_radix_complex.h"
#include "fft/plans/mixed_radix_real_backward.h"
#include "fft/plans/mixed_radix_real_forward.h"
#include "fft/plans/plan_binding.h"
#include "fft/plans/plan_types.h"
#include "fft/plans/setup_caches.h"
#include "fft/pow2_kernels.h"
#include "fft/split_radix.h"

namespace libfft_implementation {

namespace {

template <class T>
constexpr bool isFloat = std::is_same_v<T, float>;

// The three paths: their kind, cache, private list, and what a transform takes from a record.

template <class T>
struct Pow2Path {
  using Entry = MacInfo<T>;
  // The power-of-two kernels' tables of one size, whatever the kernels call them.
  using Setup = std::remove_pointer_t<decltype(Entry::setup)>;
  struct Tools {
    const Setup* setup;
    T* work;  // 2n elements
  };
  static constexpr int kind = isFloat<T> ? kPow2Float : kPow2Double;
  static SetupHandle<Entry> acquire(int n) noexcept { return acquireSetup(macinfoCache<T>(), n); }
  static std::list<Entry*>& privateList(PrivatePlan& plan) {
    return macinfoList(plan, static_cast<T*>(nullptr));
  }
  static Tools tools(const SetupHandle<Entry>& handle) {
    return {handle.entry->setup, handle.buffer->realp};
  }
};

template <class T>
struct MixedPath {
  using Entry = FftpackInfo<T>;
  using Tools = const FftpackWork<T>*;
  static constexpr int kind = isFloat<T> ? kMixedFloat : kMixedDouble;
  static SetupHandle<Entry> acquire(int n) noexcept {
    SetupHandle<Entry> handle;
    try {
      FftpackWork<T>* record = getFftpackWork(fftpackinfoCache<T>(), n);
      handle.entry = record->owner;
      handle.buffer = record;
    } catch (...) {
      // An allocation failed; the cache is as it was and the call reports false.
    }
    return handle;
  }
  static std::list<Entry*>& privateList(PrivatePlan& plan) {
    return fftpackinfoList(plan, static_cast<T*>(nullptr));
  }
  static Tools tools(const SetupHandle<Entry>& handle) { return handle.buffer; }
};

template <class T>
struct DctPath {
  using Entry = OuInfo<T>;
  struct Tools {
    const int* ip;
    const T* w;
  };
  static constexpr int kind = isFloat<T> ? kDctFloat : kDctDouble;
  static SetupHandle<Entry> acquire(int n) noexcept { return acquireSetup(ouinfoCache<T>(), n); }
  static std::list<Entry*>& privateList(PrivatePlan& plan) {
    return ouinfoList(plan, static_cast<T*>(nullptr));
  }
  static Tools tools(const SetupHandle<Entry>& handle) {
    return {handle.entry->ip, handle.entry->w};
  }
};

// Runs `transform` (which returns false for a bad direction) with a record of the path for size
// n, obtained and given back as the plan says. False when no record can be had.
template <class Path, class Transform>
bool withRecord(lf_FFTPlan* plan, int n, Transform&& transform) noexcept {
  using Entry = typename Path::Entry;
  constexpr bool hasRecords = setup_cache_detail::hasBuffers<Entry>;

  if (plan == nullptr) {
    const SetupHandle<Entry> handle = Path::acquire(n);
    if (!handle) {
      return false;
    }
    const bool ran = transform(Path::tools(handle));
    releaseSetup(handle);
    return ran;
  }

  if (!plan->ownsSetups) {
    // The binding step: a plan bound to this kind and size is used as it is, without any lock.
    auto& shared = static_cast<SharedCachePlan&>(*plan);
    if (shared.entry == nullptr || shared.size != n || shared.kind != Path::kind) {
      releaseBinding(shared);
      const SetupHandle<Entry> handle = Path::acquire(n);
      if (!handle) {
        return false;  // the plan stays Released
      }
      shared.kind = Path::kind;
      shared.size = n;
      shared.entry = bindingPointer(handle);
    }
    return transform(Path::tools(handleFromBinding<Entry>(shared.entry)));
  }

  // The private lookup: no lock anywhere, the plan serves one thread at a time.
  Entry* found = nullptr;
  for (Entry* entry : Path::privateList(static_cast<PrivatePlan&>(*plan))) {
    if (entry->valid && entry->size == n) {
      found = entry;
      break;
    }
  }
  if (found == nullptr) {
    return false;
  }
  SetupHandle<Entry> handle;
  handle.entry = found;
  if constexpr (hasRecords) {
    for (auto* record : found->buffers) {
      if (!record->busy) {
        handle.buffer = record;
        break;
      }
    }
    if (handle.buffer == nullptr) {
      auto* record = found->makeBuffer();
      if (record == nullptr) {
        return false;
      }
      try {
        found->buffers.push_back(record);
      } catch (...) {
        Entry::destroyBuffer(record);
        return false;
      }
      handle.buffer = record;
    }
    handle.buffer->busy = true;
  }
  found->useCount++;
  const bool ran = transform(Path::tools(handle));
  found->useCount--;
  if constexpr (hasRecords) {
    handle.buffer->busy = false;
  }
  return ran;
}

// Block copy between the caller's arrays when they are not the same array.
template <class T>
void copyUnlessSame(const T* from, T* to, std::size_t count) {
  if (from != to) {
    std::memmove(to, from, sizeof(T) * count);
  }
}

template <class T>
bool complexTransform(T* first, T* second, int n, int direction, lf_FFTPlan* plan) noexcept {
  if (n < 1) {
    return false;
  }
  if (n == 1) {
    // The transform of one value is the value itself, in both directions.
    if (direction == 1) {
      copyUnlessSame(first, second, 2);
    } else if (direction == -1) {
      copyUnlessSame(second, first, 2);
    } else {
      return false;
    }
    return true;
  }
  if (isPowerOfTwo(n)) {
    if (n > (1 << kMaxComplexLog2)) {
      return false;  // 2n elements would not fit the kernels' int indices
    }
    return withRecord<Pow2Path<T>>(plan, n, [&](const typename Pow2Path<T>::Tools& tools) {
      if (direction == 1) {
        pow2ComplexForward(*tools.setup, n, first, second, tools.work);
      } else if (direction == -1) {
        pow2ComplexInverse(*tools.setup, n, second, first, tools.work);
      } else {
        return false;
      }
      return true;
    });
  }
  return withRecord<MixedPath<T>>(plan, n, [&](const FftpackWork<T>* record) {
    const std::size_t count = 2 * static_cast<std::size_t>(n);
    if (direction == 1) {
      copyUnlessSame(first, second, count);
      cfftf1<T>(n, second, record->complexWsave, record->complexIfac);
    } else if (direction == -1) {
      copyUnlessSame(second, first, count);
      cfftb1<T>(n, first, record->complexWsave, record->complexIfac);
    } else {
      return false;
    }
    return true;
  });
}

template <class T>
bool realTransform(T* signal, T* spectrum, int n, int direction, lf_FFTPlan* plan) noexcept {
  if (n < 1) {
    return false;
  }
  if (n == 1) {
    // X[0] = x[0], and back.
    if (direction == 1) {
      spectrum[0] = signal[0];
    } else if (direction == -1) {
      signal[0] = spectrum[0];
    } else {
      return false;
    }
    return true;
  }
  if (isPowerOfTwo(n)) {
    return withRecord<Pow2Path<T>>(plan, n, [&](const typename Pow2Path<T>::Tools& tools) {
      if (direction == 1) {
        pow2RealForward(*tools.setup, n, signal, spectrum, tools.work);
      } else if (direction == -1) {
        pow2RealInverse(*tools.setup, n, spectrum, signal, tools.work);
      } else {
        return false;
      }
      return true;
    });
  }
  return withRecord<MixedPath<T>>(plan, n, [&](const FftpackWork<T>* record) {
    const std::size_t count = static_cast<std::size_t>(n);
    if (direction == 1) {
      copyUnlessSame(signal, spectrum, count);
      realForwardMixedRadix<T>(n, spectrum, record->realWsave, record->realIfac);
    } else if (direction == -1) {
      copyUnlessSame(spectrum, signal, count);
      realBackwardMixedRadix<T>(n, signal, record->realWsave, record->realIfac);
    } else {
      return false;
    }
    return true;
  });
}

template <class T>
bool dctTransform(T* signal, T* coefficients, int n, int direction, lf_FFTPlan* plan) noexcept {
  if (n == 1) {
    // C[0] = x[0], and x[0] = (2/1) * C[0]/2.
    if (direction == 1) {
      coefficients[0] = signal[0];
    } else if (direction == -1) {
      signal[0] = coefficients[0];
    } else {
      return false;
    }
    return true;
  }
  // The split-radix DCT kernel works on powers of two only.
  if (!isPow2Size(n, kMaxRealLog2)) {
    return false;
  }
  return withRecord<DctPath<T>>(plan, n, [&](const typename DctPath<T>::Tools& tools) {
    const std::size_t count = static_cast<std::size_t>(n);
    if (direction == 1) {
      copyUnlessSame(signal, coefficients, count);
      ddct(n, 1, coefficients, tools.ip, tools.w);
    } else if (direction == -1) {
      const T scale = static_cast<T>(1) / static_cast<T>(n) + static_cast<T>(1) / static_cast<T>(n);
      copyUnlessSame(coefficients, signal, count);
      signal[0] *= static_cast<T>(0.5);
      ddct(n, -1, signal, tools.ip, tools.w);
      for (std::size_t i = 0; i < count; i++) {
        signal[i] *= scale;
      }
    } else {
      return false;
    }
    return true;
  });
}

}  // namespace

}  // namespace libfft_implementation

namespace libfft {

using libfft_implementation::complexTransform;
using libfft_implementation::dctTransform;
using libfft_implementation::realTransform;

bool complexfft(std::complex<double>* first, std::complex<double>* second, int n, int direction,
                lf_FFTPlan* plan) {
  return complexTransform(reinterpret_cast<double*>(first), reinterpret_cast<double*>(second), n,
                          direction, plan);
}

bool complexfft(double* first, double* second, int n, int direction, lf_FFTPlan* plan) {
  return complexTransform(first, second, n, direction, plan);
}

bool complexfft(std::complex<float>* first, std::complex<float>* second, int n, int direction,
                lf_FFTPlan* plan) {
  return complexTransform(reinterpret_cast<float*>(first), reinterpret_cast<float*>(second), n,
                          direction, plan);
}

bool complexfft(float* first, float* second, int n, int direction, lf_FFTPlan* plan) {
  return complexTransform(first, second, n, direction, plan);
}

bool realfft(double* signal, double* spectrum, int n, int direction, lf_FFTPlan* plan) {
  return realTransform(signal, spectrum, n, direction, plan);
}

bool realfft(float* signal, float* spectrum, int n, int direction, lf_FFTPlan* plan) {
  return realTransform(signal, spectrum, n, direction, plan);
}

bool realdct(double* signal, double* coefficients, int n, int direction, lf_FFTPlan* plan) {
  return dctTransform(signal, coefficients, n, direction, plan);
}

bool realdct(float* signal, float* coefficients, int n, int direction, lf_FFTPlan* plan) {
  return dctTransform(signal, coefficients, n, direction, plan);
}

// The four-argument forms are the plan forms with a null plan.

bool complexfft(double* first, double* second, int n, int direction) {
  return complexTransform(first, second, n, direction, nullptr);
}

bool complexfft(std::complex<double>* first, std::complex<double>* second, int n, int direction) {
  return complexfft(first, second, n, direction, nullptr);
}

bool complexfft(float* first, float* second, int n, int direction) {
  return complexTransform(first, second, n, direction, nullptr);
}

bool complexfft(std::complex<float>* first, std::complex<float>* second, int n, int direction) {
  return complexfft(first, second, n, direction, nullptr);
}

bool realfft(double* signal, double* spectrum, int n, int direction) {
  return realTransform(signal, spectrum, n, direction, nullptr);
}

bool realfft(float* signal, float* spectrum, int n, int direction) {
  return realTransform(signal, spectrum, n, direction, nullptr);
}

bool realdct(double* signal, double* coefficients, int n, int direction) {
  return dctTransform(signal, coefficients, n, direction, nullptr);
}

bool realdct(float* signal, float* coefficients, int n, int direction) {
  return dctTransform(signal, coefficients, n, direction, nullptr);
}

}  // namespace libfft
