#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/shape_delay_info.h"
#include "engine/core/trv_queue.h"
#include "engine/core/trv_window.h"
#include "engine/graph/complex_float.h"
#include "engine/graph/connexion.h"
#include "engine/graph/frame_header.h"
#include "engine/graph/module.h"
#include "engine/util/parameter_handler.h"
#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_matrix_dc.h"

// The phase-vocoder synthesis: the module that turns one channel's analysis frames back into
// sound, its synthesis frames and the header segments that describe its output time line.

namespace trv_2_99_115 {

class Module_Synthese;
class DataFrameAna;
struct ShapeLagSearch;
class PeakProcessor;
class EnvelopeProcessor;

// The value of a sample position or time that is not set yet.
constexpr std::int64_t kUnsetPosition = -(std::int64_t{1} << 62);

// One stretch of output time and the input it comes from: output positions mStart..mEnd (samples),
// the ratio of virtual-segment time to original time, and the header of the input frame adjusted
// to the stretch. Its origTimes and transp_factors (n + 1 values) and pc_stretch_factors (n values)
// describe n pieces.
struct HeaderSegment {
  double mStart = 0.0;
  double mEnd = 0.0;
  double mOriToVSegFactor = 1.0;
  FrameHeader fhead;
};

// A synthesis frame: one analysis frame from its arrival in the synthesis module until its last
// sample has been overlap-added. It lives only inside its module (work frame or frame queue).
class SynthFrame : public DataFrame {
 public:
  // The frame the engine builds: limit dataSize + 2, code 0, no extended header; the window index
  // is the module's entry nearest to winSize (an empty window table throws).
  SynthFrame(Module_Synthese* synth, int winSize, int frameSize, int dataSize, double sampleRate);
  // Not used by the engine: frames with the extended part, no owning module until one is given.
  SynthFrame();
  SynthFrame(const SynthFrame& other);
  SynthFrame& operator=(const SynthFrame&) = delete;
  ~SynthFrame() override;
  DataFrame* clone() const override;
  // Assigns the DataFrame part, then the synthesis fields: from a SynthFrame the window size, frame
  // size, read position and flags; from any other frame the window size of its extended header,
  // read position 0, used, window sum on. A frame without the extended part is refused with the
  // TRVError "SynthFrame::assignTo" after its DataFrame part was copied.
  DataFrame& assignTo(const DataFrame& source) override;

  // Whether the voiced/unvoiced shape post-processing has work to do for this frame.
  bool needsVUFShape(double stretch, const DataFrame& in) const;

  // Decodes the input's spectrum into a windowed grain starting at output sample startPos, or
  // leaves it in amplitude/phase form (code 512) in phase-only mode.
  void decode(Module_Synthese& m, const DataFrame& in, std::int64_t startPos, bool phaseOnlyRequest,
              bool use, double step);
  // Applies the synthesis window and mGain to the grain the inverse FFT left in mBD.
  void windowGrain(const SWindow& window);

