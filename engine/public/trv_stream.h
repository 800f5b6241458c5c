// Driving a streaming handle of the phase-vocoder engine from C++ (a handle made by a set-up of
// trv_setup.h): samples in, sound or analysis records out, run-time controls. Each call has a
// plain C twin in trv_c_api.h, where the handle is a void*.
//
// Null and released handles: every call refuses a null handle and one released with deinit (or
// never made by a set-up) without reading it. The calls that answer a number give the failure
// value of their C twin (-1; 0 for getBPFEntries and setBPFEntries; INT_MIN for getDelay) with the
// error text "<call>: the handle is null" or "<call>: the handle is not a live streaming handle
// (released already?)"; the calls that answer nothing throw TRVError with that text (deinit of a
// null handle does nothing, of a released one only sets the text).
//
// A stream: process (or process2, process_frame) calls, each followed by getOutput as long as it
// delivers; then finish and getOutput until finish returns 0 and getOutput delivers nothing. The
// input has then ended: every processing call refuses its frames (-1, "... the input has ended
// ...") until reset starts a new stream on the same handle.
//
// Every call computes with the engine's own floating-point settings (round to nearest,
// flush-to-zero) and gives the caller's back on return: a host running another rounding mode,
// or flush-to-zero, gets the samples and answers a host at the defaults gets.
#ifndef TRV_STREAM_H
#define TRV_STREAM_H

#include "trv_export.h"
#include "trv_namespace.h"
#include "trv_stream_records.h"

