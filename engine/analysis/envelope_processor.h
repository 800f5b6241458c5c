#pragma once

#include <vector>

#include "engine/analysis/env_component_ops.h"
#include "engine/analysis/env_distort_params.h"
#include "engine/analysis/env_scaling.h"
#include "engine/analysis/glottal/estim_gci_data.h"
#include "engine/analysis/glottal/estim_rd_data.h"
#include "engine/analysis/glottal/lf_glott_model.h"
#include "engine/graph/ana_frame.h"
#include "engine/graph/complex_float.h"
#include "engine/util/parameter_handler.h"
#include "kelvo/kelvo_dense_vector_dc.h"

namespace trv_2_99_115 {

class DataFrameAna;
class FrameHeaderExt;

class P_handle;
class PeakProcessor;
struct AnalysisSettings;

// The time-weighted mean of the reciprocal transposition factor over the frame's times `times`
// (seconds, scaled by `sampleRate`) with the factors `factors` (at least as many): 0 without
// times, 1/f for one. A pair whose reciprocal mean is not a positive normal number prints the
// once-per-process warning "extreme transposition settings detected, output may be noisy" and
// counts with its second factor.
// The transposition that summarises the frame's transposition curve: 1 / meanInverseTransposition
// (+inf without points, 1 when the points have no extent).
float effectiveTransposition(const FrameHeaderExt& head, double sampleRate);

double meanInverseTransposition(const kelvo::KelvoVectorDC<double>& factors,
                                const kelvo::KelvoVectorDC<double>& times, double sampleRate);

// The spectral envelope processor of one channel of an analysis or a synthesis module: the
// envelope settings (scaling, envelope transposition, harmonic replacement), the per-FFT-size
// constants and the work components of the per-frame operations: the measures taken before the
// envelope transformation (prepEnvWeights), the transformed envelope and the correction left in
// the frame for the peaks (transformEnvelope). Settings whose per-frame parts this engine does
// not hold yet (frequency warping and dynamic scaling parameter files, glottal-source targets)
// are refused at set-up with a ParameterError naming the option, rather than ignored.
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
  // `vufOn`: the analysis estimates the voiced/unvoiced frequency. Reads the envelope settings
  // of input `inputIndex`: scaling, warping, the glottal source (-envrd, -envgl and their
  // targets -envrdnew, -envglnew, the Rd estimator's -envrd_par), harmonic replacement
  // (-vu_rep) and closure instants (-envglmrk). ParameterError for inconsistent settings.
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
  // Back to the state before the first frame of a stream: the envelope phase applied so far
  // (and the complex work vector) emptied, their capacity kept.
  void reset();
  // Whether envelopes are transformed (scaling, dynamic scaling, glottal transformation or
  // warping is set).
  bool transformsEnvelopes() const;
  // Whether the glottal source of the frames is analysed (Rd, closure instants, harmonic
  // replacement), which needs the frames' envelopes as well.
  bool analysesGlottalSource() const {
    return mRdEstimation || mGciEstimation || mReplaceHarmonics;
  }

