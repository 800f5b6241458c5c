#pragma once

// Brent's root finder (zeroin: bisection combined with secant steps and inverse quadratic
// interpolation) in double precision, shared by the solutions of the LF model.

#include <cmath>

namespace trv_2_99_115 {

// A root of f in [a, b] into `root`. False when f(a) and f(b) have the same sign or when the
// 1000th trial point would be needed. The tolerance is 2^-51 |b| + 2^-53 around the best
// estimate b; a zero value at b ends the search at once.
template <class F>
bool brentRoot(F f, double a, double b, double& root) {
  constexpr double kRelTol = 4.440892098500626e-16;
  constexpr double kAbsTol = 1.1102230246251565e-16;
  constexpr int kMaxPoints = 1000;
  double fa = f(a);
  double fb = f(b);
  if ((fa > 0.0 && fb > 0.0) || (fa < 0.0 && fb < 0.0)) return false;
  double c = b;
  double fc = fb;
  double d = 0.0;
  double e = 0.0;
  int points = 0;
  for (;;) {
    if ((fb > 0.0 && fc > 0.0) || (fb < 0.0 && fc < 0.0)) {
      c = a;
      fc = fa;
      d = b - a;
      e = d;
    }
    if (std::fabs(fc) < std::fabs(fb)) {
      a = b;
      b = c;
      c = a;
      fa = fb;
      fb = fc;
      fc = fa;
    }
    const double tol1 = kRelTol * std::fabs(b) + kAbsTol;
    const double m = 0.5 * (c - b);
    if (std::fabs(m) <= tol1 || fb == 0.0) {
      root = b;
      return true;
    }
    if (std::fabs(e) >= tol1 && std::fabs(fa) > std::fabs(fb)) {
      const double s = fb / fa;
      double p;
      double q;
      if (a == c) {
        p = 2.0 * m * s;  // secant
        q = 1.0 - s;
      } else {
        q = fa / fc;  // inverse quadratic interpolation
        const double r = fb / fc;
        p = s * (2.0 * m * q * (q - r) - (b - a) * (r - 1.0));
        q = (q - 1.0) * (r - 1.0) * (s - 1.0);
      }
      if (p > 0.0) q = -q;
      p = std::fabs(p);
      const double bound1 = 3.0 * m * q - std::fabs(tol1 * q);
      const double bound2 = std::fabs(e * q);
      if (2.0 * p < (bound1 < bound2 ? bound1 : bound2)) {
        e = d;
        d = p / q;
      } else {
        d = m;
        e = d;
      }
    } else {
      d = m;
      e = d;
    }
    a = b;
    fa = fb;
    if (std::fabs(d) > tol1) {
      b += d;
    } else {
      b += m > 0.0 ? tol1 : -tol1;
    }
    if (++points >= kMaxPoints) return false;
    fb = f(b);
  }
}

}  // namespace trv_2_99_115