  Module_Synthese* mSynth = nullptr;
  std::int32_t mWinIndex = 0;
  kelvo::KelvoVectorDC<std::int32_t> mvBinOffset;
  std::int32_t mWinSize = 0;
  double mVUFreq = -1.0;
  std::int32_t mReadPos = 0;
  std::int64_t mStartPos = 0;
  // How far placing an attack moved the grain from where the time map puts it (0 for none).
  std::int64_t mAttackMove = 0;
  double mStep = 0.0;
  double mEffStretch = 1.0;
  bool mlUse = true;
  bool mlNoWinSum = false;
  // 1 / the normalisation factor of a normalised input spectrum (-ns), else 1: the grain has the
  // level of the analysed sound whether or not its spectrum was normalised.
  float mGain = 1.0f;
  // The largest magnitude of the sound the grain holds where its window is at least half its
  // peak: its inverse-FFT samples there divided by the window, times mGain (0 for a silent grain),
  // at most mDataLevel; negative until it is read (Module_Synthese::grainLevel). Where the summed
  // windows of the overlap-add are thin, no sample the grain reaches goes beyond about the largest
  // of those of the grains reaching it.
  float mLevel = 0.0f;
  // The root mean square of that sound, where its window is at least half its peak (at most
  // mLevel; negative until it is read, Module_Synthese::grainRunLevel). Where the summed windows of
  // the overlap-add are thin, the grains that reach them make no more than about that much sound
  // there.
  float mRunLevel = 0.0f;
  // The most mLevel may be where the grain's sound is held to its data: the level of the data the
  // frame holds (Module_Synthese::dataLevel), times the rise its phases are allowed, for a frame
  // whose window began before the sound or whose sound rose lately (Module_Synthese::soundRises;
  // infinite for every other frame, and for a frame without phases).
  float mDataLevel = std::numeric_limits<float>::infinity();
  // The height of the cut at the start of the sound whose spread the decoding leaves out of the
  // grain (SynthFrame::decode); 0 where the grain keeps every bin.
  float mCutStep = 0.0f;
  // The output sample from which the grain fades out of the overlap-add over mFadeLength samples,
  // its samples and its squared window alike (none when past every sample): a grain that holds
  // the sound from before an attack that a later grain places earlier (Module_Synthese::
  // placeAttack) adds nothing from the attack's onset on.
  std::int64_t mFadeFrom = std::numeric_limits<std::int64_t>::max();
  std::int32_t mFadeLength = 0;
  // The factor the restarted bins of the frame's data are decoded with: 1, or, where the grains
  // before its placed attack fade out, the inverse of the gain the amplitude restart gave them to
  // make up for those grains' weights, which no longer thin the attack.
  float mRestartUndo = 1.0f;
  // The frame's transient bins restart their phases: the grain of an attack, whose phases are
  // those its frame was analysed with.
  bool mRestarts = false;
  // The gains of the grain's samples that the decoding of a frame past the end of the sound gives
  // (empty for none): its sound through the time map.
  kelvo::KelvoVectorDC<float> mvShape;
  kelvo::KelvoVectorDC<float> mvAnaPhase;
};

// The uniform generator of the phase randomisation: the 48-bit linear congruential rule of POSIX
// drand48, kept per module.
struct SynthRandom {
  static constexpr std::uint64_t kModulus = std::uint64_t{1} << 48;
  static constexpr std::uint64_t kSeedState = 78606;  // (1 << 16) + 0x330E
  std::uint64_t modulus = kModulus;
  std::uint64_t state = kSeedState;
  float scale = 1.0f / 2147483648.0f;  // 2^-31
  void reseed() { state = modulus != 0 ? kSeedState % modulus : kSeedState; }
  float next() {
    state = (0x5DEECE66Dull * state + 11u) & (kModulus - 1u);
    return static_cast<float>(state >> 17) * scale;
  }
};

// Process-wide once-flags of the synthesis warnings.
extern std::atomic<bool> sWeakOverlapWarned;
extern std::atomic<bool> sNoSampleWarned;
extern std::atomic<bool> sExtremeTranspWarned;
extern std::atomic<bool> sLeadInTranspWarned;
extern std::atomic<bool> sExtremeMeanTranspWarned;

// The synthesis module of one channel. Kind code 1024, format 4096, display name
// "module de synthese". Its members are the state the synthesis steps share.
class Module_Synthese : public Module {
 public:
  // Builds the module from the handle's settings and registers it in the handle's list of
  // synthesis modules. An -icps channel beyond the channel count is a ParameterError.
  Module_Synthese(P_handle* handle, int channel);
  // Removes the module from the handle's list of synthesis modules.
  ~Module_Synthese() override;

  int run(bool newInput) override;
  void printInfo() override;
  DataFrame* connect(DataFrame* in) override;
  void reset() override;

  // The index of the window-table entry nearest to size (the lower index on ties); an empty table
  // throws kelvo::error.
  int nearestWindowIndex(int size) const;

  // Frame insertion of the run loop: 4 asks the loop to stop the pass and come back, else 0.
  int insert(bool zeroFrame, bool newInput);
  // Writes one line per queued synthesis frame to standard error (a debugging aid).
  void printFrameQueue() const;

