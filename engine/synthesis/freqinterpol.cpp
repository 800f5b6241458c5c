// Half-bin frequency interpolation and the per-window autocorrelation tables of the shape-delay
// estimation. A correlation of two windowed frames carries the window's autocorrelation; the
// tables built here let the estimation divide it out (floored reciprocal) and weight its lag
// search with it, at the lag step 1/os of the oversampled correlation, directly and after the
// spectra were brought to half-bin resolution.

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/engine_limits.h"
#include "engine/core/message_printers.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/synthesis/synthese.h"
#include "fft/libfft.h"
#include "fft/plans/fft_plans.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

namespace {

constexpr float kFreqInterpAttenuation = 60.0f;
constexpr float kFreqInterpWidth = 0.07f;

void freqInterpForward(float* data, int n) {
  if (!libfft::realfft(data, data, n, 1, nullptr)) {
    kelvo::KelvoError("realfft_vec:: Error in realfft");
  }
}

void freqInterpInverse(float* data, int n) {
  if (!libfft::realfft(data, data, n, -1, nullptr)) {
    kelvo::KelvoError("realifft_vec:: Error in realfft");
  }
}

// The floored reciprocal of an autocorrelation table: 1 / max(acf[j], acf[b]), zero from lag b
// to its mirror image; then the table itself is cut to zero from lag a to its mirror image.
void freqInterpReciprocal(kelvo::KelvoVectorDC<float>& acf, kelvo::KelvoVectorDC<float>& inv,
                          long long a, long long b) {
  const long long len = acf.size();
  if (inv.size() != acf.size()) inv.resize(acf.size());
  const float floorValue = acf[static_cast<int>(std::min(b, len - 1))];
  for (int j = 0; j < acf.size(); ++j) inv[j] = 1.0f / std::max(acf[j], floorValue);
  if (b <= len - b) {
    for (long long j = b; j <= len - b; ++j) inv[static_cast<int>(j)] = 0.0f;
  }
  if (a <= len - a) {
    for (long long j = a; j <= len - a; ++j) acf[static_cast<int>(j)] = 0.0f;
  }
}

}  // namespace

void Module_Synthese::designFreqInterpol(int n, kelvo::KelvoVectorDC<float>& taps,
                                         float& centreGain, float attenuationDb,
                                         float transitionWidth) {
  const float d = attenuationDb - 8.0f;
  const double x = static_cast<double>(d) * 0.437636761487965 /
                   static_cast<double>(transitionWidth) * 0.15915494309189535;
  long long len = std::llrint(x);
  if (len % 2 == 0) len += 1;
  if (((len - 1) / 2) % 2 == 0) len += 2;
  // The filter reads len bins of the 2n-point spectrum, which holds n of them.
  if (len < 3 || len > n) {
    throw InternalError("Module_Synthese::designFreqInterpol",
                        "FFT size too small for the frequency-interpolation filter\n", -1);
  }
  const int L = static_cast<int>(len);
  const double a21 = static_cast<double>(attenuationDb) - 21.0;
  const float beta = static_cast<float>(0.5842 * std::pow(a21, 0.4) + 0.07886 * a21);
  kelvo::KelvoVectorDC<float> w;
  w.resize(L);
  libfft::window(static_cast<lf_WindowType>(5), L, w.elbegin(), beta, nullptr, nullptr, nullptr,
                 nullptr);
  auto& X = mvFreqInterpWork;
  X.resize(0);
  X.resize(2 * n, 0.0f);
  std::fill(X.elbegin(), X.elbegin() + n, 2.0f);
  freqInterpForward(X.elbegin(), 2 * n);
  X[1] = 0.0f;
  libfft::phdetrendc(X.elbegin(), X.elbegin() + 2 * L, X.elbegin(), n, 2 * n, 1);
  const float twoN = static_cast<float>(2 * n);
  centreGain = X[0] * w[(L - 1) / 2] / twoN;
  const int J = (L + 1) / 2;
  const int h = J / 2;
  if (taps.size() != J) taps.resize(J);
  for (int i = 0; i < h; ++i) {
    const float re = X[2 * (2 * i + 1)];
    taps[h + i] = re;
    taps[h - 1 - i] = re;
  }
  for (int i = 0; i < J; ++i) taps[i] = (w[2 * i] / twoN) * taps[i];
}

