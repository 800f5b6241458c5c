// The bar-position features of the meter analysis: the change of mean chroma across each implied
// downbeat, and the low-band energy ratio around it; and the chromagram they rest on.
#ifndef BEAT_METER_FEATURES_H
#define BEAT_METER_FEATURES_H

#include "beat/beat_placement.h"
#include "common/progress.h"
#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_matrix.h"

namespace oscorbeat {

// Frame centres of a frame analysis: first, step (hop), last and count.
struct FrameCentres {
  int first = 0;
  int step = 1;
  int last = -1;
  int count = 0;
};

// The time-to-frame mapping of a frame analysis.
struct FrameTimeGrid {
  double firstFrameTime = 0.0;
  double lastFrameTime = 0.0;
  double frameRate = 0.0;
  int lastFrame = -1;

  void fill(const FrameCentres& centres, double sampleRate);
  int frameIndexAt(double t) const;
};

// The chromagram (chroma classes x frames), every column scaled to a maximum of 1, median
// smoothed along time. Reports one progress unit per frame.
void computeChromagram(const kelvo::KelvoVector<double>& signal, double sampleRate,
                       int windowLength, int hop, double lowLimit, double highLimit,
                       double relativeThreshold, kelvo::KelvoMatrix<double>& chromagram,
                       FrameCentres& grid, lf_FFTPlan* plan,
                       oscorcommon::ProgressSegment& progress);

class ChromaChangeFeature {
 public:
  ChromaChangeFeature(const kelvo::KelvoVector<double>& signal, double sampleRate, int beatsPerBar,
                      double startFraction, double boundaryFraction, double endFraction,
                      lf_FFTPlan* plan, oscorcommon::ProgressSegment& progress);
  // Multiplies the B weights by the distribution of 1 - cosine similarity of the mean chroma
  // before and after each implied downbeat (or by 1/B when a window is degenerate).
  void weightBarPositions(const BeatCandidate& candidate, double* weights);

  double startOffset;
  double boundaryOffset;
  double endOffset;
  int beatsPerBar;
  kelvo::KelvoMatrix<double> chromagram;
  std::vector<double> positionScores;
  FrameTimeGrid grid;
};

class LowBandRatioFeature {
 public:
  LowBandRatioFeature(const kelvo::KelvoVector<double>& signal, double sampleRate, int beatsPerBar,
                      lf_FFTPlan* plan, oscorcommon::ProgressSegment& progress);
  // Favours the positions whose implied downbeat has little energy above 150 Hz relative to the
  // energy below it.
  void weightBarPositions(const BeatCandidate& candidate, double* weights);

  int beatsPerBar;
  kelvo::KelvoMatrix<double> bandEnergies;  // 2 x frames: low band, high band
  std::vector<double> positionScores;
  FrameTimeGrid grid;
};

// Low- and high-band energies (bins 0..splitBin and splitBin..N/2) of Blackman-windowed frames.
void computeBandEnergyFrames(const kelvo::KelvoVector<double>& signal, const FrameCentres& centres,
                             int frameLength, int half, int fftSize, int splitBin,
                             kelvo::KelvoMatrix<double>& bandEnergies, lf_FFTPlan* plan,
                             oscorcommon::ProgressSegment& progress);

}  // namespace oscorbeat

#endif  // BEAT_METER_FEATURES_H