  // Inter-channel phase synchronisation is on and the channels run in step: decoding leaves a
  // frequency-coded frame in amplitude/phase form, waiting for the step of the last channel.
  bool icpsInStep() const { return mIcpsNumBins > 0 && !mIcpsApart; }
  // The channels no longer run in step (one of them ended, or a waiting frame was not completed
  // within its pass): from now on every channel decodes its frames alone, and the frames left
  // waiting are completed at once.
  void leaveIcpsStep();
  // Another channel has brought fewer frames to the inter-channel step than this one: its frame
  // of this step is still to come (its chain's frame came a pass later: its second input's
  // analysis delivered a pass apart), so the step waits for it rather than tie this channel's
  // frame to another's.
  bool icpsChannelBehind() const;
  // The newest frame comes to wait for the inter-channel step; the last channel completes the
  // step unless a channel is behind, whose frame then completes it.
  void enterIcpsStep();
  // Queues the delayed and scaled copies of a decoded frame that the duplicate list asks for.
  void queueCopies(const SynthFrame& f);
  // The samples by which the grain of a frame whose transient bins restart (its window's first
  // sample placed at `start` by its centre) is moved, so that the attack's onset, the fifth value
  // of the frame's transient summary, lands where the time map puts it; the queued grains of the
  // frames after the onset that the grain now comes before are left out, and those before it
  // whose windows hold the onset fade out before it (`faded` tells whether any did).
  std::int64_t placeAttack(const DataFrame& in, double outHop, std::int64_t start, bool& faded);
  // Where the decoded grain of a placed attack holds its own sound from later than the onset the
  // grains before it fade out by (a hit that another channel heard first), they fade out by the
  // grain's own onset instead.
  void fadeToOwnOnset(const SynthFrame& f);
  // The output samples held back for grains moved earlier by placeAttack: the longest window
  // where transients restart, none elsewhere.
  std::int64_t attackHold() const;
  // The move of a grain whose window would start at `start` (by its place), held so that the
  // grain starts no later than the longest synthesis step after the last grain placed (any move
  // before the first grain).
  std::int64_t overlappingMove(std::int64_t start, std::int64_t moved) const;
  // Whether the sound of a frame rose lately: its energy over four times the least a frame had
  // within two windows' length before it (more under a stretch that shortens the sound by
  // `stretch`); the frame's own energy is kept for the frames after it.
  bool soundRises(const DataFrame& in, double stretch);
  // Holds each run of the output block's samples whose summed weights are under `thin` to about
  // the sound the grains reaching it hold: its samples to the largest level of their sound
  // (SynthFrame::mLevel), plus their copies', 10 % more, by a gain that moves smoothly over half
  // a millisecond; its energy to that of the largest root mean square of their sound
  // (SynthFrame::mRunLevel), plus their copies', 1 dB more, by a gain that goes from 1 where the
  // weights reach `thin` to its least where they are thinnest.
  void holdThinRuns(float* out, const float* weight, std::int64_t n, float thin);
  // Holds the samples [a, b) of the output block of n samples to `top` by a gain that moves
  // smoothly over half a millisecond each way, and over as much around them; returns the gain it
  // left on the block's last sample (1 where it left none).
  float limitPeaks(float* out, std::int64_t n, std::int64_t a, std::int64_t b, float top);
  // The factor by which the amplitude restart raised the restarted bins of a frame (1 for a
  // frame without restarts).
  float restartGain(const DataFrame& in) const;
  // The largest magnitude of the sound a frame's own magnitudes and phases hold where `window`
  // is at least half its peak, over the window (its restarted bins without their restart gain);
  // infinite for a frame without phases.
  float dataLevel(const DataFrame& in, const SWindow& window);
  // The level of the sound a decoded grain holds where its window is at least half its peak (its
  // SynthFrame::mLevel), and the root mean square of that sound (mRunLevel), read from its
  // windowed samples the first time they are asked for.
  float grainLevel(SynthFrame& f) const;
  float grainRunLevel(SynthFrame& f) const;

