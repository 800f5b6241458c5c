#pragma once

#include "engine/util/parameter_handler.h"
#include "kelvo/kelvo_dense_vector_dc.h"

namespace trv_2_99_115 {

class DataFrameAna;
class P_handle;

// The sinusoidal peak processor of one analysis: the settings the analysis set-up hands it and
// the FFT parameters of the connection. This is its option-off form, which processes no peak;
// the peak-processing subsystem replaces this file with the full processor under the same
// interface.
class PeakProcessor {
 public:
  PeakProcessor(P_handle* handle, int inputIndex);
  PeakProcessor(const PeakProcessor&) = delete;
  PeakProcessor& operator=(const PeakProcessor&) = delete;
  ~PeakProcessor();

  // N, the sample rate, its inverse and the bin spacing; the two state fields become 0.
  void setFftParams(int fftSize, double sampleRate);
  // Replaces the frame's harmonics that lack a usable peak against the linear target envelope
  // `targetEnv` (one amplitude per bin).
  void replacePeaks(DataFrameAna& frame, bool useScaledVuLimit,
                    const kelvo::KelvoVectorDC<float>& targetEnv);

  P_handle* mHandle;
  int mInputIndex;
  int mFftSize = 0;
  double mSampleRate = 0.0;
  double mInvSampleRate = 0.0;
  float mBinSpacing = 0.0f;
  int mStateA = 0;
  int mStateB = 0;
  bool mForceRelax = false;
  bool mPreserveTransients = false;
  ParameterHandler mTrAmpFac;
  ParameterHandler mTrRelax;
  ParameterHandler mTrRelaxTo;
  float mPeakReplaceLim = 10.0f;
};

}  // namespace trv_2_99_115
