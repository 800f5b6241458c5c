#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/analysis/fft_analysis.h"
#include "engine/graph/connexion.h"
#include "kelvo/kelvo_matrix_dc.h"

namespace trv_2_99_115 {

// Module kind of the freeze analysis ("freeze").
constexpr int kFreezeAnalysisModuleKind = 262;

// The POSIX rand48 recurrence, state' = (0x5DEECE66D state + 0xB) mod 2^48, drawing bits 47 to
// 17 of the new state as lrand48 does; it starts from the state of seed 1, so every freeze
// module draws the same sequence on every run.
struct Rand48 {
  std::uint64_t modulus = std::uint64_t{1} << 48;
  std::uint64_t state = 0x1330E;
  // The next draw, a 31-bit non-negative integer.
  long next() {
    state = (0x5DEECE66DULL * state + 0xBULL) & (modulus - 1);
    return static_cast<long>(state >> 17);
  }
};

// The freeze analysis: the STFT frames pass through while the frequency of every bin is
// recorded for `nframes` frames; from then on every call returns the last collected frame with
// each bin's frequency drawn from the distribution that bin showed (linear interpolation of its
// sorted collected values). Frequencies come from the amplitude/frequency data the reader
// chooses for this analysis.
class Freeze : public Fft {
 public:
  Freeze(Module_Zuzororur* host, int channel) : Fft(host, channel) {}
  ~Freeze() override = default;

  void init(AnalysisSettings& settings) override;
  // 1 when a frame was produced, the base analysis's 2 or 4 when it delivered none.
  int run_analysis(DataFrame* in, DataFrame* out) override;
  void print_params(Module_Zuzororur* host) override;
  // The STFT's connection; the pre-processing must then deliver amplitudes, phases and bin
  // frequencies, which the amplitude/frequency data of this analysis needs.
  void fct_connect(Module_Zuzororur* host, DataFrame* in) override;

  int nframes = 0;
  int frameCount = 0;
  int nbins = 0;
  // The collected frequencies, column-major with nbins rows: column 0 the lower bounds of the
  // bins, then one column per collected frame; once collection ends, column nframes + 1 the upper
  // bounds, and every row (bin i: its lower bound, the frequency of each collected frame, its
  // upper bound) sorted ascending. It grows by a column per frame within the place taken for the
  // whole table.
  std::vector<float> table;
  std::vector<float> upperBounds;  // of the bins, until they become the table's last column
  // The frequencies of the new freeze's ring (the new freeze analysis's own use of the table).
  kelvo::KelvoMatrixDC<float> freqTable;
  // A whole copy (of the output frame's own class) of the last collected frame: every frozen
  // frame is this frame with fresh bin frequencies, whatever frame the output held before. A
  // thread connector after the analysis hands the module a recycled frame each pass, so nothing
  // of the output frame's earlier contents may be kept.
  std::unique_ptr<DataFrame> heldFrame;
  Rand48 rng;
  float rngScale = 4.656613e-10f;  // 2^-31
  double lastTime = 0.0;
  // The first frame of the analysis has passed (it is never collected).
  bool pastFirstFrame = false;

 protected:
  // The lower bounds (column 0) and the upper bounds: centre(i) -/+ sampleRate / (2 step).
  void writeBounds();
  float tableAt(int bin, int column) const {
    return table[static_cast<std::size_t>(bin) + static_cast<std::size_t>(column) * nbins];
  }
  // Sorts every row of the table ascending.
  void sortRows();
  // The held frame into `out` (its header, writer, readers and limit stay `out`'s) with freshly
  // drawn bin frequencies, vSegEndTime one frame step after lastTime.
  void produceFrozen(DataFrame& out);
  // The number of frames to collect, from the settings of the input.
  virtual int frameCountSetting() const;
};

// The factory of the freeze analysis: the host (kind 262) with a Freeze, named "FREEZE analysis
// module", run name "run_freeze".
Module* new_freeze(AnalysisSettings* settings, P_handle* handle, int channel, int inputIndex);

}  // namespace trv_2_99_115
