#pragma once

#include "engine/analysis/zuzoror-pic.h"
#include "kelvo/kelvo_dense_vector_dc.h"

namespace trv_2_99_115 {

// Module kinds of the discrete-cepstrum analysis ("ced"; "ced_inv" builds the same kind) and of
// the cepstral formant analysis ("formant_ced").
constexpr int kCedAnalysisModuleKind = 257;
constexpr int kCedInverseKind = 273;
constexpr int kFormantCedModuleKind = 259;

// The discrete-cepstrum envelope analysis: the spectral peaks of each frame that stand at or
// above a cepstrally smoothed copy of the spectrum, weighted by their excess over it and held
// down at 0 Hz by up to two anchor points, are fitted by a discrete cepstrum of the envelope
// order; the output frame holds the envelope as N/2 + 1 linear amplitudes with zero phases (or
// its inverse for "ced_inv") and, on request, the coefficients (kind 3).
class Cepdis : public TrackPic {
 public:
  Cepdis(Module_Zuzororur* host, int channel) : TrackPic(host, channel) {}
  ~Cepdis() override;

  void init(AnalysisSettings& settings) override;
  int run_analysis(DataFrame* in, DataFrame* out) override;
  void fct_connect(Module_Zuzororur* host, DataFrame* in) override;
  void print_params(Module_Zuzororur* host) override;

  DataFrame* mPeakFrame = nullptr;  // the peak analysis's frame; owned
  kelvo::KelvoVectorDC<float> mSmoothSpec;
  kelvo::KelvoVectorDC<float> mCepCoefs;
  kelvo::KelvoVectorDC<float> mWeights;
  bool mOutputCoefs = false;
  int mInverse = 0;

 protected:
  // The cepstrally smoothed amplitude spectrum of mAnaFrame into mSmoothSpec.
  void smoothSpectrum();
  // Keeps the peaks at or above the smoothed spectrum, adds the anchors; returns their count.
  int selectPoints(int n);
  // The flat envelope of a frame without usable peaks.
  void flatEnvelope(DataFrame& out);
};

// The cepstral formant analysis: the formants of the discrete-cepstrum envelope of each frame,
// as formant triples (kind 5) in an output frame without spectral data.
class Formant_ced : public Cepdis {
 public:
  Formant_ced(Module_Zuzororur* host, int channel) : Cepdis(host, channel) {}
  ~Formant_ced() override;

  void init(AnalysisSettings& settings) override;
  int run_analysis(DataFrame* in, DataFrame* out) override;
  void fct_connect(Module_Zuzororur* host, DataFrame* in) override;
  void print_params(Module_Zuzororur* host) override;

  int mNbFormant = 5;
  DataFrame* mEnvFrame = nullptr;  // owned
};

// The factory of the discrete-cepstrum analysis: the host (kind 257) with a Cepdis, named
// "discrete cepstre analysis module", run name "run_ced".
Module* new_ced(AnalysisSettings* settings, P_handle* handle, int channel, int inputIndex);
// The factory of the cepstral formant analysis: the host (kind 259, sex hetero) with a
// Formant_ced, named "Formant analysis module", run name "run_formant_ced".
Module* new_formant_ced(AnalysisSettings* settings, P_handle* handle, int channel, int inputIndex);

}  // namespace trv_2_99_115
