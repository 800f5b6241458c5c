// The library's transform entry points: each call takes the set-up of its size from the cache of
// its kind and precision, runs the transform without holding a lock and gives the set-up back.
// Sizes other than powers of two from 2 up and null arrays are refused with false before anything
// is created.
#include <complex>
#include <cstring>

#include "fft/libfft.h"
#include "fft/pow2_kernels.h"
#include "fft/setup_globals.h"
#include "fft/split_radix.h"

namespace libfft_implementation {

namespace {

// Forwards every public overload to one of three templates, with the element type deduced from the
// pointers. The list helpers use their pointer argument only to choose the float or double cache,
// never reading through it. Each template checks its arguments, acquires a handle for size n, runs
// the kernel with the handle's tables and releases the handle. Complex and real transforms draw on
// the same lists, while the cosine transform has its own.
FftSetupList<MacInfo<double>>& macList(double*) {
  return _fft_global_macinfo_d;
}
FftSetupList<MacInfo<float>>& macList(float*) {
  return _fft_global_macinfo_f;
}
FftSetupList<OuInfo<double>>& ouList(double*) {
  return _fft_global_ouinfo_d;
}
FftSetupList<OuInfo<float>>& ouList(float*) {
  return _fft_global_ouinfo_f;
}

// The direction decides which array is read: 1 goes from first to second, -1 from second to first.
// The work buffer comes with the handle, so it may be used only until releaseSetup.
template <class T>
bool complexTransform(T* first, T* second, int n, int direction) noexcept {
  if (!isPow2Size(n, kMaxComplexLog2) || first == nullptr || second == nullptr) {
    return false;
  }
  const SetupHandle<MacInfo<T>> handle = acquireSetup(macList(first), n);
  if (!handle) {
    return false;
  }
  bool ran = true;
  const Pow2Setup<T>& setup = *handle.entry->setup;
  if (direction == 1) {
    pow2ComplexForward(setup, n, first, second, handle.buffer->realp);
  } else if (direction == -1) {
    pow2ComplexInverse(setup, n, second, first, handle.buffer->realp);
  } else {
    // An unknown direction is found only after the set-up was acquired. Recording the failure
    // instead of returning here lets control reach releaseSetup.
    ran = false;
  }
  releaseSetup(handle);
  return ran;
}

template <class T>
bool realTransform(T* signal, T* spectrum, int n, int direction) noexcept {
  if (!isPow2Size(n, kMaxRealLog2) || signal == nullptr || spectrum == nullptr) {
    return false;
  }
  const SetupHandle<MacInfo<T>> handle = acquireSetup(macList(signal), n);
  if (!handle) {
    return false;
  }
  bool ran = true;
  const Pow2Setup<T>& setup = *handle.entry->setup;
  if (direction == 1) {
    pow2RealForward(setup, n, signal, spectrum, handle.buffer->realp);
  } else if (direction == -1) {
    pow2RealInverse(setup, n, spectrum, signal, handle.buffer->realp);
  } else {
    ran = false;
  }
  releaseSetup(handle);
  return ran;
}

template <class T>
bool dctTransform(T* signal, T* coefficients, int n, int direction) noexcept {
  if (!isPow2Size(n, kMaxRealLog2) || signal == nullptr || coefficients == nullptr) {
    return false;
  }
  const SetupHandle<OuInfo<T>> handle = acquireSetup(ouList(signal), n);
  if (!handle) {
    return false;
  }
  const OuInfo<T>* entry = handle.entry->self;
  bool ran = true;
  if (direction == 1) {
    // ddct works in place, so the input is first copied to the output array and stays intact when
    // the two are separate. memmove also allows partly overlapping arrays.
    if (coefficients != signal) {
      std::memmove(coefficients, signal, sizeof(T) * n);
    }
    ddct(n, 1, coefficients, entry->ip, entry->w);
  } else if (direction == -1) {
    // This is 2/n, for example 0.125 + 0.125 = 0.25 for n = 8, and exact because n is a power of
    // two.
    const T scale = static_cast<T>(1) / static_cast<T>(n) + static_cast<T>(1) / static_cast<T>(n);
    if (signal != coefficients) {
      std::memmove(signal, coefficients, sizeof(T) * n);
    }
    // Halving comes after the copy, so a separate coefficients array keeps its first value.
    signal[0] *= static_cast<T>(0.5);
    ddct(n, -1, signal, entry->ip, entry->w);
    for (int i = 0; i < n; i++) {
      signal[i] *= scale;
    }
  } else {
    ran = false;
  }
  releaseSetup(handle);
  return ran;
}

}  // namespace

}  // namespace libfft_implementation

namespace libfft {

using libfft_implementation::complexTransform;
using libfft_implementation::dctTransform;
using libfft_implementation::realTransform;

bool complexfft(double* first, double* second, int n, int direction) {
  return complexTransform(first, second, n, direction);
}

// The standard lets an array of std::complex be accessed as alternating real and imaginary parts,
// so the cast needs no copy. The plain-pointer overloads therefore expect that same interleaved
// layout.
bool complexfft(std::complex<double>* first, std::complex<double>* second, int n, int direction) {
  return complexTransform(reinterpret_cast<double*>(first), reinterpret_cast<double*>(second), n,
                          direction);
}

bool complexfft(float* first, float* second, int n, int direction) {
  return complexTransform(first, second, n, direction);
}

bool complexfft(std::complex<float>* first, std::complex<float>* second, int n, int direction) {
  return complexTransform(reinterpret_cast<float*>(first), reinterpret_cast<float*>(second), n,
                          direction);
}

bool realfft(double* signal, double* spectrum, int n, int direction) {
  return realTransform(signal, spectrum, n, direction);
}

bool realfft(float* signal, float* spectrum, int n, int direction) {
  return realTransform(signal, spectrum, n, direction);
}

bool realdct(double* signal, double* coefficients, int n, int direction) {
  return dctTransform(signal, coefficients, n, direction);
}

bool realdct(float* signal, float* coefficients, int n, int direction) {
  return dctTransform(signal, coefficients, n, direction);
}

}  // namespace libfft
