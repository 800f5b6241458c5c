#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/analysis/low_pitch_tracker.h"
#include "engine/core/trv_queue.h"
#include "engine/graph/ana_frame.h"
#include "engine/graph/complex_float.h"
#include "engine/graph/zuzoror.h"
#include "engine/graph/zuzoror_method.h"
#include "engine/util/parameter_handler.h"
#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_views.h"

namespace trv_2_99_115 {

class EnvelopeProcessor;
class FftFrame;
class Module_Resampler;
class PeakProcessor;
struct SWindow;
class TrueEnvEstimator;
struct AnalysisSettings;
}  // namespace trv_2_99_115
struct lf_FFTPlan;
namespace trv_2_99_115 {

// Module kind of the FFT analysis.
constexpr int kFftAnalysisModuleKind = 256;

// How long, in input samples, the analyses of a track's `channels` that decide their transients
// together hold a frame beyond its own decision, at analysis hops of `hop` samples: until the
// frames that may hold the copies of a hit heard in several channels are decided too.
double hitTieHold(int channels, double sampleRate, double hop);

// -2^62: a time not known yet.
constexpr double kUnknownTime = -4611686018427387904.0;

// The short-time Fourier analysis of one channel of one analysed input, hosted by a
// Module_Zuzororur. Each FftFrame of the FFT pre-processing module becomes an AnaFrame in the
// requested encoding (zuzororFrame); the frames wait in a queue while the per-frame passes of
// the peak, voicing, transient, phase-synchronisation and envelope processing work through them
// (run_analysis), and the oldest finished frame is copied into the host's output frame.
//
// The passes belong to the subsystems that own them; each is a member function defined in a
// file of its own (fft_pass_*.cpp) and moves only its own queue positions. Until a subsystem
// fills its pass in, the pass lets frames through: it advances its positions as its option-off
// form does.
//
// Threads: built and connected on the thread that builds the graph; afterwards used by the
// thread of its host's part. The channels of one part run in step on that thread, so the
// channel-synchronised passes reach the other channels' analyses through the handle's table of
// analysis modules without locks.
class Fft : public AnalysisMethod {
 public:
  using FrameQueue = TRVQueue<AnaFrame*>;
  using QueuePos = FrameQueue::iterator;

  // The 14 queue positions, one per pass (index into mQueuePos).
  enum QueuePosE : int {
    ePosClassify = 0,      // 1: next frame to classify (afpClassifySinusoids)
    ePosTransMeasure = 1,  // 2: next frame to measure for the transient detection
    ePosTransDecide = 2,   // 3: next frame without a transient decision (transdetect)
    ePosTransLimit = 3,    // 4: copy of 3 taken after transdetect
    ePosTransScan = 4,     // 5: scanning position of advanceTransDetQueue
    ePosTransRelease = 5,  // 6: first frame not released by the transient hold
    ePosSyncPhase = 6,     // 7: next frame to phase-synchronise (afpSyncPhase)
    ePosSyncLimit = 7,     // 8: copy of 7 taken after afpSyncPhase
    ePosVuf = 8,           // 9: next frame whose voiced/unvoiced frequency is not final
    ePosEnvScan = 9,       // 10: scanning position of modifyDilationAndTranspositionParameters
    ePosEnvDone = 10,      // 11: first frame it has not finished
    ePosEnvOwn = 11,       // 12: a position of its own
    ePosPeaks = 12,        // 13: first frame whose peaks are not processed (afpProcessPeaks)
    ePosOutput = 13,       // 14: next frame to deliver
    kNumQueuePos = 14,
  };

  // Encodings of the analysis data type (bits 8 to 12 of dataCode).
  static constexpr int kComplex = 0x100;
  static constexpr int kLinAmpPhase = 0x200;
  static constexpr int kLinAmpFreq = 0x400;
  static constexpr int kLinAmpFreqPhase = 0x800;

  // Every member at its default; `host` and `channel` from the arguments.
  Fft(Module_Zuzororur* host, int channel);
  ~Fft() override;

