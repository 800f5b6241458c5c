// Spectral frames of the phase-vocoder engine from C++: frames a host creates, reads, edits,
// takes out of analysis handles (initMultiZuzorors of trv_setup.h) and feeds to synthesis handles
// (initSynthesis). Errors leave as TRVError (trv_errors.h).
#ifndef TRV_FRAME_H
#define TRV_FRAME_H

#include "trv_export.h"
#include "trv_namespace.h"

// The engine's own types that some frame calls name; hosts hold them by reference or pointer.
namespace kelvo {
struct kelvo_tag;
struct options_vec_on;
namespace Container {
struct deep_copy;
template <class T, class Tag, class Options, class Copy>
class EngineDenseVector;
template <class T, class Tag>
class VectorSlice;
}  // namespace Container
}  // namespace kelvo

namespace trv_internal {
struct EnvScalingBase;
}

namespace trv_2_99_115 {

class DataFrame;
struct TRV_handleS;
template <class T, bool IS_PHASE>
class EnvComponent;

// The frame API: analysis frames a host creates, reads, edits, fills from analysis handles and
// feeds to synthesis handles. Frames made by createDataFrame belong to the host. Errors leave as
// TRVError (type 48, code -1); a failed call leaves the frame as it was. A null frame, a null
// handle and a handle released with deinit (which is not read) are such errors, except where a
// call says otherwise. destroyDataFrame refuses a frame it did not make or destroyed already; a
// destroyed frame passed to another call is a freed pointer, which the calls cannot tell.

// ---- Frames and accessors
TRV_EXPORT DataFrame* createDataFrame();
TRV_EXPORT DataFrame* createDataFrame(void* unused);
TRV_EXPORT void destroyDataFrame(DataFrame* frame);
TRV_EXPORT DataFrame* copyDataFrame(const DataFrame* src, DataFrame* dst);
// size data elements (negative counts as 0), code 0; a size beyond 2097168 (eight values per
// bin of the largest FFT) or one the system cannot allocate is refused with TRVError, the frame
// left as it was.
TRV_EXPORT void allocateFrameContent(DataFrame* frame, int size);
TRV_EXPORT void setToZero(DataFrame* frame);
TRV_EXPORT double getInTime(const DataFrame* frame);
TRV_EXPORT double getFrameStep(const DataFrame* frame);
TRV_EXPORT double getInFrameStep(const DataFrame* frame);
TRV_EXPORT bool isZeroFrame(const DataFrame* frame);
TRV_EXPORT bool isTransientFrame(const DataFrame* frame);
TRV_EXPORT int getWindowSize(const DataFrame* frame);
TRV_EXPORT double getGCI(const DataFrame* frame);
TRV_EXPORT double getRd(const DataFrame* frame);
TRV_EXPORT double getVUFreq(const DataFrame* frame);
// Last transposition factor of the frame in cents (*first: the first one); 0 for a frame
// without factors.
TRV_EXPORT double getPitchTransposition(const DataFrame* frame, double* first);
TRV_EXPORT int getUserDataCapacity();
// Values the handle's main engine copies into the frames it makes from the next frame on.
TRV_EXPORT void setUserData(TRV_handleS* handle, const double* values, int count);
TRV_EXPORT int getUserData(const DataFrame* frame, double* out, int count);
// The frame's bin frequencies, amplitudes and phases (T float), as the engine's own vector types,
// and its envelope below. Their types are the engine's matrix library's, whose headers are not
// installed: a host built from these headers alone can name the calls but not read the result
// (it gets only a reference to an incomplete type); such a host reads a frame through the other
// accessors, and hands frames between handles as they are.
template <class T>
TRV_EXPORT const kelvo::Container::EngineDenseVector<T, kelvo::kelvo_tag, kelvo::options_vec_on,
                                                     kelvo::Container::deep_copy>&
getFre(const DataFrame* frame);
template <class T>
TRV_EXPORT const kelvo::Container::VectorSlice<T, kelvo::kelvo_tag>& getAmp(const DataFrame* frame);
template <class T>
TRV_EXPORT const kelvo::Container::VectorSlice<T, kelvo::kelvo_tag>& getPha(const DataFrame* frame);
// The frame's envelope, amplitude and phase (T float), as the engine's envelope type.
template <class T>
TRV_EXPORT const EnvComponent<T, false>& getEnvAmp(const DataFrame* frame);
template <class T>
TRV_EXPORT const EnvComponent<T, true>& getEnvPha(const DataFrame* frame);

// ---- Analysis output and multi-analysis controls
// Copy whole groups of one frame per channel (at most n groups) of the spectrum or envelope
// engine into frames[0 .. n * channels - 1]; the groups delivered. The host creates those frames
// (createDataFrame; the call gives them their size and content) and destroys them; they may be
// used again for the next call.
TRV_EXPORT int getSpectralOutput(TRV_handleS* handle, DataFrame** frames, int n);
TRV_EXPORT int getEnvelopeOutput(TRV_handleS* handle, DataFrame** frames, int n);
// The voiced/unvoiced error level, clamped to [0, 1] (a NaN counts as 1).
TRV_EXPORT void setMVufNoiseErrorLevel(TRV_handleS* handle, double level);
// The envelope engine's f0 limit (0 to 768000 Hz) and LPC order (1 to 1000), exactly as
// set_tenv_filter_f0max and set_lpc_filter_order (trv_setup.h): a value outside, or one that is
// not a finite number, is refused (TRVError "<call>: ..."), changing nothing.
TRV_EXPORT void setMEnvF0Max(TRV_handleS* handle, double f0Max);
TRV_EXPORT void setMEnvLPCOrder(TRV_handleS* handle, int order);

// ---- Transposition of frames
TRV_EXPORT double getEnvTransposition(const DataFrame* frame);
// Ramps the frame's transposition from startCents to endCents, keeps its envelope
// transposition and corrects its stretch factors for the engine's transposition mode. Keeping the
// envelope transposition (getEnvTransposition reads the same before and after) makes it the
// transposition that keeps the spectral envelope in place, trv's -transke: a synthesis that
// transposes in the spectral domain (mode 2, and mode 1 upwards) moves the partials and scales
// them to the envelope at their new frequencies: that of the frame's envelope record (an
// analysis with MA_EnvelopeParams and the sound's highest f0 given by set_f0max) or, without
// one, an LPC envelope of order 30, which on a sound of few partials follows the partials
// themselves and so changes their levels; a synthesis by resampling (mode 0, and 1 downwards)
// moves the envelope with the partials. On a
// synthesis handle (initSynthesis) a transposition its engine cannot carry out is refused
// (TRVError "setPitchTransposition: this handle cannot transpose frames by ..."), the frame
// unchanged: the spectral transposition needs synthesisRemix of AnaSyntCommonParams, the
// transposition by resampling a TransposeParams record; a handle of transposition mode 3
// carries out none.
TRV_EXPORT void setPitchTransposition(TRV_handleS* handle, DataFrame* frame, double startCents,
                                      double endCents);

// ---- Spectral filtering
// One linear gain per bin (size = the frame's bin count) applied to the spectrum and, for
// analysis frames, to the envelope, the sinusoids and the complex half spectra. A gain that is
// negative or not a finite number is refused with TRVError, the frame left as it was.
template <class T>
TRV_EXPORT void filterFrame(DataFrame* frame, T* gains, int size);
// Multiplies the `size` values of the host's phase envelope env[0 .. size-1] by `factor` (taken
// in single precision), in place, and returns env: the array stays the host's, nothing is
// allocated or kept (T float). The phases of a minimum-phase envelope follow a scaling of its
// natural-log amplitudes by the same factor, so a host that scales an envelope's contrast with
// scaleAmpEnv scales its phases with this. A null env with a size above 0 is refused.
template <class T>
TRV_EXPORT T* scalePhaEnv(T* env, int size, double factor);

// ---- Envelope scaling
// Scales the host's envelope of size = N/2 + 1 bins (N the FFT size of the engine's first
// input), linear amplitudes (isLog false) or natural logs, in contrast (scale1) and level
// (scale2) against the scaling base of the handle's engines; the result is in natural logs.
template <class T>
TRV_EXPORT T* scaleAmpEnv(TRV_handleS* handle, T* env, int size, bool isLog, double scale1,
                          double scale2);
// The scaling base of the handle's main engine, or of the first complete engine of its list;
// null when no engine has completed its base. The base is the engine's own data, of a type whose
// declaration is not installed: a host learns from it whether scaleAmpEnv can scale with this
// handle (null: it refuses), and may hand it only to the engine's own call that takes it; it
// scales envelopes with scaleAmpEnv. The engine owns the base, which lives until deinit.
TRV_EXPORT trv_internal::EnvScalingBase* getEnvScalingBase(TRV_handleS* handle);

// ---- Frames into a synthesis handle
// Frame-level input of a streaming handle whose engine reads its frames from memory (-memana,
// as set up by initSynthesis). `in` holds nframes x channels frame pointers, frame k of channel
// c at k x channels + c; the frames stay the caller's and are copied during the call. Each call
// returns the output level of the main engine, or -1 with the error text set: for a handle
// released already (read no further), and for a frame the synthesis cannot take (no extended
// header, a window that does not fit the engine's FFT size, a value that is not a finite number,
// or, under -syntr, no analysis of the original spectrum), refused before the engine sees any
// frame of the call, so that the handle goes on with the next valid frames. A null entry of the
// table is no frame for that channel.
//
// processSpectralInput runs the engine once per frame group (one frame per channel); the frames
// keep their own steps and no time-varying transformation is applied to them.
TRV_EXPORT int processSpectralInput(TRV_handleS* h, const DataFrame** in, int nframes);
// processSpectralFrame hands all frames over at once (the input merges the groups of a channel
// into one frame) with a frame step that, under -syntr, replaces the frames' own.
TRV_EXPORT int processSpectralFrame(TRV_handleS* h, const DataFrame** in, int nframes,
                                    double frameStep);
TRV_EXPORT int processSpectralFrame(TRV_handleS* h, const DataFrame** in, double frameStep);

}  // namespace trv_2_99_115

#endif  // TRV_FRAME_H
