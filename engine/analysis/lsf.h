#pragma once

#include "kelvo/kelvo_cplx.h"
#include "kelvo/kelvo_dense_vector_dc.h"

// Line spectral frequencies of prediction polynomials and the polynomial root finder they use.
// The true-envelope analysis and the voice-conversion filter call them per frame. All of them
// work in double precision, keep no state of their own and raise kelvo::error on failure.

namespace trv_2_99_115 {

using LsfVector = kelvo::KelvoVectorDC<double>;
using RootVector = kelvo::KelvoVectorDC<kelvo::kelvo_cplx_class::cplx<double>>;

// All roots of the polynomial coefs[0] x^(n-1) + ... + coefs[n-1] (highest power first): one
// zero root per trailing zero coefficient first, then the eigenvalues of the companion matrix of
// the rest in LAPACK's order (a conjugate pair adjacent, positive imaginary part first). The
// result has n - 1 entries; it is empty when every coefficient is zero or there is none. With
// k leading zero coefficients the last k entries are no roots and hold NaN. An eigenvalue
// computation that fails raises kelvo::error.
void poly2roots(const LsfVector& coefs, RootVector& roots);

// The quotient of the polynomial division b / d (highest power first, d[0] = 1), the remainder
// dropped; q becomes a row of nb - nd + 1 coefficients. When b is shorter than d, q keeps its
// size and every element becomes 0.
LsfVector& deconv(const LsfVector& b, const LsfVector& d, LsfVector& q);

// The line spectral frequencies (radians, ascending, p of them for a minimum-phase polynomial)
// of A(z) = a[0] + a[1] z^-1 + ... + a[p] z^-p from the roots of its sum and difference
// polynomials, found as companion-matrix eigenvalues. a must be a row unless it holds a single
// coefficient; an empty a is refused. Returns lsf.
LsfVector& poly2lsf_cm(const LsfVector& a, LsfVector& lsf);

// The line spectral frequencies of the even-order polynomial a (a[0] taken as 1) by a
// simultaneous Newton (Durand-Kerner) iteration on the zeros of the sum and difference
// polynomials in x = 2 cos(w). sumRoots and diffRoots hold the zero estimates between calls: with
// warmStart they are the starting values (a vector whose size is not order / 2 restarts from the
// grid), otherwise both restart from the grid of order / 2 midpoints of [-2, 2]. Each
// polynomial is swept until the sum of squared corrections of a sweep is at most `tolerance`
// (-1: 2^-104) or `maxSweeps` sweeps are done (at least one). An odd order or a diverged
// estimate raises kelvo::error; lsf is then unchanged, the estimates stay as the last sweep left
// them.
void poly2lsf_newton(const LsfVector& a, LsfVector& lsf, LsfVector& sumRoots, LsfVector& diffRoots,
                     double tolerance, int maxSweeps, bool warmStart);

// The starting grid of the Newton iteration: m midpoints of equal intervals of [-2, 2].
void lsfNewtonGrid(int m, LsfVector& roots);

}  // namespace trv_2_99_115
