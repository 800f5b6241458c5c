#pragma once

#include "engine/core/engine_limits.h"

namespace trv_2_99_115 {

// Upper bounds the reader sets on values that size tables or allocations, so that a mistyped
// value is refused as a parameter error instead of exhausting memory or time.
constexpr int kMaxChannels = 1024;    // -numC
constexpr int kMaxWindowSteps = 256;  // -winn: window sizes between the smallest and largest
// -shape: the largest power of two accepted. The shape-invariant lag search costs time in
// proportion to the factor (about 9 ms per second of a mono sound and unit of the factor at the
// default window); its memory, in proportion to the factor times the FFT size, is bounded by
// kMaxShapeLagValues when the synthesis is set up.
constexpr int kMaxShape = 1 << 8;
// Largest -icps frequency in Hz and largest channel number of its list.
constexpr double kMaxIcpsFrequency = 10000.0;
constexpr int kMaxIcpsChannel = 10000;

}  // namespace trv_2_99_115

namespace trv_2_99_115 {
// Largest partial number, and longest list, of -vu_repset.
constexpr int kMaxPartial = 10000;
}  // namespace trv_2_99_115

namespace trv_2_99_115 {
// Largest window size in seconds (-M, -m); the FFT size (-N, -n) and the window size in samples
// are bounded by kMaxFftSize and kMaxWindowSamples, and a window given in seconds by
// kMaxWindowSamples once the sample rate is known. -Np gives the FFT size as doublings of the
// smallest power of two that holds the window: at most kMaxFftDoublings of them, the most the
// inputs apply.
constexpr int kMaxFftDoublings = 8;
constexpr double kMaxWindowSeconds = 20.0;
}  // namespace trv_2_99_115