  // The energy and loudness measures of the frame before its envelope is transformed: the
  // voiced energy (shape-invariant processing of a transposed frame) and, in critical-band mode,
  // the loudness-weighted energy and the loudness. TRVError (FrameHeaderExt::throwError) when
  // the voiced energy is due and the frame has no extended header.
  void prepEnvWeights(DataFrameAna& ana);
  // Turns the frame's envelope (natural-log mEnv, phase mEnvPha) into the correction towards
  // the transformed envelope (warped or transposed by the frame's transp_ke_factor, glottal
  // source, scaling), which applyEnv applies to the peaks; with `tenvOutput` the transformed
  // envelope becomes the frame's spectrum instead. `pp` serves harmonic replacement only.
  void transformEnvelope(DataFrameAna* ana, PeakProcessor* pp, bool tenvOutput = false,
                         bool specNorm = false);
  // The frame's glottal source (removed from its envelope) replaced by the pulse of the target
  // Rd or target LF timing parameters at the frame time; the old source goes back into the
  // frame's envelope (unless `tenvOutput`), and with glottal scaling the source into the
  // transformed envelope. Without a positive target open coefficient the old source stays.
  void replaceGlottalSource(DataFrameAna& frame, bool tenvOutput);
  // The filter envelope (srcAmp, srcPha) warped into (dstAmp, dstPha) (envelope_warp.cpp): a
  // copy when the frame's transp_ke_factor is within FLT_EPSILON of 1, else the value at bin k
  // is the source's at k * factor (linearly interpolated, held beyond the last bin), above the
  // -envtr limit only when one is set (in Hz or as a multiple of f0). The phase is warped with
  // -envp. LogicError when the source amplitude is empty.
  void warpEnvelope(const FrameHeaderExt& head, float f0, const AmpComponent& srcAmp,
                    const PhaseComponent& srcPha, AmpComponent& dstAmp, PhaseComponent& dstPha);
  // Whether an envelope warp moves the frame's envelope (envelope_warp.cpp): a warp is set and
  // its map at the frame, read as warpEnvelope reads it, sends some frequency elsewhere. An
  // identity map, the one a synthesis handle's warp slot holds until the host writes another,
  // leaves the envelope to the frame's envelope transposition alone, as no warp does.
  bool warpMovesEnvelope(const FrameHeaderExt& head);
  // Whether the frame's pitch moves against the envelope it keeps (envelope_transform.cpp): both
  // go down, or both up, and no warp moves the envelope.
  bool pitchMovesAgainstEnvelope(const FrameHeaderExt& head);
  // Whether the frame's envelope moves while its pitch does not follow it (envelope_transform.cpp):
  // an envelope transposition whose factor differs from the pitch's (-transenv, -age, -male,
  // -female, or one added to -transke), no warp set.
  bool movesEnvelopeAlone(const FrameHeaderExt& head);
  // An entry of the -envwarp file that begins on `line` (envelope_warp.cpp): ParameterFileError
  // naming the file and the line when its target frequencies go down, or do not reach from 0 Hz
  // to the Nyquist frequency at the FFT size and sample rate of setFftParams.
  void checkWarpEntry(const FBpf_Distortion& entry, int line) const;
  // The frame gets an empty glottal source: noise level 0, a zero log amplitude of the envelope
  // size without parts and, when the source phase is kept, a zero phase of that size.
  void clearGlottalSource(DataFrameAna& frame);
  // The LF pulse of the frame (f0, the LF constants alpha, asym, te, ta, epar and the
  // voiced/unvoiced frequency, Hz) as the linear source amplitude over the bins, and its phase
  // when `phase` is not null; `noiseLevel` is the frame's source noise level (computed when not
  // positive).
  void getGlottPulsSpectrum(float f0, float alpha, float asym, float te, float ta, float epar,
                            float vuFreq, float& noiseLevel, GlottFloatVector& amp,
                            GlottFloatVector* phase);
  // Whether the source phase is computed with the amplitude: the envelope phase is kept, or
  // harmonic replacement runs under shape invariance.
  bool keepsSourcePhase() const { return mTrueEnvPhase || (mUseGlottalModel && mShapeInvariant); }
  // Applies the correction envelope left by transformEnvelope to the frame's spectrum: the
  // -tr_filt low cut of an upward transposition, the log gain mEnv on the amplitudes, the phase
  // mEnvPha (with bin frequencies: through the rate-limited state mvAppliedEnvPha, which moves
  // them; `previous`, the frame before in the queue, lends its frequencies to a frame of the same
  // input segment), then restoreBandEnergies and restoreLoudness. TRVError without extended
  // header, InternalError for an envelope not in log form.
  void applyEnv(DataFrameAna& frame, const DataFrameAna* previous);
  // The log gains of the first `n` bins of `gain` as a transposed envelope gives them to the frame
  // (envelope_partial_gains.cpp), into mvPartialGain: each peak region one gain, that of its
  // peak's bin for a partial of the series of partialSeries, or a point of the line above it,
  // where the envelope was laid through them (the pitch moves against the envelope, and the frame
  // holds no glottal source model), for any other the one that gives it the power its bins' gains
  // give it; the regions below the first partial (the series' first, or without a series the
  // first peak with no peak 12 dB stronger within 500 Hz above it) that of the first partial; a
  // peak off the line's points of partialSeries no more than either point beside it (but,
  // moved up, between points further apart than neighbouring partials below a formant's partial
  // within 30 dB of the strongest), and one 12 dB weaker than a peak beside it, unless it is
  // such a point, no more than that peak's. Where the envelope above the last point is the
  // frame's own level (ownLevelAbove), a peak above it moved there is raised no more than 0 dB,
  // and a partial moved up beyond the last point's place arrives at no more than the level where
  // that point's main lobe and skirt end; in a frame of one partial, nothing beside it is raised
  // more than it. False, mvPartialGain untouched, for a frame without peaks.
  bool partialGains(const DataFrameAna& frame, const float* gain, int n);
  // Under envelope scaling or a transposition that keeps the envelope, the log gains `gains`
  // (one per bin) on a frame whose data stop inside its window, before the sound or past its
  // end: scaled, the cut's weak and broad spectrum rises with the rest and comes out as a burst
  // at the sound's edge (moved down an octave, the bins above a frame's partials take up to
  // 55 dB, which made a cut harmonic sound four times as loud in its first and last
  // milliseconds). The frame's amplitudes become those of its data continued across the cut
  // (cut_continuation.h), with the gains applied and the samples beyond the sound silenced
  // again. False, the frame untouched, for any other frame.
  bool applyGainsAcrossCuts(DataFrameAna& frame, const float* gains);
  // The amplitudes of a frame whose data stop inside its window, before the sound or past its
  // end, as its data continued across the cut give them (one per bin, in mvContinuedAmp). Null
  // for any other frame, or where the data cannot be continued.
  const float* continuedAmplitudes(const DataFrameAna& frame);
  // The index of the frame's first partial among its `count` peaks (of its first `bins` bins):
  // the first peak with no peak 12 dB stronger within 500 Hz above it, or within its own
  // frequency above it when that is more.
  int firstPartial(const DataFrameAna& frame, int count, int bins) const;
  // The frame's partials (envelope_partial_gains.cpp) among the peaks of its first `bins` bins:
  // its harmonic series into mvSeries as peak indices, lowest first, its spacing into
  // mSeriesSpacing, and the points of the envelope's line into mvLinePoints; the count of the
  // series, or of the line's points where the peaks hold no series; 0 for a frame without peaks.
  // A partial is a peak within the floor (80 dB under the strongest, faded to 90 dB; no floor
  // where half a spacing lies a bin or more outside the window's main lobe) that no peak within
  // 3/4 of the spacing exceeds and, more than 30 dB under the strongest, that stands clear of the
  // noise: 12 dB over the spectrum about the half-spacing points beside it (and across a gap of
  // more than a spacing and a half below it) where the partials are so resolved, no more than
  // 30 dB under the partial before it where they are not, and always on data continued across a
  // cut. A peak that stands no clear of the noise on the spacing carries the series on, kept
  // only where a partial within 40 dB of the strongest follows it. The spacing is the median step
  // between the peaks within 30 dB of the strongest, or a quarter to the whole of it that every
  // step is a whole number of; where the strongest stands alone within 30 dB, the median step of
  // the weaker peaks within the floor. The series starts at the first partial within 40 dB of the
  // strongest and goes up by one to three spacings (within a fifth of one), passing over one
  // partial off it at a time; it counts when it holds three partials or more and no more than 3 in
  // 10 of them lie off it (or every strong peak within its span), or every partial of a frame of
  // one or two (a frame that holds no other peak within the floor that leads within 3/4 of the
  // spacing, or within 50 Hz standing within 30 dB of the strongest), when its spacing is at most
  // twice its first partial's frequency, and when no more than 3 in 10 of the strong peaks within
  // its span lie off it (peaks 12 dB under both partials beside them not counted); where it does
  // not hold, it is read at twice to four times the spacing, and where it holds, at those multiples
  // again, which are taken where the partials they leave out stand in the median 12 dB under the
  // line through their neighbours. Read from the weak peaks it must hold three partials and half of
  // those above its first, its strong peak at a whole number of spacings, the first no higher
  // than 4.2 spacings, and where none holds it is also read at the strong peak's own frequency;
  // where it does not, the frame holds the strongest alone (mLoneSeries), a line of one point. The
  // line's points: the series, then the partials above it on its spacing from the point before that
  // stand 6 dB over the peaks between, and those that lead within two spacings, each clear of the
  // noise, and weak ones (30 dB under the strongest) only beside another within a spacing and a
  // half where the partials are resolved (1.8 main lobes apart). Peaks that hold no series give the
  // line the peaks within the floor that lead within 50 Hz and 3/4 of the spacing, from the first
  // partial or a lower peak within 30 dB of the strongest that leads so, but those under the line
  // through their neighbours by 12 dB (neighbours up to 2.5 spacings apart) or 30 dB. A frame whose
  // window reaches past an end of the sound is read as its data continued across the cut give it
  // (continuedAmplitudes), each peak at the strongest of those data within the main lobe of its
  // bin. The result is kept for the frame while its peaks hold the same amplitudes and phases (the
  // gains read it again).
  int partialSeries(const DataFrameAna& frame, int bins);
  // Whether, above the last point of the line partialSeries read last (of the frame's first `bins`
  // bins), the envelope laid through the partials is the frame's own level: the line holds two
  // points or more, and they span an octave or more (the sound's band ends at the last one), or
  // the frame's transposition moves no more than a quarter of their power above the last one's main
  // lobe (a close chord moved up an octave, whose every partial lands above its last, keeps the
  // envelope held at the last partial's level there).
  bool ownLevelAbove(const DataFrameAna& frame, int bins);
  // Whether the points of that line read as notes the window does not part, whose peaks' levels
  // beat with their phases: within an octave, none resolved well from the next (the bins half-way
  // between them inside a main lobe), and within 9 dB of each other.
  bool notesOverlap(const DataFrameAna& frame, int bins) const;
  // The index of the last point of that line within 30 dB of the frame's strongest peak, where
  // two points or more are; otherwise of its last point.
  int lastNote(const DataFrameAna& frame, int bins) const;
  // partialSeries as read from the frame's peaks, whatever a memo holds.
  int readSeries(const DataFrameAna& frame, int bins);
  // The log envelope of a frame whose pitch a transposition moves against the envelope it keeps,
  // laid through the levels of the points of partialSeries (envelope_partial_gains.cpp): linear
  // from point to point (a point between 80 and 90 dB under the strongest drawn toward the one
  // below it); the estimate, moved to the points' levels in the median, holds between two points
  // of a frame without a series where it keeps within 6 dB of the line, blended into it up to
  // 12 dB. Below the first point held at its level (a series, or a first point up to 1 kHz), else
  // the estimate's course. Above the last point (ownLevelAbove) the frame's own level: down the
  // last point's skirt to its first dip the most within a main lobe either way, above it the most
  // within half a spacing either way (up to 32 bins; bin by bin without a series); between points
  // above the series (on a cut frame anywhere) further apart than neighbouring partials its own
  // level where that lies 25 to 35 dB (below a point within 30 dB of the strongest) or at all
  // (below a weaker one) under the line (partials resolved 1.8 main lobes apart). What lies above
  // the last point and a transposition down moves under it (or into its lobe) takes the envelope
  // over the level it had before: the estimate's course where the partials sink under 70 dB, held
  // at the last point's level where they stop 40 dB or less under the strongest, blended
  // between, never under its own spectrum (mvSourceShift, which transformEnvelope adds to the
  // correction). Where the envelope above the last point is not the frame's own level, that held
  // level or course itself. A frame of one partial flat, or, on a cut frame whose
  // continued data hold a second partial an octave up, its own level falling the way the
  // transposition moves; a frame of one partial, or a cut frame moved up, within 50 ms after a
  // frame whose series starts at its spacing, with the same strongest partial, that frame's line
  // moved to its level; a cut frame with neither reading no such series, the least envelope over
  // its line that falls the way the transposition moves. The estimate reads a high voice's few
  // partials poorly: an LPC envelope peaks on single partials, dips between them and falls away
  // outside them, and the partials a transposition moved there were raised or lowered by up to
  // 60 dB. False, the envelope as it was, where the frame holds no peaks.
  bool envelopeThroughPartials(DataFrameAna& frame);
  // The frame's own level over its first `bins` bins (in mvOwnLevel): the log amplitude of its
  // spectrum (in mvOwnSpectrum), or of `continued`, its data continued across a cut where given
  // (continuedAmplitudes: the cut spreads its partials' skirts over the whole spectrum), the most
  // within the analysis window's main lobe either way.
  const float* ownLevel(const DataFrameAna& frame, int bins, const float* continued);
  // The voiced band's energy and the first partial's prominence after the envelope change
  // brought back to the frame's measures before it, the voiced gain faded out over the
  // transition band; `aRef` is the first partial's amplitude before the change.
  void restoreBandEnergies(DataFrameAna& frame, float aRef);
  // The frame's band loudness (mSonie) or else its loudness-weighted energy brought back to the
  // measure before the envelope change, weights read at the bins scaled by the effective
  // transposition. kelvo::error when the weight tables do not have the frame's bin count.
  void restoreLoudness(DataFrameAna& frame);
  // The envelope settings of the report: the envelope scaling ("zuzoror-fft:envscaling" and the
  // level scaling, when a scaling is set), then the glottal-source lines (Rd or the LF timing
  // parameters with their transformation values, and the LF shape constants of constant
  // settings, or the Rd estimator's settings for an Rd taken from the signal), then whether the
  // glottal model takes part in the scaling. A valid setting without a text is shown by its
  // constant with three decimals, which becomes its text; an unset one as "off".
  // getGlottPars's ParameterError for constant LF parameters out of bounds propagates.
  void printParams();

