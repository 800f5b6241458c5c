#include "epochscan/frob.h"

#include <cmath>
#include <string>
#include <vector>

#include "epochscan/process_end.h"

using kelvo::kelvo_cplx_class::cplx;

kelvo::KelvoVector<cplx<double>> frob(kelvo::KelvoVector<double> const& signal, double const& sr,
                                      long& first, long& last, kelvo::KelvoVector<double> const& f0,
                                      int& order) {
  const long n = signal.size();
  if (first < 0 || last > n - 1 || first > last) {
    epochscan::fail_analysis(epochscan::error_text(
        "the epochs by the Frobenius norm were asked for the samples " + std::to_string(first) +
        " to " + std::to_string(last) + " of a sound of " + std::to_string(n)));
  }
  kelvo::KelvoVector<cplx<double>> result;
  // Without an f0 value there is no window length; the curve is empty.
  if (f0.size() == 0) return result;
  long w = 0;
  if (f0.size() < 2) {
    w = std::lround((0.5 / f0[0]) * sr);
  } else {
    double sum = 0.0;
    for (int i = 0; i < f0.size(); ++i) sum += f0[i];
    w = std::lround((0.75 / (sum / f0.size())) * sr);
  }
  const bool chosen = order != -1;
  long p = chosen ? order : 10;
  if (w < p) {
    const long r = std::lround(0.5 * static_cast<double>(w));
    p = r + (r % 2);
    if (chosen) {
      epochscan::report_warning("the LPC order " + std::to_string(order) + " (-o) is above the " +
                                std::to_string(w) +
                                " samples of the window of the Frobenius norm (half a period of "
                                "the median f0): the order taken is " +
                                std::to_string(p));
    }
  }
  order = static_cast<int>(p);
  // An order below 1 or a window below one sample leaves no norm to divide; a signal shorter
  // than window and order gives no position.
  const long count = n - w - p + 1;
  if (p < 1 || w < 1 || count <= 0) return result;

  const double* x = signal.data();
  // Running window energies E[j] over w samples, then running sums of p + 1 of them: the squared
  // Frobenius norm of the w x (p + 1) data matrix at every start.
  std::vector<double> q(static_cast<std::size_t>(n));
  for (long i = 0; i < n; ++i) q[static_cast<std::size_t>(i)] = x[i] * x[i];
  std::vector<double> e(static_cast<std::size_t>(n - w + 1));
  double acc = 0.0;
  for (long i = 0; i < w; ++i) acc += q[static_cast<std::size_t>(i)];
  e[0] = acc;
  for (long j = 1; j <= n - w; ++j) {
    e[static_cast<std::size_t>(j)] = e[static_cast<std::size_t>(j - 1)] -
                                     q[static_cast<std::size_t>(j - 1)] +
                                     q[static_cast<std::size_t>(j - 1 + w)];
  }
  kelvo::KelvoVector<cplx<double>> z(static_cast<int>(count), cplx<double>());
  double s = 0.0;
  for (long j = 0; j <= p; ++j) s += e[static_cast<std::size_t>(j)];
  for (long k = 0; k < count; ++k) {
    if (k > 0) {
      s = s - e[static_cast<std::size_t>(k - 1)] + e[static_cast<std::size_t>(k + p)];
    }
    z[static_cast<int>(k)] = cplx<double>(static_cast<double>(k + p + 1) / sr, std::sqrt(s) / p);
  }
  return z;
}

int fcol_frob(kelvo::KelvoVector<cplx<double>> const& in, kelvo::KelvoVector<cplx<double>>& out) {
  out = in;
  if (in.iscol() && in.size() > 1) {
    kelvo::KelvoVector<cplx<double>> conj(in.size(), cplx<double>(), true);
    for (int i = 0; i < in.size(); ++i) conj[i] = cplx<double>(in[i].real(), -in[i].imag());
    out = conj;
    return 1;
  }
  return 0;
}
