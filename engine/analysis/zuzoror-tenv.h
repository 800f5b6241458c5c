#pragma once

#include "engine/analysis/fft_analysis.h"
#include "engine/graph/complex_float.h"
#include "kelvo/kelvo_cplx.h"
#include "kelvo/kelvo_dense_vector_dc.h"

namespace trv_2_99_115 {

// Module kind of the true-envelope analysis ("tenv"; "tenv_inv" builds the same kind).
constexpr int kTEnvAnalysisModuleKind = 267;
constexpr int kTEnvInverseKind = 283;

// The true-envelope analysis: the STFT analysis in true-envelope mode leaves the natural log of
// the envelope in each delivered frame's amplitudes (and its phase when the envelope processor
// carries it); this method turns it into linear amplitudes E (1/E for "tenv_inv"), cleans the
// phases and, on request, writes the envelope's cepstrum (kind 3) or the line spectral
// frequencies of an all-pole model of E^2 followed by its gain (kind 4) into the extended
// header.
class TEnv : public Fft {
 public:
  TEnv(Module_Zuzororur* host, int channel) : Fft(host, channel) {}
  ~TEnv() override = default;

  void init(AnalysisSettings& settings) override;
  int run_analysis(DataFrame* in, DataFrame* out) override;
  void fct_connect(Module_Zuzororur* host, DataFrame* in) override;

  // The post-processing of a frame the base analysis delivered with result r (0, 1 or 3).
  void finishFrame(DataFrame& out);

  int mInverse = 0;
  bool mOutputCoefs = false;
  bool mOutputLsf = false;
  int mLsfOrder = 44;
  int mLsfMethod = 1;  // 1 companion matrix, 2 Newton (companion matrix when it fails)
  kelvo::KelvoVectorDC<float> mPowSpec;
  kelvo::KelvoVectorDC<kelvo::kelvo_cplx_class::cplx<double>> mPackedSpec;
  kelvo::KelvoVectorDC<double> mAutoCorr;
  kelvo::KelvoVectorDC<double> mLpcCoefs;
  kelvo::KelvoVectorDC<double> mLsf;
  kelvo::KelvoVectorDC<double> mSumRoots;
  kelvo::KelvoVectorDC<double> mDiffRoots;
  kelvo::KelvoVectorDC<ComplexFloat> mCepWork;

 protected:
  void lsfOutput(DataFrame& out);
  void cepstrumOutput(DataFrame& out);
  // Whether the envelope processor carries the envelope phase.
  bool envPhase() const;
  // The envelope order of a frame for the zero-frame cepstrum.
  int frameEnvOrder(const DataFrame& out);
};

// The factory of the true-envelope analysis: the host (kind 267) with a TEnv, named "True
// Envelope analysis module".
Module* new_tenv(AnalysisSettings* settings, P_handle* handle, int channel, int inputIndex);

}  // namespace trv_2_99_115
