#pragma once

#include <cstdint>
#include <vector>

#include "engine/graph/complex_float.h"
#include "engine/util/parameter_handler.h"
#include "kelvo/kelvo_dense_vector_dc.h"

namespace trv_2_99_115 {

class DataFrameAna;
class FrameHeaderExt;
class P_handle;
struct AnalysisSettings;
class PeakSLInfo2;

// The sinusoidal peak processor of one analysis channel or of one synthesis module: the settings
// of the transient amplitude restart and of the harmonic replacement, the per-bin restart state,
// and the work vectors of the peak operations (parameter extraction, shifting for transposition,
// sinusoid/noise remixing, re-analysis of a shifted spectrum). Each owner has its own instance;
// it is used only by the thread that runs the owner's module and takes no lock.
//
// Life cycle: the owner constructs it and copies the settings into it, calls setFftParams on
// every connection and reset() with its frame queue; the per-frame operations below do the rest.
class PeakProcessor {
 public:
  PeakProcessor(P_handle* handle, int inputIndex);
  PeakProcessor(const PeakProcessor&) = delete;
  PeakProcessor& operator=(const PeakProcessor&) = delete;
  ~PeakProcessor();

  // The settings of the transient amplitude restart (the -P switch of the track, -td_ampfac,
  // -td_relax, -td_relaxto, -td_forcerelax) and of the harmonic replacement (-vu_rep,
  // -vu_repset), from the handle and the track's analysis settings: the same in both owners.
  // `channel` selects the real-time slots of the time-varying ones.
  void initSettings(const AnalysisSettings& settings, int channel);
  // Connect: N, the sample rate, its inverse and the bin width; the per-bin restart state when
  // the amplitude restart and the relaxation are on; capacities of the work vectors.
  void setFftParams(int fftSize, double sampleRate);
  // Zeroes the restart state (sizes kept), sets mFirstFrame and empties mvOutSpectrum.
  void reset();

  // ---- per-frame operations ----
  // Transient amplitude factor, relaxation values and per-bin restart weights of the frame.
  void getAmpRestartFac(const DataFrameAna& frame);
  // Moves every peak of the frame by its transposition: whole bins in mvBinOffset, the
  // fractional rest re-synthesised (sinusoids) or interpolated (restart peaks) into
  // mvOutSpectrum, the sinusoidal part into mvOutSinCplx. The caller sizes both outputs and puts
  // entry 0 of mvOutSpectrum.
  void shiftPeaksAS(DataFrameAna& frame, const PeakSLInfo2& table, float transpMean,
                    float transpEnd, float noiseGain, float sinGain, bool useResidual,
                    const kelvo::KelvoVectorDC<std::uint8_t>& transientFlags);
  // Amplitudes, phases and bin frequencies of the frame from its (shifted) complex spectrum.
  void reconstructAPF(DataFrameAna& frame, kelvo::KelvoVectorDC<float>& prevPhases,
                      kelvo::KelvoVectorDC<float>& phaseDelta, bool track, bool useVector);
  // Sinusoid/noise remix and restart compensation without shifting.
  void scalePeaks(DataFrameAna& frame, int track, bool mixOn, float sinGain, float noiseGain,
                  bool useResidual, double mixMaxFreq, kelvo::KelvoVectorDC<float>& prevPhases,
                  kelvo::KelvoVectorDC<float>* phaseDelta);
  // The time offset (seconds, within -T .. T) at which harmonic partials of the given phases,
  // frequencies (Hz) and weights line up best in phase, scored from partial `start` on.
  double getPulsRefTime(const kelvo::KelvoVectorDC<float>& phases,
                        const kelvo::KelvoVectorDC<float>& frequencies,
                        const kelvo::KelvoVectorDC<float>& weights, double T, int start);
  // Harmonics of the frame's f0 below the voiced limit that have no usable peak, are listed for
  // replacement or stay too weak against `targetEnv` (one linear amplitude per bin) get the lobe
  // of a donor harmonic, moved, scaled to the envelope and phased coherently with the frame's
  // pulse.
  void replacePeaks(DataFrameAna& frame, bool useScaledVuLimit,
                    const kelvo::KelvoVectorDC<float>& targetEnv);
  // Frequency of every peak; amplitude, phase and slope of the sinusoids, with the frame's
  // sinusoidal and residual spectra.
  void extractSinusoidalParameters(DataFrameAna& frame, const PeakSLInfo2& table,
                                   const kelvo::KelvoVectorDC<std::uint8_t>& excluded);

  // ---- identity and sizes ----
  P_handle* mHandle;
  int mInputIndex;  // analysis track: 0 first analysed input, 1 second
  int mFftSize = 0;
  double mSampleRate = 0.0;
  double mInvSampleRate = 0.0;
  float mBinSpacing = 0.0f;  // sample rate / N, Hz per bin
  int mStateA = 0;
  int mStateB = 0;

  // ---- settings ----
  bool mForceRelax = false;          // -td_forcerelax
  bool mPreserveTransients = false;  // transient preservation of the owner
  bool mTrAmpRestart = false;        // transient amplitude restart on
  ParameterHandler mTrAmpFac;
  ParameterHandler mTrRelax;
  ParameterHandler mTrRelaxTo;
  float mTrAmpFacVal = 1.0f;
  float mTrRelaxVal = -1.0f;
  float mTrRelaxToVal = 1.0f;
  kelvo::KelvoVectorDC<float> mvRepSetPartials;  // -vu_repset
  float mPeakReplaceLim = 10.0f;

