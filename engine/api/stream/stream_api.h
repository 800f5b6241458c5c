#pragma once

#include "engine/api/stream/trv_handle_s.h"
#include "engine/core/brkpoint.h"
#include "engine/io/output_records.h"
#include "engine/public/trv_stream.h"

namespace trv_2_99_115 {

// The run-time calls of a streaming handle are declared in the installed trv_stream.h; these
// are the engine's own helpers around them.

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

// Pushes the pending transposition and stretch into the main engine, as the next processing call
// would (not exported).
void pushPendingParams(TRV_handleS& h);

// The engine reset that `reset` applies to each engine (not exported).
void resetRunState(P_handle& engine);

// The preroll of a handle with a resampling front end, whose own lag the main engine's preroll
// does not see: the whole chain runs on silence, fed the frames getRequiredSampleFrames asks
// for, until the output holds `preroll` frames and on as far again as its latency bound reaches.
// The handle then goes back to its start (reset) with as much silence at the head of its output
// as the host's frames took until then, at the output's rate, or, where more, as a host feeding
// frame by frame would lack at worst: so that a host that takes the output its input is due after
// each block never runs dry and waits for no more than that. False, with the error text set,
// when the chain fails or delivers nothing.
bool prerollThroughFrontEnd(TRV_handleS& h, int preroll);

}  // namespace trv_2_99_115
