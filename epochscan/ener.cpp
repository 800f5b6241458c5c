#include "epochscan/ener.h"

#include <algorithm>
#include <cmath>

#include "epochscan/interrupt.h"

kelvo::KelvoVector<double> ener(kelvo::KelvoVector<double> const& signal, double const& sr,
                                double& window_duration, double& hop_duration) {
  if (hop_duration == 0.0) hop_duration = 0.5 * window_duration;
  const long n = signal.size();
  const long f = std::lround(sr * window_duration);
  // A hop that rounds to 0 samples would never advance the frames: one sample at least.
  const long g = std::max(1L, std::lround(sr * hop_duration));
  kelvo::KelvoVector<double> result(static_cast<int>(n), 0.0);
  const long h = std::lround(0.5 * static_cast<double>(f) - 0.5 * static_cast<double>(g));
  const long l = std::lround(0.5 * static_cast<double>(f) + 0.5 * static_cast<double>(g));
  if (n - f <= 0) return result;
  const double* x = signal.data();
  const double inverse = 1.0 / window_duration;
  for (long u = 0; u < n - f; u += g) {
    epochscan::interrupt_point();
    double e = 0.0;
    for (long i = 0; i < f; ++i) e += x[u + i] * x[u + i];
    const double v = std::sqrt(inverse * e);
    // A hop above the window puts the stretch partly outside the result: only its inside part
    // is written.
    const long from = std::max(0L, u + h);
    const long to = std::min(n - 1, u + l);
    for (long k = from; k <= to; ++k) result[static_cast<int>(k)] = v;
  }
  return result;
}
