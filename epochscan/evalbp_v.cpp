#include <vector>

#include "epochscan/evalbp.h"
#include "kelvo/kelvo_interp.h"

kelvo::KelvoVector<double> evalbp_v(kelvo::KelvoMatrix<double> const& bp,
                                    kelvo::KelvoVector<double> const& t) {
  const int m = t.size();
  kelvo::KelvoVector<double> result(m, 0.0);
  if (m == 0) return result;
  const int n = bp.nrows();
  if (n == 0) {
    epochscan::evalbp_nearest(bp, t[0]);  // raises the empty-matrix error
    return result;
  }
  // One row: every time reads its value.
  if (n == 1) {
    for (int i = 0; i < m; ++i) result[i] = bp(0, 1);
    return result;
  }
  const double first = bp(0, 0);
  const double last = bp(n - 1, 0);
  std::vector<int> inside;
  for (int i = 0; i < m; ++i) {
    if (t[i] < first) result[i] = bp(0, 1);
    if (t[i] > last) result[i] = bp(n - 1, 1);
    if (first <= t[i] && t[i] <= last) inside.push_back(i);
  }
  if (inside.size() >= 2) {
    kelvo::KelvoVector<double> x(n, 0.0), y(n, 0.0);
    for (int r = 0; r < n; ++r) {
      x[r] = bp(r, 0);
      y[r] = bp(r, 1);
    }
    // Ascending times (the usual case: positions in order) are placed by one walk along the
    // rows, with the interval and the formula of interp1q: the last row not above the time, the
    // last interval for the last row's time.
    bool ascending = true;
    for (std::size_t j = 1; j < inside.size() && ascending; ++j) {
      ascending = t[inside[j - 1]] <= t[inside[j]];
    }
    if (ascending) {
      const double* x = &bp(0, 0);
      const double* y = &bp(0, 1);
      int k = 0;
      for (const int i : inside) {
        const double q = t[i];
        while (k < n - 2 && x[k + 1] <= q) ++k;
        int r = k;
        if (q == x[n - 1]) r = n - 2;
        result[i] = y[r] + (y[r + 1] - y[r]) * ((q - x[r]) / (x[r + 1] - x[r]));
      }
      return result;
    }
    kelvo::KelvoVector<double> points(static_cast<int>(inside.size()), 0.0);
    for (int j = 0; j < points.size(); ++j) points[j] = t[inside[static_cast<std::size_t>(j)]];
    const kelvo::KelvoVector<double> values = kelvo::base_algo::interp1q(x, y, points);
    for (int j = 0; j < points.size(); ++j) result[inside[static_cast<std::size_t>(j)]] = values[j];
    return result;
  }
  for (int i = 0; i < m; ++i) result[i] = epochscan::evalbp_nearest(bp, t[i]);
  return result;
}
