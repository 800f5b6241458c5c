/*
 * Refines a grid tempo to a value between candidates by a parabola through five points, optionally
 * after climbing to a nearby peak of the levels, and falls back to the grid tempo where no usable
 * vertex exists.
 */
#include "beat/tempo_parabola.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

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
  // Written negated so that a NaN coefficient also returns T; a zero one never reaches the
  // division below.
  if (!(p[0] < 0.0)) return T;
  const double v = p[1] / (-2.0 * p[0]) + T;
  const double lo = tempi[static_cast<std::size_t>(std::max(c - 3, 0))];
  const double hi = tempi[static_cast<std::size_t>(std::min(c + 3, n - 1))];
  return (lo <= v && v <= hi) ? v : T;
}

double tempoOnOwnLevel(const std::vector<double>& tempi, int c, const double* levels) {
  const int n = static_cast<int>(tempi.size());
  int peak = c;
  for (const int step : {1, -1}) {
    int j = c;
    // The strict comparison stops the climb on a plateau; from c = 20 it ends at 13 or 27 at the
    // furthest.
    while (std::abs(j + step - c) <= kForcedMeterReach && j + step >= 0 && j + step < n &&
           levels[j + step] > levels[j]) {
      j += step;
    }
    // When both climbs end equally high, the upward peak stays, since step 1 runs first.
    if (levels[j] > levels[peak]) peak = j;
  }
  // The fit reads two candidates on either side, so a peak nearer to an end keeps its grid tempo.
  if (peak < 2 || peak > n - 3) return tempi[static_cast<std::size_t>(peak)];
  return refineTempoByParabola(tempi, peak, levels + peak - 2);
}

}  // namespace oscorbeat
