/*
 * Asks the FFT library for its kernel path once and keeps the answer for later calls.
 */
#include "engine/util/lane_width.h"

#include "fft/kernel_paths.h"

namespace trv_2_99_115 {

bool eightLaneKernels() {
  using libfft_implementation::KernelPath;
  static const bool eight = libfft_implementation::selectedKernelPath() == KernelPath::avx2;
  return eight;
}

}  // namespace trv_2_99_115
