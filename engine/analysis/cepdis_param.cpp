/*
 * Fits a cosine series to the logarithm of peak amplitudes by weighted least squares and evaluates
 * it as a spectral envelope. Both entry points at the end first solve for the coefficients, then
 * hand them to the transform step, which overwrites the envelope view. The size of the coefficient
 * vector passed in sets the order of the fit. Apart from the caller's vectors and views, the steps
 * share no state.
 */
#include "engine/analysis/cepdis_param.h"

#include <cmath>
#include <vector>

#include "engine/core/message_printers.h"
#include "fft/plans/fft_plans.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

namespace {

// Scale of the smoothness penalty: coefficient k adds k * k times this to its diagonal entry, so k
// = 3 adds nine times as much as k = 1 and k = 0 adds nothing.
constexpr float kCepdisRho = 0.0039478419f;

// out_k = sum_i v_i T_k(x_i), k = 0 .. K-1, with the Chebyshev recurrence on whole vectors.
void cepdis_cosine_sums(const std::vector<float>& v, const std::vector<float>& x,
                        std::vector<float>& out) {
  const std::size_t n = x.size();
  const std::size_t K = out.size();
  std::vector<float> prev2(n, 1.0f);
  std::vector<float> prev(x);
  std::vector<float> twoX(n);
  std::vector<float> next(n);
  for (std::size_t i = 0; i < n; ++i) twoX[i] = 2.0f * x[i];
  // Reads x.size() elements of v, so v must be at least that long.
  const auto dot = [&](const std::vector<float>& t) {
    float s = 0.0f;
    for (std::size_t i = 0; i < n; ++i) s += v[i] * t[i];
    return s;
  };
  if (K > 0) out[0] = dot(prev2);
  if (K > 1) out[1] = dot(prev);
  for (std::size_t k = 2; k < K; ++k) {
    for (std::size_t i = 0; i < n; ++i) {
      // For x = 0.5 this gives T_2 = -0.5, then T_3 = 1 * -0.5 - 0.5 = -1.
      next[i] = k == 2 ? static_cast<float>(2.0 * static_cast<double>(x[i] * x[i]) - 1.0)
                       : twoX[i] * prev[i] - prev2[i];
    }
    out[k] = dot(next);
    // After both swaps prev2 holds T_(k-1), prev holds T_k, and next holds outdated values that
    // the following round overwrites.
    prev2.swap(prev);
    prev.swap(next);
  }
}

}  // namespace

