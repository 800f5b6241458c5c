#pragma once

namespace trv_2_99_115 {

// Whether the engine's vector kernels that have an eight-lane (AVX2) form take it: where the FFT
// kernels run their AVX2 path, that is the widest path the processor runs unless the variable
// LIBFFT_KERNEL_PATH names a narrower one. Both forms give the same bits.
bool eightLaneKernels();

}  // namespace trv_2_99_115