  // The analysis settings of the input: FFT size, data type, owned helpers, transient, voicing
  // and inter-channel settings (fft_analysis_init.cpp).
  void init(AnalysisSettings& settings) override;
  // init on linear amplitudes and phases, without transient detection or preservation: the
  // input's data code and transient switch are set first (the f0 analyses).
  void initLinearAmpPhaseWithoutTransients(AnalysisSettings& settings);
  // One pass (fft_analysis_pipeline.cpp).
  int run_analysis(DataFrame* in, DataFrame* out) override;
  // Output frame, work vectors, window data, shared tables, frame queue and request bits
  // (fft_analysis_connect.cpp).
  void fct_connect(Module_Zuzororur* host, DataFrame* in) override;
  void print_params(Module_Zuzororur* host) override;
  // Back to the state after fct_connect (fft_analysis.cpp).
  void reset() override;
  bool preservesTransients() const override { return mPreserveTrans; }
  bool detectsTransients() const override { return mDetectTrans; }
  bool usesVoicingSetting() const override { return mVufOn; }

  // One FftFrame into one AnaFrame: -1 end of data, 0 zero frame, 1 normal frame
  // (fft_analysis_frame.cpp).
  int zuzororFrame(const FftFrame& in, AnaFrame& out);
  // The window-dependent data of the analysis (fft_window_data.cpp).
  void initWindowData();
  // The true-envelope settings of the report; brings mTrueEnv up to date for the FFT size,
  // order and window size first (fft_analysis_report.cpp). Needs mTrueEnv.
  void printTrueEnvParams();
  // Peak-region boundaries of a frame from its minima (fft_window_data.cpp).
  void adjustPeakBoundaries(AnaFrame& frame) const;
  // Average transient time per sample of the largest window, from mTrThreshFac and the rate.
  double transientAverageTime() const;

  // Whether this analysis itself needs the envelope processor `ep` (not null).
  bool needsEnvelopeProcessing(const EnvelopeProcessor* ep) const;
  static bool useGlottalModel(const EnvelopeProcessor* ep);
  static bool useRdEstimation(const EnvelopeProcessor* ep);
  // Whether the analysis needs the complex spectrum with its linear phase trend.
  bool needsTrendSpectrum() const;

