// The analysis signal as a stream: the stages that read it frame by frame (the onset function,
// the chromagram, the band energies) consume it as it arrives from the reader, so that only the
// samples they still need are held, whatever the length of the sound.
#ifndef BEAT_SIGNAL_STREAM_H
#define BEAT_SIGNAL_STREAM_H

#include <cstddef>
#include <vector>

#include "common/read_resampled.h"

namespace oscorbeat {

// Samples 0 .. end() - 1 of a signal, of which those from some index on are still readable.
class SignalSource {
 public:
  virtual ~SignalSource() = default;
  // How many samples have arrived.
  virtual long long end() const = 0;
  // Sample `index` and those after it, up to end(); the index must still be held.
  virtual const double* at(long long index) const = 0;
};

// A stage that reads the signal in order.
class SignalConsumer {
 public:
  virtual ~SignalConsumer() = default;
  // Processes what the samples that have arrived allow.
  virtual void advance(const SignalSource& signal) = 0;
  // The signal ended at signal.end(): processes the rest.
  virtual void finish(const SignalSource& signal) = 0;
  // The first sample it will still read.
  virtual long long firstNeeded() const = 0;
};

// A whole signal in memory, handed to one consumer at once.
void consumeWhole(const double* samples, int count, SignalConsumer& consumer);

// The signal arriving from a reader: its consumers advance after every run of samples, and the
// samples none of them needs any more are dropped.
class RollingSignal : public SignalSource, public oscorcommon::SampleSink {
 public:
  explicit RollingSignal(std::vector<SignalConsumer*> consumers);
  long long end() const override { return end_; }
  const double* at(long long index) const override;
  double* room(std::size_t count) override;
  void commit(std::size_t count) override;
  // `count` zeros, as samples of the signal.
  void appendZeros(std::size_t count);
  // No more samples: the consumers finish.
  void finish();

 private:
  std::vector<SignalConsumer*> consumers_;
  std::vector<double> buffer_;  // samples base_ .. end_ - 1, then room
  long long base_ = 0;
  long long end_ = 0;
};

}  // namespace oscorbeat

#endif  // BEAT_SIGNAL_STREAM_H
