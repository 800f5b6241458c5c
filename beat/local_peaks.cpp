/*
 * Finds local maxima in one pass, treating the first and last samples apart because they have
 * neighbours on one side only.
 */
#include "beat/local_peaks.h"

#include <algorithm>
#include <limits>

namespace oscorbeat {

void findLocalPeaks(const double* x, int n, int a, int b, double threshold,
                    std::vector<int>& peaks) {
  peaks.clear();
  a = std::max(a, 0);
  b = std::max(b, 0);
  if (n <= 0) return;
  // A lone sample counts as a peak, and of two the larger does, neither if equal; the threshold is
  // not consulted for such short curves.
  if (n == 1) {
    peaks.push_back(1);
    return;
  }
  if (n == 2) {
    if (x[0] > x[1]) peaks.push_back(1);
    if (x[1] > x[0]) peaks.push_back(2);
    return;
  }
  double m = x[0];
  for (int i = 1; i < n; ++i) {
    if (x[i] < m) m = x[i];
  }
  auto high = [&](int i) {
    if (!(threshold > 0.0)) return true;
    const int lo = std::max(0, i - b);
    const int hi = std::min(n - 1, i + b);
    double sum = 0.0;
    for (int j = lo; j <= hi; ++j) sum += x[j];
    const double mean = hi >= lo ? sum / (hi - lo + 1) : std::numeric_limits<double>::quiet_NaN();
    return x[i] > (mean - m) * threshold;
  };
  {
    bool candidate = x[0] > x[1];
    for (int j = 1; candidate && j <= std::min(a, n - 1); ++j) candidate = !(x[j] > x[0]);
    if (candidate && high(0)) peaks.push_back(1);
  }
  for (int i = 1; i <= n - 2; ++i) {
    // Comparing the direct neighbours first rejects most samples cheaply and still applies when
    // `a` is 0. Strict on the left and loose on the right, it reports a plateau once: 1, 3, 3, 1
    // gives position 2 only.
    if (!(x[i] > x[i - 1]) || !(x[i] >= x[i + 1])) continue;
    bool peak = true;
    for (int j = std::max(0, i - a); peak && j <= i - 1; ++j) peak = x[j] < x[i];
    for (int j = i + 1; peak && j <= std::min(n - 1, i + a); ++j) peak = x[j] <= x[i];
    if (peak && high(i)) peaks.push_back(i + 1);
  }
  {
    const int last = n - 1;
    bool candidate = x[last] > x[last - 1];
    for (int j = std::max(0, last - a); candidate && j <= last - 1; ++j) {
      candidate = x[j] < x[last];
    }
    if (candidate && high(last)) peaks.push_back(n);
  }
}

}  // namespace oscorbeat