  // ---- The passes of the pipeline (each in its own file, owned by its subsystem) ----
  // Sinusoid classification, voicing and phase synchronisation (fft_pass_voicing.cpp).
  void afpClassifySinusoids();
  QueuePos afpSyncPhase();
  QueuePos afpSyncAllChannels(QueuePos* stop);
  QueuePos finalizeVUF();
  void adaptSinThresholds(int windowLength, float mainLobeBins);
  // Transient detection (fft_pass_transients.cpp).
  void afpDetectTransients();
  QueuePos transdetect(bool oneFrame);
  QueuePos advanceTransDetQueue();
  void getTDBands();
  void initHarmTrBands();
  // The band history of the transient detection (transient_history.cpp): one column per
  // analysed frame, one row per evaluation band.
  void updateActAndPast(AnaFrame& frame);
  void setHistColumn(const AnaFrame* frame, kelvo::KelvoVectorDC<float>& matrix, int column,
                     double time, bool full);
  void evaluateTDBands(const AnaFrame* frame, kelvo::KelvoVectorDC<float>& matrix, int column,
                       bool full);
  // The activity test of the evaluation bands for the frame `cur` being decided; prev and next
  // may be null. Sets the active band list (mvTDCellCounts), the history onset estimate and
  // whether the activity window met a column of an incomplete frame (transient_decision.cpp).
  void testBandActivity(const AnaFrame& cur, const AnaFrame* prev, const AnaFrame* next,
                        int windowSize, double lookAhead, double* onset, bool* incomplete);
  // Peak time of the transient flagged in a frame, with its onset and spread when *onset and
  // *spread are not negative on entry (transient_locate.cpp).
  double locateTransient(double t0, const kelvo::KelvoVectorDC<std::uint8_t>& isTrans,
                         const kelvo::Container::VectorSlice<float>& amp,
                         const kelvo::Container::VectorSlice<float>& pha,
                         const kelvo::KelvoVectorDC<ComplexFloat>& cplx,
                         const kelvo::KelvoVectorDC<std::int32_t>& minPos,
                         const kelvo::KelvoVectorDC<std::int32_t>& maxPos, int step, int L,
                         double* onset, double* spread);
  // The magnitudes of the time signal that the flagged peaks of a frame's spectrum hold over its
  // window of L samples (sample (L - 1) / 2 at the frame's time), in the first floats of
  // mvWorkCplx; returns how many there are. eSteady gives every bin of a flagged peak the phase
  // of the peak's centre bin (the peaks as steady sinusoids under the window), eWhole takes
  // every bin (the windowed sound itself), eWholeEnvelope the magnitude of that sound's analytic
  // signal (its envelope, which a steady tone holds level); eWholeAnalytic leaves that signal
  // itself, its real part (the windowed sound, with its sign) in mvWorkCplx and its quadrature in
  // the first floats of mvWorkQuadrature.
  enum class PeakSignal { eFlagged, eSteady, eWhole, eWholeEnvelope, eWholeAnalytic };
  int flaggedPeakSignal(const kelvo::KelvoVectorDC<std::uint8_t>& isTrans,
                        const kelvo::Container::VectorSlice<float>& amp,
                        const kelvo::Container::VectorSlice<float>& pha,
                        const kelvo::KelvoVectorDC<ComplexFloat>& cplx,
                        const kelvo::KelvoVectorDC<std::int32_t>& minPos,
                        const kelvo::KelvoVectorDC<std::int32_t>& maxPos, int L,
                        PeakSignal which = PeakSignal::eFlagged);
  // The time at which the sound of frame `f` (its window taken out) rises to a tenth of its level
  // at the window's largest sample, where it rises there out of less within the window but its
  // outer eighths: the onset of the attack the frame holds; 2^62 when the sound was already there
  // (a slow rise, or an attack over a steady sound). Over a held sound whose spectrum ends below
  // the attack's, the onset is read in the band above the held sound (attackOnsetAboveHeld).
  double attackOnset(const AnaFrame& f);
  // The onset of the attack of frame `f` read in the band above the sound held under it (where
  // the frame's stationary spectrum, the attack's bins taken from before the attack, holds no
  // more than a thousandth of its energy), through a high-pass filter that rings only after what
  // it is given; `w` is the frame's window of L samples, `top` the sound's level at its largest
  // sample, re and im the n samples of the frame's analytic signal. 2^62 when the frame holds no
  // held sound, the held sound leaves no band, the attack holds too little of its level there or
  // does not rise there.
  double attackOnsetAboveHeld(const AnaFrame& f, int L, const float* w, float top, const float* re,
                              const float* im, int n);
  // The analysis window of `size` samples of this analysis's track, or null.
  const SWindow* analysisWindow(int size) const;
  // The stationary spectrum of a decided frame: its own spectrum copied (statCopy), the
  // transient bins carried from `prev` and the transient strength (statCarryAndStrength).
  void statCopy(AnaFrame& cur);
  void statCarryAndStrength(AnaFrame& cur, const AnaFrame* prev);
  // The decision of the frame at `curPos` (transdetect); false when it has to wait for later
  // frames. `newest` is the last frame the feature stage has finished. A frame is decided alike
  // whether its channel is decided alone or frame by frame beside the other channels.
  bool decideTransientFrame(QueuePos curPos, const AnaFrame& newest);
  // The level thresholds a marked frame must reach to keep its mark, evaluated at its time.
  struct TransientLevels {
    float minAmp = 0.0f;
    float minRel = 0.0f;
    bool passes(const AnaFrame& x) const {
      return x.mTrStrength >= minRel && x.mTrPeakLevel >= minAmp;
    }
  };
  TransientLevels transientLevels(const AnaFrame& frame);
  // ---- Sinusoid classification and voicing ----
  // The noise NBD values of windowed noise: NBD value of a peak (`hi` - `lo` + 1 bins around
  // bin `peak` of `amp`), and the piecewise-linear lookup of the threshold tables
  // (sinusoid_thresholds.cpp).
  static float peakNBD(const kelvo::Container::VectorSlice<float>& amp, int peak, int lo, int hi);
  static float interp1m(const kelvo::KelvoVectorDC<float>& x, const kelvo::KelvoVectorDC<float>& y,
                        float p);
  // One draw of the analysis's uniform random source, in [0, 1).
  float drawNoise();
  // The peaks of one frame classified into `flags` (sinusoid degree per bin); `first` gets the
  // region start of the first sinusoidal peak or -1, `energy` the summed squared amplitudes of
  // the sinusoidal peaks; `starts` (the region starts) is adjusted in place
  // (sinusoid_classify.cpp).
  void classifyFramePeaks(AnaFrame& frame, kelvo::KelvoVectorDC<std::uint8_t>& flags, int* first,
                          float* energy, kelvo::KelvoVectorDC<std::int32_t>& starts);
  // The raw voiced/unvoiced frequency of a frame from its sinusoid degrees (voicing.cpp).
  float estimateFrameVUF(AnaFrame& frame, int firstSinRegion, double& sinLimFreq, float& minVUFreq);
  // The demodulated re-analysis of the frame whose input samples the demodulation resampler's
  // input frame holds: amplitude demodulation (-vu_dem bit 2), frequency demodulation along
  // the frame's f0 track when `frequencyGate`, then the spectrum and peak classification of the
  // result in mDemodFrame. False when no demodulation applied (sinusoid_demodulation.cpp).
  bool demodulatedReanalysis(const AnaFrame& frame, bool frequencyGate, int* first);
  // The raw VUF of a frame to be estimated: on its demodulated re-analysis when the demodulation
  // applies and both spectra hold energy, else on the frame itself (fft_pass_voicing.cpp).
  float rawVufOfFrame(AnaFrame& frame, int first, float energy);
  // Whether a voiced/unvoiced frequency is wanted by a later stage or an output.
  bool vufWanted() const;
  // Whether the sinusoid classification runs (it decides whether the stationary complex
  // spectrum and phases are kept).
  bool classificationWanted() const;
  // The window the sinusoid classification needs to separate the partials of an f0: per
  // classified frame of known f0, a warning naming the window its f0 needs (once); without an f0
  // file the low-pitch check below follows the sound's own f0 for it.
  void checkClassificationWindow(const AnaFrame& frame);
  // The window a low-pitched sound needs (low_pitch_window.cpp): a window of fewer than two
  // periods of the f0 (the f0 file's, else the sound's own, held for a while, in any channel)
  // cannot tell the partials apart; the stretch and the transposition then add partials between
  // the harmonics and the transient detection takes the periods for attacks. Under a stretch by
  // 1.7 and more (an octave up) three and a half periods are needed, or the old pitch may stay;
  // the sinusoid classification needs four. At the end of the sound one warning names the window
  // to give, four periods of the lowest such f0.
  void checkLowPitchWindow(const FftFrame& frame);
  void reportLowPitchWindow();
  // Whether the check runs: for the phase vocoder's analysis, and, without an f0 file (whose
  // frames the classification checks itself), for every analysis that classifies sinusoids.
  bool lowPitchWatched() const;
  // The periods of the f0 a window must hold, under a stretch that needs `stretchPeriods`.
  double lowPitchLimitPeriods(double stretchPeriods) const;
  // Whether the check follows the sound's own f0 in the windowed signal: without an f0 file,
  // when a window of the input's table is short enough to miss an f0 it searches.
  bool lowPitchNeedsSignal() const;
  // Glottal model and envelope warping (fft_pass_envelope.cpp).
  QueuePos modifyDilationAndTranspositionParameters();
  // Ends the open voiced Rd segment: its frames receive the decoded Rd and scores.
  void closeRdSegment();
  // The unvoiced-stretch decision for the frame at `at` and, in an unvoiced stretch, its
  // transposition turned into dilation (-keepUV). False when the frames within half a window
  // after it are not queued yet; `lookBack` receives the oldest frame still needed.
  bool updateUnvoicedMode(QueuePos at, bool eofSeen, double lastTime, QueuePos* lookBack);
  // Once per run (first track, first channel), with -keepUV: a warning for each setting the
  // unvoiced-stretch step needs and the command line lacks, named.
  void warnUnvoicedStepNeeds() const;
  // Shape-invariant processing in the FFT analysis module itself.
  bool envPassShapeInvariant() const;
  // Sinusoidal peak processing (fft_pass_peaks.cpp).
  QueuePos afpProcessPeaks();
  // The spectral envelope of a frame into its components `env` and `pha` (fft_calc_envelope.cpp):
  // on entry env holds the linear amplitude spectrum (the windowed signal for the LPC kind 260),
  // on exit the natural-log envelope of N/2 + 1 bins, and pha its phase when asked for.
  void calcEnvelope(DataFrameAna& frame, EnvComponent<float, false>& env,
                    EnvComponent<float, true>& pha);
  void calcLpcEnvelope(DataFrameAna& frame, EnvComponent<float, false>& env,
                       EnvComponent<float, true>& pha, bool phase);
  // The true-envelope order of a frame: fixed or time-varying, raised from f0 in automatic mode.
  int envelopeOrder(const DataFrameAna& frame);

