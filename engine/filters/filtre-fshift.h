#pragma once

#include <complex>
#include <vector>

#include "engine/filters/filtre.h"
#include "engine/util/parameter_handler.h"

namespace trv_2_99_115 {

// The frequency-shift filter (kind 523, "fshift"): moves every spectral component by the same
// time-varying offset in Hz (a single-sideband modulation). Each frame's packed complex spectrum
// becomes the analytic signal of the windowed frame, is multiplied sample by sample by a complex
// oscillator indexed by absolute sample position, and is transformed back. The oscillator value
// of a sample is computed once and kept while overlapping frames cover that sample, so its phase
// runs on without breaks from frame to frame.
//
// The shift is a constant, a real-time slot ("@n@", the value carried by the frame's header,
// held over the frame) or a break-point file of (time, Hz) points, interpolated per sample.
class FShift : public Module_Filtre {
 public:
  FShift(const char* paramText, bool extrapolate, bool mayGoBack, P_handle* handle, int channel,
         int inputIndex);
  void printInfo() override;
  DataFrame* connect(DataFrame* in) override;
  // A new stream (an engine reset, the end of a preroll) starts the oscillator and the shift
  // points again from the start, as connect leaves them: frames then come from sample 0 again.
  void reset() override;
  int run_ad() override;
  int fct_init() override;
  int fct_read() override;
  int fct_copy() override;

  ParameterHandler shift;
  int tableCapacity = 0;
  long tableStart = 0;
  int tableLength = 0;
  // The running sum of the per-sample angular shift, kept in double precision within one turn:
  // a single-precision sum that is never reduced loses the shift's low bits as it grows, which
  // bends the shifted frequency within seconds and stops the shift altogether after minutes.
  double phase = 0.0;
  std::vector<std::complex<float>> oscillator;
  std::vector<float> shiftTable;
  std::vector<std::complex<float>> workBuffer;
  std::vector<float> edgeBuffer;
  double y0 = 0.0;  // angular shift of the previous point, radians per sample
  double y1 = 0.0;  // angular shift of the next point
  int cursor = 0;

 private:
  // The output frame's spectrum becomes a copy of the input's.
  void passThrough();
  // A frame whose data stop inside its window, on its first `first` samples read before the
  // sound or from sample `last` on past its end, holds a cut there, which the analytic signal
  // turns into a spike of its Hilbert transform: shifted, it comes out as a click or a burst at
  // the sound's edge. The packed spectrum `spec` (N points, window of W samples, referred to
  // the window's start) becomes that of the data mirrored about each cut and faded out towards
  // the window's edge, which go on without a step; what the mirror adds lies outside the sound.
  void continueAcrossCuts(float* spec, int N, int W, int first, int last);
  // The shift value at the current frame's time, in Hz.
  float valueAtFrame();
};

}  // namespace trv_2_99_115
