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

// Replaces the error text (not exported). Inside an exported call (ErrorTextCall) the text is
// the call's own until it returns; the process-wide text then takes it whole.
void setErrorMessage(const char* text);
void setErrorMessage(const std::exception& e);
// The error text as it stands (not exported; for the library's own users and tests): inside an
// exported call the text that call set so far (empty when none), else the process-wide text.
std::string errorMessageText();

// Marks an exported call on this thread for the length of its scope: the texts set inside it,
// by the call itself and by the calls it makes, stay the call's own, and the last of them
// replaces the process-wide text as the outermost such call returns (none set: the process-wide
// text stays). Another thread's reads never see a text the call set on its way to its own.
class ErrorTextCall {
 public:
  ErrorTextCall();
  ~ErrorTextCall();
  ErrorTextCall(const ErrorTextCall&) = delete;
  ErrorTextCall& operator=(const ErrorTextCall&) = delete;
};

// What the error text is (set or not) at a point of a call, so that an inner step whose failure
// is not the call's own can give it back.
struct ErrorTextState {
  bool set = false;
  std::string text;
};
ErrorTextState saveErrorText();
void restoreErrorText(const ErrorTextState& state);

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
