#pragma once

#include "engine/graph/complex_float.h"
#include "kelvo/kelvo_dense_vector_dc.h"

struct lf_FFTPlan;

namespace trv_2_99_115 {

// A non-owning view of float values: data, count and stride.
struct FloatStrideView {
  const float* data = nullptr;
  int size = 0;
  int stride = 1;
  bool col = false;
  bool chr = false;
};

// The state of the true-envelope estimation of spectral envelopes (iterated cepstral smoothing):
// its settings, the sizes of its transforms, the cepstral window, the tables of complex
// exponentials and the work vectors that getTrueEnv reuses from frame to frame.
class TrueEnvEstimator {
 public:
  // Option bits of mFlags.
  static constexpr unsigned kHammingWindow = 0x1;
  static constexpr unsigned kMelLogWarping = 0x2;
  static constexpr unsigned kNuttallWindow = 0x4;
  static constexpr unsigned kNoEnergyControl = 0x8;
  static constexpr unsigned kNoFastPath = 0x10;
  static constexpr unsigned kFullSizeCepstrum = 0x20;
  static constexpr unsigned kControlSqrt = 0x40;
  static constexpr unsigned kPeakInterp = 0x80;
  static constexpr unsigned kMeanAmpUnvoiced = 0x100;
  static constexpr unsigned kPreSmoothing = 0x200;
  static constexpr unsigned kKeepPhases = 0x400;
  static constexpr unsigned kFromAnalysis = 0x800;  // the input spectrum is natural-log amplitude
  static constexpr unsigned kLogInput = kFromAnalysis;
  static constexpr unsigned kKeepWarped = 0x1000;

  TrueEnvEstimator() = default;
  TrueEnvEstimator(const TrueEnvEstimator&) = delete;
  TrueEnvEstimator& operator=(const TrueEnvEstimator&) = delete;

  // With N (mSpecFftSize), M (mCepFftSize) and L (mOrder) stored by the caller: the reduced
  // transform size F from `order`, the cepstral window of mCepWinType, the trigonometric table
  // (grown to N/2 + 1 entries, never shrunk), the rotation table (F/2 + 1 entries when F < M),
  // and mBuiltFlags = mFlags.
  void setOrder(int order);
  // The uniform axis 0..M (mLinAxis) and the warped coordinate of each bin (mWarpAxis) for
  // `count` bins of a half spectrum (binsMode true, count = M + 1 >= 2) or a full FFT length
  // (binsMode false), and the warp ratio. Nothing changes when mLinAxis has `count` values.
  void setSpectrumSize(int count, bool binsMode);
  // Grows mTrigTable to (cos, sin)(2 pi j / N) for j = 0 .. N/2 unless it holds that many.
  void growTrigTable(int N);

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
  int mAnalysisWindowSize = 0;  // upper bound of the cepstral FFT size (the frame's window)
  int mIterationLimit = 200;
  // The warping break frequency divided by the sample rate: [0] as given, [1] the one used.
  double mWarpSettings[2] = {0.022675736961451247, 0.022675736961451247};
  double mFurtherSettings[2] = {1.0, 1.0};
  double mVoicedFrac = 1.0;  // part of the band fitted to peaks with kMeanAmpUnvoiced
  double mWarpRatio = 1.0;   // warp ratio of the current warped axis

  // Work vectors of getTrueEnv.
  kelvo::KelvoVectorDC<float> mReducedPos;  // bin positions of a reduced spectrum
  kelvo::KelvoVectorDC<float> mFullPos;     // 0 .. N/2
  kelvo::KelvoVectorDC<float> mWork;
  kelvo::KelvoVectorDC<float> mFastWork;
  kelvo::KelvoVectorDC<float> mFastSpec;
  kelvo::KelvoVectorDC<float> mEnv;  // accumulated smoothed log envelope
  kelvo::KelvoVectorDC<float> mLinAxis;
  kelvo::KelvoVectorDC<float> mWarpAxis;
  kelvo::KelvoVectorDC<float> mSavedSpec;
  kelvo::KelvoVectorDC<float> mInterpOut;
  kelvo::KelvoVectorDC<float> mCepstrum;  // real cepstrum of the last envelope, mOrder + 1 values
  kelvo::KelvoVectorDC<float> mPhase;     // minimum phase of the last envelope (kKeepPhases)
  FloatStrideView mCepView;
  FloatStrideView mPhaseView;
};

// The true envelope of the half spectrum `input` (M + 1 values, M + 1 = 1 or 2^k + 1; natural
// log amplitudes with kLogInput, linear amplitudes otherwise) into `output` as natural-log
// amplitudes, one per bin. `maxDevDb` is the largest deviation in dB the envelope may lie below
// a spectral peak; `order` the requested cepstral order. Every transform runs with `plan` (may
// be null). Returns the effective order; the cepstrum is left in mCepstrum and, with
// kKeepPhases, the minimum phase in mPhase / mPhaseView. kelvo::error "getTrueEnv error:: input
// vector has to have length 2^N+1 !" for other sizes.
int getTrueEnv(TrueEnvEstimator& e, const kelvo::KelvoVectorDC<float>& input,
               kelvo::KelvoVectorDC<float>& output, double maxDevDb, int order, lf_FFTPlan* plan);

// The cosine transform (DCT-I) of x[0 .. M] in place, M a power of two of at least 2, through a
// real FFT of M points; the inverse form scales by 2 / M. `table` holds (cos, sin)(2 pi j / T)
// for j = 0 .. T/2, T/2 a multiple of M. kelvo::error "dct:: Error in realfft" when the FFT
// fails.
void trueEnvDct(float* x, int M, const kelvo::KelvoVectorDC<ComplexFloat>& table, bool inverse,
                lf_FFTPlan* plan);

// Piecewise-linear interpolation of the curve y(x) (y read with `yStride`) at the ascending
// points xi into `out`, held constant beyond both ends; out takes xi's length and orientation.
// kelvo errors when out holds fewer values than xi, when x and y differ in size or x is empty.
void interp1m(const float* x, int nx, const float* y, int ny, int yStride,
              const kelvo::KelvoVectorDC<float>& xi, kelvo::KelvoVectorDC<float>& out);

}  // namespace trv_2_99_115
