/*
 * Turns the amplitudes of a half spectrum into a minimum-phase spectrum: floored log amplitude,
 * inverse transform to the cepstrum, folding onto its causal part, then forward transform and
 * exponential. Each stage leaves its result in one of the caller's work vectors, and m is resized
 * only after both transforms have succeeded.
 */
#include "engine/analysis/glottal/min_phase_spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fft/plans/fft_plans.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

GlottComplexVector& minPhaseSpectrum(const GlottComplexVector& x, GlottComplexVector& m,
                                     GlottComplexVector& logAmp, GlottFloatVector& cepstrum,
                                     GlottComplexVector& logMinPhase) {
  const int n = x.size();
  logAmp.resize(n);
  for (int k = 0; k < n; ++k) {
    const float power = x[k].re * x[k].re + x[k].im * x[k].im;
    // The floor also catches a power that is not a number.
    const float floored = power > 1.1920929e-7f ? power : 1.1920929e-7f;
    logAmp[k] = ComplexFloat(0.5f * std::log(floored), 0.0f);
  }
  const int size = 2 * n - 2;
  if (size < 2) throw kelvo::error("realifft_vec:: Error in realfft");
  // The real transform takes size floats with the Nyquist value in the imaginary slot of bin 0, so
  // the copy below can leave out bin n - 1.
  logAmp[0].im = logAmp[n - 1].re;

  cepstrum.resize(size);
  std::memcpy(cepstrum.data(), logAmp.data(), sizeof(float) * static_cast<std::size_t>(size));
  float* c = cepstrum.data();
  if (!libfft::realfft(c, c, size, -1, nullptr)) {
    throw kelvo::error("realifft_vec:: Error in realfft");
  }
  const int half = size / 2;
  // Indices 0 and half are their own mirror images and stay single; with size 8, indices 1 to 3
  // double and 5 to 7 become zero.
  for (int k = 1; k < half; ++k) c[k] = 2.0f * c[k];

  logMinPhase.resize(half);
  float* l = &logMinPhase[0].re;
  std::copy(c, c + half + 1, l);
  std::fill(l + half + 1, l + size, 0.0f);
  if (!libfft::realfft(l, l, size, 1, nullptr)) {
    throw kelvo::error("realfft_vec:: Error in realfft");
  }

  m.resize(n);
  const float dc = l[0];
  const float nyquist = l[1];
  m[0] = ComplexFloat(std::exp(dc), 0.0f);
  for (int k = 1; k < half; ++k) {
    const float a = l[2 * k];
    const float phi = std::fmod(l[2 * k + 1], 6.2831855f);
    const float g = std::exp(a);
    m[k] = ComplexFloat(g * std::cos(phi), g * std::sin(phi));
  }
  m[n - 1] = ComplexFloat(std::exp(nyquist), 0.0f);
  return m;
}

}  // namespace trv_2_99_115
