// Linear interpolation in a table, with a marker value outside it.
#ifndef KELVO_KELVO_INTERP_H
#define KELVO_KELVO_INTERP_H

#include <functional>
#include <limits>

#include "kelvo/kelvo_basic_ops.h"
#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_expression.h"
#include "kelvo/kelvo_find.h"
#include "kelvo/kelvo_sort.h"

namespace kelvo {
namespace base_algo {

// For every query point xi[i] the value at xi[i] of the piecewise-linear function through the
// points (x[j], y[j]), x ascending; points outside [x[0], x[n-1]] get the largest finite double.
// The value in interval r is y[r] + (y[r+1] - y[r]) * ((q - x[r]) / (x[r+1] - x[r])), one
// rounding per operation. The result is always a column vector in the order of xi.
//
// One query point is placed by a scan of x; several are placed at once by ranking the sorted
// query points among the abscissae. An empty table and a y shorter than x are refused.
template <class X, class Y, class XI>
Container::KelvoVector<double> interp1q(const X& x, const Y& y, const XI& xi) {
  using Container::KelvoVector;
  using kelvo_indices::Range;
  const double marker = std::numeric_limits<double>::max();
  const int n = x.size();
  const int m = xi.size();
  if (n == 0) KelvoError("interp1q:: the table x is empty\n");
  if (y.size() < n) {
    KelvoError(
        kelvo::detail::count_mismatch_text("interp1q:: y is shorter than x (y, x)", y.size(), n) +
        "\n");
  }

  if (m == 1) {
    KelvoVector<double> out(1, marker, true, false);
    const double q = xi[0];
    const KelvoVector<int> J = find(x, base_algo::bind2nd(std::less_equal<double>(), q));
    if (J.size() == 0) return out;
    double r = basic_ops::max(J);
    if (q == x[n - 1]) r = n - 2;
    if (r < 0 || r >= n - 1) return out;
    const KelvoVector<int> ri(1, static_cast<int>(r), true, false);
    const KelvoVector<int> ri1 = ri + 1;
    const KelvoVector<double> value = y(ri) + (y(ri1) - y(ri)) * ((xi - x(ri)) / (x(ri1) - x(ri)));
    out[0] = value[0];
    return out;
  }

  // Query points sorted, with their positions in xi.
  KelvoVector<double> s;
  KelvoVector<int> k;
  sort(xi, s, k);

  // Abscissae followed by the sorted query points, ranked together. The sort keeps equal values
  // in input order, so an abscissa equal to a query value ranks before it.
  KelvoVector<double> Z(n + m, 0.0, true, false);
  Z(Range(0, n - 1)) = x;
  if (m > 0) Z(Range(n, n + m - 1)) = s;
  KelvoVector<double> Zs;
  KelvoVector<int> p;
  sort(Z, Zs, p);
  KelvoVector<double> R(n + m, 0.0, true, false);
  for (int l = 0; l < n + m; ++l) R[p[l]] = l + 1;

  // D[i]: the number of abscissae ranked before xi[i], in query order.
  KelvoVector<double> D(m, 0.0, true, false);
  for (int i = 0; i < m; ++i) D[k[i]] = R[n + i] - (i + 1);
  for (int i = 0; i < m; ++i) {
    if (xi[i] == x[n - 1]) D[i] = n - 1;
  }

  KelvoVector<int> ind;
  ind.reserve(m);
  for (int i = 0; i < m; ++i) {
    if (D[i] > 0 && D[i] < n) ind.push_back(i);
  }
  KelvoVector<int> rind(ind.size(), 0, true, false);
  for (int j = 0; j < ind.size(); ++j) rind[j] = static_cast<int>(D[ind[j]] - 1);
  const KelvoVector<int> rind1 = rind + 1;

  KelvoVector<double> out(m, marker, true, false);
  const KelvoVector<double> u = (xi(ind) - x(rind)) / (x(rind1) - x(rind));
  out(ind) = y(rind) + (y(rind1) - y(rind)) * u;

  KelvoVector<double> result(m, 0.0, true, false);
  for (int i = 0; i < m; ++i) result[i] = out[i];
  return result;
}

}  // namespace base_algo
}  // namespace kelvo

#endif  // KELVO_KELVO_INTERP_H
