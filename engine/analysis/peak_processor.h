#pragma once

#include <cstdint>

#include "engine/graph/complex_float.h"
#include "engine/util/parameter_handler.h"
#include "kelvo/kelvo_dense_vector_dc.h"

namespace trv_2_99_115 {

class DataFrameAna;
class P_handle;
class DataFrameAna;
class PeakSLInfo2;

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

  // Synthesis-side peak processing (-syntr): the amplitude restart factor of the frame's
  // transients; amplitude, phase and frequency of the peaks rebuilt from the complex spectrum with
  // the per-bin phase and phase-increment memories; the peaks scaled for the voiced/unvoiced
  // mixing below a limit frequency; the peaks shifted for a transposition into mvOutCplx.
  void getAmpRestartFac(DataFrameAna& frame);
  void reconstructAPF(DataFrameAna& frame, kelvo::KelvoVectorDC<float>& phase,
                      kelvo::KelvoVectorDC<float>& phaseDiff, bool flag, bool sse);
  void scalePeaks(DataFrameAna& frame, int channel, bool sinMixGiven, float sinMix, float noiseMix,
                  bool useResidual, double limitFreq, kelvo::KelvoVectorDC<float>& phase,
                  kelvo::KelvoVectorDC<float>* phaseDiff);
  void shiftPeaksAS(DataFrameAna& frame, const PeakSLInfo2& slopes, float meanTransp,
                    float lastTransp, float noiseMix, float sinMix, bool useResidual,
                    const kelvo::KelvoVectorDC<std::uint8_t>& transientFlags);

  P_handle* mHandle;
  int mInputIndex;
  bool mFirstFrame = true;                           // the next processed frame is the first
  kelvo::KelvoVectorDC<ComplexFloat> mvOutCplx;      // output spectrum of shiftPeaksAS
  kelvo::KelvoVectorDC<ComplexFloat> mvSinCplxWork;  // sinusoid work spectrum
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
