// The load-time choice of the kernel path.
#include "fft/kernel_paths.h"

#include <cstdlib>
#include <cstring>

namespace libfft_implementation {

namespace {

constexpr KernelPath kPaths[] = {KernelPath::scalar, KernelPath::sse2, KernelPath::avx2};

bool runs(const platform::ProcessorFeatures& features, KernelPath path) {
  switch (path) {
    case KernelPath::avx2:
      return features.avx2 && features.sse2;
    case KernelPath::sse2:
      return features.sse2;
    case KernelPath::scalar:
      break;
  }
  return true;
}

// Chosen at load time from the processor's features (scalar until then).
const KernelPath loadedPath =
    chooseKernelPath(platform::probeProcessorFeatures(), std::getenv(kKernelPathVariable));

}  // namespace

KernelPath chooseKernelPath(const platform::ProcessorFeatures& features, const char* forced) {
  if (forced != nullptr) {
    for (KernelPath path : kPaths) {
      if (std::strcmp(forced, kernelPathName(path)) == 0 && runs(features, path)) {
        return path;
      }
    }
  }
  KernelPath widest = KernelPath::scalar;
  for (KernelPath path : kPaths) {
    if (runs(features, path)) {
      widest = path;
    }
  }
  return widest;
}

const char* kernelPathName(KernelPath path) {
  switch (path) {
    case KernelPath::avx2:
      return "avx2";
    case KernelPath::sse2:
      return "sse2";
    case KernelPath::scalar:
      break;
  }
  return "scalar";
}

KernelPath selectedKernelPath() {
  return loadedPath;
}

bool kernelPathSupported(KernelPath path) {
  static const platform::ProcessorFeatures features = platform::probeProcessorFeatures();
  return runs(features, path);
}

}  // namespace libfft_implementation
