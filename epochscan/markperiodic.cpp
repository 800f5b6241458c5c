/*
 * Takes the best chain of curve maxima for a zone, splits it into mark times and local periods,
 * and lets lsm settle the two against each other.
 */
#include "epochscan/markperiodic.h"

#include "epochscan/localmax.h"
#include "epochscan/lsm.h"

kelvo::KelvoVector<double> markperiodic(kelvo::KelvoVector<double> const& epochs, double const& sr,
                                        kelvo::KelvoMatrix<double> const& f0, long const& first,
                                        long const& last, double const& alpha, double const& beta,
                                        double const& gamma) {
  const auto chain = localmaxvecteur(epochs, sr, f0, first, last, alpha, 0.0);
  const int m = chain.size();
  kelvo::KelvoVector<double> times(m, 0.0);
  for (int i = 0; i < m; ++i) times[i] = chain[i].real();
  if (!chain.iscol() || m <= 2) return times;
  // m marks have m - 1 gaps; the chain's last period, a copy of the one before it, is left out
  // because lsm refuses any other count.
  kelvo::KelvoVector<double> periods(m - 1, 0.0);
  for (int i = 0; i + 1 < m; ++i) periods[i] = chain[i].imag();
  return lsm(periods, times, m - 1, beta, gamma);
}