  P_handle* mHandle;
  int mChannel = 0;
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
  EstimGCIData mEstimGci;                         // closure instants (-envglmrk)
  kelvo::KelvoVectorDC<ComplexFloat> mGlottSpec;  // pulse spectrum work vector
  double mDynEnvScaleFreq = 700.0;                // reference frequency of the dynamic scaling, Hz

  bool mEnvFlag = true;            // mode flag of applyEnv
  bool mShapeInvariant = false;    // shape-invariant processing (-shape not 0)
  bool mEnvTransposeHz = false;    // -envtr in Hz
  float mEnvTranspose = 0.0f;      // -envtr
  float mTrFilt = 0.0f;            // -tr_filt
  bool mRndVufKe = true;           // the effective -rnd_vufke
  bool mReplaceHarmonics = false;  // -vu_rep above 1 or a -vu_repset list
  bool mGciEstimation = false;     // -envglmrk
  const trv_internal::EnvScalingBase* mScalingBase = nullptr;  // the handle's
  AmpComponent mvEnvAmpTransformed;                    // transformed envelope of the current frame
  PhaseComponent mvEnvPhaTransformed;                  // its phase
  kelvo::KelvoVectorDC<float> mWorkFull, mWorkHalf;    // scratch
  kelvo::KelvoVectorDC<float> mvPartialGain;           // log gains per bin (scratch)
  std::vector<float> mvCutFrame;                       // a frame's samples (scratch)
  std::vector<float> mvContinuedAmp;                   // a cut frame's continued amplitudes
  kelvo::KelvoVectorDC<float> mvRegionGain;            // log gains per peak region (scratch)
  kelvo::KelvoVectorDC<int> mvSeries;                  // peaks of the harmonic series
  float mSeriesSpacing = 0.0f;                         // the bins its partials lie apart
  kelvo::KelvoVectorDC<int> mvLinePoints;              // the series and the partials above it
  kelvo::KelvoVectorDC<float> mvSeriesSteps;           // steps between strong peaks (scratch)
  kelvo::KelvoVectorDC<int> mvStrongPeaks;             // the peaks of those steps (scratch)
  kelvo::KelvoVectorDC<float> mvPeakAmp, mvPeakPlace;  // per peak of the frame (scratch)
  kelvo::KelvoVectorDC<int> mvPeakBelow, mvPeakAbove;  // bins to the nearest stronger peaks
  kelvo::KelvoVectorDC<int> mvPeakStack;               // (scratch)
  // The series of the frames read last (partialSeries), each for a frame and its amplitudes.
  struct SeriesMemo {
    const DataFrameAna* frame = nullptr;
    double time = 0.0;
    int bins = 0;
    int peaks = 0;
    double sum = 0.0;  // the peaks' amplitudes and phases, weighted by their rank
    std::vector<int> series, points;
    float spacing = 0.0f;
    bool lone = false;
    int result = 0;
  };
  static constexpr int kSeriesMemos = 64;
  std::vector<SeriesMemo> mSeriesMemos = std::vector<SeriesMemo>(kSeriesMemos);
  int mNextSeriesMemo = 0;
  bool mLoneSeries = false;                       // the frame holds one partial
  kelvo::KelvoVectorDC<float> mvLineLevels;       // the line's points' log levels (scratch)
  kelvo::KelvoVectorDC<float> mvLineWork;         // (scratch)
  kelvo::KelvoVectorDC<float> mvLineWeight;       // the line's weight at each point (scratch)
  kelvo::KelvoVectorDC<float> mvLineEnvelope;     // the envelope laid through them (scratch)
  kelvo::KelvoVectorDC<float> mvBandEnergy;       // energy per critical band
  kelvo::KelvoVectorDC<float> mvAppliedEnvPha;    // the envelope phase applied so far
  kelvo::KelvoVectorDC<float> mvWeightWork;       // loudness weights per bin (scratch)
  kelvo::KelvoVectorDC<float> mvWeightedAmpWork;  // weighted amplitudes (scratch)
  kelvo::KelvoVectorDC<float> mWarpTarget, mWarpOriginal;        // the warp map, in bins
  EnvDistortFreqParams<FBpf_Distortion> mWarpParams{mHandle};    // -envwarp
  EnvDistortFreqParams<FBpf_DynScale> mDynScaleParams{mHandle};  // -envscal in the dynamic mode