  // One frame of the pass; the envelope change of the frame at `at`; the vector switch.
  void processPeaksOfFrame(QueuePos at);
  void applyEnvelopeToPeaks(QueuePos at);
  bool useSseKernelsHere() const;
  // Intra-channel phase synchronisation workers (phase_sync_intra.cpp).
  void syncPhasePeaks(AnaFrame& frame, float phaseStep, const kelvo::KelvoVectorDC<float>& dist);
  void syncPhasePeaksTrans(AnaFrame& frame, bool restart, float A, float Rl, float Rt,
                           float phaseStep, const kelvo::KelvoVectorDC<float>& dist);
  // The locking worker: peak centres as references, ties within the tolerance `g` (Hz).
  void syncPhaseDL(AnaFrame& frame, bool attack, bool restart, float A, float Rl, float Rt,
                   float g);
  // What the transient-frame worker knows of its frame.
  struct PhaseSyncTransient {
    bool restart = false;  // the restart frame of the transient
    bool relaxed = false;  // the relaxation has brought the amplitude factor down
    // The share of its sound that a frame of a transient rising from silence keeps in its
    // transient bins (negative: they take the stationary spectrum).
    float present = -1.0f;
  };
  // The share of its transient peaks, made steady, that holds the sound a frame has over the
  // last milliseconds up to its time, at most 1; 0 where that sound is an attack under way.
  float presentShare(const AnaFrame& frame);
  // The transient peak in bins s..e of a frame of a transient rising from silence, as a steady
  // sinusoid at `share` of its magnitudes.
  void steadyPeakRegion(AnaFrame& frame, int s, int e, float share);
  // The per-peak work shared by both workers (`tr` null for a steady frame).
  void syncPhaseRegions(AnaFrame& frame, const kelvo::KelvoVectorDC<float>& dist,
                        const PhaseSyncTransient* tr);
  // The distance bound S of a reference bin and the frequency tolerance and scale of the walks,
  // for bins of an ordinary and of a transient slot.
  struct PhaseSyncLimits {
    float S;
    float normalLimit, normalScale;
    float transLimit, transScale;
  };
  // The regions of a steady frame whose distances (`dist`), frequencies, offsets and zero-bin
  // flags cover all its bins; returns the count of zero bins left unresolved.
  int syncSteadyRegions(AnaFrame& frame, const float* dist, const PhaseSyncLimits& limits);
  // The peak at bin 0: the flagged bins s..e borrow a neighbour's reference; returns the count
  // of zero bins left unresolved.
  int borrowZeroBinReferences(AnaFrame& frame, int s, int e);
  // A transient peak's bins in a transient frame: opened slot, or the kept spectrum restored.
  void transientPeakRegion(AnaFrame& frame, int s, int e, const PhaseSyncTransient& tr, int slot);
  // The runs of transient peaks split anew by the extrema of the frame's amplitudes.
  void resplitTransientPeaks(AnaFrame& frame);
  void splitPeakRange(AnaFrame& frame, int lo0, int lo, int hi);
  // Inter-channel phase synchronisation of the frame set in mvSyncFrames, and the coding of one
  // overlapping peak pair into the slave's frame (phase_sync_channels.cpp).
  void afpSyncChannelPhases();
  // The merge of the transient decisions of the frame set at the channels' merge position: the
  // attacks of one hit heard in several channels drawn into one frame (tieHit). The set is merged
  // once every channel has decided it and the frames after it up to the reach of a hit
  // (mergeLookAheadDecided).
  void mergeTransientDecisions(std::vector<Fft*>& all);
  bool mergeLookAheadDecided(std::vector<Fft*>& all);
  void tieHit(std::vector<Fft*>& all, int group);
  // How well the transient bins of frames `a` and `b` (of two channels) hold one signal shifted in
  // time, as a normalised correlation (1: the same up to a factor) at the shift where they
  // correlate best; *delay receives that shift as the time of b's copy after a's.
  double hitCorrelation(const AnaFrame& a, const AnaFrame& b, double* delay);
  void syncPhaseStereoPeaks(int first, int last, int masterChannel, int masterCentre,
                            int slaveChannel, int slaveCentre, int slaveLo, int slaveHi);