void Module_Synthese::applyFreqInterpol(const kelvo::KelvoVectorDC<float>& taps, float centreGain,
                                        const kelvo::KelvoVectorDC<ComplexFloat>& in,
                                        kelvo::KelvoVectorDC<ComplexFloat>& out, int lastBin) {
  const int M = in.size();
  const int J = taps.size();
  if (J < 2 || (J % 2) != 0) {
    throw InternalError("Module_Synthese::applyFreqInterpol", "bad interpolation filter\n", -1);
  }
  if (out.size() != 2 * M) out.resize(2 * M);
  // Downwards, so that in and out may be one vector.
  for (int k = M - 1; k >= 0; --k) {
    const ComplexFloat v = in[k];
    out[2 * k] = v;
    out[2 * k + 1] = ComplexFloat(0.0f, 0.0f);
  }
  // Bin k of the input as the filter sees it: beyond the spectrum (top, or a mirror image of a
  // spectrum shorter than the filter) it counts as zero.
  auto bin = [&](int k) { return k >= 0 && k < M ? out[2 * k] : ComplexFloat(0.0f, 0.0f); };
  auto& z = mvFreqInterpState;
  z.resize(0);
  z.resize(J - 1, ComplexFloat(0.0f, 0.0f));
  auto step = [&](ComplexFloat v) {
    const ComplexFloat y(taps[0] * v.real() + z[0].real(), taps[0] * v.imag() + z[0].imag());
    for (int j = 0; j + 2 < J; ++j) {
      z[j] = ComplexFloat(taps[j + 1] * v.real() + z[j + 1].real(),
                          taps[j + 1] * v.imag() + z[j + 1].imag());
    }
    z[J - 2] = ComplexFloat(taps[J - 1] * v.real(), taps[J - 1] * v.imag());
    return y;
  };
  // Mirror: the conjugates of bins J + 2 down to 1 stand for the negative frequencies.
  for (int k = J + 2; k >= 1; --k) {
    const ComplexFloat v = bin(k);
    step(ComplexFloat(v.real(), -v.imag()));
  }
  // Lead-in: bins 0 .. J/2 - 1.
  for (int k = 0; k < J / 2; ++k) step(bin(k));
  // Body: bins J/2 .. J/2 + s into the odd positions 1 .. 2 s + 1.
  const long long u = std::min<long long>(2LL * lastBin, 2LL * M - 1);
  long long s = -1;
  if (u >= J) {
    s = (u - J) / 2;
    for (long long k = 0; k <= s; ++k) {
      out[static_cast<int>(2 * k + 1)] = step(bin(static_cast<int>(J / 2 + k)));
    }
  }
  // Tail: zeros flush the filter into the following odd positions.
  const long long v0 = 2 * s + 3;
  const long long e = std::min<long long>(v0 + 2LL * J, 2LL * M - 1);
  if (e >= v0) {
    const long long c = (e - v0) / 2 + 1;
    for (long long k = 0; k < c; ++k) {
      out[static_cast<int>(v0 + 2 * k)] = step(ComplexFloat(0.0f, 0.0f));
    }
  }
  if (std::fabs(centreGain - 1.0f) > 2.384185791015625e-07f && lastBin >= 0) {
    const int top = std::min(lastBin, M - 1);
    for (int k = 0; k <= top; ++k) {
      const ComplexFloat v = out[2 * k];
      out[2 * k] = ComplexFloat(v.real() * centreGain, v.imag() * centreGain);
    }
  }
}

