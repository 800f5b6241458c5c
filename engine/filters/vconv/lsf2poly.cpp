#include "engine/filters/vconv/lsf2poly.h"

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "engine/filters/vconv/leja.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

namespace {

// Real coefficients of the polynomial with the roots e (in that order): c_0 = 1, then for each
// root e_j, c_k <- c_k - e_j c_(k-1) for k = j + 1 down to 1, in complex arithmetic; the
// imaginary parts are dropped at the end.
std::vector<double> multiplyOut(const kelvo::KelvoVectorDC<cplxd>& e) {
  const std::size_t L = static_cast<std::size_t>(e.size());
  std::vector<double> re(L + 1, 0.0);
  std::vector<double> im(L + 1, 0.0);
  re[0] = 1.0;
  for (std::size_t j = 0; j < L; ++j) {
    const double er = e[static_cast<int>(j)].re;
    const double ei = e[static_cast<int>(j)].im;
    for (std::size_t k = j + 1; k >= 1; --k) {
      const double pr = er * re[k - 1] - ei * im[k - 1];
      const double pi = er * im[k - 1] + ei * re[k - 1];
      re[k] = re[k] - pr;
      im[k] = im[k] - pi;
    }
  }
  return re;
}

// The full linear convolution of x with the short factor b (2 or 3 values), computed as a
// transposed direct-form FIR filter whose state is the tail of the result.
std::vector<double> conv(const std::vector<double>& x, const std::vector<double>& b) {
  const std::size_t m = x.size();
  const std::size_t k = b.size();
  std::vector<double> r(m + k - 1, 0.0);
  if (m == 1) {
    for (std::size_t t = 0; t < k; ++t) r[t] = x[0] * b[t];
    return r;
  }
  double* s = r.data() + m;  // the state s_0 .. s_(k-2)
  for (std::size_t i = 0; i < m; ++i) {
    r[i] = x[i] * b[0] + s[0];
    for (std::size_t t = 1; t + 1 < k; ++t) s[t - 1] = x[i] * b[t] + s[t];
    s[k - 2] = x[i] * b[k - 1];
  }
  return r;
}

// Unit-circle points of the LSFs at positions first, first + 2, ... followed by their conjugates.
kelvo::KelvoVectorDC<cplxd> rootSet(const std::vector<cplxd>& z, std::size_t first) {
  std::vector<cplxd> kept;
  for (std::size_t k = first; k < z.size(); k += 2) kept.push_back(z[k]);
  kelvo::KelvoVectorDC<cplxd> set;
  set.resize(static_cast<int>(2 * kept.size()));
  for (std::size_t k = 0; k < kept.size(); ++k) {
    set[static_cast<int>(k)] = kept[k];
    set[static_cast<int>(kept.size() + k)] = cplxd(kept[k].re, -kept[k].im);
  }
  return set;
}

kelvo::KelvoVectorDC<cplxd> gather(const kelvo::KelvoVectorDC<cplxd>& set,
                                   const kelvo::KelvoVectorDC<int>& order) {
  kelvo::KelvoVectorDC<cplxd> e;
  e.resize(order.size());
  for (int j = 0; j < order.size(); ++j) e[j] = set[order[j]];
  return e;
}

void checkOrder(int p, const kelvo::KelvoVectorDC<int>& order) {
  if (p % 2 != 0) {
    kelvo::KelvoError("lsf2poly:: a root order needs an even number of LSFs, got " +
                      std::to_string(p) + "\n");
  }
  for (int j = 0; j < order.size(); ++j) {
    if (order[j] < 0 || order[j] >= p) {
      kelvo::KelvoError("lsf2poly:: root order entry " + std::to_string(order[j]) +
                        " at position " + std::to_string(j) + " lies outside the " +
                        std::to_string(p) + " roots\n");
    }
  }
}

}  // namespace

void lsf2poly(const kelvo::KelvoVectorDC<double>& lsf, kelvo::KelvoVectorDC<double>& coefficients,
              const kelvo::KelvoVectorDC<int>* order) {
  const int p = lsf.size();
  // The even-position set, a column of two or more values, cannot be extended side by side by
  // its conjugates.
  if (lsf.iscol() && p >= 3) {
    kelvo::detail::raise_prefixed(
        "KelvoVector:: ",
        "adjustment of orientation failed for 2d argument object Vector<>::operator=(OBJS)", "\n");
  }
  if (order != nullptr) checkOrder(p, *order);

  std::vector<cplxd> z(static_cast<std::size_t>(p));
  for (int k = 0; k < p; ++k) z[k] = cplxd(std::cos(lsf[k]), std::sin(lsf[k]));
  const kelvo::KelvoVectorDC<cplxd> rq = rootSet(z, 0);
  const kelvo::KelvoVectorDC<cplxd> rp = rootSet(z, 1);

  kelvo::KelvoVectorDC<cplxd> eq;
  kelvo::KelvoVectorDC<cplxd> ep;
  if (order != nullptr) {
    eq = gather(rq, *order);
    ep = gather(rp, *order);
  } else {
    leja(rq, eq);
    leja(rp, ep);
  }
  const std::vector<double> Q = multiplyOut(eq);
  const std::vector<double> P = multiplyOut(ep);

  std::vector<double> P1;
  std::vector<double> Q1;
  if (p % 2 != 0) {
    P1 = conv(P, {1.0, 0.0, -1.0});
    Q1 = Q;
  } else {
    P1 = conv(P, {1.0, -1.0});
    Q1 = conv(Q, {1.0, 1.0});
  }

  const int m = static_cast<int>(P1.size()) - 1;
  coefficients.resize(m);
  coefficients.setchar(false);
  if (m != 1) coefficients.setcol(false);
  for (int n = 0; n < m; ++n) coefficients[n] = (P1[n] + Q1[n]) * 0.5;
}

}  // namespace trv_2_99_115