  // Inter-channel phase synchronisation of one frame being decoded.
  void syncInterChannelPhase(SynthFrame& f, const DataFrame& src, kelvo::KelvoVectorDC<float>& p,
                             bool phaseOnly, bool intraOnly);

  // Shape-invariant processing, voiced/unvoiced post-processing, frequency interpolation and the
  // synthesis-side peak processing, as the run loop, the insertion and the decoding call them.
  void sfpProcessPeaks(DataFrame& in);
  void initVUFCompensation(const char* windowName, int fftSize);
  int getLastSinBin(const DataFrame& in);
  void prepareShapeInvariantFrame(int winIndex, double hop, int restart, std::int64_t start,
                                  double meanStretch, double transposition, int shapeMaster);
  double prepareShapeInvariant(int winIndex, double hop, int restart, std::int64_t start,
                               double meanStretch, double transposition);
  void updateLastSinPhase();
  void updateLastSinPhaseDecoded();
  // The frame whose spectrum the frame `f` of input `in` is decoded from: `in` itself, or for a
  // frame of frequency-coded input whose window reached past the end of the analysed data while
  // the synthesis step differs from the analysis step, a blend of the last frame whose window lay
  // wholly on the data, at the level `in` measures against it, and of `in`'s own bins where they
  // hold sound that frame did not (see the definition).
  const DataFrame& spectrumToDecode(SynthFrame& f, const DataFrame& in);
  void postProcessVUFShape(SynthFrame& f, const DataFrame& in, kelvo::KelvoVectorDC<float>& inPhase,
                           kelvo::KelvoVectorDC<float>& aux, kelvo::KelvoVectorDC<float>& outPhase);
  void initFreqInterpol();
  // The frame's sinusoid spectrum at the output bins its offsets give, its phases referred to the
  // window centre; the frame's own vector when nothing needs mapping, else a cached copy.
  const kelvo::KelvoVectorDC<ComplexFloat>& mappedSinCplx(const DataFrame& in, int lastBin);
  // The peak and envelope processors of the synthesis-side peak processing (-syntr): made with
  // the module, given the FFT parameters at connection.
  void initPeakProcessing();
  void connectPeakProcessing();
  void resetPeakProcessing();
  // Refers the frame's analysed spectrum to the window centre (InternalError when its reference
  // is not set).
  void rereferenceOriginalSpectrum(DataFrameAna& ana);
  // Lag scores of the two shape-delay estimators, into the search record.
  void shapeCoherenceScores(const DataFrameAna& ana, int K, int L, long long P, int W, bool centred,
                            double nominalDelay, int slot, ShapeLagSearch& search);
  void shapeCrossScores(const DataFrame& in, int Kx, int lastBin, int W, int slot,
                        ShapeLagSearch& search);
  // The refit of the compensation polynomials, which this engine does not carry: it ends the run.
  [[noreturn]] void initVUFCompensationNum();
  // Derives mvVUFCompGain for an overlap (window length over hop) from the handle's model; does
  // nothing when the overlap is the one of the last derivation.
  void deriveVUFCompGain(float overlap);
  // Designs the half-bin frequency-interpolation filter for frames of n samples: the Kaiser
  // tapered spectrum of an n-point rectangle at the odd half-bin offsets of its 2n-point spectrum.
  void designFreqInterpol(int n, kelvo::KelvoVectorDC<float>& taps, float& centreGain,
                          float attenuationDb, float transitionWidth);
  // Brings a half spectrum of M bins to 2M values at half-bin spacing (even positions the bins,
  // odd positions the interpolated values); bins above max(lastBin, J/2 - 1) count as zero and
  // the even positions 0 .. 2 lastBin are scaled by the centre gain. in and out may be the same.
  void applyFreqInterpol(const kelvo::KelvoVectorDC<float>& taps, float centreGain,
                         const kelvo::KelvoVectorDC<ComplexFloat>& in,
                         kelvo::KelvoVectorDC<ComplexFloat>& out, int lastBin);

  // The window table of the module's track and the handle's SSE flag.
  const SWindow& synthesisWindow(int index) const;
  bool useSse() const;

