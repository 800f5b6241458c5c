#pragma once

namespace trv_2_99_115 {

class P_handle;

// The engine-wide tables of peak processing that the analyses of an input and the synthesis
// share. Whichever module connects first and needs a table builds it; later connections find it
// built and leave it. Both run while the graph is connected, before worker threads start.

// The amplitude restart table of the transient preservation: overlap factors 0 to 23 and the
// amplitude factor of each, from the last window of the input's window table. Built under the
// input's window lock, once per engine.
void buildAmpRestartTable(P_handle& h, int input);

// The peak-slope tables of the input: one per window of its window table, for FFT size N, the
// given number of slopes up to maxSlope and the oversampling target. Nothing is done when the
// input's first table exists.
void buildPeakSlopeTables(P_handle& h, int input, int N, int slopes, double maxSlope,
                          int oversampling);

}  // namespace trv_2_99_115
