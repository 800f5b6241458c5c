// The records and codes a host exchanges with the phase-vocoder engine's streaming handles
// (trv_stream.h): analysis results, break-point function kinds, output levels.
#ifndef TRV_STREAM_RECORDS_H
#define TRV_STREAM_RECORDS_H

#include <complex>
#include <vector>

#include "trv_namespace.h"

namespace trv_2_99_115 {

// The records through which a host receives analysis results of a streaming handle. Times are
// in seconds, frequencies in Hz.

// One fundamental-frequency estimate.
struct F0Info {
  int channel;
  double time;  // the frame time
  float f0;
  float score;
  float amplitude;
  float coefficient;
};

// One formant.
struct FormantInfo {
  int channel;
  double time;
  float frequency;
  float amplitude;
  float bandwidth;
};

// One detected transient.
struct TransientInfo {
  int channel;
  double time;
  double start;
  double end;
  float relEnergyDiff;
  float relMaxAmp;
};

// A transient with the frequency regions in which it was found. The caller supplies the arrays
// (either may be null) and their capacity; numRegions tells how many regions there were, also
// when that exceeds the capacity.
struct ExtendedTransientInfo : TransientInfo {
  float* startFreqs;
  float* endFreqs;
  int capacity;
  int numRegions;
};

// The voiced/unvoiced cut-off frequency of one frame (0 when the frame has no voiced part).
struct VufInfo {
  int channel;
  double time;
  float vuf;
};

// One frame of an amplitude spectrum with phases and frequencies.
struct AmPhFrSpecInfo {
  int channel;
  double time;
  int ampFreqPhase;  // 1 when the frame holds amplitudes, frequencies and phases
  std::vector<float> amplitudes;
  std::vector<float> frequencies;
  std::vector<float> phases;
};

// One frame of a complex spectrum.
struct ComplexSpecInfo {
  int channel;
  double time;
  std::vector<std::complex<float>> spectrum;
};

// Index of the handle's table of built-in break-point functions.
enum BPTypeE : int {
  eTranspose = 0,    // transposition in cents
  eTransposeNc = 1,  // second transposition in cents
  eTransposeKe = 2,  // envelope-kept transposition share in cents
  eDilate = 3,       // time dilation factor
  eWindowSize = 4,   // window size of the first input in seconds, -1 when not given
  eWindowSize2 = 5,  // window size of the second input
  eBPTypeSix = 6,    // read by no module; reachable through the handle API by index
  eNumBPTypes = 7
};

// Ready output of a handle per output kind.
struct BufferSizes {
  int soundFrames;
  int spectrumFrames;
  int envelopeFrames;
  int transientRecords;
  int vufRecords;
  int f0Records;
};
static_assert(sizeof(BufferSizes) == 24, "ABI");

}  // namespace trv_2_99_115

#endif  // TRV_STREAM_RECORDS_H