  // Scratch of the envelope laid through the partials: the frame's log amplitudes, its own level
  // (ownLevel), and what comes from above the last point and is moved under it takes over the
  // envelope there (envelopeThroughPartials).
  kelvo::KelvoVectorDC<float> mvOwnSpectrum;
  kelvo::KelvoVectorDC<float> mvOwnLevel;
  kelvo::KelvoVectorDC<float> mvSourceShift;
  // The line of the last frame with a series (envelopeThroughPartials), its input time, and the
  // place (bins) and log level of its strongest partial.
  kelvo::KelvoVectorDC<float> mvKeptLine;
  double mKeptTime = 0.0;
  float mKeptPlace = 0.0f;
  float mKeptLevel = 0.0f;
};

// The value of a glottal setting at `t` with the rule of the glottal parameters: between two
// break points of a file, 0 when either of them is 0; otherwise the handler's value.
float glottalSettingValue(ParameterHandler& p, double t, const kelvo::KelvoVectorDC<double>& rt);

// The natural logarithm of four single-precision values at once (the engine's polynomial form:
// exact at powers of two, -127 ln 2 for 0, infinities and NaN passed through).
void log2_ps(const float* in, float* out);
// ln of every value of `v` in place: groups of four with log2_ps, the rest with the library.
void logVectorPs(float* v, int n);

