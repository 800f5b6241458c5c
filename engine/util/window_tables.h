#pragma once

namespace trv_2_99_115 {

class P_handle;

// The window tables of an engine handle, one per input chain (index 0 the first input's chain,
// 1 the second's). A table is a ladder of analysis/synthesis windows whose lengths span, in
// logarithmic steps, every length the input's window-size curve can ask for, so that a module
// takes the nearest entry instead of computing a window per frame. All channels share them.
namespace Globals {

// Builds table `index` of the handle once, for the input's sample rate in Hz; returns at once
// when it is built (windowsReady). The first caller builds it under the table's windowMutex;
// a concurrent caller waits on that lock and then finds the table built.
//
// The longest and shortest lengths are the window-size curve's largest and smallest values (in
// seconds) times the sample rate, rounded to nearest-even, the shortest raised by one sample to
// the parity of the longest. The table holds numWindowSizes + 1 entries from the shortest to
// the longest (one entry when both are equal), each of the longest's parity, built by the
// input's window name. On success it stores the windows, their lengths, one empty data slot per
// entry, the two extreme lengths and the log step, then sets windowsReady.
//
// Errors (the table then stays unbuilt and nothing of it is stored):
// - an index other than 0 or 1, or a table with fewer than one step: InternalError;
// - a length below 2 samples or beyond the largest window: ParameterError naming the range of
//   window sizes, code -1;
// - a window-size curve without points: the InternalError of readBPmaxval / readBPminval;
// - an engine error while the windows are computed (an unknown window name, a zero window sum)
//   leaves as it is; running out of memory is the fatal "general:bad_alloc" message.
void initWindows(P_handle& handle, int index, double sampleRate);

}  // namespace Globals

}  // namespace trv_2_99_115
