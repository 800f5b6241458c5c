// One-dimensional recursive filtering by a rational transfer function (transposed direct form
// II), with the filter state carried in and out.
#ifndef KELVO_SIG_PROC_FILTER_H
#define KELVO_SIG_PROC_FILTER_H

#include <algorithm>
#include <cmath>
#include <string>

#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_expression.h"
#include "kelvo/kelvo_meta.h"
#include "kelvo/kelvo_vec_fun.h"

namespace kelvo {
namespace sig_proc {

// Filters x into y by
//   y[l] = (b0 x[l] + ... + b(nb-1) x[l-nb+1] - a1 y[l-1] - ... - a(na-1) y[l-na+1]) / a0
// starting from the state z (nz = max(na, nb) - 1 values; a longer state is accepted, its extra
// values move towards z[0] one place per sample) and leaving the final state in z. Filtering a
// signal block by block with one state vector gives bit for bit the output of one call.
//
// Per sample l: y[l] = g x[l] + z[0]; the state shifts one place towards the front with a zero
// entering at the back; then z[i] += x[l] bt[i] - y[l] at[i] (one expression when nb == na,
// otherwise the b pass and then the a pass). g = b0 and the tails are b[1..], a[1..] when a0 is
// one within 2^-52; otherwise everything is divided by a0 first. x and y may be the same vector.
//
// y must hold at least as many elements as x; with nb = na = 1 (gain only) y is assigned g * x
// as a whole (x's flags, x's size) and z is not used. Otherwise y keeps its size and flags and
// the elements from nx on are not touched. Empty coefficient vectors and a state shorter than
// max(na, nb) - 1 are refused, as is a short y, before anything is written.
template <class C, class S, class Z, class Y>
Y& filter_vec(const C& b, const C& a, const S& x, Z& z, Y& y) {
  const int nb = b.size();
  const int na = a.size();
  const int nx = x.size();
  if (nb < 1 || na < 1) {
    KelvoError("filter_vec:: empty coefficient vector (b has " + std::to_string(nb) + ", a has " +
               std::to_string(na) + " elements)\n");
  }
  const double b0 = b[0];
  const double a0 = a[0];
  const double eps = 2.220446049250313e-16;
  const bool a0_is_one =
      std::fabs(vec_fun::real(a0) - 1.0) <= eps && std::fabs(vec_fun::imag(a0)) <= eps;

  // Coefficient tails: views into b and a, or normalised copies when a0 is not one.
  Container::KelvoVector<double> b_norm;
  Container::KelvoVector<double> a_norm;
  double g = b0;
  const double* bt = b.data() + 1;
  const double* at = a.data() + 1;
  if (!a0_is_one) {
    a_norm.resize(na - 1);
    for (int i = 1; i < na; ++i) a_norm[i - 1] = a[i] / a0;
    b_norm.resize(nb);
    for (int i = 0; i < nb; ++i) b_norm[i] = b[i] / a0;
    g = b0 / a0;
    bt = b_norm.data() + 1;
    at = a_norm.data();
  }

  if (y.size() < nx) {
    VEPRINTF("filter_vec:: input size %d does not fit in output container of size %d \n", nx,
             y.size());
    KelvoError("ERROR:: output vector size too small \n");
  }

  if (nb == 1 && na == 1) {
    y = g * x;
    return y;
  }

  const int nz = z.size();
  const int needed = std::max(na, nb) - 1;
  if (nz < needed) {
    KelvoError("filter_vec:: state vector too short: " + std::to_string(nz) +
               " elements, the filter needs " + std::to_string(needed) + "\n");
  }

  double* zd = z.data();
  const double* xd = x.data();
  double* yd = y.data();
  const int nbt = nb - 1;
  const int nat = na - 1;
  if (nb == na) {
    // The shift and the update in one pass, z[i] = z[i+1] + (xl bt[i] - yl at[i]): the same
    // operations in the same order as shifting first and updating afterwards.
    const int fused = std::min(nz - 1, nbt);
    const bool last_updated = nz - 1 < nbt;
    for (int l = 0; l < nx; ++l) {
      const double xl = xd[l];
      const double yl = g * xl + zd[0];
      yd[l] = yl;
      int i = 0;
      for (; i < fused; ++i) zd[i] = zd[i + 1] + (xl * bt[i] - yl * at[i]);
      for (; i + 1 < nz; ++i) zd[i] = zd[i + 1];
      zd[nz - 1] = last_updated ? 0.0 + (xl * bt[nz - 1] - yl * at[nz - 1]) : 0.0;
    }
  } else {
    for (int l = 0; l < nx; ++l) {
      const double xl = xd[l];
      const double yl = g * xl + zd[0];
      yd[l] = yl;
      for (int i = 0; i + 1 < nz; ++i) zd[i] = zd[i + 1];
      zd[nz - 1] = 0.0;
      for (int i = 0; i < nbt; ++i) zd[i] = zd[i] + xl * bt[i];
      for (int i = 0; i < nat; ++i) zd[i] = zd[i] - yl * at[i];
    }
  }
  return y;
}

// Filters x from a zero state into a new vector of x's length and orientation; the final state
// is dropped.
template <class C, class S>
Container::KelvoVector<typename meta_expression::RETURN_TYPE_from_cplx<
    typename meta_expression::CHECK_ARG<C>::value_type,
    typename meta_expression::CHECK_ARG<S>::value_type>::type>
filter(const C& b, const C& a, const S& x) {
  using R = typename meta_expression::RETURN_TYPE_from_cplx<
      typename meta_expression::CHECK_ARG<C>::value_type,
      typename meta_expression::CHECK_ARG<S>::value_type>::type;
  if (b.size() < 1 || a.size() < 1) {
    KelvoError("filter:: empty coefficient vector (b has " + std::to_string(b.size()) + ", a has " +
               std::to_string(a.size()) + " elements)\n");
  }
  Container::KelvoVector<double> z(std::max(a.size(), b.size()) - 1, 0.0, true, false);
  Container::KelvoVector<R> y(x.size(), R(), x.iscol(), false);
  filter_vec(b, a, x, z, y);
  return y;
}

}  // namespace sig_proc
}  // namespace kelvo

#endif  // KELVO_SIG_PROC_FILTER_H