  // The analysis of `channel` of this analysis's input, or null.
  Fft* channelAnalysis(int channel) const;
  // The channels of this analysis's track whose analyses are decided together: the entries of
  // the handle's table of the track that have a chain of their own (a second input with fewer
  // channels than the first has fewer).
  int trackChannelCount() const;
  // Run by each channel of a track after it queued a frame. For the last channel: when the newest
  // frames of the channels disagree about the end of the data on two frames in a row (a channel
  // that delivered its end counts as ended), the channels' data end apart (a mix file lengthens
  // one channel) and their queues no longer hold corresponding frames; every channel's analysis
  // then goes on alone. One frame of difference, which the channels of a memory input show at
  // the end, is decided together as before. For another channel: once the last channel has
  // delivered its end, which nothing decides together any more, the channels go on alone.
  void noteChannelsApart();
  QueuePos& pos(QueuePosE which) { return mQueuePos[which]; }
  bool isEndFrame(QueuePos p) { return p != mFrameQueue.end() && (*p)->fhead.eof; }

  // ---- Members ----
  EnvelopeProcessor* mEnvProc = nullptr;  // owned; null when the analysis needs none
  PeakProcessor* mPeakProc = nullptr;     // owned
  TrueEnvEstimator* mTrueEnv = nullptr;   // owned; with a processor that estimates true envelopes
  lf_FFTPlan* mTEnvPlan = nullptr;        // owned; FFT plan of the true-envelope kind
  // Demodulation of the voicing analysis (-vu_dem): the resampler that reads the analysed
  // signal along the demodulation's time map, its input frame (a copy of each analysed input
  // frame, N samples) and the frame its output was assigned to at connection. The resampler and
  // its frame exist exactly when mVuDemod is not 0; both are owned.
  Module_Resampler* mResampler = nullptr;
  DataFrame* mResamplerFrame = nullptr;
  AnaFrame mConnectFrame;
  double mSampleRate = 0.0;
  double mInvSampleRate = 0.0;
  bool mRndForce = false;
  bool mOutputVoicing = false;  // -OV
  bool mOutputVuf = false;      // -output_vuf
  bool mOutputEnv = false;      // -output_env
  bool mSynTr = false;          // -syntr
  bool mClassifyStarted = false;
  bool mEndReached = false;
  bool mChannelsApart = false;  // see noteChannelsApart
  int mEndDisagreements = 0;    // frames in a row whose channels disagree about the end
  kelvo::KelvoVectorDC<char> mvTrBinFlags;
  std::array<double, 16> mTrTimes{};
  int mTrTimesCount = 0;
  kelvo::KelvoVectorDC<char> mvPeakBinFlags;
  kelvo::KelvoVectorDC<float> mvSinThreshA, mvSinThreshB;  // sinusoid thresholds (201 entries)
  BinRange mTransDetBand{0, -1, false};
  int mFftSize = 0;
  float mSpecDef = 0.0f;  // bin spacing in Hz
  int mChannel;
  double mIcpsFreq = 0.0;
  int mIcpsNumBins = 0;
  kelvo::KelvoVectorDC<int> mIcpsChannels;
  bool mIcpsFlagA = false, mIcpsFlagB = false;
  kelvo::KelvoVectorDC<float> mvChannelWork;
  kelvo::KelvoVectorDC<float> mvPeakWorkA, mvPeakWorkB;
  int mTdBeatPosIndex = 0;
  std::string mTdBeatPosFile;                // -td_beatpos file
  kelvo::KelvoVectorDC<double> mvTdBeatPos;  // the numbers read from it
  int mTdBeatPosInt = 0;                     // the three numbers after the file name
  float mTdBeatPosA = 0.0f, mTdBeatPosB = 0.0f;
  FrameQueue mFrameQueue;
  std::array<QueuePos, kNumQueuePos> mQueuePos{};
  float mMinMaxFactor = 1.0f;
  bool mUseFrameQueue = false;
  bool mTdActive = false;
  ParameterHandler mVuSinMix;  // set when valid
  ParameterHandler mVuNoiMix;
  bool mVuMixBelowVuf = false;
  float mVuMixBelowNF0 = 0.0f;
  bool mVuMixUseResidual = false;
  int mVuPeakSlNumSlopes = 200;
  double mVuPeakSlMaxSlope = 5.0;
  int mVuPeakSlParam = 2;
  int mTranspMode = 0;
  bool mEnvModified = false;
  bool mVufOn = false;
  bool mShortWindowWarned = false;  // the window warning of a frame of known f0 was printed
  bool mLowPitchStarted = false;    // the tracker is set up for the sound's rate
  bool mLowPitchEnded = false;      // this channel has reported
  LowPitchTracker mLowPitch;        // the sound's f0 without an f0 file
  double mLowPitchFileF0 = 0.0;     // with one: its lowest f0 below the limit, and its time
  double mLowPitchFileTime = 0.0;
  int mLowPitchWindow = 0;        // the window of the last frame
  double mLowPitchPeriods = 2.0;  // the most periods a frame's stretch needed
  double mLowPitchStretch = 0.0;  // the largest stretch of a frame
  bool mReassigned = false;
  double mTrAvTransTime = 0.0, mTrActTime = 0.0, mTrHistTime = 0.0;
  bool mTdInputSwitch = false;
  int mVuDemod = 0;
  bool mPreserveTrans = false;
  bool mDetectTrans = false;
  bool mTdNoSync = false;
  // The analysis reads the phases of the bins below the input's preFftPhaseBins only (the f0
  // analysis, which sets that count): it asks the pre-processing for those alone.
  bool mLowBinPhases = false;
  bool mKeepUnvoicedT = false, mKeepUnvoicedD = false;
  int mEnvKind = 260;
  int mTEnvOrder = 30;
  double mTEnvF0Max = -1.0;
  bool mTEnvOrderAuto = false;
  float mTEnvDiff = 2.0f;
  int mHistNumBands = 0;
  int mHarmTrBands = 0;
  double mTdMaxKeepTime = -1.0;
  float mMainLobeBins = 0.0f;
  float mTdBandLow = 0.0f, mTdBandHigh = -1.0f;
  int mHarmTrNumParts = 0;
  float mHarmTrBwFac = 1.5f;
  float mHarmTrIntegration = 0.0f;
  int mHarmCoverCrit = 1;
  float mHarmTrThreshFac = -1.0f;
  float mHarmTrCoverLimit = 0.9f;
  float mTdConfThreshSq = 6.25f;
  float mTdActFac = 2.0f;
  float mTdHoldOff = 0.5f;
  float mTdHistFac = -1.0f;
  int mTdAlgorithm = 5;
  float mTdDurFac = 1.0f;
  float mPsFac = 0.5f;
  int mTrEvalStrength = 1;
  float mTdEvalExp = 2.0f;
  ParameterHandler mTdMinRelLev;
  ParameterHandler mTdMinAmpLevel;
  float mTdMinOffset = 0.0f;
  bool mTdKsc = false;
  float mTrThreshFac = 0.0f;
  float mTrBandEnt = 10.0f;
  float mTrCentroidThresh = 0.0f, mHarmTrCentroidThresh = 0.0f, mWinRampCentroid = 0.0f;
  float mTrClickLen = -1.0f;
  float mWinTimeSpread = 0.0f;
  kelvo::KelvoVectorDC<double> mvTdHistTimes;  // transient history, emptied by initWindowData
  kelvo::KelvoVectorDC<float> mTdHistMatrix;
  kelvo::KelvoVectorDC<float> mTdBandMatrix;
  std::array<kelvo::KelvoVectorDC<float>, 6> mvTdBandWork;
  int mTdHistLength = 0;                             // history entries reserved
  kelvo::KelvoVectorDC<float> mvWinWork;             // window set-up work vector
  kelvo::KelvoVectorDC<ComplexFloat> mvWinSpectrum;  // spectrum of the largest window
  kelvo::KelvoVectorDC<float> mvHarmTrWork;
  bool mIsTEnv = false;
  bool mPhaseSaveStarted = false;  // the analysed phases are saved from now on
  bool mUnvoicedMode = false;      // the frames lie in an unvoiced stretch
  bool mEnvInputSet = false;
  bool mNoEnvProcessing = false;
  double mTdLastTime = kUnknownTime;
  float mVuNBand = 6.0f;
  float mVuRth = 0.3f;
  float mVuRthPar1 = 0.0f, mVuRthPar2 = 0.0f;
  bool mVuRthParsGiven = false;  // -vu_fr given, not its default
  float mVuFac = 1.0f;
  ParameterHandler mVuNoiseErrLev, mVuNoiseErrLevFade;
  ParameterHandler mVuLowSinParLim, mVuSinPartForce;
  ParameterHandler mLpcOrder;
  ParameterHandler mTEnvOrderVar;
  bool mTEnvOrderVarIsF0 = false;
  float mTEnvOrderAutoScale = 1.0f;
  // Scratch of the frame envelope, kept from frame to frame.
  kelvo::KelvoVectorDC<double> mvLpcSignal, mvLpcAutocorr, mvLpcCoefs;
  kelvo::KelvoVectorDC<float> mvEnvBuffer, mvLpcPolar;

