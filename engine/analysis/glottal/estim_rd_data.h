#pragma once

// The glottal Rd estimator: fits LF model spectra to the harmonics of a voiced frame by a grid or
// Brent search over Rd, with an optional Viterbi smoothing of the per-frame observations.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/analysis/glottal/lf_glott_model.h"
#include "engine/core/trv_queue.h"
#include "kelvo/kelvo_matrix_dc.h"
#include "kelvo/kelvo_views.h"

namespace trv_2_99_115 {

// |z| without overflow: the larger part times sqrt(1 + q^2), q the ratio of the smaller to it.
inline float safeAbs(const ComplexFloat& z) {
  const float x = std::fabs(z.re);
  const float y = std::fabs(z.im);
  const float big = std::max(x, y);
  if (big == 0.0f) return 0.0f;
  const float q = std::min(x, y) / big;
  return big * std::sqrt(1.0f + q * q);
}

// One frame's observation for the Viterbi smoothing: its weight and, per Rd grid value, the
// error while the search runs, then the scaled log-likelihood -e / (W * errStd * pi)^2.
struct RdObservation {
  float weight = 1.0f;
  GlottFloatVector values;
};

// One decoded frame: its Rd and the score 1 - sqrt(error) / pi.
struct RdScore {
  float rd;
  float score;
};

// The estimator's own LF model comes first: the estimator is the model wherever one is wanted.
class EstimRdData : public LFGlottModel {
 public:
  // Defaults; the model table will cover harmonics 0 ... tableHarmonics.
  explicit EstimRdData(int tableHarmonics);
  EstimRdData(const EstimRdData&) = delete;
  EstimRdData& operator=(const EstimRdData&) = delete;

  // Applies the Rd option string (tokens separated by ",", ";" or "/", keys rmin rmax rstep
  // resmet optmet mhfreq mhpart ohmin ohmax wd2i0 wd2i1 wd2i2 vit vwei ldt v_estd v_rstd),
  // checks the settings, builds the Rd grid, the transition table and the model table and
  // normalises the error weights. ParameterError on every failure.
  void initParams(const std::string& options);
  // 1 grid search, 2 Brent search; ParameterError otherwise.
  void setOptimizationMethod(int method);
  // The settings printout, one printParameter line per setting.
  void print() const;

  // Precomputes the model spectra of every grid Rd at harmonics 0 ... mTableHarmonics.
  void initModelTable();

  // The Rd of one voiced frame (0 < f0 < its voiced cut-off) from its amplitude and phase
  // spectrum (bins 0 ... N/2) and per-bin sinusoid flags. With Viterbi smoothing the frame's
  // observation is queued as well. ParameterError when fewer harmonics than ohmax + 1 fit.
  float getRdFromSpectrum(const kelvo::Container::VectorSlice<float>& amp,
                          const kelvo::Container::VectorSlice<float>& phase,
                          const kelvo::KelvoVectorDC<std::uint8_t>& flags, double time,
                          double frameStep, float sampleRate, float f0);
  // The Rd search on mHarmonics: t the frame time, tq the frame step (s), nReliable the number
  // of leading harmonics on reliable sinusoidal peaks.
  float optimizeRd(double t, double tq, int nReliable);
  // How far the harmonics' convolutive phase residual under the LF model of Rd is from linear.
  float getResidualError(float rd);
  // Decodes the queued observations into one (Rd, score) per frame and empties the queues.
  // InternalError when nothing is queued.
  const std::vector<RdScore>& decodeRdSequence();

  // Settings (option key in brackets).
  double mRdMin = 0.3;             // rmin
  double mRdMax = 5.5;             // rmax
  double mRdTol = 0.01;            // rstep: grid step and Brent tolerance
  int mRdGridSize = 0;             // derived
  double mRdTransStd = 0.03;       // v_rstd: Rd change per millisecond of frame step
  GlottFloatVector mRdSqDiff;      // -(d * mRdTol)^2 for d = -(G-1) ... G-1
  GlottFloatVector mRdGrid;        // mRdMin + i * mRdTol
  double mLastRd = -1.0;           // last Rd accepted as reliable
  double mLastTime = 0.0;          // its frame time
  double mReplaceTimeDiff = 0.01;  // ldt (s)
  float mModelMaxFreq = 8000.0f;   // mhfreq (Hz; <= 0 no limit)
  int mModelMaxPart = -1;          // mhpart (<= 0 no limit)
  float mTotalError = 0.0f;
  float mErrorD2I0 = 0.0f;
  float mWD2I0 = 1.0f;  // wd2i0
  float mErrorD2I1 = 0.0f;
  float mWD2I1 = 1.0f;  // wd2i1
  float mErrorD2I2 = 0.0f;
  float mWD2I2 = 1.0f;  // wd2i2
  int mUsedHarmonics = 0;
  int mBrentMaxIter = 32;
  int mOptimMinPart = 3;        // ohmin
  int mOptimMaxPart = 7;        // ohmax
  int mOptimizationMethod = 1;  // optmet
  bool mPreRemLips = false;

  GlottComplexVector mModelSpectrum;
  GlottComplexVector mHarmonics;
  GlottComplexVector mResidual;
  GlottComplexVector mMinPhase;
  GlottFloatVector mResidualPhase;
  GlottComplexVector mLogAmp;
  GlottFloatVector mCepstrum;
  GlottComplexVector mLogMinPhase;

  int mTableHarmonics;
  kelvo::KelvoMatrixDC<ComplexFloat> mModelTable;
  int mResidualMethod = 2;     // resmet
  bool mViterbi = false;       // vit
  float mObsWeightOn = 0.0f;   // vwei given
  float mObsWeightExp = 0.0f;  // vwei
  TRVQueue<RdObservation> mObsQueue;
  float mRdErrStd = 0.3f;  // v_estd
  std::vector<RdScore> mDecodedRd;
  TRVQueue<std::vector<std::int32_t>> mBackPointers;
  TRVQueue<double> mTimeQueue;  // frame step (ms) per observation
  GlottFloatVector mPrevLogProb;
  GlottFloatVector mLogProb;
  bool mInitialised = false;

 private:
  float gridSearch(double tq, float weight, double& bestError);
  float brentSearch(double& bestError);
};

// Largest Rd grid and model table the options may ask for.
constexpr int kMaxRdGridSize = 1 << 20;
constexpr long long kMaxRdModelTableElements = 1LL << 26;

// Longest run of voiced frames smoothed as one segment. A longer voiced stretch is decoded in
// pieces of this many frames, so that the observations and the frames waiting for their Rd stay
// bounded however long the voicing lasts; shorter segments are decoded whole.
constexpr int kMaxRdSegmentFrames = 256;

}  // namespace trv_2_99_115
