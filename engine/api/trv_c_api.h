/* The phase-vocoder engine's plain C interface: streaming handles driven from C or any
 * language with a C foreign-function interface. A handle is an opaque pointer made by one of
 * the engine's set-up functions and released with trv_deinit. Every function catches whatever
 * the engine raises: a failure returns the value its comment names and leaves its text for
 * trv_getErrorMessage. A handle already released (a second trv_deinit included) is refused the
 * same way, never read. Calls on one handle must not overlap; distinct handles may be driven
 * from distinct threads. Samples are interleaved frames; 16-bit samples stand for [-1, 1]
 * scaled by 32767: a sample s enters as the single-precision product float(s) * (1.0f /
 * 32767.0f), which a host converting its samples itself can repeat exactly. A sample that is not a
 * finite number (NaN, infinity) or lies beyond +-1e6 (120 dB above full scale, more than the
 * engine's single-precision spectra carry) enters as silence, so that no sample can spoil the rest
 * of a stream.
 *
 * Ranges the engine accepts (set-ups, setters and the engine's command line alike): sample rates
 * 100 to 1536000 Hz; transpositions -4800 to 4800 cents; stretch factors above 0 up to 1000;
 * analysis oversampling 2 to 64; window and FFT sizes up to 262144 samples (the window doubled
 * by the oversampling steps included). The real-time controls have the ranges given with their
 * setters below. A value outside its range, or one that is not a finite number, is refused with
 * a text that names the call, the argument and the value, for example
 *   "trv_init_transform: sample rate 50 is outside 100 to 1536000 Hz".
 * A set-up then returns NULL. A setter returns nothing: a refusal changes nothing and leaves
 * the text for trv_getErrorMessage, beginning with the setter's name and ": ". The text of an
 * earlier failure stays until the next failure replaces it, so a caller that must know reads
 * the text before and after the call and compares the two, or checks the value against the
 * range before calling. The handle stays usable either way. The text is one for the whole
 * process: each failing call stores its text once, whole and in the terms of the call the host
 * made, as it returns (never a text of a call the library makes on the way, nor a mix of two),
 * and the next failure of any call, on any thread and of any handle, replaces it. A host that
 * drives handles from several threads and needs each failure's own text holds one lock of its own
 * around every call that may fail and the trv_getErrorMessage that follows it; without such a
 * lock the text read after a failure is that failure's or a later one's of another thread.
 *
 * Float output samples lie in [-1, 1] (a peak beyond full scale saturates to -1 or 1), 16-bit
 * ones in [-32767, 32767].
 *
 * Every function computes with the engine's own floating-point settings (round to nearest,
 * flush-to-zero) and gives the caller's back on return: a host that runs another rounding mode
 * (fesetround) or flush-to-zero gets the samples and answers a host at the defaults gets.
 *
 * A stream, in short (h from a set-up, in/out arrays of interleaved frames):
 *   while (more input) {
 *     if (trv_process_f(h, in, m) < 0) fail();          negative: see trv_getErrorMessage
 *     while ((got = trv_getOutput_f(h, out, cap)) > 0) use(out, got);
 *   }
 *   for (;;) {                                           drain what the engine still holds
 *     level = trv_finish(h, 0);
 *     got = trv_getOutput_f(h, out, cap);
 *     if (level < 0 || got < 0) fail();
 *     if (got > 0) use(out, got);
 *     if (level == 0 && got == 0) break;                 everything drained and read
 *   }
 *   trv_deinit(h);
 * Once trv_finish has been called the stream has ended: the processing calls refuse further
 * input (-1, "... the input has ended ...") until trv_reset starts a new stream on the handle.
 *
 * The set-up of a spectral transformation builds its reference tables
 * in time and memory that grow with the FFT size: about 1.5 s and 40 MB at 16384 samples, about
 * half a minute and half a gigabyte at 262144 (with more window sizes, slopes or oversampling,
 * proportionally more, up to the 1 GB the engine allows these tables). */
#ifndef TRV_C_API_H
#define TRV_C_API_H

