#include "common/row_median_filter.h"

#include <algorithm>
#include <vector>

namespace oscorcommon {

namespace {

double medianOf(const std::vector<double>& sorted, int n, int h) {
  if (n % 2 != 0) return sorted[static_cast<std::size_t>(h)];
  return 0.5 * (sorted[static_cast<std::size_t>(h) - 1] + sorted[static_cast<std::size_t>(h)]);
}

}  // namespace

void medianFilterRows(kelvo::Container::KelvoMatrix<double>& matrix, int n) {
  const int columns = matrix.ncols();
  if (n < 2 || n > columns) return;
  const int rows = matrix.nrows();
  const int h = n / 2;
  const long long ld = matrix.ld();
  std::vector<double> ring(static_cast<std::size_t>(n));
  std::vector<double> sorted(static_cast<std::size_t>(n));
  double* data = matrix.data();
  for (int r = 0; r < rows; ++r) {
    auto x = [&](long long c) { return (c >= 0 && c < columns) ? data[c * ld + r] : 0.0; };
    // The window of column 0: h padding zeros, then columns 0 .. n - h - 1.
    for (int k = 0; k < n; ++k) ring[static_cast<std::size_t>(k)] = x(k - h);
    sorted = ring;
    std::sort(sorted.begin(), sorted.end());
    int oldest = 0;
    data[r] = medianOf(sorted, n, h);
    for (int j = 1; j < columns; ++j) {
      const double outgoing = ring[static_cast<std::size_t>(oldest)];
      const double incoming = x(static_cast<long long>(j) - h + n - 1);
      // Every value read here lies at or to the right of column j, so none has been overwritten;
      // the older values of the window come from the ring.
      auto out = std::lower_bound(sorted.begin(), sorted.end(), outgoing);
      if (out == sorted.end()) --out;
      sorted.erase(out);
      sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), incoming), incoming);
      ring[static_cast<std::size_t>(oldest)] = incoming;
      oldest = (oldest + 1) % n;
      data[static_cast<long long>(j) * ld + r] = medianOf(sorted, n, h);
    }
  }
}

}  // namespace oscorcommon
