// Whether a sound holds one value throughout: the samples of digital silence, or of a constant
// offset, carry no onset for an analysis to follow.
#ifndef COMMON_CONSTANT_SIGNAL_H
#define COMMON_CONSTANT_SIGNAL_H

#include <algorithm>
#include <vector>

#include "common/abstract_reader.h"

namespace oscorcommon {

// A reader that passes every call on to `source` and watches the frames the reads deliver: as
// the analyses mix a frame, its channels summed in order from 0.0. Frames outside the sound are
// not watched, nor frames read again.
class ConstantSignalWatch : public AbstractReader {
 public:
  // `least`: the level at or below which no block is heard, kQuietLevel or more.
  explicit ConstantSignalWatch(AbstractReader& source, double least = kQuietLevel)
      : source_(source), least_(std::max(least, kQuietLevel)) {}

  bool open(const char* path, int channels, int format) override {
    return source_.open(path, channels, format);
  }
  void close(bool force) override { source_.close(force); }
  int read(double* dst, int first, int count) override;
  int sampleRate() override { return source_.sampleRate(); }
  int channels() override { return source_.channels(); }
  int frames() override { return source_.frames(); }

  // At least one frame was read and every frame read mixes to the same value.
  bool constant() const { return watched_ && !varied_; }
  // constant(), and every sample read is 0.
  bool silent() const { return constant() && !nonZero_; }
  // Where the sound of the frames read lies, between the run of one value they begin with and
  // the run of one value they end in (digital silence, or a constant offset, before and after
  // the sound): the first frame that differs from the first frame read, and the first frame of
  // the last run (the last frame read when the last two differ). Both -1 before any frame, and
  // while every frame is the same, `soundBegin` is -1. Where some of the sound is heard, the
  // frames before the first block heard and after the last one count as silence too: the dither
  // of a 16-bit file (a step or two of 2^-15), a synthesizer's noise floor around -90 dB, or a
  // lead of noise or hum far below the music are no sound to follow. A block is 10 ms of frames
  // (from frame 0 on), each frame the mean of its channels; its level is the root mean square of
  // its frames about their mean (an offset is no sound), and it is heard where that exceeds
  // both kQuietLevel and kBelowLoudest of the loudest block's level.
  long long soundBegin() const;
  long long soundEnd() const;
  // The first frame of the first block heard (-1: none).
  long long firstHeard() const;
  // The level at or below which a block of these frames is not heard.
  double heardLevel() const;

  // The level at or below which a block is never heard: -80 dB of full scale.
  static constexpr double kQuietLevel = 1e-4;
  // The share of the loudest block's level at or below which a block is not heard: 50 dB below
  // it. A song's soft opening or its fading end lies some 20 to 40 dB below its loudest 10 ms; a
  // noise floor of -70 dB of full scale (or hum, or a tape's hiss) before a song whose loudest
  // 10 ms reach -10 dB lies 60 dB below.
  static constexpr double kBelowLoudest = 0.0031622776601683794;

 private:
  // Adds frame f, of the mean `level` over its channels, to its block.
  void listen(long long f, double level);
  // A block's first and last frames and the mean square of its frames about their mean.
  struct Block {
    long long first;
    long long last;
    double power;
  };
  // The block being filled (none before the first frame).
  bool pendingBlock(Block& b) const;
  // The first and last frames of the blocks heard, the block being filled included (-1: none).
  void heardRange(long long& firstHeard, long long& lastHeard) const;

  AbstractReader& source_;
  double least_;
  bool watched_ = false;
  bool varied_ = false;
  bool nonZero_ = false;
  double first_ = 0.0;
  double last_ = 0.0;
  long long next_ = 0;  // the first frame not yet watched
  long long soundBegin_ = -1;
  long long lastRunStart_ = -1;
  std::vector<Block> blocks_;  // the blocks closed so far
  double loudest_ = 0.0;       // the largest power of the blocks closed so far
  int blockLength_ = 0;        // frames a block, set at the first frame
  long long block_ = -1;
  long long blockFirst_ = 0;
  long long blockLast_ = 0;
  double blockSum_ = 0.0;
  double blockPower_ = 0.0;
  int blockFrames_ = 0;
};

// Reads the frames [first, last] of `reader` through a ConstantSignalWatch, in blocks, and
// returns the watch's findings in `constant` and `silent`. Errors of the reader pass through.
void watchConstantRange(AbstractReader& reader, int first, int last, bool& constant, bool& silent);

// The first frame of [0, before) of `reader` that is heard (see ConstantSignalWatch), a block
// being heard where its level exceeds `level` (at least kQuietLevel), read in blocks up to it; -1
// when none is. Errors of the reader pass through.
long long firstHeardFrame(AbstractReader& reader, int before,
                          double level = ConstantSignalWatch::kQuietLevel);

}  // namespace oscorcommon

#endif  // COMMON_CONSTANT_SIGNAL_H
