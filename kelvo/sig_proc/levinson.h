// The Levinson-Durbin recursion: linear-prediction coefficients from an autocorrelation
// sequence. The LPC analysis, the envelope estimation and the voice-conversion filter all
// compute their prediction polynomials through this one function.
#ifndef KELVO_SIG_PROC_LEVINSON_H
#define KELVO_SIG_PROC_LEVINSON_H

#include "kelvo/kelvo_error.h"

namespace kelvo {
namespace sig_proc {

// Computes in place, in `a` (size d = p + 1, not resized), the polynomial
// A(z) = 1 + a[1] z^-1 + ... + a[p] z^-p from the autocorrelation r (r[0] the zero lag; any
// vector or view with size() and element access, a strided view included) and returns the
// prediction error of order p.
//
// r must hold at least d values and a at least one; both are checked before anything is
// written. A column-flagged a of more than one element comes back as a row.
//
// A zero lag r[0] below the smallest positive normal double (zero, negative, subnormal or NaN)
// gives the zero polynomial (1, 0, ..., 0) and the result r[0] - r[1], or r[0] when r holds
// that single value. Otherwise the recursion runs without tests on the reflection coefficients
// or the error: a vanishing error in the middle makes the later values infinite or NaN.
template <class R, class A>
double levinson(const R& r, A& a) {
  const int d = a.size();
  if (r.size() < d) {
    KelvoError(
        "levinson error: Input autocorr vector needs to contain at least as many elements as "
        "outvec.");
  }
  if (d == 0) KelvoError("levinson error: output vector needs to contain at least one element.");
  if (a.iscol() && d > 1) a.setcol(false);

  const int p = d - 1;
  a[0] = 1.0;
  const double r0 = r[0];
  double err = r0;
  if (!(r0 >= 2.2250738585072014e-308)) {
    for (int m = 1; m <= p; ++m) a[m] = 0.0;
    return r.size() >= 2 ? r0 - static_cast<double>(r[1]) : r0;
  }
  if (p == 0) return err;

  const double r1 = r[1];
  double k = -r1 / r0;
  a[1] = k;
  err = k * r1 + r0;
  if (p == 1) return err;

  for (int i = 1; i < p; ++i) {
    double acc = r[i + 1];
    for (int m = 1; m <= i; ++m) acc += a[m] * static_cast<double>(r[i + 1 - m]);
    k = -acc / err;
    a[i + 1] = k;
    err += acc * k;
    // The new coefficients in symmetric pairs, from the outside in; the middle one alone when
    // i is odd.
    int m = 1;
    for (; m < i + 1 - m; ++m) {
      const double u = a[m];
      const double v = a[i + 1 - m];
      a[m] = k * v + u;
      a[i + 1 - m] = u * k + v;
    }
    if (i % 2 == 1) {
      const int h = (i + 1) / 2;
      a[h] = k * a[h] + a[h];
    }
  }
  return err;
}

}  // namespace sig_proc
}  // namespace kelvo

#endif  // KELVO_SIG_PROC_LEVINSON_H
