#pragma once

// The pitched-percussion f0 analysis (kind 274, `analyseurf0p`): one f0 and one amplitude per
// detected onset, from the log-amplitude spectrum averaged over a window after the onset.

#include "engine/analysis/fft_analysis.h"
#include "kelvo/kelvo_dense_vector_dc.h"

namespace trv_2_99_115 {

// Module kind of the pitched-percussion f0 analysis.
constexpr int kF0pAnalysisModuleKind = 274;
// 2^62: no onset pending.
constexpr double kNoOnsetPending = 4611686018427387904.0;

class analyseurf0p : public Fft {
 public:
  analyseurf0p(Module_Zuzororur* host, int channel);
  ~analyseurf0p() override;

  void init(AnalysisSettings& settings) override;
  int run_analysis(DataFrame* in, DataFrame* out) override;
  void fct_connect(Module_Zuzororur* host, DataFrame* in) override;
  void print_params(Module_Zuzororur* host) override;
  void reset() override;

  // What follows the STFT in one pass, with the pipeline's result r and mFftFrame holding the
  // analysed frame when r is 1 or 3: the onset bookkeeping, the accumulation, the estimate and
  // the output of the step table.
  int afterAnalysis(int r, DataFrame& out);
  // The estimate of the pending onset into mResult, the output frame stamped with the onset
  // time: 0, or -1 when no onset is pending.
  int createF0Results(DataFrame& out);
  // The two estimation methods on mLogAmpSum and mFrameCount; `A` is the amplitude scale.
  void estimateStrongestPeak(float A);
  void estimatePartials(float A);

  DataFrame* mFftFrame = nullptr;  // owned
  kelvo::KelvoVectorDC<float> mLogAmpSum;
  float mF0Factor = 1.0f;
  double mAnaDur = 0.0;
  double mAnaStart = 0.0;
  double mAnaOffset = -1.0;
  double mOnsetTime = kNoOnsetPending;
  float mF0Min = 50.0f;
  float mF0Max = 2000.0f;
  float mFMax = 4000.0f;
  float mMissComp = 0.2f;
  kelvo::KelvoVectorDC<float> mPartPos;
  kelvo::KelvoVectorDC<float> mPartWeight;
  kelvo::KelvoVectorDC<float> mTriangle;
  kelvo::KelvoVectorDC<int> mValleys;
  kelvo::KelvoVectorDC<int> mPartPeaks;
  kelvo::KelvoVectorDC<int> mPeaks;
  kelvo::KelvoVectorDC<float> mCandScore;
  kelvo::KelvoVectorDC<float> mInterpOut;
  kelvo::KelvoVectorDC<float> mLevelWeight;
  kelvo::KelvoVectorDC<float> mPartScore;
  float mRelBand = 1.0f;
  bool mHoldSteps = false;
  int mFrameCount = 0;
  bool mPendingStep = false;
  bool mHaveSaved = false;
  double mPendingTime = -kNoOnsetPending;
  float mResult[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float mSavedResult[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  double mDynRange = 50.0;
  double mEstimateTime = 0.0;  // onset time of the last estimate

 private:
  double sampleRate() const;
};

// The factory: "f0 pitched percussions analysis module", run name "run_f0p".
Module* new_f0p(AnalysisSettings* settings, P_handle* handle, int channel, int inputIndex);

}  // namespace trv_2_99_115