  // Phase memory of the peak processing, one value per bin, kept from frame to frame.
  kelvo::KelvoVectorDC<float> mvPrevPhases;
  kelvo::KelvoVectorDC<float> mvPhaseDelta;
  // Phase synchronisation: the bin distances of the current frame (the bins of zero amplitude
  // of recent frames are mvPeakBinFlags, the transient slot of each bin mvTrBinFlags and the
  // start times of the slots 1 .. 15 mTrTimes).
  bool mPhSyncDolson = false;
  kelvo::KelvoVectorDC<float> mvBinDist;
  // The amplitude each bin of a steady frame offers as a reference (0 when it is none), the test
  // against the bin before it included; kept between frames.
  std::vector<float> mvRefOffer;
  std::vector<AnaFrame*> mvSyncFrames;  // the frame set under inter-channel work, by channel
  std::vector<Fft*> mvSyncChannels;     // every channel's analysis, while the last one works
  // A channel's first attack from the merge position on: its frame, how many frames after the
  // position it lies, the hit it belongs to (the channel that leads the hit, -1 none yet) and
  // when the hit reaches the channel.
  struct MergeHit {
    AnaFrame* frame = nullptr;
    int index = -1;
    int group = -1;
    double time = 0.0;  // when the hit reaches the channel, seconds
  };
  std::vector<MergeHit> mvMergeHits;               // by channel, while the merge works
  kelvo::KelvoVectorDC<std::uint8_t> mvMergeBins;  // the transient bins of an attack being moved
  kelvo::KelvoVectorDC<std::int32_t> mvSplitMaxPos, mvSplitMinPos, mvSplitMinPosAdj;

