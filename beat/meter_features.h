// The bar-position features of the meter analysis: the change of mean chroma across each implied
// downbeat, and the low-band energy ratio around it; and the chromagram they rest on.
#ifndef BEAT_METER_FEATURES_H
#define BEAT_METER_FEATURES_H

#include <algorithm>
#include <limits>
#include <vector>

#include "beat/beat_placement.h"
#include "beat/signal_stream.h"
#include "common/progress.h"
#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_matrix.h"

namespace oscorbeat {

// The largest of p[0] .. p[n - 1] (n >= 1), values that are sums of squares (never -0): what the
// running (M < p[k]) ? p[k] : M from M = p[0] gives, a NaN in p[0] giving NaN and any later NaN
// skipped. Without -0 the result does not depend on the order in which the values are compared,
// so eight running maxima are kept side by side where the target has SSE2.
double largestPower(const double* p, int n);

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

// Frames of the analysis signal computed as it arrives, counted for their progress.
class FrameSeries : public SignalConsumer {
 public:
  // The progress of computing them: one unit per frame, the scale set for the frame count.
  void reportFrames(oscorcommon::ProgressSegment& progress) const;

 protected:
  int frames_ = 0;
};

// The chromagram of a signal read as it arrives: one column of chroma-class weights per frame
// (frames centred every `hop` samples from `half` on, each wholly inside the signal), every
// column scaled to a maximum of 1, median smoothed along time once the signal has ended.
class ChromagramFrames : public FrameSeries {
 public:
  ChromagramFrames(double sampleRate, int windowLength, int hop, double lowLimit, double highLimit,
                   double relativeThreshold, lf_FFTPlan* plan);
  // The analysis's chromagram: 0.1856 s frames every 0.03093 s from 77 to 1500 Hz.
  ChromagramFrames(double sampleRate, lf_FFTPlan* plan);
  void advance(const SignalSource& signal) override;
  void finish(const SignalSource& signal) override;
  long long firstNeeded() const override;

  double sampleRate;
  kelvo::KelvoMatrix<double> chromagram;  // chroma classes x frames, complete after finish()
  FrameCentres grid;

 private:
  void addFrame(const double* samples);
  int hop_;
  int half_ = 0;
  double relativeThreshold_;
  lf_FFTPlan* plan_;
  kelvo::engine::KelvoVector<double> window_;
  kelvo::KelvoMatrix<double> weights_;
  kelvo::KelvoMatrix<int> classIndex_;
  int firstBin_ = 0;
  int classCount_ = 0;
  int fftSize_ = 1;
  std::vector<double> buffer_;
  std::vector<double> columns_;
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
  // The same from the chromagram of the analysis signal computed beforehand (its frame-by-frame
  // progress reported now).
  ChromaChangeFeature(ChromagramFrames&& frames, int beatsPerBar, double startFraction,
                      double boundaryFraction, double endFraction,
                      oscorcommon::ProgressSegment& progress);
  // Multiplies the B weights by the distribution of 1 - cosine similarity of the mean chroma
  // before and after each implied downbeat, each raised by a floor of 0.35 (or by 1/B when a
  // window is degenerate).
  void weightBarPositions(const BeatCandidate& candidate, double* weights);

  double startOffset;
  double boundaryOffset;
  double endOffset;
  int beatsPerBar;
  kelvo::KelvoMatrix<double> chromagram;
  std::vector<double> positionScores;
  FrameTimeGrid grid;
};

// The low- and high-band energies of the analysis signal read as it arrives: Blackman frames of
// 0.04 s every 0.02 s, split at 150 Hz, and the same of the frames half a hop after them.
class BandEnergyFrames : public FrameSeries {
 public:
  BandEnergyFrames(double sampleRate, lf_FFTPlan* plan);
  void advance(const SignalSource& signal) override;
  void finish(const SignalSource& signal) override;
  long long firstNeeded() const override;

  double sampleRate;
  kelvo::KelvoMatrix<double> bandEnergies;  // 2 x frames, complete after finish()
  // 2 x frames: the frame centred half a hop after each frame (after the last frame, where the
  // signal ends before it, the last frame's energies), complete after finish().
  kelvo::KelvoMatrix<double> midBandEnergies;
  FrameCentres centres;

 private:
  int frameLength_ = 0;
  int half_ = 0;
  int hop_ = 0;
  int fftSize_ = 1;
  int splitBin_ = 0;
  int mids_ = 0;  // the frames half a hop after a frame read so far
  lf_FFTPlan* plan_;
  std::vector<double> window_;
  std::vector<double> buffer_;
  std::vector<double> energies_;
  std::vector<double> midEnergies_;

