// The load-time choice of the kernel path.
#include "fft/kernel_paths.h"

namespace libfft_implementation {

namespace {

KernelPath probePath() {
  return sse2Supported() ? KernelPath::sse2 : KernelPath::scalar;
}

// Chosen at load time from the processor's features (scalar until then).
const KernelPath loadedPath = probePath();

}  // namespace

KernelPath selectedKernelPath() {
  return loadedPath;
}

bool sse2Supported() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse2");
}

}  // namespace libfft_implementation
