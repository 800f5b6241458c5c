#pragma once

#include "engine/api/stream/trv_handle_s.h"
#include "engine/core/trv_export.h"

namespace trv_2_99_115 {

class DataFrame;

// Frame-level input of a streaming handle whose engine reads its frames from memory (-memana,
// as set up by initSynthesis). `in` holds nframes x channels frame pointers, frame k of channel
// c at k x channels + c; the frames stay the caller's and are copied during the call. Each call
// returns the output level of the main engine, or -1 with the error text set.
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
