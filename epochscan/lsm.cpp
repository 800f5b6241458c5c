/*
 * Reconciles measured mark times with the local periods by solving the normal equations of a
 * least-squares cost, a symmetric tridiagonal system, in one backward and one forward pass. gamma
 * ties the two end marks to their measured times and beta the inner ones.
 */
#include "epochscan/lsm.h"

#include <string>
#include <vector>

#include "epochscan/process_end.h"

kelvo::KelvoVector<double> lsm(kelvo::KelvoVector<double> const& periods,
                               kelvo::KelvoVector<double> const& measured, long const& L,
                               double const& beta, double const& gamma) {
  if (periods.size() != L || measured.size() != L + 1) {
    epochscan::fail_analysis(
        epochscan::error_text("the marks were to be placed from " + std::to_string(periods.size()) +
                              " periods and " + std::to_string(measured.size()) +
                              " mark times, for " + std::to_string(L) + " periods between marks"));
  }
  kelvo::KelvoVector<double> p(static_cast<int>(L + 1), 0.0);
  if (L < 1) {
    // A single mark: nothing to reconcile.
    if (L == 0) p[0] = measured[0];
    return p;
  }
  const auto at = [](long i) { return static_cast<std::size_t>(i); };
  // Right-hand side: differences of the periods, then the weighted measured times.
  std::vector<double> b(at(L + 1));
  // Setting the cost's derivative by p(0) to zero gives (1 + gamma) p(0) - p(1) = -T(0) + gamma
  // E(0); the other rows follow likewise.
  b[0] = (0 - periods[0]) + gamma * measured[0];
  for (long i = 1; i < L; ++i) {
    b[at(i)] = (periods[static_cast<int>(i - 1)] - periods[static_cast<int>(i)]) +
               beta * measured[static_cast<int>(i)];
  }
  b[at(L)] = periods[static_cast<int>(L - 1)] + gamma * measured[static_cast<int>(L)];
  // Elimination of the symmetric tridiagonal system from the last row towards the first.
  std::vector<double> c(at(L + 1)), bp(at(L + 1));
  // From here on row i reads p(i) = bp(i) - c(i) p(i-1), so p(i+1) can be eliminated from the row
  // above.
  c[at(L)] = -1 / (gamma + 1);
  bp[at(L)] = b[at(L)] / (1 + gamma);
  for (long i = L - 1; i >= 1; --i) {
    // With gamma > 0 and beta >= 0 each c lies between -1 and 0, so this divisor stays above 1.
    const double m = (beta + 2) + c[at(i + 1)];
    bp[at(i)] = (b[at(i)] + bp[at(i + 1)]) / m;
    c[at(i)] = -1 / m;
  }
  // For L = 1, T = 0.01, E = (0, 0.012) and gamma = 1: c[1] = -0.5, bp[1] = 0.011, p[0] = 0.001 /
  // 1.5 = 0.00067 and p[1] = 0.01133, a spacing between the period and the measured 0.012.
  p[0] = (b[0] + bp[1]) / ((1 + gamma) + c[1]);
  for (long i = 1; i <= L; ++i)
    p[static_cast<int>(i)] = bp[at(i)] - c[at(i)] * p[static_cast<int>(i - 1)];
  return p;
}
