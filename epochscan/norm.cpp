/*
 * Derives one gain from the whole vector, by peak or by energy, and multiplies each element by it.
 */
#include "epochscan/norm.h"

#include <cmath>

#include "kelvo/kelvo_error.h"

kelvo::KelvoVector<double> norm(kelvo::KelvoVector<double> const& x,
                                kelvo::KelvoVector<double> const& level,
                                kelvo::KelvoVector<double> const& selector) {
  const double l = level.size() > 0 ? level[0] : 1.0;
  const int n = x.size();
  kelvo::KelvoVector<double> result(n, 0.0, x.iscol());
  // Only the size of selector counts; its values are not read.
  if (selector.size() == 0) {
    if (n == 0) kelvo::KelvoError("max_elem called for empty vector \n");
    double m = std::fabs(x[0]);
    for (int i = 1; i < n; ++i) {
      if (std::fabs(x[i]) > m) m = std::fabs(x[i]);
    }
    if (m == 0) m = 1;
    for (int i = 0; i < n; ++i) result[i] = (l / m) * x[i];
    return result;
  }
  double energy = 0.0;
  for (int i = 0; i < n; ++i) energy += x[i] * x[i];
  // Here l is the energy of the result: {3, 4} with l = 4 has energy 25, scale 0.4 and becomes
  // {1.2, 1.6}, of energy 4.
  const double scale = std::sqrt(l / energy);
  for (int i = 0; i < n; ++i) result[i] = scale * x[i];
  return result;
}
