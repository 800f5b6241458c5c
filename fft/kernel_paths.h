// Choice between the portable kernels and their SSE2 twins. Both give bit-identical results (the
// vector code performs the same operations in the same order, lane by lane). The path is chosen
// once, when the library is loaded, from the processor's features.
#ifndef FFT_KERNEL_PATHS_H
#define FFT_KERNEL_PATHS_H

namespace libfft_implementation {

enum class KernelPath { scalar, sse2 };

// The path the transforms use.
KernelPath selectedKernelPath();

// True when the processor runs SSE2 code.
bool sse2Supported();

}  // namespace libfft_implementation

#endif  // FFT_KERNEL_PATHS_H
