// Line spectral frequencies by a simultaneous Newton (Durand-Kerner) iteration on the zeros of
// the sum and difference polynomials, written as polynomials in x = 2 cos(w).
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/analysis/lsf.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

namespace {

// Rewrites the cosine series c[0] + sum c[k] 2cos(k w) (c[m] = 1) in powers of x = 2 cos(w),
// in place, with 2cos(kw) = x 2cos((k-1)w) - 2cos((k-2)w).
void lsfNewtonToPowers(std::vector<double>& c) {
  const int m = static_cast<int>(c.size()) - 1;
  for (int i = 2; i <= m; ++i) {
    for (int k = m; k >= i + 1; --k) c[k - 2] -= c[k];
    c[i - 2] -= 2.0 * c[i];
  }
}

// Sweeps of the simultaneous correction of every estimate in `x` for the polynomial `c`
// (c[0] + c[1] x + ... ).
void lsfNewtonIterate(const std::vector<double>& c, LsfVector& x, double threshold, int maxSweeps) {
  const int n = x.size();
  const int m = static_cast<int>(c.size()) - 1;
  const double lead = c[static_cast<std::size_t>(m)];
  int sweeps = 0;
  double s = 0.0;
  do {
    s = 0.0;
    for (int l = 0; l < n; ++l) {
      const double xl = x[l];
      double v = c[static_cast<std::size_t>(m)];
      for (int k = m - 1; k >= 0; --k) v = v * xl + c[static_cast<std::size_t>(k)];
      double d = lead;
      for (int j = n - 1; j >= 0; --j) {
        if (j != l) d *= xl - x[j];
      }
      const double delta = v / d;
      x[l] = xl - delta;
      s += delta * delta;
    }
    ++sweeps;
  } while (s > threshold && sweeps < maxSweeps);
}

bool lsfNewtonDiverged(const LsfVector& x) {
  for (int i = 0; i < x.size(); ++i) {
    if (std::isnan(x[i]) || std::fabs(0.5 * x[i]) > 1.0) return true;
  }
  return false;
}

}  // namespace

void lsfNewtonGrid(int m, LsfVector& roots) {
  roots.resize(std::max(m, 0));
  for (int k = 0; k < m; ++k) roots[k] = ((k + 0.5) * (2.0 / m) - 1.0) / 0.5;
}

void poly2lsf_newton(const LsfVector& a, LsfVector& lsf, LsfVector& sumRoots, LsfVector& diffRoots,
                     double tolerance, int maxSweeps, bool warmStart) {
  const int count = a.size();
  if (count % 2 == 0) kelvo::KelvoError("poly2lsf_newton::Odd order not yet implemented");
  const int N = count - 1;
  const int m = N / 2;

  // First halves of P(z) = A(z) + z^-(N+1) A(1/z) and Q(z) = A(z) - z^-(N+1) A(1/z), a[0] = 1.
  std::vector<double> p(static_cast<std::size_t>(m) + 1), q(static_cast<std::size_t>(m) + 1);
  p[0] = 1.0;
  q[0] = 1.0;
  for (int j = 1; j <= m; ++j) {
    p[static_cast<std::size_t>(j)] = a[j] + a[N + 1 - j];
    q[static_cast<std::size_t>(j)] = a[j] - a[N + 1 - j];
  }
  // Divide out the zero of P at z = -1 and the zero of Q at z = 1.
  for (int j = 1; j <= m; ++j) {
    p[static_cast<std::size_t>(j)] -= p[static_cast<std::size_t>(j) - 1];
    q[static_cast<std::size_t>(j)] += q[static_cast<std::size_t>(j) - 1];
  }
  std::vector<double> gp(p.rbegin(), p.rend());
  std::vector<double> gq(q.rbegin(), q.rend());
  lsfNewtonToPowers(gp);
  lsfNewtonToPowers(gq);

  if (!warmStart || sumRoots.size() != m || diffRoots.size() != m) {
    lsfNewtonGrid(m, sumRoots);
    lsfNewtonGrid(m, diffRoots);
  }
  const double threshold = tolerance == -1.0 ? 4.930380657631324e-32 : tolerance;
  if (m > 0) {
    lsfNewtonIterate(gp, sumRoots, threshold, maxSweeps);
    lsfNewtonIterate(gq, diffRoots, threshold, maxSweeps);
  }
  if (lsfNewtonDiverged(sumRoots) || lsfNewtonDiverged(diffRoots)) {
    kelvo::KelvoError("Divergence occured in Newton's method for LSF computation");
  }
  const int ns = sumRoots.size();
  lsf.resize(ns + diffRoots.size());
  for (int i = 0; i < ns; ++i) lsf[i] = std::acos(0.5 * sumRoots[i]);
  for (int i = 0; i < diffRoots.size(); ++i) lsf[ns + i] = std::acos(0.5 * diffRoots[i]);
  std::sort(lsf.data(), lsf.data() + lsf.size());
}

}  // namespace trv_2_99_115
