/*
 * Weights each sample position by its squared value to get the energy's mean position, then its
 * spread about that mean.
 */
#include "epochscan/marktemporel.h"

#include <cmath>

int marktemporel(kelvo::KelvoVector<double> const& s, double& p, double& q) {
  const int L = s.size();
  const double m = (L - 1) * 0.5;
  double J = 0.0;
  for (int k = 0; k < L; ++k) J += s[k] * s[k];
  double r = 0.0;
  // The negated test also sends a NaN energy here, which J <= 0 would let through to the
  // divisions.
  if (!(J > 0)) {
    p = 0.0;
    r = L / 2;
  } else {
    double moment = 0.0;
    for (int k = 0; k < L; ++k) moment += (k - m) * (s[k] * s[k]);
    p = moment / J;
    double spread = 0.0;
    for (int k = 0; k < L; ++k) {
      const double d = (k - m) - p;
      spread += d * d * (s[k] * s[k]);
    }
    r = std::sqrt(spread / J);
  }
  q = r / (L * -0.5) + 1;
  return 0;
}