  DataFrame* mInFrame = nullptr;
  TRVQueue<SynthFrame*> mFrameQueue;
  kelvo::KelvoVectorDC<std::int32_t> mvIcpsChannels;
  double mIcpsFreq = 0.0;
  std::int32_t mIcpsNumBins = 0;
  bool mIcpsWaiting = false;     // the newest frame waits for the inter-channel step
  long long mIcpsSteps = 0;      // frames that came to wait for the inter-channel step
  int mIcpsHeldPasses = 0;       // restarts the waiting frame has waited for a channel behind
  bool mIcpsApart = false;       // the channels went on alone (see leaveIcpsStep)
  bool mIcpsCopiesOwed = false;  // the waiting frame's duplicates follow once it is complete
  bool mRndVufKe = false;
  bool mRndForce = false;
  bool mForceOrigPhases = false;
  bool mSynTrans = false;
  std::int32_t mSynSub = 0;
  std::int32_t mMaxBlockSegments = 20;
  TRVQueue<HeaderSegment*> mHeaderQueue;
  ShapeDelayInfo mShapeDelayInfo;
  std::int32_t mTransMode = 0;
  ParameterHandler mVuSinMix;
  ParameterHandler mVuNoiMix;
  bool mVuMixBelowVuf = false;
  float mVuMixBelowNf0 = 0.0f;
  bool mVuUseResidual = false;
  std::int32_t mVuPeakSlNumSlopes = 0;
  double mVuPeakSlMaxSlope = 0.0;
  std::int32_t mVuPeakSlOverSamp = 1;
  kelvo::KelvoVectorDC<float> mvOlaSum;
  kelvo::KelvoVectorDC<float> mvOlaWinSum;
  kelvo::KelvoVectorDC<float> mvOlaRawWinSum;  // the summed squared windows without their fades
  kelvo::KelvoVectorDC<kelvo::KelvoVectorDC<float>> mvWinSquare;
  kelvo::KelvoVectorDC<double> mvDupA;
  kelvo::KelvoVectorDC<float> mvDupB;
  kelvo::KelvoVectorDC<double> mvDupC;
  std::int64_t mOutPos = 0;
  float mLargestWeight = 0.0f;  // the largest window weight of an output sample so far
  float mBoundScale = 1.0f;  // the gain that held the last block's last sample to its grains' sound
  // The frames soundRises reads the least energy of over the span before the newest frame: from
  // mQuietFirst on, the input times (seconds) of frames each quieter than every later one within
  // the span, and their energies, the first the least.
  struct QuietFrame {
    double time;
    double energy;
  };
  std::vector<QuietFrame> mvQuiet;
  std::size_t mQuietFirst = 0;
  bool mQuietKnown = false;
  // The sound has risen, frame after frame, since a frame whose transient bins restarted: the
  // running phases of the rise go on from those the attack was analysed with.
  bool mRiseFromAttack = false;
  // The grains one output block reaches, with where they start in it and how many samples they
  // add (the overlap-add's scratch).
  struct BlockGrain {
    SynthFrame* frame;
    std::int64_t offset;
    int readPos;
    int samples;
  };
  std::vector<BlockGrain> mvBlockGrains;
  kelvo::KelvoVectorDC<float> mvThinGain;  // holdThinRuns's scratch
  bool mPlacesAttacks = false;       // restart grains are placed by their attack (placeAttack)
  std::int64_t mAttackMoved = 0;     // the samples the last grain was moved by after an attack
  std::int64_t mLastGrainStart = 0;  // the first output sample of the last grain placed
  int mLastGrainWindow = 0;          // that grain's window length (0: none placed yet)
  double mAttackOnset = -1.0;        // the input time of the last placed attack's onset, seconds
  // The output sample of the last placed attack's onset and the sample from which the grains
  // before it fade out.
  std::int64_t mFadeOnset = 0;
  std::int64_t mFadeStart = 0;
  double mSynPos = 0.0;
  double mWinCentre = static_cast<double>(kUnsetPosition);
  double mLastVSegEndTime = 0.0;
  double mPhaseRefPos = static_cast<double>(kUnsetPosition);
  bool mFirstCall = true;
  bool mlUnlock = false;
  std::int32_t mStartOffset = 0;
  std::int32_t mStartAtFirstFrame = 1;
  kelvo::KelvoVectorDC<float> mvSynPha;
  // The newest frame of frequency-coded input whose window lay wholly on the analysed data (its
  // phase restarts cleared), once mFullFrameHeld; the blend an end frame is decoded from, and the
  // running sums of the end frame's squared magnitudes and of what the full frame's sound gives
  // its truncated window at most, which choose its bins.
  DataFrame mFullFrame{true};
  bool mFullFrameHeld = false;
  bool mFullFrameWhole = false;
  DataFrame mEndFrame{true};
  // The bins of new sound that an attack's frame past the end of the sound restarted from its own
  // phases (1 per such bin; empty until one did, and again from the next full frame), and that
  // frame's first output sample and input time (seconds), which place the copies of the attack
  // the later end frames hold.
  kelvo::KelvoVectorDC<std::uint8_t> mvEndAttackBins;
  std::int64_t mEndAttackStart = 0;
  double mEndAttackTime = 0.0;
  kelvo::KelvoVectorDC<double> mvEndEnergy;
  kelvo::KelvoVectorDC<double> mvFullEnergy;
  // The bins a grain keeps of a frame whose spread of a cut it leaves out (leaveOutCutSpread).
  std::vector<std::uint8_t> mvKeptBins;
  kelvo::KelvoVectorDC<float> mvShapeInvPha;
  kelvo::KelvoVectorDC<float> mvVufPha;
  kelvo::KelvoVectorDC<float> mvDecPha;
  std::int32_t mFftSize = 0;
  double mSampleRate = 0.0;
  double mBinWidth = 0.0;
  float mVufC = 0.0f;
  float mVufEnd = 0.0f;
  float mRndSin = 0.0f;
  float mRndVoi = 0.0f;
  kelvo::KelvoVectorDC<float> mvPolarSpec;
  kelvo::KelvoVectorDC<float> mvDataGrain;  // the data a grain was decoded from (dataLevel)
  kelvo::KelvoVectorDC<float> mvDataPhase;
  kelvo::KelvoVectorDC<float> mvWrapScratch;  // wrapped phase differences of wrapPhaseIncrements
  kelvo::KelvoVectorDC<ComplexFloat> mvBinSum;
  kelvo::KelvoVectorDC<float> mvSinAmp;
  SynthFrame mFrame;
  std::int32_t mShapeInv = 0;
  ParameterHandler mShRand;
  std::int32_t mShapeOverlapMet = 0;
  double mCentreAdvance = 0.0;
  float mVufPostState = -1.0f;  // value cached by the voiced/unvoiced post-processing
  bool mEofSeen = false;
  bool mRamp = false;
  float mRampStep = 0.0f;
  float mRampGain = 0.0f;
  float mShapeInterpCorrTh = 0.0f;
  float mShapeAmpSumTh = 0.0f;
  kelvo::KelvoVectorDC<float> mvShapeTargetPha;
  SWindow mSynWin;
  SynthRandom mRandGen;
  std::int32_t mLastSinBinState = 0;  // last sinusoid bin stored by the priming

