#pragma once

// The ranges of the LF model's timing settings as the command line gives them (-envgl and
// -envglnew: the open quotient Oq, the asymmetry am and the return phase Ta), checked when the
// envelope analysis is set up, so that a value the model cannot take ends the run before any
// sound is processed instead of at the first voiced frame.

namespace trv_2_99_115 {

class ParameterHandler;

// Throws ParameterError naming `option`, the setting, its value and its range when a constant
// or a break point of a parameter file lies outside the model's bounds: Oq below 1 (0 or less:
// no glottal pulse, the frame keeps its source), am above 0.5 and below 1, Ta from 0 to below
// 1 - Oq. A setting that is not given counts with the model's default (am 0.7452, Ta 0.038);
// a real-time slot is set while the engine runs and is not checked here.
void checkGlottalRanges(const char* option, ParameterHandler& openQuotient,
                        ParameterHandler& asymmetry, ParameterHandler& returnPhase);

}  // namespace trv_2_99_115
