#include "engine/analysis/glottal/estim_gci_data.h"

#include <algorithm>
#include <cmath>

#include "fft/plans/fft_plans.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

float EstimGCIData::getGCIFromSpectrum(const kelvo::Container::VectorSlice<float>& amp,
                                       const kelvo::Container::VectorSlice<float>& phase,
                                       const GlottFloatVector& logEnv,
                                       const GlottFloatVector& envPhase, double t0,
                                       const GlottFloatVector& window, float sr, float f0) {
  const int bins = amp.size();
  const int m = 2 * bins - 2;
  const int half = m / 2;
  // A spectrum of fewer than two bins has no transform.
  if (m < 2) throw kelvo::error("realifft_vec:: Error in realfft");
  // Segment length: an even number of samples, mPeriods periods (rounded half away from zero).
  // A length beyond any window is cut to the window below anyway.
  const double halfLength = std::round(static_cast<double>(mPeriods) * 0.5 *
                                       static_cast<double>(sr) / static_cast<double>(f0));
  const long long segLength =
      2 * static_cast<long long>(std::isfinite(halfLength)
                                     ? std::clamp(halfLength, 0.0, 1073741824.0)
                                     : (halfLength > 0.0 ? 1073741824.0 : 0.0));
  const float t0f = static_cast<float>(t0);
  const long long start =
      static_cast<long long>(std::floor(t0f - static_cast<float>(segLength / 2))) + 1;
  const long long end = start + segLength - 1;
  const float mOverSr = static_cast<float>(m) / sr;
  const float kmaxF = std::ceil(mOverSr * mMaxFreq);
  const int kmax = std::min(static_cast<float>(half), kmaxF) >= 0.0f
                       ? static_cast<int>(std::min(static_cast<float>(half), kmaxF))
                       : 0;

  // Phases with the delay of half the window removed, so that residual sample 0 is the first
  // sample of the window.
  const int windowLength = window.size();
  mPhase.resize(kmax + 1);
  if (bins > 0) {
    const float* first = &phase[0];
    libfft::phdetrendph(first, first + static_cast<std::ptrdiff_t>(kmax) * phase.stride() + 1,
                        phase.stride(), mPhase.data(), 1, windowLength, m, -1);
  }

  // Residual spectrum: the band above f0/2 up to kmax, divided by the envelope.
  mSpectrum.clear();
  mSpectrum.resize(half + 1);
  ComplexFloat* s = mSpectrum.data();
  const long long k1 =
      static_cast<long long>(std::floor(0.5 * static_cast<double>(mOverSr) * f0)) + 1;
  const long long kLast = std::min<long long>(kmax, std::min(logEnv.size(), envPhase.size()) - 1);
  for (long long k = std::max<long long>(k1, 1); k <= kLast; ++k) {
    const int i = static_cast<int>(k);
    const float theta = mPhase[i] - envPhase[i];
    const float g = amp[i] * std::exp(-logEnv[i]);
    s[i] = ComplexFloat(g * std::cos(theta), g * std::sin(theta));
  }
  s[0].im = s[half].re;
  s[half] = ComplexFloat(0.0f, 0.0f);
  float* signal = &s[0].re;
  if (!libfft::realfft(signal, signal, m, -1, nullptr)) {
    throw kelvo::error("realifft_vec:: Error in realfft");
  }

  // The segment, clipped to the samples that both the residual and the window hold.
  const long long first = std::max<long long>(start, 0);
  const long long last = std::min<long long>(end, std::min(m, windowLength) - 1);
  const int count = last >= first ? static_cast<int>(last - first + 1) : 0;
  mSegment.resize(count);
  for (int i = 0; i < count; ++i) {
    const long long j = first + i;
    float value = signal[j];
    if (mUnwindow && window[static_cast<int>(j)] != 0.0f) value /= window[static_cast<int>(j)];
    mSegment[i] = value;
  }
  if (count == 0) throw kelvo::error("min/max_elem called for empty vector \n");
  int imin = 0;
  for (int i = 1; i < count; ++i) {
    if (mSegment[i] < mSegment[imin]) imin = i;
  }
  return (static_cast<float>(first + imin) - t0f) / sr;
}

}  // namespace trv_2_99_115
