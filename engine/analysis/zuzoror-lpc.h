#pragma once

#include <atomic>

#include "engine/graph/zuzoror.h"
#include "engine/graph/zuzoror_method.h"
#include "engine/util/parameter_handler.h"
#include "kelvo/kelvo_dense_vector_dc.h"

namespace trv_2_99_115 {

class DataFrame;
class EnvelopeProcessor;
class P_handle;

// Module kind of the LPC envelope analysis ("lpc"; "lpc_inv" builds the same kind).
constexpr int kLpcAnalysisModuleKind = 260;
constexpr int kLpcInverseKind = 276;

// The LPC envelope analysis: every input frame is windowed, its biased autocorrelation solved
// by the Levinson-Durbin recursion for A(z) = 1 + a1 z^-1 + ... + ap z^-p, and the all-pole
// envelope G / |A| (or the inverse filter |A| / G for "lpc_inv") sampled on the N/2 + 1 bins of
// a real FFT of the window size N, as amplitude/phase pairs. On request the gain and a1 .. ap
// go into the frame's extended header (kind 2). Works on the input's samples; with an FFT
// pre-processing module in front it takes that module's signal unwindowed.
class Lpc : public AnalysisMethod {
 public:
  Lpc(Module_Zuzororur* host, int channel) : AnalysisMethod(host), mChannel(channel) {}
  ~Lpc() override;

  void init(AnalysisSettings& settings) override;
  // 1 after an analysed frame or a flat frame of the inverse and true-LPC variants, 0 after a
  // silent frame of the plain envelope.
  int run_analysis(DataFrame* in, DataFrame* out) override;
  void fct_connect(Module_Zuzororur* host, DataFrame* in) override;
  void print_params(Module_Zuzororur* host) override;
  // Empties the envelope processor's work vectors (storage kept).
  void reset() override;

  // The envelope processor's envelope scaling of the amplitude/phase spectrum of `frame`,
  // with the energy normalisation x.
  void scaleEnvelope(DataFrame& frame, float x);

  int mChannel;
  int mWindowSize = 0;  // N: window size, FFT size of the envelope
  int mTrueLpc = 0;     // no gain, no envelope scaling
  bool mOutputCoefs = false;
  kelvo::KelvoVectorDC<double> mSignal;
  kelvo::KelvoVectorDC<double> mAutoCorr;
  kelvo::KelvoVectorDC<double> mLpcCoefs;
  float mNormFactor = 1.0f;
  bool mInverse = false;
  bool mOwnWindow = true;
  EnvelopeProcessor* mEnvProc = nullptr;  // owned
  ParameterHandler mOrderParam;
  kelvo::KelvoVectorDC<float> mLogEnv;
  double mLastError = 0.0;  // prediction error power of the last analysed frame

 protected:
  // Whether the envelope processor scales envelopes.
  bool scalingOn() const;
};

// The factory of the LPC analysis for "lpc" and "lpc_inv": the host (kind 260, sex hetero) with
// an Lpc, named "LPC analysis module", run name "run_lpc".
Module* new_lpc(AnalysisSettings* settings, P_handle* handle, int channel, int inputIndex);

// Process-wide once-flags of the warning about a polynomial spectrum that reaches zero: one for
// the envelope, one for the inverse filter.
extern std::atomic<bool> gLpcWarnedEnvelope;
extern std::atomic<bool> gLpcWarnedInverse;

}  // namespace trv_2_99_115
