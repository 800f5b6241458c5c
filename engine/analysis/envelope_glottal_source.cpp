// The glottal source of a frame as the envelope processor gives it: the LF pulse spectrum on the
// processor's bins, an empty source, the glottal settings' values with their zero rule, and the
// four-wide logarithm that removes a linear source from a logarithmic envelope.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/analysis/envelope_processor.h"
#include "engine/analysis/glottal/glott_puls_spectrum.h"
#include "engine/core/p_handle.h"
#include "engine/graph/data_frame_ana.h"

namespace trv_2_99_115 {

void EnvelopeProcessor::clearGlottalSource(DataFrameAna& frame) {
  const int n = frame.mEnv.mvPart.size();
  frame.mSourceNoiseLevel = 0.0f;
  frame.mExSourceFilAmp.mvPart.resize(n);
  std::fill(frame.mExSourceFilAmp.mvPart.data(), frame.mExSourceFilAmp.mvPart.data() + n, 0.0f);
  frame.mExSourceFilAmp.mLogRep = true;
  frame.mExSourceFilAmp.mCont = 0;
  if (keepsSourcePhase()) {
    frame.mExSourcePha.mvPart.resize(n);
    std::fill(frame.mExSourcePha.mvPart.data(), frame.mExSourcePha.mvPart.data() + n, 0.0f);
    frame.mExSourcePha.mCont = 0;
  }
}

void EnvelopeProcessor::getGlottPulsSpectrum(float f0, float alpha, float asym, float te, float ta,
                                             float epar, float vuFreq, float& noiseLevel,
                                             GlottFloatVector& amp, GlottFloatVector* phase) {
  const bool simple = mHandle != nullptr && mHandle->sseSimple;
  trv_2_99_115::getGlottPulsSpectrum(mFftSize, mSampleRate, mLFModel, mGlottSpec, simple, f0, alpha,
                                     asym, te, ta, epar, vuFreq, noiseLevel, amp, phase);
}

float glottalSettingValue(ParameterHandler& p, double t, const kelvo::KelvoVectorDC<double>& rt) {
  const int n = p.numBreakPoints();
  if (p.rtSlot() < 0 && n >= 2) {
    const float* x = p.breakPointTimes();
    const float* y = p.breakPointValues();
    // The two break points that enclose t.
    const float* right = std::upper_bound(x, x + n, static_cast<float>(t));
    if (right != x && right != x + n) {
      const int i = static_cast<int>(right - x) - 1;
      if (static_cast<double>(x[i]) < t && (y[i] == 0.0f || y[i + 1] == 0.0f)) return 0.0f;
    }
  }
  return p.getValue(t, rt);
}

void log2_ps(const float* in, float* out) {
  for (int i = 0; i < 4; ++i) {
    const float x = in[i];
    std::uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    float e = static_cast<float>(b >> 23);
    // An infinity or NaN stands in for its exponent, so that it comes out unchanged.
    if ((b >> 23) == 0xffu) e = x;
    const std::uint32_t cb = (b & 0x3fffffffu) | 0x3f800000u;
    float c;
    std::memcpy(&c, &cb, sizeof c);
    float d;
    float k;
    if (c > 1.23f) {
      d = c * 0.5f - 1.0f;
      k = 126.0f;
    } else {
      d = c - 1.0f;
      k = 127.0f;
    }
    const float d2 = d * d;
    const float q = (d2 + 1.9233334f * d + 1.3161324f) * (d2 + 0.6364446f * d + 1.1691042f) *
                    (d2 - 1.9018832f * d + 1.040009f) * (d2 - 0.8927664f * d + 1.0581642f);
    const float p = d * (1.442695f - 0.4259921f * d * q);
    out[i] = (e - k + p) * 0.6931472f;
  }
}

void logVectorPs(float* v, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) log2_ps(v + i, v + i);
  for (; i < n; ++i) v[i] = std::log(v[i]);
}

}  // namespace trv_2_99_115