  // ---- Transient detection state ----
  // Evaluation bands (level by level, filler entries {0, -1} up to mHistNumBands) and the bands
  // over which the strength of a transient is measured.
  kelvo::KelvoVectorDC<BinRange> mvTDBands;
  kelvo::KelvoVectorDC<BinRange> mvTDStrengthBands;
  int mTDCellsPerBand = 8;
  // The band history: mTdHistMatrix holds mHistNumBands rows by as many columns as
  // mvTdHistTimes has times (column-major), mTdBandMatrix the count of fully flagged bands;
  // mdHistOrderedColIndices the columns oldest first (a complemented index marks a column of a
  // frame shorter than its window).
  TRVQueue<int> mdHistOrderedColIndices;
  kelvo::KelvoVectorDC<float> mvTDPower;
  bool mTDEofSeen = false;
  bool mlTDHopGate = false;
  double mdTrDecisionTime = 0.0;
  // The peak time of an attack marked on a frame before it (at a cut start, seconds): the frames
  // before it start no other.
  double mTrMarkedBeforePeak = -1.0;
  // Scratch vectors of the passes; they carry nothing from one call to the next.
  kelvo::KelvoVectorDC<int> mvTDCellCounts, tmpind2;
  kelvo::KelvoVectorDC<float> mvTrFitA, mvTrFitB;
  kelvo::KelvoVectorDC<ComplexFloat> mvWorkCplx;
  kelvo::KelvoVectorDC<float> mvWorkQuadrature;  // the quadrature signal of eWholeEnvelope
  // attackOnset's windowed sound and its envelope, and the same of the band above a held sound.
  kelvo::KelvoVectorDC<float> mvOnsetSound, mvOnsetEnvelope, mvBandSound, mvBandEnvelope;
  // The noise model of the sinusoid classification: mvSinThreshA holds the NBD grid, mvSinThreshB
  // the probability that a noise peak's NBD value lies below each grid value.
  std::uint64_t mNoiseRand = 0x1330E;  // 48-bit state of the drand48 family
  bool mVufEstimated = false;          // a frame has asked for an estimated VUF
  // The demodulated window and its re-analysis, reused for every frame.
  kelvo::KelvoVectorDC<float> mvDemodSignal;
  AnaFrame mDemodFrame;
  // The harmonic combs: one band list per accepted partial spacing, then empty filler lists up
  // to mHarmTrBands entries.
  std::vector<std::vector<BinRange>> mvHarmTrBands;

 private:
  // A frame for the queue: a recycled one (the queue is then locked until it is pushed) or a
  // new one of N + 2 values in the analysis encoding.
  AnaFrame* takeFrame(bool* recycled = nullptr);
  // Queues the pending frame that stands ahead of the first analysed frame in queued mode.
  void queuePendingFrame();
  // Whether the settings make the data type the full peak data (0x800).
  bool needsFullPeakData() const;
};

// The transient queue advance of a multichannel analysis: every channel's keep and
// phase-synchronisation-end positions move in step (the transient detection defines it).
void moveSyncFrameTransDet(const std::vector<Fft*>& channels);

// The factory of the FFT analysis module: the host (kind 256) with an Fft, named "FFT analysis
// module", run name "run_fft", initialised from `settings`.
Module* new_fft(AnalysisSettings* settings, P_handle* handle, int channel, int inputIndex);

// The message text of an analysis data type (bits 8 to 12 of `code`).
const char* getAnalDataTypeName(int code);

}  // namespace trv_2_99_115
