#pragma once

#include "engine/analysis/env_component_ops.h"
#include "engine/analysis/glottal/estim_rd_data.h"
#include "engine/analysis/glottal/lf_glott_model.h"
#include "engine/graph/ana_frame.h"
#include "engine/graph/complex_float.h"
#include "engine/util/parameter_handler.h"
#include "kelvo/kelvo_dense_vector_dc.h"

namespace trv_2_99_115 {

class DataFrameAna;
class P_handle;
struct AnalysisSettings;

// The spectral envelope processor of one analysis (estimation and transformation of envelopes).
// This is its option-off form: it reads no envelope setting, transforms nothing and estimates
// no true envelope, so the analyses that keep one for a transposition let every frame through
// unchanged. The envelope subsystem replaces this file with the full processor under the same
// interface. A run that asks for an envelope transformation is refused at set-up with a
// ParameterError naming the option, rather than ignored.
// The window of the dynamic envelope scaling (the dynamic scale model's current frame).
struct DynScaleWindow {
  // The zero-phase window of half-width K = round(1 + 1.2 round(sr / (2 freq) - 1)) over N
  // values: the right half of a Hamming window of 2K + 1 points normalised to 1 at index 0, its
  // mirror at N - 1 down to N - K, zeros between. K is at most N/2: a larger order would not fit
  // the window and is reduced with the warning "zuzoror-fft:dynscaleorder".
  void initWindow(double freq, double sampleRate, int fftSize);

  bool configured = false;  // dynamic scaling has a break-point file or a real-time slot
  double mInSampleRate = 0.0;
  kelvo::KelvoVectorDC<float> mvWindow;
  int mDynEnvScaleOrder = 0;
};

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

  // FFT size and sample rate of the owner: the scalars, the work-vector capacities, the
  // critical bands (band mode), the handle's equal-loudness weights (once per handle), the
  // radiation components and the dynamic-scaling window. A second call fails on the radiation
  // component ("cannot add component that exists already").
  void setFftParams(int fftSize, double sampleRate);
  // Imposes the frame's transformed envelope (amplitude and phase change) on its peaks;
  // `previous` is the frame before it in the analysis, or null.
  void applyEnv(DataFrameAna& frame, const DataFrameAna* previous);
  // Whether envelopes are transformed (scaling, dynamic scaling, glottal transformation or
  // warping is set); always false in this form.
  bool transformsEnvelopes() const;
  // The envelope settings of the report: the envelope scaling ("zuzoror-fft:envscaling" and the
  // level scaling, when a scaling is set), then the glottal-source lines (Rd or the LF timing
  // parameters with their transformation values, and the LF shape constants of constant
  // settings, or the Rd estimator's settings for an Rd taken from the signal), then whether the
  // glottal model takes part in the scaling. A valid setting without a text is shown by its
  // constant with three decimals, which becomes its text; an unset one as "off".
  // getGlottPars's ParameterError for constant LF parameters out of bounds propagates.
  void printParams();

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
  float mVoiRescaleFac = 1.0f;        // -tr_vure
  float mVoiRescaleFacThresh = 0.0f;  // the number after its comma
  ParameterHandler mEnvScale;
  ParameterHandler mEnvLevelScale;
  int mLevelScalingMode = 0;  // 0 mean of percentiles, 1 energy, 2 mean of logarithms
  int mStateA = 0, mStateB = 0;
  AmpComponent mRadiationAmp;     // max(k, 1) per bin, part 4
  AmpComponent mRadiationLogAmp;  // its logarithm, part 4, log representation
  float mRadiationPha = 0.0f;
  bool mCritBandMode = false;                  // -envpl
  kelvo::KelvoVectorDC<BinRange> mvCritBands;  // critical bands as bin ranges
  kelvo::KelvoVectorDC<float> mEnvWorkA, mEnvWorkB;
  kelvo::KelvoVectorDC<ComplexFloat> mEnvWorkCplx;
  DynScaleWindow mDynEnvScale;
  // The glottal source: Rd (-envrd), open coefficient, asymmetry and return phase (-envgl), and
  // the values the transformation moves them to (-envrdnew, -envglnew). Unset until the
  // envelope subsystem reads them; the constants are the defaults of an unset text.
  ParameterHandler mGlottRd, mGlottOpenCoef, mGlottAm, mGlottTa;
  ParameterHandler mGlottRdTrans, mGlottOpenCoefTrans, mGlottAmTrans, mGlottTaTrans;
  bool mGlottScale = false;  // the glottal model takes part in the envelope scaling
  LFGlottModel mLFModel;
  EstimRdData mRdEstimator{1024};
  double mDynEnvScaleFreq = 700.0;  // reference frequency of the dynamic scaling, Hz
};

// Appends the critical bands of an FFT of `fftSize` points with bins of `binWidth` Hz at
// `sampleRate` to `bands`.
void appendCriticalBands(kelvo::KelvoVectorDC<BinRange>& bands, float binWidth, double sampleRate,
                         int fftSize);
// Builds the equal-loudness contour at 50 phon and the per-bin amplitude and power weights
// (each summing to 1) of `fftSize` / 2 + 1 bins of `binWidth` Hz into the tables.
struct EqualLoudnessTables;
void buildEqualLoudnessWeights(EqualLoudnessTables& tables, float binWidth, int fftSize);

}  // namespace trv_2_99_115