#ifdef __cplusplus
extern "C" {
#endif

/* Copies the text of the last failure (of any handle, on any thread: see above) into buffer, at
 * most length - 1 characters and a NUL (a length of 1 receives only the NUL). 1 on success; 0,
 * writing nothing, for a null buffer or length < 1. Any thread may call it at any time. */
int trv_getErrorMessage(char* buffer, int length);

/* Streams m frames into the handle; the output level (frames per channel, or records), or a
 * negative value on failure (a negative m, input after trv_finish). A null `in` streams m
 * frames of silence, at most 1048576 a call. On a handle of two inputs (cross synthesis, source
 * filter) it feeds the first input alone: the first such call declares the end of the second
 * input (the frames trv_process2_f gave are all it has), which then mixes as silence, as a
 * second sound file that ends first does in trv, until trv_finish ends the first input. */
int trv_process_f(void* handle, const float* in, int m);
int trv_process(void* handle, const short* in, int m);
/* Two inputs of m frames each; a null in1 or in2 is m frames of silence for that input (at
 * most 1048576 a call, as for trv_process_f); a handle with one input refuses the call (-1), and
 * so does one whose second input has ended (trv_process_f declared it). Both inputs have the
 * handle's channel count. The engine runs its next pass once each input holds the frames it asks
 * for, and the call gives both the same count: a host that feeds as little as it must gives m =
 * the larger of trv_getRequiredSampleFrames(h, 0) and trv_getRequiredSampleFrames(h, 1) (the
 * frames an input did not ask for wait for its next pass). */
int trv_process2_f(void* handle, const float* in1, const float* in2, int m);
int trv_process2(void* handle, const short* in1, const short* in2, int m);
/* One whole analysis window, m = trv_getWindowSize(handle, 0) frames, whose first frame lies at
 * sndPos: frames from the start of the stream at the handle's rate. Each frame stands alone (the
 * next may start anywhere, before 0 too); a null frame is a window of silence. Taken by every
 * set-up of samples from memory except one with a resampling front end (processing rate other
 * than the input rate), which refuses it (-1), as it refuses a window of another size (the text
 * gives both sizes). */
int trv_process_frame_f(void* handle, const float* frame, int m, double sndPos);
int trv_process_frame(void* handle, const short* frame, int m, double sndPos);
/* Ends the stream and drains it until the level reaches n (n < 1: to the end); 0 once
 * everything has been drained and read, negative on failure. */
int trv_finish(void* handle, int n);

/* Takes at most n frames of output; the frames delivered, negative on failure (a null `out`
 * with n above 0 takes nothing). */
int trv_getOutput_f(void* handle, float* out, int n);
int trv_getOutput(void* handle, short* out, int n);
/* Output level; negative on failure. */
int trv_getOBufSize(void* handle);
/* Current latency, in frames of the input (at the input rate, a resampling front end included):
 * the frames fed minus the input position the output has reached (records: the time of their
 * frame). It is negative while the output runs ahead of the input (after a preroll of silence,
 * or once trv_finish has flushed the last window); INT_MIN (limits.h) for a refused handle. */
int trv_getDelay(void* handle);
/* The bound of trv_getDelay while the handle transposes by `transposition` cents, in frames of
 * the input: the current latency never exceeds it, no record waits longer after its time, and a
 * preroll's silence (trv_getOBufSize before the first block, counted in frames of the input) is
 * at most that long. It sizes a host's buffers; the exact latency of a prerolled handle is that
 * silence, a resampling front end and an output rate of its own included. It counts the
 * stretch the handle holds when asked, the lower of the last one streamed with and the one
 * trv_set_stretch left pending: a stretch s below 1 lengthens the latency by about half a
 * window times 1 / s - 1 (2.4 windows in all at 0.3, 5.8 at 0.1); one above 1 lags no more
 * than 1. Where a time-domain resampler transposes (transposition mode 0, or 1 downwards) the
 * latency grows as the transposition falls below 0, as it does as the stretch falls; an upward
 * transposition lags no more than none. For a stream whose stretch or transposition moves:
 * pass the lowest transposition it will use (0 when it never falls below 0), and ask between
 * trv_set_stretch with the lowest stretch and trv_set_stretch with the one to start with
 * (before the first block); the bound holds for every value above those. Negative on failure:
 * a transposition that is not a finite number or lies beyond +-4800 cents is refused with a
 * text. */
int trv_getMaxDelay(void* handle, double transposition);
/* Frames of input `input` (0 or 1) the handle still needs before its engine's next frame (the
 * next pass of its graph: fewer make a call that runs nothing), exactly, a resampling front end
 * included: after r - 1 of the r frames it asks for it asks for 1; not the frames before the next
 * output, which the latency decides. 0 for any other input; -1 on failure. */
int trv_getRequiredSampleFrames(void* handle, int input);
/* FFT size and window size of input `input` (0 or 1); -1 for other inputs or on failure. */
int trv_getFFTSize(void* handle, int input);
int trv_getWindowSize(void* handle, int input);

/* Back to the start of a new stream, after trv_finish or in the middle of one: the handle then
 * gives the samples a fresh handle of the same set-up gives for the same input and controls,
 * whatever it streamed before: for a set-up with a preroll, the samples that follow a fresh
 * handle's silence (the preroll is not repeated: the delay starts at 0).
 * The controls stay as they were set: transposition and stretch, the points of
 * trv_setBPFEntries and trv_setMBpF0, the envelope warp and the values of the real-time
 * setters; a refused call changed none of them. Release of the handle (null: nothing
 * happens). */
void trv_reset(void* handle);
void trv_deinit(void* handle);

/* Transposition in cents (-4800 to 4800; 1200 is an octave up) and stretch factor (above 0, at
 * most 1000; above 1 lengthens: 2 makes the output twice as long as the input, 0.5 half as
 * long), taking effect with the next processing call; a value outside, or not a finite number,
 * is refused. The glottal source's shape Rd: 0 to 10 (the LF model spans about 0.3 to 2.7). A
 * handle whose set-up gives its engine no transposition options (trv_init_cf_transform and
 * vtrv_init_cf_transform without flag 0x02, vomtrel098, the cross-synthesis and source-filter
 * set-ups) cannot transpose: a transposition other than 0 makes its next processing call fail
 * with an error text, until the transposition is set back to 0. A handle that cannot stretch
 * (the source filter; a resampling handle of the C++ initResample) refuses a stretch other than
 * 1 the same way. */
void trv_set_transpose(void* handle, double transposition);
void trv_set_stretch(void* handle, double stretch);
void trv_set_glottis_Rd(void* handle, double rd);
/* Process-wide: nonzero silences the engine's console output. */
void trv_setquiet(unsigned char quiet);
/* Break-point functions of the engine, kind 0 to 6: point count of kinds 1 to 6 (-1 for kind 0,
 * other kinds or on failure); copy of `count` points from `index` (1, or 0 when refused; a null
 * x or y is skipped, so that null arrays ask only whether the points exist); replacement of the
 * points from `index` on by `count` new ones (1, or 0 when refused or on failure; values that
 * are not finite numbers are refused). */
int trv_getBPFSize(void* handle, int kind);
int trv_getBPFEntries(void* handle, int kind, int index, int count, double* x, double* y);
int trv_setBPFEntries(void* handle, int kind, int index, int count, const double* x,
                      const double* y);
/* Envelope-warp break points (finite numbers); 0 on success, -1 without a warp control or on
 * failure. */
int trv_set_env_warp_array(void* handle, int count, const double* xs, const double* ys);
/* Appends count (time, f0) points to f0 stream streamId of the first input; an f0 of 0 marks an
 * unvoiced point. A time or an f0 that is not a finite number, or a time below the one before
 * it, is refused with a text naming the point ("trv_setMBpF0: the time of break point 1, inf,
 * is not a finite number"), before any point is appended. The streams are the first one (made
 * by the first call) and those an f0 file of the engine brings; any other id from 0 on (999
 * too) appends to the first. The points stay through trv_reset. */
void trv_setMBpF0(void* handle, int streamId, int count, const double* x, const double* y);

/* ---- Set-ups. Each returns a new handle, or NULL when its arguments are refused or the
 * engine does not start (trv_getErrorMessage then says why). */

/* Transposition and stretch of memory samples. Arguments:
 *   channels            channels of the interleaved frames (1 or more);
 *   windowSize          analysis window in frames (usually 2048 at 44.1 kHz: about 46 ms; a
 *                       longer one for bass and low voices);
 *   oversamplingSteps   doublings of the FFT size beyond the power of two that holds the window
 *                       (usually 1);
 *   sampleRate          rate of the input in Hz (100 to 1536000);
 *   outputRate          rate of the output in Hz, or 0 for the input rate;
 *   resamplerValue      the transposition in cents the time-domain resampler prepares itself
 *                       for at least (-4800 to 4800; usually 1.0: it derives the rest itself);
 *                       in transposition modes 0 and 1, give the lowest transposition the
 *                       stream will set where it falls below 0: the preroll holds down to it;
 *   oversampling        analysis windows per window length (2 to 64; usually 4.0: a hop of a
 *                       quarter window);
 *   peakMode            1 keeps transients sharp ("-P1"), 0 does not (usually 1);
 *   outputBlockFrames   frames of one output block (usually 512);
 *   interChannelSync    nonzero ties the phases of the channels together (stereo images)
 *                       below 1500 Hz ("-icps 1500"; trv's -icps alone takes 1200 Hz); the
 *                       other set-ups' sync flags take 1500 Hz too;
 *   transpositionMode   0 resampling, 2 spectral domain, any other value automatic (usually 2).
 *                       Resampling stretches the sound in the phase vocoder by the transposition
 *                       and reads it back at its length. In every mode the sound keeps the
 *                       input's times (the preroll's silence is its delay, at any transposition
 *                       and along curves), but with peakMode 0 a sharp onset, rising much faster
 *                       than a window, comes out as that stretch made it: spread over up to a
 *                       window and, as its phases go on from the windows that reached it first,
 *                       partly ahead of or behind its time by where it falls between analysis
 *                       frames, so that no shift of the output could place it without moving
 *                       the rest of the sound as far; a rise of 30 ms or more keeps its place.
 *                       At a 1024 window, 22.05 kHz, an oversampling of 4 and one doubling of
 *                       the FFT a 2 ms rise of a tone takes from 8 to 9 ms before its time to
 *                       6 ms after at -500 cents (half its level within a millisecond), from
 *                       6 to 7 ms before to 4 to 6 ms after at +400 (half its level 5 to 6 ms
 *                       early) and from 15 to 17 ms before to 9 to 13 ms after at -1200; the
 *                       largest copy of an impulse comes 9 to 11 ms late at -500 cents. With
 *                       peakMode 1 or 2 onsets stay within a millisecond, as in the spectral
 *                       domain;
 *   preroll             nonzero: the output starts with the engine's latency as silence, so
 *                       that output is ready from the first block on: trv_getOBufSize(h) read
 *                       before the first block gives its frames, at the output rate. The set-up
 *                       runs its engine (its resampling front end included) on silence until
 *                       10 frames come out and on as far again as its latency bound reaches,
 *                       and the silence is then the most frames a host feeding frame by frame
 *                       would lack (its input's frames at the output rate, less those ready),
 *                       where it is more than the silence its input took until then: a host
 *                       that takes, after each block, the output frames its input is due never
 *                       runs dry and waits for nothing extra. Where the engine transposes by
 *                       resampling (modes 0, and 1 downwards), whose latency grows as the
 *                       transposition falls, the set-up runs it at the lowest transposition its
 *                       resampler is made for, the lower of resamplerValue and 0: the silence
 *                       then holds for every transposition from that one up, whenever
 *                       trv_set_transpose sets it, and at a higher one the host holds the
 *                       latencies' difference in frames it is not due yet (a host of -500 cents
 *                       and 22.05 kHz with a 1024 window and peakMode 1: 3585 frames of
 *                       silence, 2817 at resamplerValue 1.0). In the host's frames it is at most
 *                       trv_getMaxDelay(h, t) + 10, t that lowest transposition. A stretch below
 *                       1 set later (trv_set_stretch) lags more than the silence holds:
 *                       trv_getMaxDelay(h, t) asked with it pending says how much. At 44.1 kHz,
 *                       unstretched, with an oversampling of 4: 5121 frames at a 2048 window
 *                       with peakMode 1, 2561 with 0; 2561 and 1281 at 1024. After it comes
 *                       exactly what the handle gives without it. The other set-ups' preroll
 *                       flags do the same; the resampler of trv_init_cf_transform and
 *                       vtrv_init_cf_transform is made for resM and resamplerValue, that of
 *                       trv_init_transpose for its transposition and 1200 cents.
 * Example: trv_init_transform(1, 2048, 1, 44100, 0, 1.0, 4.0, 1, 512, 0, 2, 0). */
void* trv_init_transform(int channels, int windowSize, int oversamplingSteps, int sampleRate,
                         int outputRate, double resamplerValue, double oversampling,
                         unsigned char peakMode, int outputBlockFrames, int interChannelSync,
                         int transpositionMode, int preroll);
/* The variant with phase sync, shape-invariant switch and a fixed output block of windowSize. */
void* vomtrel098(int channels, int windowSize, int oversamplingSteps, int sampleRate,
                 int outputRate, double oversampling, int syncPc, int peakMode,
                 int interChannelSync, int shape);
/* The real-time transformation with envelope, voiced/unvoiced and transient controls chosen by
 * the flag word; processingRate differing from inputRate adds a resampling front end, and the
 * output then comes at the processing rate, as do trv_getFFTSize and trv_getWindowSize's sizes
 * (the window rescaled to it): trv_init_cf_transform_sr with secondRateIsOutputRate nonzero gives
 * the output at a rate of its own instead. Flags:
 * 0x001 inter-channel phase sync of all channels; 0x002 transposition options, in mode 0
 * (resampling), 1 (automatic) or 2 (spectral domain), any other mode refused (without this bit
 * the handle cannot transpose); 0x004 transient detection; 0x008 transient remix; 0x010
 * voiced/unvoiced remix, with resynthesis when 0x020 is set too; 0x040 shape-invariant
 * processing; 0x080 together with 0x002 the true-envelope group; 0x100 preroll (as
 * trv_init_transform's); 0x200 the envelope group with envelope scaling and warp; 0x400
 * envelope preservation and 0x800 an LPC envelope instead of the true envelope, in the envelope
 * group. Other bits are not read: a flag word with them is the word without them. */
void* trv_init_cf_transform(int channels, int windowSize, int oversamplingSteps, int inputRate,
                            int processingRate, double resM, double oversampling,
                            int outputBlockFrames, unsigned flags, int mode);
/* The same flag word and mode; secondRate is the output rate when secondRateIsOutputRate is
 * nonzero, else the processing rate. */
void* trv_init_cf_transform_sr(int channels, int windowSize, int oversamplingSteps, int inputRate,
                               int secondRate, double resM, double oversampling,
                               int outputBlockFrames, unsigned flags, int mode,
                               int secondRateIsOutputRate);

/* Real-time controls of a transformation; a control the handle lacks is left alone. Ranges (a
 * value outside, or one that is not a finite number, is refused as said at the top):
 *   trv_set_env_rescale   a (contrast) and b (level) multiply the natural-log envelope about its
 *                         mean and its mean level: -4 to 4 each (1, 1: unchanged);
 *   trv_set_f0max         f0 limit of the true envelope in Hz: 0 to 768000. It starts at 0 Hz:
 *                         the true envelope then follows the harmonics themselves, and
 *                         envelope preservation (flag 0x400) keeps nothing of the timbre until
 *                         the sound's highest f0 is given here (or with trv_set_transpose_ke);
 *   trv_set_lpcorder      LPC order: 1 to 1000;
 *   trv_set_noise_err     the voiced/unvoiced error level e, clamped to [0, 1] (a NaN counts
 *                         as 1), never refused;
 *   trv_setSNReMixVal     remix factors a (sinusoids) and b (noise), linear: -100 to 100 each;
 *                         e as trv_set_noise_err;
 *   trv_setTrReMixVal     transient amplitude factor a and relaxation target t, linear: -100 to
 *                         100; relaxation time r in ms: -1000000 to 1000000 (negative: none);
 *   trv_set_transpose_ke  t in cents as trv_set_transpose; f as trv_set_f0max. */
void trv_set_env_rescale(void* handle, double a, double b);
void trv_set_f0max(void* handle, double f);
void trv_set_lpcorder(void* handle, int n);
void trv_set_noise_err(void* handle, double e);
void trv_setSNReMixVal(void* handle, double a, double b, double e);
void trv_setTrReMixVal(void* handle, double a, double r, double t);
/* Envelope-preserving transposition in cents for the next block (_ke: also the f0 limit). */
void trv_set_transpose_keepenv(void* handle, double t);
void trv_set_transpose_ke(void* handle, double t, double f);

/* A transposition given at set-up (cents): the handle transposes by it from the first block
 * on; later changes through trv_set_transpose. The FFT size is rounded up to a power of two
 * (3000 gives 4096: trv_getFFTSize tells), at least windowSize. */
void* trv_init_transpose(int channels, int windowSize, int fftSize, int sampleRate,
                         double transposition, double oversampling, unsigned char peakMode,
                         int outputBlockFrames, unsigned char interChannelSync,
                         unsigned char preroll);
/* The compact real-time transformation: flags 0x01 phase sync (2 channels), 0x02 transposition
 * options, 0x04 voiced/unvoiced remix slots, 0x08 shape invariance, 0x10 envelope preservation
 * with a real-time f0 limit (starting at 0 Hz, as trv_set_f0max says: give the sound's highest
 * f0 with vtrv_set_transpose_ke), 0x20 preroll; other bits are not read. */
void* vtrv_init_cf_transform(int channels, int windowSize, int oversamplingSteps, int sampleRate,
                             double resamplerValue, double oversampling, int outputBlockFrames,
                             unsigned flags, int transpositionMode);
void vtrv_set_transpose_ke(void* handle, double transposeKeepEnv, double f0Max);
void vtrv_setSNReMixVal(void* handle, double remix1, double remix2, double errorLevel);

/* Cross synthesis of two inputs (streamed with trv_process2_f): windows of the two inputs,
 * the five mixer values X, x, Y, y, q (-1000 to 1000 each) and the cross exponent (0 to 4; a
 * NaN or an infinity is refused as any value outside: NULL), real-time through
 * trv_set_crossx_params with the same ranges, the
 * "-cross_ps" value clamped to [0, 0.5] (a NaN counts as 0); flags 0x01 or 0x02 add "-P0"/"-P1"
 * with it, 0x04 prerolls. The vtrv_ form: flag 0x01 "-P0" with "-cross_ps", else "-Pn"; flag 0x02
 * prerolls, 0x04 is not read. */
void* trv_init_crossX(int channels, int windowSize, int windowSize2, int oversamplingSteps,
                      int sampleRate, double oversampling, double crossX, double crossx,
                      double crossY, double crossy, double crossQ, double crossExp,
                      int outputBlockFrames, double crossPs, int flags);
void* vtrv_init_crossX(int channels, int windowSize, int windowSize2, int oversamplingSteps,
                       int sampleRate, double oversampling, double crossX, double crossx,
                       double crossY, double crossy, double crossQ, double crossExp,
                       int outputBlockFrames, double crossPs, int flags);
void trv_set_crossx_params(void* handle, double x, double x2, double y, double y2, double q,
                           double exponent);
void vtrv_set_crossx_params(void* handle, double x, double x2, double y, double y2, double q,
                            double exponent);

/* The filter side of a source-filter handle (set up from C++ with init_source_filter): the
 * f0 limit of its true envelope, the order of its LPC envelope, its two envelope scalings, with
 * the ranges of trv_set_f0max, trv_set_lpcorder and trv_set_env_rescale. */
void trv_set_tenv_filter_f0max(void* handle, double f0Max);
void trv_set_lpc_filter_order(void* handle, int order);
void trv_set_filter_env_rescale(void* handle, double scale1, double scale2);

#ifdef __cplusplus
}
#endif

#endif /* TRV_C_API_H */
