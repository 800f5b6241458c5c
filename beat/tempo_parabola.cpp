#include "beat/tempo_parabola.h"

#include <algorithm>
#include <cstddef>

#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/polyfun/kelvo_polyfit.h"

namespace oscorbeat {

double refineTempoByParabola(const std::vector<double>& tempi, int c, const double y[5]) {
  const int n = static_cast<int>(tempi.size());
  const double T = tempi[static_cast<std::size_t>(c)];
  kelvo::KelvoVector<double> xs(5, 0.0);
  kelvo::KelvoVector<double> ys(5, 0.0);
  for (int j = 0; j < 5; ++j) {
    xs[j] = tempi[static_cast<std::size_t>(c - 2 + j)] - T;
    ys[j] = y[j];
  }
  kelvo::engine::KelvoVector<double> p;
  kelvo::polyfit(xs, ys, 2, p);
  if (!(p[0] < 0.0)) return T;
  const double v = p[1] / (-2.0 * p[0]) + T;
  const double lo = tempi[static_cast<std::size_t>(std::max(c - 3, 0))];
  const double hi = tempi[static_cast<std::size_t>(std::min(c + 3, n - 1))];
  return (lo <= v && v <= hi) ? v : T;
}

}  // namespace oscorbeat
