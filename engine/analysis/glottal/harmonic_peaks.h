#pragma once

// Spectral peaks of a frame and their assignment to the harmonics of f0, for the Rd estimator.

#include <cstdint>

#include "engine/analysis/glottal/lf_glott_model.h"
#include "kelvo/kelvo_views.h"

namespace trv_2_99_115 {

struct HarmonicPeaks {
  using Slice = kelvo::Container::VectorSlice<float>;
  using Flags = kelvo::KelvoVectorDC<std::uint8_t>;

  // Fills the peak lists from amplitude and phase bins 0 ... fftSize/2: peaks of bins 3 ...
  // fftSize/2 - 5 (two equal bins count as one peak at the first), interpolated by the cubic
  // through four bins, at least `lowest` in amplitude, with the flag of the window's first bin
  // and the amplitude-weighted phase of the nearest bin and its neighbours. Returns the number
  // of peaks.
  int findPeaks(const Slice& amp, const Slice& phase, const Flags& flags, float sampleRate,
                int fftSize, float lowest);

  // Samples harmonics 0 ... K-1 of f0 into `harmonics` (K - 1 = the requested count, at most
  // sampleRate / (2 f0)): the loudest peak within half a harmonic spacing, else the nearest bin.
  // `reliable` is the largest h whose harmonics 1 ... h all rest on flagged peaks.
  void extractHarmonics(const Slice& amp, const Slice& phase, const Flags& flags, float sampleRate,
                        float f0, int& reliable, GlottComplexVector& harmonics);

  int requested = -1;
  GlottFloatVector peakAmp;
  GlottFloatVector peakPhase;
  GlottFloatVector peakFreq;
  Flags peakFlag;
  kelvo::KelvoVectorDC<std::int32_t> harmonicPeak;
};

}  // namespace trv_2_99_115
