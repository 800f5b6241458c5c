/*
 * Feeds signal consumers either from a complete array in one step or from a buffer that slides
 * along an arriving signal. A writer asks for room, fills it and commits, which lets each consumer
 * advance; finish comes once, after the last commit.
 */
#include "beat/signal_stream.h"

#include <algorithm>
#include <stdexcept>

namespace oscorbeat {

namespace {

class WholeSignal : public SignalSource {
 public:
  WholeSignal(const double* samples, int count) : samples_(samples), count_(count) {}
  long long end() const override { return count_; }
  const double* at(long long index) const override { return samples_ + index; }

 private:
  const double* samples_;
  int count_;
};

}  // namespace

void consumeWhole(const double* samples, int count, SignalConsumer& consumer) {
  const WholeSignal whole(samples, count);
  consumer.advance(whole);
  consumer.finish(whole);
}

RollingSignal::RollingSignal(std::vector<SignalConsumer*> consumers)
    : consumers_(std::move(consumers)) {}

const double* RollingSignal::at(long long index) const {
  // An index equal to the end is allowed and yields a pointer with no samples behind it. The next
  // call of room may move the data and invalidate the pointer.
  if (index < base_ || index > end_) {
    throw std::logic_error("RollingSignal: a sample that is no longer held was read");
  }
  return buffer_.data() + (index - base_);
}

double* RollingSignal::room(std::size_t count) {
  // Drop what no consumer reads any more once that is at least half of what is held, so that
  // the held samples move rarely.
  long long keep = end_;
  for (const SignalConsumer* c : consumers_) keep = std::min(keep, c->firstNeeded());
  keep = std::max(keep, base_);
  const std::size_t held = static_cast<std::size_t>(end_ - base_);
  const std::size_t dropped = static_cast<std::size_t>(keep - base_);
  // With 1000 held, 400 droppable samples stay put, while 600 make the remaining 400 move to the
  // front.
  if (dropped > 0 && 2 * dropped >= held) {
    std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(dropped),
              buffer_.begin() + static_cast<std::ptrdiff_t>(held), buffer_.begin());
    base_ = keep;
  }
  const std::size_t used = static_cast<std::size_t>(end_ - base_);
  // Growing at least twofold keeps repeated reallocation rare.
  if (buffer_.size() < used + count) buffer_.resize(std::max(used + count, 2 * buffer_.size()));
  return buffer_.data() + used;
}

void RollingSignal::commit(std::size_t count) {
  // The end moves first so that consumers can see the new samples.
  end_ += static_cast<long long>(count);
  for (SignalConsumer* c : consumers_) c->advance(*this);
}

void RollingSignal::appendZeros(std::size_t count) {
  double* zeros = room(count);
  // Room can contain leftovers of earlier samples, so it must be overwritten before commit.
  std::fill(zeros, zeros + count, 0.0);
  commit(count);
}

void RollingSignal::finish() {
  for (SignalConsumer* c : consumers_) c->finish(*this);
}

}  // namespace oscorbeat