  // Appends the low- and high-band energies of the frame that begins at `x` to `energies`.
  void appendBandEnergies(const double* x, std::vector<double>& energies);
};

// The rises of the energy below 150 Hz of band-energy frames (see BandEnergyFrames), read half a
// hop apart: each frame's increase from the frame half a hop before it, and that one's from the
// frame before, each less a tenth of the increase above 150 Hz with it. A view: the energies
// must outlive it.
class LowBandRises {
 public:
  LowBandRises(const kelvo::KelvoMatrix<double>& bandEnergies,
               const kelvo::KelvoMatrix<double>& midBandEnergies, const FrameTimeGrid& grid)
      : bands_(bandEnergies.data()), mids_(midBandEnergies.data()), grid_(grid) {}
  // The rises of the frames of a finished analysis.
  explicit LowBandRises(const BandEnergyFrames& frames);
  // The sum of the rises into the frames from the one nearest `from` (not counted) to the one
  // nearest `to`; 0 without frames.
  double between(double from, double to) const;
  // The rise of the low band from the energies `before` to `after` (low band, high band), less a
  // tenth of the rise of the high band.
  static double rise(const double* before, const double* after);

 private:
  double risesInto(int frame) const;
  const double* bands_;
  const double* mids_;
  FrameTimeGrid grid_;
};

// The rise of the low band at an implied downbeat is the sum of its frame-to-frame increases
// within this share of the beat period on either side (half a sixteenth): the onsets of a kick
// or a bass note on the beat, but not those of a kick a sixteenth before it (a funk pattern's
// "a" of the beat before) or an eighth before it (a kick on the "and" of four). Read as the
// mean level over the half period after a quarter period before the downbeat against the mean
// over the quarter period before that, a kick on the "and" of four filled the window before
// beat 1 and took its rise away, and a snare's low band made beat 2 the downbeat.
constexpr double kRiseReach = 0.125;

class LowBandRatioFeature {
 public:
  LowBandRatioFeature(const kelvo::KelvoVector<double>& signal, double sampleRate, int beatsPerBar,
                      lf_FFTPlan* plan, oscorcommon::ProgressSegment& progress);
  // The same from the band energies computed beforehand (their progress reported now).
  LowBandRatioFeature(BandEnergyFrames&& frames, int beatsPerBar,
                      oscorcommon::ProgressSegment& progress);
  // Multiplies the B weights by the rise of the energy below 150 Hz at each implied downbeat
  // (its increases from frame to frame, read half a hop apart, within an eighth of a period
  // either way, each less a tenth of the increase above 150 Hz with it), raised by a tenth of
  // the sound's mean low-band energy, twice the mean rise over the B positions and a quarter of
  // the sound's mean rise over a period, and scaled to sum 1; by the uniform 1 / (B + eps) when
  // a window begins before the sound's first frame that is not silent or after the last frame.
  void weightBarPositions(const BeatCandidate& candidate, double* weights);
  // The time of the first frame that is not silence (beyond the last frame when all are).
  double soundStart() const { return soundStart_; }
  // Windows that begin before `t` keep the uniform weight too (the frames before it hold no
  // sound of the music, only its dither).
  void holdUniformBefore(double t) { soundStart_ = std::max(soundStart_, t); }

  int beatsPerBar;
  kelvo::KelvoMatrix<double> bandEnergies;     // 2 x frames: low band, high band
  kelvo::KelvoMatrix<double> midBandEnergies;  // the same half a hop after each frame
  std::vector<double> positionScores;
  FrameTimeGrid grid;

 private:
  double soundStart_ = 0.0;  // the time of the first frame that is not silence
  double meanLow_ = 0.0;     // the mean low-band energy of the frames that are not silent
  double meanRise_ = 0.0;    // the low band's rises a second, over the frames that are not silent
};

// What the two bar-position features read of the analysis signal, computed as it streams by.
struct MeterSignalFrames {
  MeterSignalFrames(double sampleRate, lf_FFTPlan* plan)
      : chroma(sampleRate, plan), bands(sampleRate, plan) {}
  ChromagramFrames chroma;
  BandEnergyFrames bands;
  // The time of the sound's first heard sample on the analysis signal's clock, before 0 where
  // the sound begins before the analysed range; not finite where the frames alone tell it.
  double soundStart = -std::numeric_limits<double>::infinity();
};

}  // namespace oscorbeat

#endif  // BEAT_METER_FEATURES_H