void Module_Synthese::initFreqInterpol() {
  const auto& windows = mHandle->windows[mTrack];
  const int count = static_cast<int>(windows.size());
  const int n = mFftSize;
  const long long os = mShapeInv;
  if (count > 0 && (n < 2 || (n % 2) != 0 || os < 1)) {
    throw InternalError("Module_Synthese::initFreqInterpol",
                        formatString("no frequency interpolation for FFT size %d and shape "
                                     "factor %d\n",
                                     n, mShapeInv),
                        -1);
  }
  if (count > 0 && os * n > kMaxShapeLagValues) {
    long long largest = 1;
    while (2 * largest * n <= kMaxShapeLagValues) largest *= 2;
    throw ParameterError(
        formatString("-shape %d with an FFT size of %d: the factor times the FFT size may be at "
                     "most %lld, so -shape %lld at most with this FFT size (-N, or the window "
                     "of -M)\n",
                     mShapeInv, n, kMaxShapeLagValues, largest),
        -1);
  }
  auto fit = [count](kelvo::KelvoVectorDC<kelvo::KelvoVectorDC<float>>& v) {
    if (v.size() != count) v.resize(count);
  };
  fit(mvWinAcf);
  fit(mvWinAcfInterp);
  fit(mvWinAcfInv);
  fit(mvWinAcfInterpInv);
  fit(mvFreqInterpTaps);
  if (mvFreqInterpGain.size() != count) mvFreqInterpGain.resize(count);
  const int no = static_cast<int>(os * n);
  const double r = mAcfReach;
  for (int i = 0; i < count; ++i) {
    const auto& win = windows[static_cast<std::size_t>(i)].win;
    const int W = win.size();
    const int used = std::min(W, n);
    const long long a = static_cast<long long>(static_cast<double>(W * os) * r);
    const long long b = static_cast<long long>(((r + 0.55) * W) * static_cast<double>(os));

    auto& A = mvWinAcf[i];
    A.resize(0);
    A.resize(n, 0.0f);
    std::copy(win.elbegin(), win.elbegin() + used, A.elbegin());
    freqInterpForward(A.elbegin(), n);
    A.resize(no, 0.0f);
    A[1] = 0.0f;
    for (int m = 0; 2 * m + 1 < no; ++m) {
      const float re = A[2 * m];
      const float im = A[2 * m + 1];
      A[2 * m] = re * re + im * im;
      A[2 * m + 1] = 0.0f;
    }
    freqInterpInverse(A.elbegin(), no);
    const float a0 = A[0];
    for (int j = 0; j < no; ++j) A[j] = A[j] / a0;
    freqInterpReciprocal(A, mvWinAcfInv[i], a, b);

    float gain = 1.0f;
    designFreqInterpol(n, mvFreqInterpTaps[i], gain, kFreqInterpAttenuation, kFreqInterpWidth);
    mvFreqInterpGain[i] = gain;

    kelvo::KelvoVectorDC<ComplexFloat> X;
    X.resize(n / 2);
    float* xf = reinterpret_cast<float*>(X.elbegin());
    std::fill(xf, xf + n, 0.0f);
    std::copy(win.elbegin(), win.elbegin() + used, xf);
    freqInterpForward(xf, n);
    xf[1] = 0.0f;
    libfft::phdetrendc(xf, xf + n, xf, W, n, 1);
    applyFreqInterpol(mvFreqInterpTaps[i], gain, X, X, (n / 2) / 2);
    X.resize(no, ComplexFloat(0.0f, 0.0f));
    auto& D = mvWinAcfInterp[i];
    D.resize(0);
    D.resize(2 * no, 0.0f);
    for (int k = 0; k < no; ++k) {
      const float re = X[k].real();
      const float im = X[k].imag();
      D[2 * k] = re * re + im * im;
      D[2 * k + 1] = 0.0f;
    }
    freqInterpInverse(D.elbegin(), 2 * no);
    const float d0 = D[0];
    for (int j = 0; j < 2 * no; ++j) D[j] = D[j] / d0;
    freqInterpReciprocal(D, mvWinAcfInterpInv[i], a, b);
  }
}

}  // namespace trv_2_99_115
