#pragma once

#include "engine/api/stream/trv_handle_s.h"
#include "engine/driver/trv_export.h"
#include "engine/io/output_records.h"
#include "engine/util/brkpoint.h"

namespace trv_2_99_115 {

// The run-time calls of a streaming handle. Each has a plain C twin in trv_c_api.h.

// Pushes pending transposition and stretch into the main engine, then feeds m interleaved
// frames through the front end (if any) into the main engine. Returns the handle's output level
// or -1 (error text set); never throws.
TRV_EXPORT int process(TRV_handleS* h, const float* in, int m);
TRV_EXPORT int process(TRV_handleS* h, const short* in, int m);
// Two inputs of m frames each, straight into the main engine; the engine's result undivided.
TRV_EXPORT int process2(TRV_handleS* h, const float* in1, const float* in2, int m);
TRV_EXPORT int process2(TRV_handleS* h, const short* in1, const short* in2, int m);
// One analysis frame of m frames at sound position sndPos.
TRV_EXPORT int process_frame(TRV_handleS* h, const float* frame, int m, double sndPos);
TRV_EXPORT int process_frame(TRV_handleS* h, const short* frame, int m, double sndPos);
// Declares the end of the stream and drains the handle until its level reaches n (n < 1: to the
// end). Returns the level, 0 once everything has been drained and read, or a negative value.
TRV_EXPORT int finish(TRV_handleS* h, int n);

// Output, delays and sizes.
TRV_EXPORT int getOutput(TRV_handleS* h, float* out, int n);
TRV_EXPORT int getOutput(TRV_handleS* h, short* out, int n);
TRV_EXPORT int getOutput(TRV_handleS* h, TransientInfo* out, int n);
TRV_EXPORT int getOutput(TRV_handleS* h, ExtendedTransientInfo* out, int n);
TRV_EXPORT int getOutput(TRV_handleS* h, VufInfo* out, int n);
TRV_EXPORT int getOutput(TRV_handleS* h, F0Info* out, int n);
TRV_EXPORT int getOBufSize(TRV_handleS* h);
TRV_EXPORT int getDelay(TRV_handleS* h);
TRV_EXPORT int getMaxDelay(TRV_handleS* h, double transposition);
// Frames of input `input` still needed before the next output, through the front-end chain.
// Throws InternalError when a front end's engine has no sample-rate information.
TRV_EXPORT int getRequiredSampleFrames(TRV_handleS* h, int input);
TRV_EXPORT int getFFTSize(TRV_handleS* h, int input);
TRV_EXPORT int getWindowSize(TRV_handleS* h, int input);

// Every engine of the handle back to the start of a new stream; then the handle's release.
TRV_EXPORT void reset(TRV_handleS* h);
TRV_EXPORT void deinit(TRV_handleS* h);

// Parameters and break-point functions.
TRV_EXPORT void set_transpose(TRV_handleS* h, double transposition);
TRV_EXPORT void set_stretch(TRV_handleS* h, double stretch);
TRV_EXPORT void set_glottis_Rd(TRV_handleS* h, double rd);
TRV_EXPORT void setquiet(unsigned char quiet);
TRV_EXPORT int getBPFSize(TRV_handleS* h, BPTypeE kind);
TRV_EXPORT int getBPFEntries(TRV_handleS* h, BPTypeE kind, int index, int count, double* x,
                             double* y);
TRV_EXPORT int setBPFEntries(TRV_handleS* h, BPTypeE kind, int index, int count, const double* x,
                             const double* y);
TRV_EXPORT int set_env_warp_array(TRV_handleS* h, int count, const double* xs, const double* ys);
TRV_EXPORT void setMBpF0(TRV_handleS* h, int streamId, int count, const double* x, const double* y);

// The envelope-warp control: replaces its break points by the count pairs (xs[i], ys[i]) in the
// engine's real-time block store. -1 (nothing changed) when the handle has no warp control.
int setEnvWarpRTCtrl(TRV_handleS* h, int count, const double* xs, const double* ys);
// Arms the handle's envelope-warp controls that a set-up gave slots and block numbers (main,
// then second envelope): grows the engine's block table to hold their blocks and writes the
// identity warp over 0 .. rate (break points (0, 0) and (rate, rate)) with its block number in
// the slot. false, with nothing written, when a control's slot lies outside the engine's
// real-time values or it has no block number; true when every control is armed (or there is
// none).
bool armEnvWarpControls(TRV_handleS& h, double rate);

// The engine reset that `reset` applies to each engine (not exported).
void resetRunState(P_handle& engine);

}  // namespace trv_2_99_115
