#pragma once

#include "engine/analysis/fft_analysis.h"

namespace trv_2_99_115 {

// Module kind of the reassigned FFT analysis.
constexpr int kReassFftModuleKind = 266;

// The reassigned amplitude spectrogram (-Areasfft): an Fft whose frames carry per bin the power
// and the time and frequency moments; each bin's power is moved to its reassigned time and
// frequency, and every output frame sums the powers that fall into its time cell (half way to
// the neighbouring frames) at their reassigned bins, as linear amplitudes with zero phases.
class ReasFFT : public Fft {
 public:
  using Fft::Fft;

  // Fft::init, then the reassignment on, transient processing off, data type linampphase, and
  // the host's spectrum normalisation taken over.
  void init(AnalysisSettings& settings) override;
  // 1 output written, 2 no output yet, 3 output written with more to come after the end of
  // data, -1 end of data. Without an input frame (a restart after the end) the frames still
  // queued are output.
  int run_analysis(DataFrame* in, DataFrame* out) override;
  // Fft::fct_connect; the queue then owns the frames this analysis makes.
  void fct_connect(Module_Zuzororur* host, DataFrame* in) override;
  // The output frame for the frame at the output position.
  int reassign(DataFrame* out);
  // A reassigned bin brought into [0, N/2]: past the Nyquist bin mirrored back, negative bins
  // mirrored up, then clamped.
  static float foldBin(float f, int N);

  bool mSpecNorm = false;
  kelvo::KelvoVectorDC<int> mvSelected;  // bins of a frame inside the output's time cell
  kelvo::KelvoVectorDC<int> mvTargets;   // and their reassigned bins
};

// The factory of the reassigned FFT analysis module: the host (kind 266) with a ReasFFT,
// "Reassigned FFT analysis module", run name "run_reasfft", initialised from `settings`.
Module* new_reass_fft(AnalysisSettings* settings, P_handle* handle, int channel, int inputIndex);

}  // namespace trv_2_99_115
