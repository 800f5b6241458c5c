/*
 * Averages column 1 of f0 over the rows whose times lie in [t1, t2], found by binary search, and
 * asks evalbp_s for the middle when no row qualifies or a bound is NaN.
 */
#include "epochscan/lmeanf0.h"

#include <algorithm>
#include <cmath>

#include "epochscan/evalbp.h"

double lmeanf0(double const& t1, double const& t2, kelvo::KelvoMatrix<double> const& f0) {
  const int n = f0.nrows();
  int from = 0, to = 0;
  if (n > 0 && !std::isnan(t1) && !std::isnan(t2)) {
    // The search reads n consecutive doubles from here, so column 0 must be contiguous and
    // ascending.
    const double* times = &f0(0, 0);
    from = static_cast<int>(std::lower_bound(times, times + n, t1) - times);
    to = static_cast<int>(std::upper_bound(times, times + n, t2) - times);
  }
  if (to <= from) return evalbp_s(f0, (t1 + t2) * 0.5);
  double sum = 0.0;
  for (int r = from; r < to; ++r) sum += f0(r, 1);
  return sum / (to - from);
}
