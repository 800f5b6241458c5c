#pragma once

#include <list>
#include <vector>

#include "engine/graph/complex_float.h"
#include "kelvo/kelvo_matrix.h"

namespace trv_2_99_115 {

// Spectra over time: rows are frames (slots), columns are frequency bins, column-major with the
// row count as leading dimension, so one bin's history over all slots is contiguous.
using CleanMatrix = kelvo::KelvoMatrix<ComplexFloat>;

class CleanSignal;

// One stored frame of the cleaning: the history row it occupies, its time, the weight the
// estimates have given it so far and whether it still waits to leave (false: a free slot).
struct FrameSlot {
  // Stores the frame into row `slot` of every history matrix of `owner` (growing the pool by one
  // row when `slot` is the row count) and sets the owner's latestTime. The entry is not in the
  // owner's list while it is built; the caller appends it.
  FrameSlot(int slot, double time, CleanSignal& owner, const CleanMatrix& target,
            const CleanMatrix& noise);
  // The frame has left: the owner's currentTime becomes nextTime and the entry turns free. True
  // when its row was the last of the pool and has been dropped (the caller deletes the entry);
  // false when the row was zeroed and the entry stays as a free slot.
  bool release(CleanSignal& owner, double nextTime);

  int slot;
  double time;
  float weightSum;
  bool pending;
};

// The reference-noise canceller. Every frame of the target channels and of the noise channels
// is kept in a pool of history rows; at regular intervals of frame time an estimate finds, per
// target channel and per bin, by weighted least squares over the frames held, the combination of
// the (orthogonalised) noise channels that best explains the target, and adds the target minus
// that combination, weighted by a triangular window over the block, into each frame's clean
// accumulator. A frame leaves, normalised by the weights it received, once frames more than
// windowDuration later are stored (or once the input has ended).
class CleanSignal {
 public:
  // channelCount >= 1 target channels, noiseChannelCount >= 0 noise channels, binCount bins per
  // frame. updateInterval = windowDuration / updatesPerWindow; the difference estimate is made
  // when deltaWeight > 0. Every history matrix reserves room for reservedSlots frames.
  CleanSignal(int channelCount, int noiseChannelCount, int binCount, double windowDuration,
              double updatesPerWindow, double deltaWeight, double maxGain, int reservedSlots = 100);

  // Stores one frame (target: binCount or more rows by channelCount columns; noise: binCount or
  // more rows by noiseChannelCount columns; rows from binCount on are ignored) and makes an
  // estimate when one is due. Throws InternalError on a size mismatch, before changing anything.
  void insertSpectra(double time, const CleanMatrix& target, const CleanMatrix& noise);
  // A frame may leave: the newest entry is pending and the stored frames span more than
  // windowDuration beyond currentTime, or the input has ended.
  bool ready() const;
  // Writes the oldest pending frame, cleaned and normalised, into `out` (one column per target
  // channel, one row per bin) and its time into `time`, then gives its slot back. Throws
  // InternalError when no frame is pending, or, outside the flush, when the only pending frame
  // is the newest one.
  void extractNextRow(CleanMatrix& out, double& time);

  // The input has ended: sets flushing and makes one last estimate over the pending frames
  // whose window reaches one frame step beyond the newest frame, so that the frames stored since
  // the latest estimate (the newest one included) get a weight instead of leaving as silence.
  void beginFlush();

  // First half of an estimate: weighted noise, its energies, and the per-bin modified
  // Gram-Schmidt orthogonalisation of the noise channels, strongest first.
  void orthogonalizeNoise(const std::vector<float>& weights);
  // Second half for one target channel: accumulation and removal into `clean`.
  void cleanChannel(const CleanMatrix& target, const CleanMatrix& targetDelta,
                    const std::vector<float>& weights, CleanMatrix& clean);

  // Back to the state the constructor made: no frame stored, times and flush flag cleared.
  void reset();

  int slotCount() const { return targetHistory.empty() ? 0 : targetHistory[0].nrows(); }

  double windowDuration;
  double updateInterval;
  float deltaWeight;
  bool useDelta;
  int binCount;
  float maxGain;
  double currentTime = 0.0;
  double latestTime = 0.0;
  double lastUpdateTime;
  std::list<FrameSlot> frames;
  bool flushing = false;
  int channelCount;
  std::vector<CleanMatrix> targetHistory;
  std::vector<CleanMatrix> targetDeltaHistory;
  std::vector<CleanMatrix> cleanHistory;
  int noiseChannelCount;
  std::vector<CleanMatrix> noiseHistory;
  std::vector<CleanMatrix> noiseDeltaHistory;
  std::vector<CleanMatrix> noiseBasis;
  std::vector<CleanMatrix> noiseDeltaBasis;
  std::vector<ComplexFloat> coefficients;
  std::vector<ComplexFloat> deltaCoefficients;
  std::vector<float> noiseEnergy;       // noiseChannelCount x binCount, column-major
  std::vector<float> noiseDeltaEnergy;  // the same for the differences
  std::vector<int> channelOrder;
  std::vector<float> frameWeights;

 private:
  // The constructor's arguments that its members do not keep exactly, for reset.
  double mUpdatesPerWindowArg;
  double mDeltaWeightArg;
  double mMaxGainArg;
  int mReservedSlotsArg;

  // Where the triangular weights of an estimate up to `time` start: currentTime, or one frame
  // step before the oldest pending frame when that frame lies at or before currentTime and no
  // estimate has weighted it yet. The first frame of a sound whose window is centred on its
  // first sample has the time 0 of the history's start; at the span's start it would get weight
  // 0 and leave as silence.
  double spanStart(double time) const;
  void estimate(double time);
  void orthogonalize(const std::vector<CleanMatrix>& history, const std::vector<float>& weights,
                     std::vector<CleanMatrix>& basis, std::vector<float>& energy);
  void channelCoefficients(const CleanMatrix& basis, const std::vector<float>& energy, int n,
                           const CleanMatrix& target, const std::vector<float>& weights,
                           float scale, std::vector<ComplexFloat>& out);
};

}  // namespace trv_2_99_115