namespace trv_2_99_115 {

struct TRV_handleS;
class DataFrame;

// Pushes pending transposition and stretch into the main engine, then feeds m interleaved
// frames through the front end (if any) into the main engine (a null `in`: m frames of
// silence, at most 1048576 a call). Returns the handle's output level or -1 (error text set; a
// negative m, the input ended); never throws. On a handle of two inputs (cross synthesis,
// source filter) it feeds the first input alone: the first such call declares the end of the
// second input (the frames process2 gave are all it has), which then mixes as silence, as a
// second sound file that ends first does in trv, until finish ends the first input.
TRV_EXPORT int process(TRV_handleS* h, const float* in, int m);
TRV_EXPORT int process(TRV_handleS* h, const short* in, int m);
// Two inputs of m frames each, straight into the main engine; the engine's result undivided. A
// null in1 or in2 is m frames of silence for that input (at most 1048576 a call). A handle of
// one input refuses the call (-1) rather than drop in2, and so does one whose second input has
// ended (process declared it).
TRV_EXPORT int process2(TRV_handleS* h, const float* in1, const float* in2, int m);
TRV_EXPORT int process2(TRV_handleS* h, const short* in1, const short* in2, int m);
// One whole analysis window, m = getWindowSize(h, 0) frames, whose first frame lies at sndPos:
// frames (samples per channel) from the start of the stream at the handle's rate. Each call's
// frame stands alone (the next may start anywhere, before 0 too); a null frame is a window of
// silence; a window of another size is refused (-1, the text giving both sizes).
// Every set-up whose first input is samples from memory takes frames (transformations, cross
// synthesis, the analyses), except a handle with a resampling front end (an input rate other
// than its processing rate), which refuses them (-1).
TRV_EXPORT int process_frame(TRV_handleS* h, const float* frame, int m, double sndPos);
TRV_EXPORT int process_frame(TRV_handleS* h, const short* frame, int m, double sndPos);
// Declares the end of the stream and drains the handle until its level reaches n (n < 1: to the
// end). Returns the level, 0 once everything has been drained and read, or a negative value.
// The processing calls take no input after it until reset.
TRV_EXPORT int finish(TRV_handleS* h, int n);

// Output, delays and sizes. getOutput takes at most n frames (or records) into `out`: -1,
// taking nothing, for a null `out` with n above 0. Float samples lie in [-1, 1]: a peak beyond
// full scale saturates to -1 or 1, as the engine's getOutput gives them (trv_handle.h); short
// samples are those times 32767, saturating at -32767 and 32767.
TRV_EXPORT int getOutput(TRV_handleS* h, float* out, int n);
TRV_EXPORT int getOutput(TRV_handleS* h, short* out, int n);
TRV_EXPORT int getOutput(TRV_handleS* h, TransientInfo* out, int n);
TRV_EXPORT int getOutput(TRV_handleS* h, ExtendedTransientInfo* out, int n);
TRV_EXPORT int getOutput(TRV_handleS* h, VufInfo* out, int n);
TRV_EXPORT int getOutput(TRV_handleS* h, F0Info* out, int n);
TRV_EXPORT int getOBufSize(TRV_handleS* h);
// The ready output of a handle per output kind; all zeros for a null or released handle.
TRV_EXPORT void getOBufSizes(TRV_handleS* handle, BufferSizes& sizes);
// Two frame-step bounds of the handle's main engine under the pending transposition and
// stretch, for a host that gives frames a step of its own (processSpectralFrame of trv_frame.h):
// with d the shortest analysis window of the engine's first input (in samples) and g the factor
// by which the pending stretch, and a transposition by resampling (transposition mode 0, or 1
// downwards), lengthen the synthesis step (at least 1), *limit1 = d / (rate * g), the window in
// seconds at `rate` (the sound's rate), and *limit2 = d / (2 g), half the window in samples:
// steps up to limit2 keep the synthesis windows overlapping by at least half. Either pointer may
// be null. TRVError for a null or released handle, and for a rate that is not a finite number
// above 0 when limit1 is asked for ("getFrameStepLimits: ...").
TRV_EXPORT void getFrameStepLimits(TRV_handleS* handle, double rate, double* limit1,
                                   double* limit2);
// The current latency, in frames of the host's input (at the input rate, a resampling front end
// included): frames fed minus the input position that the output (of the engine that lags most,
// on a handle of several) has reached. A preroll makes it start below 0, at minus the silence
// the output starts with (getOBufSize before the first block, in frames of the output) counted
// in the host's frames (times the input rate over the output rate); records and analysis frames
// stand at the time of the frame they came from.
TRV_EXPORT int getDelay(TRV_handleS* h);
// The bound of getDelay while the handle transposes by `transposition` cents, in frames of the
// host's input: getDelay never exceeds it, nor does a record or frame wait longer than that after
// its time, nor a preroll's silence S (frames of the output, counted in the host's frames). It
// sizes a host's buffers; the exact latency of a prerolled handle is S, a resampling front end's
// own lag and an output rate of its own included. It counts the stretch the
// handle holds when asked, the lower of the last one pushed and the one set_stretch left
// pending: a stretch s below 1 lengthens the lag by about half a window times 1 / s - 1 (2.4
// windows in all at 0.3, 5.8 at 0.1); one above 1 lags no more than 1. Where a time-domain
// resampler transposes (transposition mode 0, or 1 downwards) the lag grows as the
// transposition falls below 0, as it does as the stretch falls; an upward transposition lags no
// more than none. For a stream whose stretch or transposition moves: give the lowest
// transposition it will use (0 when it never falls below 0), and ask between set_stretch with
// the lowest stretch and set_stretch with the one to start with (before the first block); the
// bound holds for every value above those. -1 for a transposition that is not a finite number
// or lies beyond +-4800 cents, with the error text "getMaxDelay: ...".
TRV_EXPORT int getMaxDelay(TRV_handleS* h, double transposition);
// Frames of input `input` the handle still needs before its main engine's next frame (the next
// pass of its graph; fewer make a processing call that runs nothing), in the host's frames
// through the front-end chain, exactly: after r - 1 of the r frames it asks for it asks for 1,
// and the r-th runs the pass; not the frames before the next output, which the latency
// decides. 0 for an input other than 0 and 1. Throws InternalError when a front end's engine has
// no sample-rate information.
TRV_EXPORT int getRequiredSampleFrames(TRV_handleS* h, int input);
TRV_EXPORT int getFFTSize(TRV_handleS* h, int input);
TRV_EXPORT int getWindowSize(TRV_handleS* h, int input);

// Every engine of the handle back to the start of a new stream (also after finish, or in the
// middle of one): the stream after it gives the samples a fresh handle of the same set-up gives
// with the same controls. Reset keeps the controls: transposition and stretch (pending or
// pushed), the curves of setBPFEntries, the f0 points of setMBpF0, the envelope warp and the
// real-time values of the setters; a refused call changes none of them. Then the handle's
// release.
TRV_EXPORT void reset(TRV_handleS* h);
TRV_EXPORT void deinit(TRV_handleS* h);

// Parameters and break-point functions.
// Transposition (cents) and stretch are pushed into the engine by the next streaming call. A
// handle whose set-up gives its engine no transposition options (the cf_transform set-ups
// without flag 0x02 or with transposition mode 3, vomtrel098, cross synthesis, source filter)
// cannot transpose: a transposition other than 0 makes its next streaming call fail with an
// error text, until the transposition is set back to 0. A handle that cannot stretch (the
// resampling of initResample, the source filter) refuses a stretch other than 1 the same way.
TRV_EXPORT void set_transpose(TRV_handleS* h, double transposition);
TRV_EXPORT void set_stretch(TRV_handleS* h, double stretch);
TRV_EXPORT void set_glottis_Rd(TRV_handleS* h, double rd);
TRV_EXPORT void setquiet(unsigned char quiet);
// The break-point calls: the size of a curve, a copy of its points, the points from `index` on
// replaced by `count` new ones, the envelope-warp points. A time or a value that is not a finite
// number, or a time below the one before it, is refused (TRVError "<call>: ..." naming the
// point) before anything changes.
TRV_EXPORT int getBPFSize(TRV_handleS* h, BPTypeE kind);
TRV_EXPORT int getBPFEntries(TRV_handleS* h, BPTypeE kind, int index, int count, double* x,
                             double* y);
TRV_EXPORT int setBPFEntries(TRV_handleS* h, BPTypeE kind, int index, int count, const double* x,
                             const double* y);
TRV_EXPORT int set_env_warp_array(TRV_handleS* h, int count, const double* xs, const double* ys);
// Appends `count` points (times ascending after the stream's last, f0 in Hz, 0: unvoiced) to f0
// stream streamId of the main engine's first input. The streams that exist are the first one
// (made by the first call when the engine has none) and those an f0 file of the command line
// brings; an id of none of them (any id from 0 on is taken, 999 too) appends to the first. A
// time or an f0 that is not a finite number, a time below the one before it, a negative id or
// count and a null array are refused (TRVError "setMBpF0: ..." naming what is wrong), before
// any point is appended. The points stay through reset: they belong to the handle's controls.
TRV_EXPORT void setMBpF0(TRV_handleS* h, int streamId, int count, const double* x, const double* y);

}  // namespace trv_2_99_115

#endif  // TRV_STREAM_H
