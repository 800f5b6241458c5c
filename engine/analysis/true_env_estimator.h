#pragma once

#include "engine/graph/complex_float.h"
#include "kelvo/kelvo_dense_vector_dc.h"

namespace trv_2_99_115 {

// The state of the true-envelope estimation of spectral envelopes: its settings, the sizes of
// its transforms, the cepstral window and the two tables of complex exponentials. The
// estimation itself belongs to the envelope processor; this object holds what it sets up.
class TrueEnvEstimator {
 public:
  // Option bits of mFlags.
  static constexpr unsigned kHammingWindow = 0x1;
  static constexpr unsigned kMelLogWarping = 0x2;
  static constexpr unsigned kNuttallWindow = 0x4;
  static constexpr unsigned kNoFastPath = 0x10;
  static constexpr unsigned kFullSizeCepstrum = 0x20;
  static constexpr unsigned kPreSmoothing = 0x200;
  static constexpr unsigned kKeepPhases = 0x400;
  static constexpr unsigned kFromAnalysis = 0x800;

  TrueEnvEstimator() = default;
  TrueEnvEstimator(const TrueEnvEstimator&) = delete;
  TrueEnvEstimator& operator=(const TrueEnvEstimator&) = delete;

  // With N (mSpecFftSize), M (mCepFftSize) and L (mOrder) stored by the caller: the reduced
  // transform size F from `order`, the cepstral window of mCepWinType, the trigonometric table
  // (grown to N/2 + 1 entries, never shrunk), the rotation table (F/2 + 1 entries when F < M),
  // and mBuiltFlags = mFlags.
  void setOrder(int order);

  kelvo::KelvoVectorDC<ComplexFloat> mTrigTable;
  kelvo::KelvoVectorDC<ComplexFloat> mRotTable;
  kelvo::KelvoVectorDC<float> mCepWindow;
  int mCepWinType = 0;
  int mBuiltWinType = 0;
  double mOrderScale = 1.0;
  unsigned mFlags = 0;
  unsigned mBuiltFlags = ~0u;
  int mPresmoothFactor = 2;
  float mLastDifference = 0.0f;
  int mOrder = 0;
  int mCepFftSize = 0;
  int mFastFftSize = 2;
  int mSpecFftSize = 0;
  int mAnalysisWindowSize = 0;
  int mIterationLimit = 200;
  double mWarpSettings[2] = {0.022675736961451247, 0.022675736961451247};
  double mFurtherSettings[2] = {1.0, 1.0};
  // The real cepstrum of the last estimated envelope (natural-log amplitudes), c0 first; its
  // size is set by the estimation.
  kelvo::KelvoVectorDC<float> mCepstrum;
};

}  // namespace trv_2_99_115
