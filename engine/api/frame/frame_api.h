#pragma once

#include "engine/api/stream/trv_handle_s.h"
#include "engine/core/trv_export.h"
#include "engine/graph/connexion.h"
#include "engine/graph/data_frame_ana.h"
#include "engine/graph/env_component.h"

namespace trv_2_99_115 {

// The frame API: analysis frames a host creates, reads, edits, fills from analysis handles and
// feeds to synthesis handles. Frames made by createDataFrame belong to the host. Errors leave as
// TRVError (type 48, code -1); a failed call leaves the frame as it was.

// ---- Frames and accessors
TRV_EXPORT DataFrame* createDataFrame();
TRV_EXPORT DataFrame* createDataFrame(void* unused);
TRV_EXPORT void destroyDataFrame(DataFrame* frame);
TRV_EXPORT DataFrame* copyDataFrame(const DataFrame* src, DataFrame* dst);
// size data elements (negative counts as 0), code 0.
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
template <class T>
TRV_EXPORT const kelvo::KelvoVectorDC<T>& getFre(const DataFrame* frame);
template <class T>
TRV_EXPORT const kelvo::Container::VectorSlice<T>& getAmp(const DataFrame* frame);
template <class T>
TRV_EXPORT const kelvo::Container::VectorSlice<T>& getPha(const DataFrame* frame);
template <class T>
TRV_EXPORT const EnvComponent<T, false>& getEnvAmp(const DataFrame* frame);
template <class T>
TRV_EXPORT const EnvComponent<T, true>& getEnvPha(const DataFrame* frame);

// ---- Analysis output and multi-analysis controls
// Copy whole groups of one frame per channel (at most n groups) of the spectrum or envelope
// engine into frames[0 .. n * channels - 1]; the groups delivered.
TRV_EXPORT int getSpectralOutput(TRV_handleS* handle, DataFrame** frames, int n);
TRV_EXPORT int getEnvelopeOutput(TRV_handleS* handle, DataFrame** frames, int n);
TRV_EXPORT void setMVufNoiseErrorLevel(TRV_handleS* handle, double level);
TRV_EXPORT void setMEnvF0Max(TRV_handleS* handle, double f0Max);
TRV_EXPORT void setMEnvLPCOrder(TRV_handleS* handle, int order);

// ---- Transposition of frames
// Mean of the inverse transposition over the frame's sub-segments (0 without original times).
double meanInverseTransposition(const DataFrame& frame);
TRV_EXPORT double getEnvTransposition(const DataFrame* frame);
// Ramps the frame's transposition from startCents to endCents, keeps its envelope
// transposition and corrects its stretch factors for the engine's transposition mode.
TRV_EXPORT void setPitchTransposition(TRV_handleS* handle, DataFrame* frame, double startCents,
                                      double endCents);

// ---- Spectral filtering
// One linear gain per bin (size = the frame's bin count) applied to the spectrum and, for
// analysis frames, to the envelope, the sinusoids and the complex half spectra.
template <class T>
TRV_EXPORT void filterFrame(DataFrame* frame, T* gains, int size);
template <class T>
TRV_EXPORT T* scalePhaEnv(T* env, int size, double factor);

// ---- Envelope scaling (env_scaling_api.cpp)
// Scales the host's envelope of size = N/2 + 1 bins (N the FFT size of the engine's first
// input), linear amplitudes (isLog false) or natural logs, in contrast (scale1) and level
// (scale2) against the scaling base of the handle's engines; the result is in natural logs.
template <class T>
TRV_EXPORT T* scaleAmpEnv(TRV_handleS* handle, T* env, int size, bool isLog, double scale1,
                          double scale2);
// The scaling base of the handle's main engine, or of the first complete engine of its list;
// null when no engine has completed its base.
TRV_EXPORT trv_internal::EnvScalingBase* getEnvScalingBase(TRV_handleS* handle);

}  // namespace trv_2_99_115
