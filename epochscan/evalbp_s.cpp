#include <cmath>
#include <iostream>

#include "epochscan/evalbp.h"
#include "kelvo/kelvo_error.h"

namespace epochscan {

namespace {

// The first row whose time is not below t (rows in ascending time); n when none.
int first_not_below(const double* times, int n, double t) {
  int lo = 0, hi = n;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (times[mid] < t) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

}  // namespace

double evalbp_nearest(kelvo::KelvoMatrix<double> const& bp, double t) {
  const int n = bp.nrows();
  if (n == 0) kelvo::KelvoError("imin_elem called for empty vector \n");
  const double* times = &bp(0, 0);
  // The nearest row, of equally near rows the lowest: the distances fall and then rise along
  // ascending times, so the candidates are the first row at or after t and the first row that
  // holds the time just before t.
  int v = 0;
  if (!std::isnan(t)) {
    const int after = first_not_below(times, n, t);
    if (after == 0) {
      v = 0;
    } else {
      const int before = first_not_below(times, after, times[after - 1]);
      v = before;
      if (after < n && std::fabs(times[after] - t) < std::fabs(times[before] - t)) v = after;
    }
  }
  const double w = bp(v, 0);
  if (t == w || n == 2 || (t > w && v == n - 1) || (t < w && v == 0)) return bp(v, 1);
  if (t > w) return ((bp(v + 1, 1) - bp(v, 1)) / (bp(v + 1, 0) - w)) * (t - w) + bp(v, 1);
  if (t < w) {
    return ((bp(v, 1) - bp(v - 1, 1)) / (w - bp(v - 1, 0))) * (t - bp(v - 1, 0)) + bp(v - 1, 1);
  }
  std::cout << " Not a case" << std::endl;
  return 0.0;
}

}  // namespace epochscan

double evalbp_s(kelvo::KelvoMatrix<double> const& bp, double const& t) {
  const int n = bp.nrows();
  if (n > 0) {
    if (t < bp(0, 0)) return bp(0, 1);
    if (t > bp(n - 1, 0)) return bp(n - 1, 1);
  }
  return epochscan::evalbp_nearest(bp, t);
}