  // Voiced/unvoiced compensation model (built into the handle by channel 0).
  std::int32_t mVUFCompAlphaIndexMax = 100;
  float mVUFCompAlphaStep = 0.01f;
  SWindow mVUFCompWindow;  // the model window; keeps the Hann type
  kelvo::KelvoMatrixDC<double> mVUFCompPoly;
  kelvo::KelvoMatrixDC<double> mVUFCompPolyRef;
  kelvo::KelvoVectorDC<double> mvVUFCompMu;
  kelvo::KelvoVectorDC<double> mvVUFCompMuRef;
  kelvo::KelvoVectorDC<float> mvVUFCompWork;
  kelvo::KelvoVectorDC<float> mvSynthWork;
  // Voiced/unvoiced shape post-processing.
  kelvo::KelvoVectorDC<std::uint8_t> mvUnmappedBin;
  kelvo::KelvoVectorDC<float> mvPredPhase;
  kelvo::KelvoVectorDC<float> mvVUFCompGain;
  float mRndPhaseRange = 3.1415927f;
  // Sinusoid spectrum of the last synthesised frame.
  kelvo::KelvoVectorDC<ComplexFloat> mvLastSinCplx;
  // Frequency interpolation: per window of the table, its autocorrelation tables, their floored
  // reciprocals and its half-bin interpolation filter.
  double mAcfReach = 0.3;
  kelvo::KelvoVectorDC<kelvo::KelvoVectorDC<float>> mvWinAcf;
  kelvo::KelvoVectorDC<kelvo::KelvoVectorDC<float>> mvWinAcfInv;
  kelvo::KelvoVectorDC<kelvo::KelvoVectorDC<float>> mvWinAcfInterp;
  kelvo::KelvoVectorDC<kelvo::KelvoVectorDC<float>> mvWinAcfInterpInv;
  kelvo::KelvoVectorDC<kelvo::KelvoVectorDC<float>> mvFreqInterpTaps;
  kelvo::KelvoVectorDC<float> mvFreqInterpGain;
  kelvo::KelvoVectorDC<float> mvFreqInterpWork;
  kelvo::KelvoVectorDC<ComplexFloat> mvFreqInterpState;
  kelvo::KelvoVectorDC<ComplexFloat> mvFreqInterpSink;
  // Shape-delay estimation: magnitudes of the current and the previous sinusoids, the collected
  // entries of the phase-coherence scores, the score buffers and the cross-spectrum.
  kelvo::KelvoVectorDC<float> mvShapeCurMag;
  kelvo::KelvoVectorDC<float> mvShapePrevMag;
  kelvo::KelvoVectorDC<float> mvShapeW;
  kelvo::KelvoVectorDC<float> mvShapeOmega;
  kelvo::KelvoVectorDC<float> mvShapeDPhi;
  kelvo::KelvoVectorDC<float> mvShapeScore;
  kelvo::KelvoVectorDC<float> mvShapeBuf;
  kelvo::KelvoVectorDC<ComplexFloat> mvShapeRef;
  kelvo::KelvoVectorDC<ComplexFloat> mvShapeCur;
  kelvo::KelvoVectorDC<ComplexFloat> mMappedSinCplx;
  double mMappedSinCplxTime = 0.0;
  std::int32_t mMappedSinCplxFirst = 0;
  ComplexFloat mMappedSinCplxFirstValue{0.0f, 0.0f};
  std::int32_t mPrevLastSinBin = 0;
  // Synthesis-side peak processing: the processors and the per-bin memories they keep.
  std::shared_ptr<PeakProcessor> mPeakProc;
  std::shared_ptr<EnvelopeProcessor> mEnvProc;
  kelvo::KelvoVectorDC<float> mvApfPha;
  kelvo::KelvoVectorDC<float> mvApfPhaDiff;
  kelvo::KelvoVectorDC<std::int32_t> mvPhaseReMap;
  kelvo::KelvoVectorDC<float> mvPhaseReMapWork;