// The number of peaks comes from refs; longer weights, freqs or amps are read only up to it.
// Solves G c = b, with b from the log amplitude ratios and G from the weights and frequencies.
void KELVOcepdis_param(const kelvo::KelvoVectorDC<float>& weights, const CepdisView& freqs,
                       float sr, const CepdisView& amps, const kelvo::KelvoVectorDC<float>& refs,
                       kelvo::KelvoVectorDC<float>& coeffs) {
  const int n = refs.size();
  const int P = coeffs.size();
  // An order of zero must leave here: 2 * P - 1 below would be negative as a size, and D[0] would
  // not exist.
  if (P == 0) return;
  if (weights.size() < n || freqs.size() < n || amps.size() < n) {
    kelvo::KelvoError("KELVOcepdis_param:: fewer weights, frequencies or amplitudes than peaks\n");
  }
  std::vector<float> y(static_cast<std::size_t>(n));
  std::vector<float> x(static_cast<std::size_t>(n));
  std::vector<float> w(static_cast<std::size_t>(n));
  const double step = 6.283185307179586 / static_cast<double>(sr);
  for (int i = 0; i < n; ++i) {
    w[i] = weights[i];
    // The ratio must be positive and finite; the pivot test further down sees only weights and
    // frequencies, not this value.
    y[i] = weights[i] * std::log(amps[i] / refs[i]);
    x[i] = static_cast<float>(std::cos(static_cast<double>(freqs[i]) * step));
  }
  std::vector<float> b(static_cast<std::size_t>(P));
  cepdis_cosine_sums(y, x, b);
  std::vector<float> s(static_cast<std::size_t>(2 * P - 1));
  cepdis_cosine_sums(w, x, s);
  for (float& v : s) v *= 0.5f;
  std::vector<float> G(static_cast<std::size_t>(P * P));
  const auto g = [&](int k, int l) -> float& { return G[static_cast<std::size_t>(k * P + l)]; };
  for (int k = 0; k < P; ++k) {
    for (int l = 0; l <= k; ++l) {
      // cos(a)cos(b) is half of cos(a - b) + cos(a + b), so sums of orders 0 to 2P - 2 supply the
      // whole matrix without a pass over the peaks per entry: g(2, 1) = s[1] + s[3], the half
      // being already in s.
      g(k, l) = s[static_cast<std::size_t>(k - l)] + s[static_cast<std::size_t>(k + l)];
      g(l, k) = g(k, l);
    }
  }
  for (int k = 0; k < P; ++k) g(k, k) += static_cast<float>(k * k) * kCepdisRho;
  // Root-free Cholesky G = L D L^T with L^-1 alongside; consecutive pivots must agree in sign.
  std::vector<float> L(static_cast<std::size_t>(P * P), 0.0f);
  std::vector<float> Li(static_cast<std::size_t>(P * P), 0.0f);
  const auto l = [&](int i, int j) -> float& { return L[static_cast<std::size_t>(i * P + j)]; };
  const auto li = [&](int i, int j) -> float& { return Li[static_cast<std::size_t>(i * P + j)]; };
  std::vector<float> D(static_cast<std::size_t>(P));
  for (int i = 0; i < P; ++i) {
    l(i, i) = 1.0f;
    li(i, i) = 1.0f;
  }
  bool definite = true;
  D[0] = g(0, 0);
  if (P > 1) {
    l(1, 0) = g(1, 0) / D[0];
    D[1] = g(1, 1) - l(1, 0) * l(1, 0) * D[0];
    li(1, 0) = -l(1, 0);
    definite = D[1] * D[0] > 0.0f;
  }
  for (int i = 2; i < P && definite; ++i) {
    // j must run downwards: the inverse entry li(i, j) needs l(i, m) for the m between j and i,
    // while l(i, j) itself needs only G and earlier rows of Li.
    for (int j = i - 1; j >= 0; --j) {
      float acc = g(i, j);
      for (int m = 0; m < j; ++m) acc += g(i, m) * li(j, m);
      l(i, j) = acc / D[j];
      float inv = -l(i, j);
      for (int m = j + 1; m < i; ++m) inv -= l(i, m) * li(m, j);
      li(i, j) = inv;
    }
    float d = g(i, i);
    for (int j = 0; j < i; ++j) d -= (l(i, j) * D[j]) * l(i, j);
    D[i] = d;
    definite = D[i] * D[i - 1] > 0.0f;
  }
  // A single pivot has no neighbour to compare with, so it is tested directly. NaN pivots fail
  // too: without peaks D[0] is 0, l(1, 0) becomes 0 / 0, and the coefficients end up zero, which
  // makes the envelope 1 throughout.
  if (!definite || (P == 1 && !(D[0] > 0.0f))) {
    for (int k = 0; k < P; ++k) coeffs[k] = 0.0f;
    printMessage(
        "%s",
        "warning: the cepstral distance of an envelope meets a matrix that is not positive "
        "definite\n");
    return;
  }
  // Forward substitution with L, division by the pivots, then back substitution with the transpose
  // of L, which is why the last loop reads l(j, i).
  std::vector<float> z(b);
  for (int i = 0; i < P; ++i) {
    for (int j = 0; j < i; ++j) z[i] -= l(i, j) * z[j];
  }
  for (int i = 0; i < P; ++i) z[i] /= D[i];
  for (int i = P - 1; i >= 0; --i) {
    float c = z[i];
    for (int j = i + 1; j < P; ++j) c -= l(j, i) * coeffs[j];
    coeffs[i] = c;
  }
}

// Works in place: N contiguous floats from env's first element serve as the transform buffer,
// whatever the stride. Coefficients from index N on are dropped, and an envelope of fewer than two
// bins stays untouched.
void cepdis_envelope(const kelvo::KelvoVectorDC<float>& coeffs, CepdisView& env) {
  const int M = env.size();
  if (M < 2) return;
  const int N = 2 * (M - 1);
  const int stride = env.stride();
  float* B = &env[0];
  const int P = coeffs.size();
  for (int k = 0; k < N; ++k) B[k] = k < P ? coeffs[k] : 0.0f;
  if (!libfft::realfft(B, B, N, 1, nullptr)) kelvo::KelvoError("realfft_vec:: Error in realfft");
  // Saved before the loop, which at stride 1 overwrites B[1] when q = 1.
  const float nyquist = B[1];
  // Reading at 2 * q never trails the write at q * stride, so no real part is lost. At stride 2
  // the odd slots keep the imaginary parts, the phases that belong to the exponentials.
  for (int q = 0; q <= M - 2; ++q) B[q * stride] = std::exp(B[2 * q]);
  // The last bin, outside the transform's area, gets the series at half the sample rate; the
  // phase of bin 0 is that of a real positive value.
  env[M - 1] = std::exp(nyquist);
  if (stride == 2) B[1] = 0.0f;
}

// The vector of ones acts as both weights and references, so each peak counts equally and the
// plain log amplitude is fitted.
void cepdis_param(const CepdisView& freqs, const CepdisView& amps, CepdisView& env, float sr,
                  kelvo::KelvoVectorDC<float>& coeffs) {
  kelvo::KelvoVectorDC<float> ones;
  ones.resize(freqs.size(), 1.0f);
  KELVOcepdis_param(ones, freqs, sr, amps, ones, coeffs);
  cepdis_envelope(coeffs, env);
}

void cepdis_param_weighted(const CepdisView& freqs, const CepdisView& amps,
                           const kelvo::KelvoVectorDC<float>& weights, CepdisView& env, float sr,
                           kelvo::KelvoVectorDC<float>& coeffs) {
  kelvo::KelvoVectorDC<float> ones;
  ones.resize(freqs.size(), 1.0f);
  KELVOcepdis_param(weights, freqs, sr, amps, ones, coeffs);
  cepdis_envelope(coeffs, env);
}

}  // namespace trv_2_99_115
