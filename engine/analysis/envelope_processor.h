#pragma once

#include "engine/util/parameter_handler.h"

namespace trv_2_99_115 {

class P_handle;
struct AnalysisSettings;

// The spectral envelope processor of one analysis (estimation and transformation of envelopes).
// This is its option-off form: it reads no envelope setting, transforms nothing and estimates
// no true envelope, so the analyses that keep one for a transposition let every frame through
// unchanged. The envelope subsystem replaces this file with the full processor under the same
// interface. A run that asks for an envelope transformation is refused at set-up with a
// ParameterError naming the option, rather than ignored.
class EnvelopeProcessor {
 public:
  // `vufOn`: the analysis estimates the voiced/unvoiced frequency. ParameterError "leccmd::\n"
  // ("zuzoror-fft:notbuilt" with the option) when the input's settings ask for an envelope
  // scaling (-envscal), warping (-envwarp) or glottal transformation (-envgl, -envrd, -envrdnew).
  EnvelopeProcessor(P_handle* handle, const AnalysisSettings& settings, bool vufOn, int channel,
                    int inputIndex);
  EnvelopeProcessor(const EnvelopeProcessor&) = delete;
  EnvelopeProcessor& operator=(const EnvelopeProcessor&) = delete;
  ~EnvelopeProcessor();

  // FFT size and sample rate of the analysis: records them and the bin width.
  void setFftParams(int fftSize, double sampleRate);
  // Whether envelopes are transformed (scaling, dynamic scaling, glottal transformation or
  // warping is set); always false in this form.
  bool transformsEnvelopes() const;

  P_handle* mHandle;
  int mFftSize = 0;
  double mSampleRate = 0.0;
  double mInvSampleRate = 0.0;
  float mBinWidth = 0.0f;
  bool mTrueEnvelope = false;  // envelopes are estimated as true envelopes
  bool mTrueEnvPhase = false;  // true envelope with phase
  bool mUseGlottalModel = false;
  bool mRdEstimation = false;
  bool mGlottTransSet = false;
  ParameterHandler mEnvScale;
  ParameterHandler mEnvLevelScale;
};

}  // namespace trv_2_99_115
