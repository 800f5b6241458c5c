// The weighted discrete-cepstrum fit, in the plain form the cepstrum analysis needs until the
// envelope processor brings its own.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/analysis/envelope_processor.h"
#include "engine/driver/message_printers.h"

namespace trv_2_99_115 {

// Fits a smooth log-amplitude curve, a sum of q cosines over frequency, to weighted spectral
// points by regularised least squares. The points are summed into normal equations, which a
// Cholesky factorisation and two triangular solves turn into coefs. The envelope is then evaluated
// from those coefficients in linear amplitude. The size of weights sets how many entries of freqs
// and amps are read, so both must hold at least that many.
void cepdis_param_weighted(const kelvo::Container::VectorSlice<float>& freqs,
                           const kelvo::Container::VectorSlice<float>& amps,
                           const kelvo::KelvoVectorDC<float>& weights,
                           kelvo::Container::VectorSlice<float>& envelope, float sr,
                           kelvo::KelvoVectorDC<float>& coefs) {
  const int n = weights.size();
  const int q = coefs.size();  // p + 1
  if (q == 0) return;
  const double pi2 = 2.0 * 3.14159265358979323846;
  // Normal equations of the weighted fit with the regularisation on the diagonal.
  std::vector<double> A(static_cast<std::size_t>(q) * q, 0.0), b(static_cast<std::size_t>(q), 0.0);
  std::vector<double> basis(static_cast<std::size_t>(q));
  for (int i = 0; i < n; ++i) {
    const double w = weights[i];
    // The floor keeps the logarithm finite: a zero amplitude gives about -690.8, and with weight 0
    // it then adds 0 instead of NaN.
    const double y = std::log(std::max(static_cast<double>(amps[i]), 1e-300));
    for (int m = 0; m < q; ++m)
      basis[static_cast<std::size_t>(m)] = std::cos(pi2 * m * freqs[i] / sr);
    for (int m = 0; m < q; ++m) {
      b[static_cast<std::size_t>(m)] += w * basis[static_cast<std::size_t>(m)] * y;
      for (int l = 0; l < q; ++l) {
        A[static_cast<std::size_t>(m) * q + l] +=
            w * basis[static_cast<std::size_t>(m)] * basis[static_cast<std::size_t>(l)];
      }
    }
  }
  const float reg = 0.003947841934859753f;
  // The penalty grows with the square of the order: m = 0 adds nothing, so the mean level stays
  // free, while m = 3 adds 9 * reg.
  for (int m = 0; m < q; ++m)
    A[static_cast<std::size_t>(m) * q + m] += static_cast<double>(reg) * m * m;
  // Cholesky factorisation A = L L^T, in place in the lower triangle.
  bool definite = true;
  for (int j = 0; j < q && definite; ++j) {
    double d = A[static_cast<std::size_t>(j) * q + j];
    for (int k = 0; k < j; ++k)
      d -= A[static_cast<std::size_t>(j) * q + k] * A[static_cast<std::size_t>(j) * q + k];
    // Written as a negation so that a NaN pivot fails too. With no points, or all weights zero,
    // the first pivot is 0 and the fit ends here.
    if (!(d > 0.0)) {
      definite = false;
      break;
    }
    const double ljj = std::sqrt(d);
    A[static_cast<std::size_t>(j) * q + j] = ljj;
    for (int i = j + 1; i < q; ++i) {
      double s = A[static_cast<std::size_t>(i) * q + j];
      for (int k = 0; k < j; ++k)
        s -= A[static_cast<std::size_t>(i) * q + k] * A[static_cast<std::size_t>(j) * q + k];
      A[static_cast<std::size_t>(i) * q + j] = s / ljj;
    }
  }
  if (!definite) {
    printMessage("KELVOcepdis_param:: non positive definitiv MaTrix encountered!");
    // Zero coefficients make the envelope below exp(0) = 1 at the bins it writes.
    for (int m = 0; m < q; ++m) coefs[m] = 0.0f;
  } else {
    std::vector<double> z(static_cast<std::size_t>(q));
    for (int i = 0; i < q; ++i) {
      double s = b[static_cast<std::size_t>(i)];
      for (int k = 0; k < i; ++k)
        s -= A[static_cast<std::size_t>(i) * q + k] * z[static_cast<std::size_t>(k)];
      z[static_cast<std::size_t>(i)] = s / A[static_cast<std::size_t>(i) * q + i];
    }
    // Back substitution with the transpose of L, read as A[k][i] because the upper triangle still
    // holds unfactored values. Running downwards lets z be overwritten in place.
    for (int i = q - 1; i >= 0; --i) {
      double s = z[static_cast<std::size_t>(i)];
      for (int k = i + 1; k < q; ++k)
        s -= A[static_cast<std::size_t>(k) * q + i] * z[static_cast<std::size_t>(k)];
      z[static_cast<std::size_t>(i)] = s / A[static_cast<std::size_t>(i) * q + i];
    }
    for (int m = 0; m < q; ++m) coefs[m] = static_cast<float>(z[static_cast<std::size_t>(m)]);
  }
  // The envelope at the bins 0 .. M - 2.
  const int M = envelope.size();
  // M bins span 0 to sr / 2: M = 513 gives 1024, so bin k lies at k * sr / 1024. With M = 1 this
  // is 0, but the loop does not run.
  const int size = 2 * M - 2;
  for (int k = 0; k + 1 < M; ++k) {
    double v = coefs[0];
    for (int m = 1; m < q; ++m) v += coefs[m] * std::cos(pi2 * m * k / size);
    envelope[k] = static_cast<float>(std::exp(v));
  }
}

}  // namespace trv_2_99_115
