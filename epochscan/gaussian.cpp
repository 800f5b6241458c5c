/*
 * Samples a Gaussian curve centred on 0, divides it by a factor proportional to sigma, and returns
 * the sum of the divided samples through `sum`.
 */
#include <cmath>

#include "epochscan/marktemporel.h"

namespace epochscan {

kelvo::KelvoVector<double> gaussian(kelvo::KelvoVector<double> const& x, double const& sigma,
                                    double& sum) {
  const double C = 2.5066282746310002 * sigma;
  kelvo::KelvoVector<double> g;
  if (x.size() < 2) {
    // A single element is a point count, not a position: 5 gives offsets -2 to 2.
    const int n = x.size() == 1 ? static_cast<int>(x[0]) : 0;
    if (n > 0) g.resize(n);
    for (int k = 0; k < n; ++k) {
      const double u = k - (n - 1) / 2.0;
      g[k] = std::exp(u * u / (sigma * sigma * -2));
    }
  } else {
    g.resize(x.size());
    for (int k = 0; k < x.size(); ++k) g[k] = std::exp(-(x[k] * x[k]) / (sigma * sigma * 2));
  }
  sum = 0.0;
  for (int k = 0; k < g.size(); ++k) {
    g[k] = g[k] / C;
    sum += g[k];
  }
  return g;
}

}  // namespace epochscan
