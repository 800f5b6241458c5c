// The phase-vocoder engine's set-ups from C++: each builds a streaming handle (TRV_handleS) from
// plain numbers and the records of trv_setup_records.h, and the setters change a running
// handle's controls. The handle is driven with the calls of trv_stream.h (or, as a void*, with
// those of trv_c_api.h) and released with deinit. A set-up returns null when an engine does not
// start (trv_getErrorMessage of trv_c_api.h then says why); a refused argument throws an
// exception derived from std::exception: TRVError, naming the call, the argument and the value,
// for an input, processing or resampling rate outside 100 to 1536000 Hz, a channel count outside
// 1 to 1024 and an analysis oversampling outside 2 to 64 (initClean instead returns null with
// its text, and throws nothing). The setters throw TRVError naming the call for a null handle
// and one released with deinit, which they do not read.
#ifndef TRV_SETUP_H
#define TRV_SETUP_H

#include <vector>

#include "trv_export.h"
#include "trv_namespace.h"
#include "trv_setup_records.h"

namespace trv_2_99_115 {

struct TRV_handleS;

// ---- Transformations.
// A resampler of memory samples (interleaved, `channels` channels) from inputRate to outputRate,
// taking the input in blocks of bufferFrames frames (1 to 262144, the engine's longest window;
// the block adds to the delay, getMaxDelay). quality is the stop-band attenuation of its Kaiser
// kernel in dB, 10 to 120 (the set-ups' own front ends use 50): every image and alias of the
// result lies at least that far below the sound; more costs a longer kernel (CPU and delay grow
// with it) and more memory. A block size or quality outside is refused (TRVError "initResample:
// the block size ... is outside 1 to 262144 frames", "initResample: quality ... is outside 10 to
// 120 dB"); a ratio so large that no kernel of the quality fits in memory returns null, with an
// error text naming the quality. Each block is resampled into an output frame of its own, of at
// most 2^26 samples: at a high ratio a block too large for it is refused too (TRVError
// "initResample: the block size 2048 is more than the 1051 frames a block resampled from 100 Hz
// to 1536000 Hz at quality 50 dB may have ..."), naming the largest block that fits; the output
// is read in blocks of bufferFrames frames whatever the ratio, and the memory the resampler
// holds grows with the block, the ratio and the channels (some 0.5 GB a channel at the largest).
TRV_EXPORT TRV_handleS* initResample(int channels, int bufferFrames, int inputRate, int outputRate,
                                     int quality);
// A real-time transformation: transposition, stretch, transient and voiced/unvoiced remix and
// envelope controls as the records ask (null records: the control is absent). An envelope record
// of the true envelope (type 0) starts with an f0 limit of 0 Hz, with which the envelope follows
// the harmonics themselves: envelope preservation keeps the timbre only once set_f0max (or
// set_transpose_ke) gives the sound's highest f0.
TRV_EXPORT TRV_handleS* init_cf_transform(const BasicProcessingParams& basic,
                                          const OSControlParams& os,
                                          const TransposeParams* transpose,
                                          const TransDetectParams* td, const VufParams* vuf,
                                          const MA_EnvelopeParams* env, int outputBlockFrames,
                                          bool preroll);
// The same from a flag word: the bits of trv_init_cf_transform (trv_c_api.h); secondRate is the
// output rate when secondRateIsOutputRate is set, else the processing rate.
TRV_EXPORT TRV_handleS* init_cf_transform(int channels, int windowSize, int oversamplingSteps,
                                          int inputRate, int secondRate, double resM,
                                          const OSControlParams& os, int outputBlockFrames,
                                          int flags, Transposition_Mode_E mode,
                                          bool secondRateIsOutputRate);
// Transformation setters (real-time slots and pending envelope-kept transposition). Each takes
// the ranges its C twin states (trv_c_api.h) and refuses a value outside, or one that is not a
// finite number, with TRVError "<call>: " naming the argument and the value, changing nothing
// (set_noise_err alone clamps, as its twin does).
TRV_EXPORT void set_env_rescale(TRV_handleS* h, double a, double b);
TRV_EXPORT void set_f0max(TRV_handleS* h, double f);
TRV_EXPORT void set_lpcorder(TRV_handleS* h, int n);
TRV_EXPORT void set_noise_err(TRV_handleS* h, double e);
TRV_EXPORT void setSNReMixVal(TRV_handleS* h, double a, double b, double e);
TRV_EXPORT void setTrReMixVal(TRV_handleS* h, double a, double r, double t);
TRV_EXPORT void set_transpose_keepenv(TRV_handleS* h, double t);
TRV_EXPORT void set_transpose_ke(TRV_handleS* h, double t, double f);
// The cross-synthesis controls of a cross handle: mixer values -1000 to 1000, exponent 0 to 4,
// refused as the setters above.
TRV_EXPORT void set_crossx_params(TRV_handleS* h, double x, double x2, double y, double y2,
                                  double q, double exponent);

// ---- Analyses. The fftSize of initPitchPerc, initF0Estimate and init_source_filter is not a
// size: it counts the doublings of the smallest power of two that holds the window (0 to 8), as
// oversamplingSteps does elsewhere; a number outside is refused (TRVError "initF0Estimate:
// fftSize 2048 is outside 0 to 8 ...").
// Common arguments: `channels` interleaved channels (1 to 1024) at sampleRate (Hz); windowSize
// the analysis window in frames at that rate; oversampling the analysis windows per window
// length (2 to 64; 4 is a hop of a quarter window). When sampleRate is above 2.5 times the
// analysis' band limit (tdBandHigh, the larger of tdBandHigh and f0Max or maxFreq, maxFreq) the
// analysis runs at 2.2 times the band limit behind a resampling front end, its window rescaled;
// a band limit that would make that rate fall below 100 Hz is refused. The results are records
// taken with getOutput (trv_stream.h), times in seconds. Each analysis handle runs wholly on the
// thread that drives it, as every streaming handle does: distinct handles, of one set-up or of
// several, may run on distinct threads at once (calls on one handle must not overlap).
//
// Transients (TransientInfo or ExtendedTransientInfo records, one per transient and channel):
// oversamplingSteps doublings of the FFT (0 to 16); tdThresh the threshold factor (1 to 10,
// usually 1.4), tdG the detection threshold in standard deviations (0 to 10), tdMinRen the least
// relative level and tdMinA the least amplitude of a transient (set_td_thresholds changes both
// while the stream runs), tdMinOff the least time between transients in s, tdBandLow and
// tdBandHigh the band analysed in Hz (tdBandLow 0 to 100000, not above tdBandHigh), tdNumEnt
// the band entries (2 to 44000, usually 10), tdInt the detection algorithm (0 or 5), tdEvStre
// the evaluation strength bits (0 to 50, without both bits 1 and 2, or 8 and 16; usually 1),
// tdMinOff 0 to 100 s, tdMinA and tdMinRen finite numbers. These set-ups refuse an argument
// outside its range with TRVError "<call>: <argument> <value> ...", before any engine starts.
TRV_EXPORT TRV_handleS* initTransdetect(int channels, int windowSize, int oversamplingSteps,
                                        int sampleRate, double oversampling, double tdThresh,
                                        double tdG, double tdMinRen, double tdMinOff,
                                        double tdBandLow, double tdBandHigh, int tdNumEnt,
                                        int tdInt, int tdEvStre, double tdMinA);
// Pitched percussion: the transient detection marks the notes, and each note gets one F0Info
// record per channel (getOutput), stamped with its onset, whose f0 and amplitude come from the
// average spectrum up to dValue seconds after the onset (a note whose time runs past the end of
// the stream gets none). The transients themselves are not delivered. set_td_thresholds changes
// tdMinA and tdMinRen while the stream runs. The td arguments are those of initTransdetect;
// f0Min and f0Max bound the f0 in Hz; tdRelaxTo is the relaxation target of the detection;
// spareValue is not read. The second form adds tdHoff (-20 to 20), tdHis (history, -1 to 20 s),
// tdEvExp (evaluation exponent) and tdDurFac (duration factor, 0 to 2) of the detection, maxFreq
// the highest frequency looked at, offValue the start of the averaged span after the onset (below
// 0: automatic), the expected partials as multiples of the f0 with their weights (the
// specification they make is at most 512 characters), bValue the width of the band around a
// partial and cmValue the credit of partials above maxFreq.
TRV_EXPORT TRV_handleS* initPitchPerc(int channels, int windowSize, int fftSize, int sampleRate,
                                      double oversampling, double tdThresh, double tdG,
                                      double tdMinRen, double tdMinOff, double tdBandLow,
                                      double tdBandHigh, int tdNumEnt, int tdInt, int tdEvStre,
                                      double f0Min, double f0Max, double dValue, double tdRelaxTo,
                                      double spareValue, double tdMinA);
TRV_EXPORT TRV_handleS* initPitchPerc(
    int channels, int windowSize, int fftSize, int sampleRate, double oversampling, double tdThresh,
    double tdG, double tdMinRen, double tdMinOff, double tdBandLow, double tdBandHigh, int tdNumEnt,
    int tdInt, int tdEvStre, double tdHoff, double tdMinA, double tdHis, double tdEvExp,
    double tdDurFac, double f0Min, double f0Max, double maxFreq, double dValue, double offValue,
    double tdRelaxTo, std::vector<double>& partialFreqs, std::vector<double>& partialWeights,
    double bValue, double cmValue);
// f0 analysis: F0Info records frame by frame. windowType names the window (the lf_WindowType
// codes of trv_setup_records.h); f0Min and f0Max bound the f0 in Hz; maxFreq is the highest
// frequency of the peaks used; snValue drops peaks weaker than the strongest by more than that
// many dB (usually 50). Each candidate f0 is scored by three terms: the match of the peaks to
// its harmonics, weighed by mValue (above 0 and at most 1; usually 0.26: it is the one term that
// reads the harmonics, so 0 is refused), the smoothness of the harmonics' amplitudes, weighed by
// eValue (0 to 1; usually 0.14), and the harmonics' centre of gravity, which takes the rest of
// the weight, 1 - mValue - eValue (none when they sum to 1 or more). cgnValue (a finite number;
// usually 40) normalises that last term: above 0 it divides it by cgnValue, and small values
// (below about 5) let it outweigh the harmonics, so that the readings climb towards f0Max or
// come out unvoiced; 0 down to -1.1 divides it by maxFreq / f0Min; below -1.1 by -cgnValue
// times the frame's own spectral centre over its strongest peak (at least 1). A weight outside
// its range is refused
// (TRVError "initF0Estimate: ..."); initMultiZuzorors refuses the long form of F0Params alike.
TRV_EXPORT TRV_handleS* initF0Estimate(int channels, int windowSize, int fftSize, int sampleRate,
                                       double oversampling, int windowType, double f0Min,
                                       double f0Max, double maxFreq, double snValue, double mValue,
                                       double eValue, double cgnValue);
TRV_EXPORT void set_td_thresholds(TRV_handleS* h, double minA, double minRen);
// Several analyses of one stream (spectrum, transients, f0, voiced/unvoiced frequency,
// envelope), each present when its record is given (none: a handle that analyses nothing).
// common gives the window, rates and channels (AnaSyntCommonParams of trv_setup_records.h; a
// processingRate other than 0 and inputRate adds a resampling front end); oversampling is the
// analysis oversampling (2 to 64); poolSize must be 0. Spectral and envelope frames are taken
// with getSpectralOutput and getEnvelopeOutput (trv_frame.h), the records with getOutput
// (trv_stream.h). Whatever was started is released on every failure.
TRV_EXPORT TRV_handleS* initMultiZuzorors(const AnaSyntCommonParams& common, double oversampling,
                                          const SpectrumParams* spectrum,
                                          const TransDetectParams* transients, const F0Params* f0,
                                          const VufParams* vuf, const MA_EnvelopeParams* envelope,
                                          double poolSize);

// ---- Synthesis from spectral frames (processSpectralInput, processSpectralFrame of trv_frame.h)
// into sound (getOutput of trv_stream.h). common as for initMultiZuzorors (its transpositionMode
// 3: no transposition options); synth (may be null) the randomisation and shape settings,
// transpose (may be null) the resampler's settings of a transposition; pool must be 0.
TRV_EXPORT TRV_handleS* initSynthesis(const AnaSyntCommonParams& common, const SynthParams* synth,
                                      const TransposeParams* transpose, double pool);

// ---- Source-filter synthesis of two memory inputs streamed together (process2): the source is
// analysed by the FFT analysis, optionally with its own envelope; the filter's envelope (LPC or
// true envelope) multiplies it through the chosen mixer. fftSize counts FFT doublings (above).
// A true envelope's f0 limit starts at the record's f0Max: with 0 Hz the envelope follows the
// harmonics themselves, so give the sound's highest f0 there or with set_tenv_filter_f0max.
// An LPC filter's envelopes have the size of its window, so it needs fftSize 0 and windowSize2
// equal to the power of two that holds windowSize; other sizes are refused: null, with the error
// text saying so.
TRV_EXPORT TRV_handleS* init_source_filter(int channels, int windowSize, int windowSize2,
                                           int fftSize, int sampleRate, double oversampling,
                                           FilterFeatureSelectorE selector,
                                           const SourceRescalingParams* source,
                                           const EnvelopeParams& envelope,
                                           const RescalingFactors* factors, int outputBlockFrames,
                                           bool preroll);
TRV_EXPORT void* trv_init_source_filter(int channels, int windowSize, int windowSize2, int fftSize,
                                        int sampleRate, double oversampling,
                                        FilterFeatureSelectorE selector,
                                        const SourceRescalingParams* source,
                                        const EnvelopeParams& envelope,
                                        const RescalingFactors* factors, int outputBlockFrames,
                                        bool preroll);
// The filter side's controls while the stream runs, with the ranges of set_f0max, set_lpcorder
// and set_env_rescale, refused as the setters above.
TRV_EXPORT void set_tenv_filter_f0max(TRV_handleS* h, double f0Max);
TRV_EXPORT void set_lpc_filter_order(TRV_handleS* h, int order);
TRV_EXPORT void set_filter_env_rescale(TRV_handleS* h, double scale1, double scale2);

// ---- Reference-noise cleaning: `channels` target channels against `noiseChannels`
// reference-noise channels recorded at sampleRate. When sampleRate exceeds 2.5 x highFreq the
// engines run at 2.2 x highFreq behind a resampling front end; processingRate receives the rate
// of the cleaned output.
TRV_EXPORT TRV_handleS* initClean(int channels, int windowSize, int fftSize, int sampleRate,
                                  double oversampling, lf_WindowType windowType, double highFreq,
                                  int noiseChannels, double windowDuration, double updatesPerWindow,
                                  double deltaWeight, double maxGain, int& processingRate);
// deltaWeight weighs the estimate from frame differences against the plain one (1: half each);
// 0 or below, or not a number, switches it off (the plain estimate alone, as with 0).
// Refusals give null with the text "initClean: ..." (rates, counts, sizes, a window type without
// a name, values that are not positive numbers, updatesPerWindow not above 1, a deltaWeight
// beyond a float's range, channels and noiseChannels that make more than 1024 channels for the
// analysis, a highFreq whose processing rate falls outside 100 to 1536000 Hz); nothing is
// thrown.
// Cleans one block: target holds frames x channels samples and noise frames x noiseChannels
// samples, each interleaved. Returns the number of cleaned frames ready for getOutput, or -1
// (error text set: a null or released handle, a negative count, null samples). On a handle of
// another set-up it is `process` on the target samples.
TRV_EXPORT int trv_process_clean(TRV_handleS* h, const short* target, const short* noise,
                                 int frames);

}  // namespace trv_2_99_115

extern "C" {
// The source-filter set-up with C linkage: the envelope record by pointer, any non-zero preroll
// byte counts as true. Null on failure, with the error text set.
TRV_EXPORT void* trv_init_source_filter(int channels, int windowSize, int windowSize2, int fftSize,
                                        int sampleRate, double oversampling, int selector,
                                        const trv_2_99_115::SourceRescalingParams* source,
                                        const trv_2_99_115::EnvelopeParams* envelope,
                                        const trv_2_99_115::RescalingFactors* factors,
                                        int outputBlockFrames, unsigned char preroll);
TRV_EXPORT void trv_set_tenv_filter_f0max(void* h, double f0Max);
TRV_EXPORT void trv_set_lpc_filter_order(void* h, int order);
TRV_EXPORT void trv_set_filter_env_rescale(void* h, double scale1, double scale2);
}

#endif  // TRV_SETUP_H
