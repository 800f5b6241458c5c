/*
 * Slides a window one sample at a time, refills it in full and takes its median for each output.
 */
#include "epochscan/medfilt1.h"

#include "kelvo/kelvo_basic_ops.h"

kelvo::KelvoVector<double> medfilt1(kelvo::KelvoVector<double> const& x, long const& n) {
  const long m = x.size();
  kelvo::KelvoVector<double> y(static_cast<int>(m), 0.0, x.iscol());
  // An order below 1 has no window to take a median of.
  if (m <= 2 || n < 1) return y;
  // For n = 4 two samples lie before i and one after; for n = 5 two lie on each side.
  const long before = n % 2 == 1 ? (n - 1) / 2 : n / 2;
  kelvo::KelvoVector<double> window(static_cast<int>(n), 0.0);
  for (long i = 0; i < m; ++i) {
    for (long j = 0; j < n; ++j) {
      const long k = i - before + j;
      window[static_cast<int>(j)] = k >= 0 && k < m ? x[static_cast<int>(k)] : 0.0;
    }
    y[static_cast<int>(i)] = kelvo::basic_ops::median(window);
  }
  return y;
}
