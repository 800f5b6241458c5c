/*
 * Computes medians by a partial sort and slides them along a sequence, with a zero-padded buffer
 * standing in for the input wherever a window overhangs an end.
 */
#include "beat/running_median.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "kelvo/kelvo_error.h"

namespace oscorbeat {

double medianValue(const double* x, int k) {
  if (k <= 0) return std::numeric_limits<double>::quiet_NaN();
  // The floor(k / 2) + 1 smallest values in ascending order.
  std::vector<double> w(static_cast<std::size_t>(k / 2 + 1), 0.0);
  // For 7, 1, 5, 3 this yields 1, 3, 5, and the even-count rule returns (3 + 5) / 2 = 4.
  std::partial_sort_copy(x, x + k, w.begin(), w.end());
  const std::size_t q = w.size() - 1;
  if (k % 2 == 1) return w[q];
  return (w[q - 1] + w[q]) * 0.5;
}

void medianFilter(const std::vector<double>& x, int L, std::vector<double>& y, int h, int c) {
  const int n = static_cast<int>(x.size());
  // The bound L - 1 <= 2h keeps the last tail window inside the buffer of L + h - 1 values.
  if (L < 1 || h < 0 || c != n - L + 1 + h || h > c || L - 1 > 2 * h) {
    kelvo::KelvoError("medianFilter:: window length, offset and tail position do not fit\n");
  }
  // y must be a separate vector, because later windows still read x after y is written.
  if (static_cast<int>(y.size()) != n) y.resize(static_cast<std::size_t>(n), 0.0);
  std::vector<double> buffer(static_cast<std::size_t>(L + h - 1), 0.0);
  // Head.
  const int headCount = std::min(n, L - 1);
  for (int i = 0; i < headCount; ++i) buffer[static_cast<std::size_t>(h + i)] = x[i];
  for (int i = 0; i < std::min(h, n); ++i) {
    y[static_cast<std::size_t>(i)] = medianValue(buffer.data() + i, L);
  }
  // Middle.
  for (int i = h; i < c && i < n; ++i)
    y[static_cast<std::size_t>(i)] = medianValue(x.data() + (i - h), L);
  // Tail.
  std::fill(buffer.begin(), buffer.end(), 0.0);
  // With n = 10, L = 5, h = 2 and c = 8, x[6] to x[9] are followed by two zeros, and y[8] takes
  // the first five.
  const int tailStart = c - h;
  const int tailEnd = std::min(n, c - h + L - 1);
  for (int i = tailStart; i < tailEnd; ++i) {
    buffer[static_cast<std::size_t>(i - tailStart)] = x[static_cast<std::size_t>(i)];
  }
  for (int i = c; i < n; ++i)
    y[static_cast<std::size_t>(i)] = medianValue(buffer.data() + (i - c), L);
}

}  // namespace oscorbeat