  // ---- per-bin state ----
  kelvo::KelvoVectorDC<float> mvRestartWeight;  // empty: no weights for the frame
  kelvo::KelvoVectorDC<float> mvTrDecay;

  // ---- spectra produced for the frame ----
  kelvo::KelvoVectorDC<ComplexFloat> mvOutSpectrum;  // bins 0 .. N/2
  kelvo::KelvoVectorDC<ComplexFloat> mvOutSinCplx;
  bool mFirstFrame = true;

  // ---- work vectors ----
  kelvo::KelvoVectorDC<ComplexFloat> mvScratchCplx;
  kelvo::KelvoVectorDC<ComplexFloat> mvScratchRes;
  kelvo::KelvoVectorDC<ComplexFloat> mvScratchShift;
  kelvo::KelvoVectorDC<float> mvScratchFloat;
  kelvo::KelvoVectorDC<float> mvPhaseWork;        // advanced phases of the pulse search
  kelvo::KelvoVectorDC<float> mvCandidateScores;  // its 41 candidate scores
  // Harmonic replacement: per harmonic of the current frame, and the state of the last call.
  struct BinSpan {
    int first = 0;
    int last = -1;
  };
  std::vector<int> mvHarmMaxBins, mvHarmPeakBins, mvHarmDonors, mvCandidateSync;
  std::vector<float> mvHarmAmps;
  std::vector<BinSpan> mvHarmLobes, mvReplLobes;
  kelvo::KelvoVectorDC<float> mvPartialWeights, mvPartialFreqs, mvAlignedPhases, mvPartialPhases;
  kelvo::KelvoVectorDC<float> mvLastPhases;
  kelvo::KelvoVectorDC<float> mvHarmLastPhase;     // N entries from connect
  kelvo::KelvoVectorDC<std::uint8_t> mvHarmState;  // N entries from connect
};

// ---- peak routines shared by the extraction, the shifting and the scaling ----

// Frequency (cycles per sample), amplitude, phase and slope of the sinusoid behind peak
// `peakIndex` of the frame, from parabolas through the log-amplitudes and phases of the peak bin
// and its neighbours (bias-corrected for the Hann, Hamming and Blackman windows). A peak that is
// too weak, not a maximum or at an edge of the spectrum gets the bin-level values.
void estimatePeakParameters(const DataFrameAna& frame, const PeakSLInfo2& table, int peakIndex,
                            double& frequency, double& amplitude, double& phase, double& slope);

// Checks the frequency estimate of peak i against the peak's bin region; an estimate outside is
// replaced by the frequency of a reference bin of the region, or of a parabola through the
// amplitudes, with the phase interpolated there and slope 0. True when `estimated` and the
// kept or re-anchored frequency lies in the region.
bool lookupPeakFreqPhase(const PeakProcessor& pp, const DataFrameAna& frame, bool estimated, int i,
                         double& frequency, double& phase, double& slope);

// The spectrum over bins lo .. hi of one sinusoid (position `frequency` in bins, amplitude,
// phase, slope) from the chirp kernels of the window's peak-shape table.
void synthesizePeakSpectrum(const DataFrameAna& frame, const PeakSLInfo2& table, double phase,
                            double slope, double frequency, float amplitude, int lo, int hi,
                            kelvo::KelvoVectorDC<ComplexFloat>& out, double slopeScale,
                            float windowNorm);

// Kernel values at whole-bin offsets r0 .. r1 from the peak bin, for the chirp value `chirp`;
// `out` holds r1 - r0 + 1 entries.
ComplexFloat* interpolatePeakKernel(const PeakSLInfo2& table, double chirp, int r0, int r1,
                                    ComplexFloat* out);

// Time-weighted mean of the frame's transposition curve (times at `sampleRate`), and its
// reciprocal form. Both warn once per process about factor pairs that average below the smallest
// normal double.
double transpositionMean(const kelvo::KelvoVectorDC<double>& times,
                         const kelvo::KelvoVectorDC<double>& factors, double sampleRate);
double reciprocalTranspositionMean(const kelvo::KelvoVectorDC<double>& times,
                                   const kelvo::KelvoVectorDC<double>& factors, double sampleRate);

// x - 2 pi rint(x / 2 pi) in single precision, ties to even.
float wrapPhase(float x);

// The bounds of the frame's peak regions: the adjusted minima, or the minima when the frame has
// no adjusted list. Peak i owns bins bounds[i] .. bounds[i + 1] - 1.
const kelvo::KelvoVectorDC<std::int32_t>& peakRegionBounds(const DataFrameAna& frame);
// The number of peaks whose region the frame describes: peaks with a bin and both bounds.
int peakRegionCount(const DataFrameAna& frame);

// The factor by which the transient amplitude restart raises the restarted peaks of a frame with
// header h for the overlap of its windows (the engine's table at the frame's window over its
// step), 1 where the table is not built.
float restartOverlapCompensation(const P_handle& handle, const FrameHeaderExt& h);

}  // namespace trv_2_99_115
