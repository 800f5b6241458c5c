// Choice between the portable kernels and their SSE2 and AVX2 twins. Every path gives the same
// bits (the vector code performs the same operations in the same order, lane by lane). The path is
// chosen once, when the library is loaded: the widest one the processor runs, unless the
// environment variable LIBFFT_KERNEL_PATH names another one (for tests and benchmarks).
#ifndef FFT_KERNEL_PATHS_H
#define FFT_KERNEL_PATHS_H

#include "platform/processor_features.h"

namespace libfft_implementation {

enum class KernelPath { scalar, sse2, avx2 };

// The environment variable that forces a path: "scalar", "sse2" or "avx2".
constexpr const char* kKernelPathVariable = "LIBFFT_KERNEL_PATH";

// The path the transforms use.
KernelPath selectedKernelPath();

// True when the processor runs the path's code.
bool kernelPathSupported(KernelPath path);

// The path that a processor with these features takes when the variable holds `forced` (null when
// it is not set): the named path where the processor runs it, otherwise the widest path it runs.
// A text that names no path is ignored.
KernelPath chooseKernelPath(const platform::ProcessorFeatures& features, const char* forced);

// "scalar", "sse2" or "avx2".
const char* kernelPathName(KernelPath path);

}  // namespace libfft_implementation

#endif  // FFT_KERNEL_PATHS_H