// The envelope `in` remapped along the warp map of target positions T and original positions O
// (bins, T non-decreasing and covering 0 .. n-1): out[k] is `in` read at the original position
// the map gives for k. InternalError for maps of different lengths or not covering the axis,
// ParameterFileError "envelope-warp:targfreq_decreasing" for a decreasing target.
void freqDistort(const kelvo::KelvoVectorDC<float>& T, const kelvo::KelvoVectorDC<float>& O,
                 const kelvo::KelvoVectorDC<float>& in, kelvo::KelvoVectorDC<float>& out);
// The vertex offset of the parabola through three equally spaced samples (in the log domain
// when all three are positive); 0 for a flat top.
float parabolicPeakOffset(float a, float b, float c);

// Appends the critical bands of an FFT of `fftSize` points with bins of `binWidth` Hz at
// `sampleRate` to `bands`.
void appendCriticalBands(kelvo::KelvoVectorDC<BinRange>& bands, float binWidth, double sampleRate,
                         int fftSize);
// Builds the equal-loudness contour at 50 phon and the per-bin amplitude and power weights
// (each summing to 1) of `fftSize` / 2 + 1 bins of `binWidth` Hz into the tables.
struct EqualLoudnessTables;
void buildEqualLoudnessWeights(EqualLoudnessTables& tables, float binWidth, int fftSize);

}  // namespace trv_2_99_115
