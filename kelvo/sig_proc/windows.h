// Hann and Blackman analysis windows, computed by the FFT library's window generator.
#ifndef KELVO_SIG_PROC_WINDOWS_H
#define KELVO_SIG_PROC_WINDOWS_H

#include "fft/libfft.h"
#include "kelvo/kelvo_dense_vector.h"

namespace kelvo {
namespace sig_proc {

namespace hh {

// Window kinds of the generator.
constexpr int kHannKind = 2;
constexpr int kBlackmanKind = 6;

// n points of a symmetric window into `out`. The generator divides by n - 1, so it is asked only
// for two points or more; a single point is the window's peak, 1.
inline void symmetric_window(int kind, int n, double* out) {
  if (n >= 2) {
    libfft::window(static_cast<lf_WindowType>(kind), n, out, 0.0, nullptr, nullptr, nullptr,
                   nullptr);
  } else if (n == 1) {
    out[0] = 1.0;
  }
}

}  // namespace hh

// Hann window of n points, a column vector. With `flag` clear: 0.5 - 0.5 cos(2 pi k / (n - 1)),
// zero end points. With `flag` set: the (n + 2)-point window without its two zero end points,
// 0.5 - 0.5 cos(2 pi (j + 1) / (n + 1)). A negative n fails as an allocation of the result.
inline Container::KelvoVector<double> hanning(int n, bool flag) {
  Container::KelvoVector<double> result(n, 0.0, true, false);
  if (!flag) {
    hh::symmetric_window(hh::kHannKind, n, result.data());
    return result;
  }
  Container::KelvoVector<double> full(n + 2, 0.0, true, false);
  hh::symmetric_window(hh::kHannKind, n + 2, full.data());
  for (int j = 0; j < n; ++j) result[j] = full[j + 1];
  return result;
}

// Blackman window of n points, a column vector:
// 0.42 - 0.5 cos(2 pi k / (n - 1)) + 0.08 cos(4 pi k / (n - 1)).
inline Container::KelvoVector<double> blackman(int n) {
  Container::KelvoVector<double> result(n, 0.0, true, false);
  hh::symmetric_window(hh::kBlackmanKind, n, result.data());
  return result;
}

}  // namespace sig_proc
}  // namespace kelvo

#endif  // KELVO_SIG_PROC_WINDOWS_H
