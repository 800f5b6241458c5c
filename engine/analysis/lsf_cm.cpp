// Line spectral frequencies from the companion-matrix roots of the sum and difference
// polynomials.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/analysis/lsf.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/sig_proc/filter.h"

namespace trv_2_99_115 {

namespace {

LsfVector lsfCmRow(const std::vector<double>& values) {
  LsfVector v;
  v.resize(static_cast<int>(values.size()));
  std::copy(values.begin(), values.end(), v.data());
  v.setcol(false);
  return v;
}

// The angles of the roots at the even positions of `roots`: one root of each conjugate pair,
// as the root finder puts the member with the positive imaginary part first.
void lsfCmAngles(const RootVector& roots, std::vector<double>& angles) {
  // Stepping by two works because poly2lsf_cm first divides out the real zeros at 1 and -1, so for
  // a minimum-phase A only conjugate pairs are left; a lone real root would shift every pair after
  // it.
  for (int i = 0; i < roots.size(); i += 2) {
    const double x = roots[i].real();
    const double y = roots[i].imag();
    // This also matches -0.0: a root at zero gets the angle 0, where atan2(0, -0.0) would return
    // pi.
    if (x == 0.0) {
      angles.push_back(y > 0.0 ? 1.5707963267948966 : (y < 0.0 ? -1.5707963267948966 : 0.0));
    } else {
      angles.push_back(std::atan2(y, x));
    }
  }
}

}  // namespace

// The quotient is read off as the first nq samples of the impulse response of the filter b / d.
// For b = 1 -3 2 and d = 1 -1 they are 1 and -3 + 1 = -2, that is x - 2.
LsfVector& deconv(const LsfVector& b, const LsfVector& d, LsfVector& q) {
  const int nb = b.size();
  const int nd = d.size();
  if (nb < nd) {
    std::fill(q.data(), q.data() + q.size(), 0.0);
    return q;
  }
  const int nq = nb - nd + 1;
  LsfVector x;
  x.resize(nq);
  x[0] = 1.0;
  LsfVector z;
  z.resize(std::max(nb, nd) - 1);
  LsfVector y;
  y.resize(nq);
  kelvo::sig_proc::filter_vec(b, d, x, z, y);
  q.resize(nq);
  q.setcol(y.iscol());
  std::copy(y.data(), y.data() + nq, q.data());
  return q;
}

LsfVector& poly2lsf_cm(const LsfVector& a, LsfVector& lsf) {
  const int n = a.size();
  if (n == 0) kelvo::KelvoError("poly2lsf_cm:: empty coefficient vector\n");
  if (a.iscol() && n > 1) {
    kelvo::KelvoError(
        "KelvoVector:: adjustment of orientation failed for 2d argument object "
        "Vector<>::operator=(OBJS)\n");
  }
  const int p = n - 1;
  // The extra zero pads A to degree p + 1, so that the reversed copy is z^-(p+1) A(1/z). For a =
  // {1, 0.5} this gives p1 = {1, 0, -1} and q1 = {1, 1, 1}; p1 divides down to a constant and q1
  // yields the one angle 2 pi / 3.
  std::vector<double> a1(static_cast<std::size_t>(n) + 1, 0.0);
  if (a[0] != 1.0) {
    const double r = 1.0 / a[0];
    for (int k = 0; k < n; ++k) a1[static_cast<std::size_t>(k)] = a[k] * r;
  } else {
    for (int k = 0; k < n; ++k) a1[static_cast<std::size_t>(k)] = a[k];
  }
  std::vector<double> p1(a1.size()), q1(a1.size());
  for (std::size_t k = 0; k < a1.size(); ++k) {
    const double rev = a1[a1.size() - 1 - k];
    p1[k] = a1[k] - rev;
    q1[k] = a1[k] + rev;
  }
  const LsfVector P1 = lsfCmRow(p1);
  const LsfVector Q1 = lsfCmRow(q1);
  LsfVector P, Q;
  // The difference polynomial has a zero at z = 1; the zero at z = -1 belongs to the sum for even
  // p and to the difference for odd p. Without them both degrees are even, and the pairs add up to
  // p angles.
  if (p % 2 == 0) {
    deconv(P1, lsfCmRow({1.0, -1.0}), P);
    deconv(Q1, lsfCmRow({1.0, 1.0}), Q);
  } else {
    deconv(P1, lsfCmRow({1.0, 0.0, -1.0}), P);
    Q = Q1;
  }
  RootVector rP, rQ;
  poly2roots(P, rP);
  poly2roots(Q, rQ);
  std::vector<double> angles;
  angles.reserve(static_cast<std::size_t>(rP.size() + rQ.size()));
  lsfCmAngles(rP, angles);
  lsfCmAngles(rQ, angles);
  std::sort(angles.begin(), angles.end());
  lsf.resize(static_cast<int>(angles.size()));
  if (lsf.size() != 1) lsf.setcol(false);
  std::copy(angles.begin(), angles.end(), lsf.data());
  return lsf;
}

}  // namespace trv_2_99_115
