#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "engine/io/output_records.h"
// The instance calls a host makes are part of the engine's installed interface.
#include "engine/public/trv_handle.h"

namespace trv_2_99_115 {

// The most frames of silence one call makes the engine run on: a trvinit preroll, and the frames
// of a null input to process; and the most samples (frames times channels) of a preroll.
constexpr int kMaxSilenceFrames = 1 << 20;
constexpr int kMaxSilenceSamples = 1 << 26;

// trvinit for the library's own set-ups (fromSetUp true: they fill the block store of an
// envelope-warp slot themselves, so such a slot is taken) and for hosts (false).
bool startEngineInstance(int argc, const char* const* argv, P_handle** out, int outputBlockFrames,
                         int preroll, int* latency, bool fromSetUp);

// Replaces the process-wide error text (not exported).
void setErrorMessage(const char* text);
void setErrorMessage(const std::exception& e);
// The error text as it stands (not exported; for the library's own users and tests).
std::string errorMessageText();

// Why the engine cannot carry out a total transposition of `cents` or a time dilation of
// `dilation` (null when it can, or when the value is neutral: 0 cents, dilation 1). An engine
// whose sound comes from its own synthesis of analysed sound stretches only analysis frames
// that carry frequencies, and transposes through its spectral transposition (mode 2, and mode 1
// upwards) or through the resampler that a transposition option builds; one whose sound comes
// from no synthesis does neither. An engine that outputs analysis data, or resynthesises frames
// a host gives, takes both as they are (the frames carry them).
const char* transpositionRefusal(const P_handle& engine, double cents);
const char* dilationRefusal(const P_handle& engine, double dilation);
// Why an engine that resynthesises a host's frames cannot carry out a transposition of `cents`
// that the frames carry (null when it can, for 0 cents, and for any other engine): the spectral
// transposition (mode 2, and mode 1 upwards) needs the synthesis' own transposition of the
// frames (-syntr), the transposition by resampling the resampler a transposition option builds.
const char* frameTranspositionRefusal(const P_handle& engine, double cents);
// "<head> a window of <inFrames> frames was given; the input takes windows of ..." for a whole
// window of the first input (processFrame) that is not of the size the input takes.
std::string frameSizeRefusal(const char* head, const P_handle& engine, int inFrames);

}  // namespace trv_2_99_115
