/*
 * Interpolates by cubics whose slopes at the knots solve a tridiagonal system. The constructor
 * factorises that system and locates the queries, and each evaluation then solves for new
 * ordinates with the stored factors. Knots and queries are read again at evaluation, so their
 * contents must not change in between. Evaluation also overwrites member buffers, so one object
 * serves one call at a time.
 */
#include "beat/spline_interpolator.h"

#include <algorithm>
#include <cstddef>

#include "kelvo/kelvo_error.h"

namespace oscorbeat {

SplineInterpolator::SplineInterpolator(const std::vector<double>& knots,
                                       const std::vector<double>& queries)
    : knots_(&knots), queries_(&queries) {
  const int n = static_cast<int>(knots.size());
  // With three knots the not-a-knot system is singular, with fewer its end rows do not exist.
  if (n < 4) kelvo::KelvoError("SplineInterpolator:: at least four knots are needed\n");
  for (int i = 0; i + 1 < n; ++i) {
    if (!(knots[i + 1] > knots[i])) {
      kelvo::KelvoError("SplineInterpolator:: the knots must ascend strictly\n");
    }
  }
  const std::vector<double>& x = knots;
  widths_.resize(static_cast<std::size_t>(n - 1));
  for (int i = 0; i < n - 1; ++i) widths_[i] = x[i + 1] - x[i];
  const std::vector<double>& h = widths_;
  inversePivots_.assign(static_cast<std::size_t>(n), 0.0);
  couplings_.assign(static_cast<std::size_t>(n), 0.0);
  multipliers_.assign(static_cast<std::size_t>(n - 1), 0.0);

  // Elimination without row exchanges: an even row is reduced as row - l * previous, an odd row
  // as previous - l * row.
  double D = h[1];
  double U = h[0] + h[1];
  inversePivots_[0] = 1.0 / D;
  couplings_[0] = U;
  for (int r = 1; r <= n - 2; ++r) {
    const double d = 2.0 * (h[r - 1] + h[r]);
    double l;
    if (r % 2 == 0) {
      l = h[r] / D;
      D = d - l * U;
      U = h[r - 1];
    } else {
      l = D / h[r];
      D = U - d * l;
      U = -l * h[r - 1];
    }
    multipliers_[r - 1] = l;
    inversePivots_[r] = 1.0 / D;
    couplings_[r] = U;
  }
  // The last row has just two entries and follows the same parity rule, which computeSlopes must
  // mirror.
  const double e = h[n - 3] + h[n - 2];
  double l;
  if ((n - 1) % 2 == 0) {
    l = e / D;
    D = h[n - 3] - l * U;
  } else {
    l = D / e;
    D = U - h[n - 3] * l;
  }
  multipliers_[n - 2] = l;
  inversePivots_[n - 1] = 1.0 / D;

  intervals_.resize(queries.size());
  for (std::size_t j = 0; j < queries.size(); ++j) {
    // Leaving out the last knot sends queries beyond it to the last interval, and those below the
    // first go to interval 0, so both extrapolate. For knots 1, 2, 3, 4, query 2.5 lands in
    // interval 1 and 9 in interval 2.
    const auto it = std::lower_bound(x.begin(), x.begin() + (n - 1), queries[j]);
    const int k = static_cast<int>(it - x.begin());
    intervals_[j] = k > 0 ? k - 1 : 0;
  }
  slopes_.assign(static_cast<std::size_t>(n), 0.0);
}

void SplineInterpolator::computeSlopes() {
  const std::vector<double>& y = values_;
  const std::vector<double>& h = widths_;
  const int n = static_cast<int>(y.size());
  std::vector<double>& z = slopes_;
  auto D = [&y](int i) { return y[i + 1] - y[i]; };
  auto b = [&](int r) {
    if (r == 0) {
      return ((2.0 * h[1] + 3.0 * h[0]) * h[1] * D(0) / h[0] + h[0] * h[0] * D(1) / h[1]) /
             (h[0] + h[1]);
    }
    if (r == n - 1) {
      return (h[n - 2] * h[n - 2] * D(n - 3) / h[n - 3] +
              (3.0 * h[n - 2] + 2.0 * h[n - 3]) * h[n - 3] * D(n - 2) / h[n - 2]) /
             (h[n - 3] + h[n - 2]);
    }
    return 3.0 * (h[r] * D(r - 1) / h[r - 1] + h[r - 1] * D(r) / h[r]);
  };
  // Forward pass on the right-hand sides, then back substitution from the last slope. Ordinates
  // equal to four unit-spaced knots give -0.75 in the last row, times 1 / -0.75, so a slope of 1.
  z[0] = b(0);
  for (int r = 1; r <= n - 1; ++r) {
    if (r % 2 == 1) {
      z[r] = z[r - 1] - multipliers_[r - 1] * b(r);
    } else {
      z[r] = b(r) - multipliers_[r - 1] * z[r - 1];
    }
  }
  z[n - 1] = z[n - 1] * inversePivots_[n - 1];
  for (int r = n - 2; r >= 0; --r) {
    z[r] = (z[r] - couplings_[r] * z[r + 1]) * inversePivots_[r];
  }
}

void SplineInterpolator::evaluate(std::vector<double>& y) {
  if (y.size() != knots_->size()) {
    kelvo::KelvoError("SplineInterpolator:: the ordinate count differs from the knot count\n");
  }
  // The ordinates are copied because y is overwritten with the results.
  values_ = y;
  computeSlopes();
  const std::vector<double>& x = *knots_;
  const std::vector<double>& q = *queries_;
  y.resize(q.size());
  int current = -1;
  double c2 = 0.0;
  double c3 = 0.0;
  for (std::size_t j = 0; j < q.size(); ++j) {
    const int k = intervals_[j];
    const double t = q[j] - x[k];
    if (t == 0.0) {
      y[j] = values_[k];
      continue;
    }
    // Neighbouring queries in the same interval reuse the coefficients; starting from -1 forces
    // the first computation.
    if (k != current) {
      const double u = 1.0 / widths_[k];
      const double g = values_[k + 1] - values_[k];
      c2 = 3.0 * g * u * u - (2.0 * slopes_[k] + slopes_[k + 1]) * u;
      c3 = u * u * (slopes_[k + 1] + slopes_[k] - 2.0 * g * u);
      current = k;
    }
    y[j] = ((c3 * t + c2) * t + slopes_[k]) * t + values_[k];
  }
}

}  // namespace oscorbeat