 private:
  int prime(bool newInput);
  void queueHeaderSegments(const DataFrame& in, double s, double mit, double d, int W);
  HeaderSegment* takeHeaderSegment(const FrameHeader& from);
  SynthFrame* takeFrame(int winSize, int frameSize);
  // Advances the running and the target phases and pulls the first ones towards the second.
  void pullTowardsTargetPhases(SynthFrame& f, DataFrame& in, std::int64_t start, bool use,
                               double hop);
  void recycleFrames();
  // Gives the last sinusoid spectrum the phases of the phase memory.
  void rewriteLastSinPhases();
  [[noreturn]] void throwWindowError(const char* lockedKey, const char* unlockedKey,
                                     const char* location, const std::string& text) const;
};

// The time-weighted means of a frame header's transposition factors and of their inverses over
// the sample positions of its original times (sr: the sample rate); a degenerate pair of factors
// counts with its second factor, after the once-per-process warning.
float meanInvTranspFactor(const FrameHeader& h, double sr);
float meanTranspFactor(const FrameHeader& h, double sr);

// The voiced/unvoiced bin of a frequency: rint(vuf / binWidth), at least 1, at most the last of
// ampBins bins.
int vufBin(float vuf, double binWidth, int ampBins);
// The bin from which free lobes are fully randomised: the larger of b + 2 F / W and the bin of
// the end frequency.
int vufUpperBin(int b, int fftSize, int winSize, float endFreq, double binWidth);

// Phase wrapping of the voiced/unvoiced kernels: x - 2 pi rint(x / 2 pi) in single precision.
float vufWrap(float x);
// The per-region kernel of the voiced/unvoiced shape post-processing (dense phases): randomises
// the phases of each spectral lobe by its degree alpha, pulls free lobes towards the predicted
// phases and scales the amplitudes by the compensation gain of alpha.
void vufCompensateRegions(Module_Synthese& m, kelvo::KelvoVectorDC<float>& inPhase,
                          kelvo::KelvoVectorDC<float>& aux,
                          kelvo::Container::VectorSlice<float>& amp,
                          kelvo::KelvoVectorDC<float>& outPhase, kelvo::KelvoVectorDC<float>& pred,
                          int b, float c, float aSin, float aVoi, int d,
                          const kelvo::KelvoVectorDC<float>& prev,
                          const kelvo::KelvoVectorDC<float>& freq,
                          const kelvo::KelvoVectorDC<float>& gain,
                          const kelvo::KelvoVectorDC<std::uint8_t>& mark, float hop, bool predict);
// Evaluates one column of the compensation polynomials into the handle's gain table.
void polyval(Module_Synthese& m, int column, const kelvo::KelvoMatrixDC<double>& poly,
             const kelvo::KelvoVectorDC<double>& mu);
// The full compensation gain sum(w^2) / sqrt(sum(w^4)) of the inner `length` points of the
// (length + 2)-point window of `window`'s type; `work` receives the squared points.
float vufFullGain(SWindow& window, int length, kelvo::KelvoVectorDC<float>& work);

// The synthesis factory of the driver's table.
Module* new_synthetiseur(P_handle* handle, int channel);

// Mean factors of a frame's time map.
double meanStretch(const kelvo::KelvoVectorDC<double>& t, const kelvo::KelvoVectorDC<double>& sf);
// T: the times scaled by `scale` (a sample rate) before use.
double meanInvTransposition(const kelvo::KelvoVectorDC<double>& t, double scale,
                            const kelvo::KelvoVectorDC<double>& p, std::atomic<bool>& warned);
double meanTransposition(const kelvo::KelvoVectorDC<double>& t, double scale,
                         const kelvo::KelvoVectorDC<double>& p, std::atomic<bool>& warned);

// The number of a grain's leading samples that lie before the output position: the samples
// the overlap-add will never reach (all of them for a grain wholly in the past).
std::int32_t grainReadPosition(std::int64_t outPos, std::int64_t startPos, std::int32_t winSize);

// Spectrum decoding steps.
void decodeAmpPhase(SynthFrame& f, const DataFrame& in, kelvo::KelvoVectorDC<float>& p,
                    kelvo::KelvoVectorDC<float>& s);
void propagatePhases(SynthFrame& f, Module_Synthese& m, const DataFrame& in,
                     kelvo::KelvoVectorDC<float>& p, bool interChannel, bool phaseOnly);
int prepareIcpsLockedBins(SynthFrame& f, const DataFrame& in, kelvo::KelvoVectorDC<float>& p);

// Inter-channel steps: synchronises the listed channels among those whose newest frame waits for
// the step, and completes the waiting frames of every channel of the module's handle.
void syncMCPhaseDecode(Module_Synthese& t);
void decodeIcpsLockedBins(Module_Synthese& m, SynthFrame& f);

// Checks the phase-synchronisation marks of a frame against its number of bins: every locked bin
// names a bin of the frame and no mark vector is longer than the frame. InternalError otherwise.
void checkPhaseSyncMarks(const DataFrame& frame, int numBins, const char* location);

}  // namespace trv_2_99_115
