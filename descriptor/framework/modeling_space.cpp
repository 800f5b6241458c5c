/*
 * Turns a stream of samples into descriptor frames. Descriptors are attached first; initialize
 * then sorts them by dependency, runs their set-up and sizes their frame storage, after which the
 * order is fixed. Samples from feedResampled, pushZeros and finishInput all go through
 * pushSamples, which buffers them in the sample ring and, for each full frame, runs the
 * descriptors in that order; nextOutput hands out the storage they fill. finalize ends the run and
 * opens the results to getDescriptorsData. A non-empty computationOrder_ is what marks the space
 * as initialised.
 */
#include "descriptor/framework/modeling_space.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "descriptor/api/lld_exception.h"

namespace oscordescriptor {

ModelingSpace::ModelingSpace(const GlobalSettings& settings) : parameters(settings) {}

void ModelingSpace::setWindow(int type) {
  parameters.windowValue = makeWindow(type, parameters.windowSize, parameters.window);
}

// Keeps the pointer without owning it, so the descriptor must outlive its use by the space. An
// identity can be attached once only.
void ModelingSpace::attach(AbstractDescriptor* descriptor, std::type_index identity) {
  if (!computationOrder_.empty()) {
    throw LLDException("invalid attachment after graph computation");
  }
  const auto it = descriptors_.find(identity);
  if (it != descriptors_.end()) {
    const AbstractDescriptor* present = it->second->descriptor;
    throw LLDException(composeMessage("descriptor ", present->getName(), " (", present->getFamily(),
                                      ") already attached"));
  }
  auto data = std::make_unique<DescriptorData>();
  data->descriptor = descriptor;
  descriptors_.emplace(identity, std::move(data));
}

DescriptorData& ModelingSpace::find(std::type_index identity) {
  const auto it = descriptors_.find(identity);
  if (it == descriptors_.end()) {
    throw LLDException(composeMessage("descriptor ", identityName(identity), " not present"));
  }
  return *it->second;
}

DescriptorData& ModelingSpace::getDescriptorsData(std::type_index identity) {
  if (!finalized_) {
    throw LLDException("cannot use getDescriptorsData if the space is not finalized");
  }
  return find(identity);
}

// Depth-first placement: a descriptor enters the order only after all it depends on. If A needs B,
// visit(A) marks A VISITING, places B, then places A. Meeting a VISITING record again means the
// path has come back to itself, as when B also needs A; a PLACED one was reached by another path
// and is left alone.
void ModelingSpace::visit(std::type_index identity) {
  DescriptorData& record = find(identity);
  if (record.visitState == DescriptorData::VISITING) {
    throw LLDException(
        composeMessage("cyclic dependency for descriptor ", record.descriptor->getName()));
  }
  if (record.visitState == DescriptorData::PLACED) return;
  record.visitState = DescriptorData::VISITING;
  for (const std::type_index& dependency : record.descriptor->dependencies) visit(dependency);
  computationOrder_.push_back(record.descriptor);
  record.visitState = DescriptorData::PLACED;
}

void ModelingSpace::initialize(lf_FFTPlan* plan, int inputSize, int padSamples, int extraSamples) {
  if (!computationOrder_.empty()) {
    throw LLDException("the modeling space cannot be initialized twice");
  }
  for (auto& [identity, record] : descriptors_) {
    const AbstractDescriptor* d = record->descriptor;
    for (const std::type_index& dependency : d->dependencies) {
      if (descriptors_.count(dependency) == 0) {
        throw LLDException(composeMessage("missing dependency ", identityName(dependency),
                                          " for descriptor ", d->getName(), " (", d->getFamily(),
                                          ")"));
      }
    }
    visit(identity);
  }
  fftPlan_ = plan;

  GlobalParameters& p = parameters;
  totalFrames_ = -1;
  if (inputSize >= 0) {
    // Worked in double so that large counts cannot overflow before the clamp to the int range.
    // Without resampling or padding, and with frameSpan equal to windowSize, 44100 samples, a
    // window of 2647 and a hop of 882 give floor(41453 / 882) + 1 = 47 frames; 1000 samples give
    // -1, held at 0.
    double n = inputSize;
    if (p.resampler.active) {
      n = std::ceil(n * p.resampler.up / p.resampler.down);
    }
    const double e = p.resampling ? std::max(extraSamples, 0) : 0;
    const double z = std::max(padSamples, 0);
    const double total =
        std::floor((z + n + e - (2.0 * p.frameSpan - p.windowSize)) / p.hopSize) + 1.0;
    totalFrames_ = total < 0.0 ? 0 : (total > 2147483647.0 ? 2147483647 : static_cast<int>(total));
  }

  for (AbstractDescriptor* d : computationOrder_) {
    int depth = 1;
    for (const std::type_index& dependency : d->dependencies) {
      const AbstractDescriptor* x = find(dependency).descriptor;
      depth = std::max(depth, x->getCycleFrames() - x->frameOffset);
    }
    d->inputDepth = depth;
    for (const std::type_index& dependency : d->dependencies) {
      AbstractDescriptor* x = find(dependency).descriptor;
      if (x->isOutput) continue;
      const int c = x->getCycleFrames() - x->frameOffset;
      // An input with a small c keeps more frames when it is read beside one with a larger c. With
      // cycleFrames and frame step 1 and inputs of c = 1 and c = 3, inputDepth is 3: the first
      // needs 1 + 3 - 1 + 0 = 3 frames, the second 1 + 3 - 3 + 1 = 2.
      int need = d->cycleFrames / x->getFrameStep() + d->inputDepth - c + std::max(c - 2, 0);
      if (totalFrames_ >= 0 && need > totalFrames_) need = totalFrames_;
      if (need > x->lifeFrames) x->lifeFrames = need;
    }
  }

  // Requests run from the last descriptor back, so the readers of each one have had their turn
  // before it; set-up below runs forward, dependencies first.
  for (auto it = computationOrder_.rbegin(); it != computationOrder_.rend(); ++it) {
    (*it)->requestInputs();
  }
  for (AbstractDescriptor* d : computationOrder_) {
    d->setup(plan);
    if (afterStep) afterStep();
  }

  for (auto& [identity, record] : descriptors_) {
    AbstractDescriptor* d = record->descriptor;
    int life = d->lifeFrames;
    // A life of -1 means one frame for each the whole input gives, which needs the estimate made
    // above.
    if (life == -1) {
      if (totalFrames_ < 0) {
        throw LLDException(composeMessage("descriptor ", d->getName(), " (", d->getFamily(),
                                          ") has undefined lifeFrames but no input size was "
                                          "provided"));
      }
      life = d->getTotalFrames(totalFrames_);
    }
    // Every ring has room for at least one frame; output rings grow beyond the estimate when
    // more frames arrive (the estimate can be off under resampling).
    record->entries = std::max(life, 1);
    record->rows = std::max(d->dimension, 0);
    record->cols = std::max(d->variations, 0);
    record->frames.assign(static_cast<std::size_t>(record->entries) * record->rows * record->cols,
                          0.0);
    if (d->isOutput) record->frameIndices.assign(static_cast<std::size_t>(record->entries), 0);
    // Writing starts at frameOffset: with an offset of 2 and a ring of more than two frames, the
    // first nextOutput fills entry 2, and entries 0 and 1 are still zero.
    record->position = d->frameOffset;
    record->computedFrames = d->frameOffset;
    if (afterStep) afterStep();
  }

  std::size_t work = static_cast<std::size_t>(std::max(padSamples, 0));
  if (p.resampling) {
    work = std::max({work, static_cast<std::size_t>(p.resampler.delay),
                     static_cast<std::size_t>(std::max(extraSamples, 0))});
  }
  if (work != 0 && p.resampledBlock.size() < work) p.resampledBlock.resize(work, 0.0);
}

// The returned frame points into record.frames, so for an output descriptor it holds only until a
// later call makes the storage grow. An intermediate ring of 3 entries gives positions 1, 2, 3, 1;
// a reused entry still has its old values, so the caller must write all of it.
FrameRef ModelingSpace::nextOutput(std::type_index identity) {
  DescriptorData& record = find(identity);
  AbstractDescriptor* d = record.descriptor;
  if (d->dimension < 0) {
    throw LLDException(composeMessage("invalid number of dimensions specified (", d->dimension,
                                      ") for ", d->getName()));
  }
  if (d->variations < 0) {
    throw LLDException(composeMessage("invalid number of variations specified (", d->variations,
                                      ") for ", d->getName()));
  }
  ++record.computedFrames;
  if (d->isOutput) {
    if (record.computedFrames > record.entries) {
      // At least doubling keeps reallocations few: a 48th frame in a ring of 47 makes it 94.
      const int grown = std::max(record.computedFrames, record.entries * 2);
      record.entries = grown;
      record.frames.resize(static_cast<std::size_t>(grown) * record.rows * record.cols, 0.0);
      record.frameIndices.resize(static_cast<std::size_t>(grown), 0);
    }
    record.position = record.computedFrames;
    record.frameIndices[static_cast<std::size_t>(record.position - 1)] = d->getFrameCounter();
  } else {
    record.position = record.position < record.entries ? record.position + 1 : 1;
  }
  return record.entry(record.position - 1);
}

int ModelingSpace::pushSamples(const double* samples, unsigned count) {
  if (count == 0) return 0;
  GlobalParameters& p = parameters;
  if (p.leadingSkip > 0) {
    const unsigned skip = std::min(static_cast<unsigned>(p.leadingSkip), count);
    samples += skip;
    count -= skip;
    p.leadingSkip -= static_cast<int>(skip);
  }
  RingBuffer<double>& ring = *p.sampleRing;
  const unsigned capacity = ring.capacity;
  const unsigned windowSize = static_cast<unsigned>(p.windowSize);
  int frames = 0;
  unsigned consumed = 0;
  // Frames are cut before more input is taken in, so a count larger than the ring's room passes in
  // pieces. The ring must be able to hold frameSpan samples, that is, have a capacity of at least
  // frameSpan + 1, or a full ring would yield neither a frame nor room.
  for (;;) {
    const unsigned buffered = ring.buffered();
    if (buffered >= static_cast<unsigned>(p.frameSpan)) {
      const unsigned take = std::min(windowSize, buffered);
      // The frame may run past the end of the ring: with capacity 10, readIndex 8 and take 5, two
      // samples come from the end and three from the start.
      const unsigned first = std::min(take, capacity - ring.readIndex);
      std::memcpy(p.frameBuffer.data(), ring.data.data() + ring.readIndex, first * sizeof(double));
      std::memcpy(p.frameBuffer.data() + first, ring.data.data(), (take - first) * sizeof(double));
      std::fill(p.frameBuffer.begin() + take, p.frameBuffer.end(), 0.0);
      // Moves by the hop only, so the overlap stays buffered: with a window of 2647 and a hop of
      // 882, 1765 samples are used again.
      ring.readIndex = (ring.readIndex + static_cast<unsigned>(p.hopSize)) % capacity;
      for (AbstractDescriptor* d : computationOrder_) {
        d->compute();
        if (afterStep) afterStep();
      }
      ++frames;
      continue;
    }
    if (consumed == count) break;
    const unsigned n = std::min(count - consumed, ring.room());
    const unsigned first = std::min(n, capacity - ring.writeIndex);
    std::memcpy(ring.data.data() + ring.writeIndex, samples + consumed, first * sizeof(double));
    std::memcpy(ring.data.data(), samples + consumed + first, (n - first) * sizeof(double));
    ring.writeIndex = (ring.writeIndex + n) % capacity;
    consumed += n;
  }
  return frames;
}

int ModelingSpace::pushZeros(int count) {
  if (count < 1) return 0;
  std::vector<double>& block = parameters.resampledBlock;
  if (block.size() < static_cast<std::size_t>(count)) block.resize(static_cast<std::size_t>(count));
  std::fill(block.begin(), block.begin() + count, 0.0);
  return pushSamples(block.data(), static_cast<unsigned>(count));
}

int ModelingSpace::feedResampled(const double* samples, unsigned count) {
  GlobalParameters& p = parameters;
  if (!p.resampling) return pushSamples(samples, count);
  kelvo::Resampler& r = p.resampler;
  if (count == 0) return 0;
  if (count > r.blockSize) {
    throw LLDException(composeMessage("invalid block length (", count, ")"));
  }
  std::memcpy(r.blockInput(), samples, count * sizeof(double));
  // The length is asked for first so that the block can grow before processBlock writes into it.
  const std::uint32_t produced = r.outputLength(count);
  if (p.resampledBlock.size() < produced) p.resampledBlock.resize(produced);
  r.processBlock(count, p.resampledBlock.data(), p.resampledBlock.size());
  return pushSamples(p.resampledBlock.data(), produced);
}

int ModelingSpace::finishInput(int padSamples) {
  GlobalParameters& p = parameters;
  if (!p.resampling) return 0;
  int frames = 0;
  kelvo::Resampler& r = p.resampler;
  // The tail goes before the zeros: it belongs to the sound, and pushZeros overwrites the same
  // resampledBlock.
  if (r.active && r.delay > 0) {
    if (p.resampledBlock.size() < r.delay) p.resampledBlock.resize(r.delay);
    r.flushTail(p.resampledBlock.data(), p.resampledBlock.size());
    frames += pushSamples(p.resampledBlock.data(), r.delay);
  }
  if (padSamples >= 1) frames += pushZeros(padSamples);
  return frames;
}

void ModelingSpace::finalize() {
  if (computationOrder_.empty()) {
    throw LLDException("computation graph empty or not computed yet");
  }
  if (finalized_) throw LLDException("space already finalized");
  // finalized_ is set only after the last finish, so getDescriptorsData still refuses while they
  // run, and an exception from one leaves the space unfinalised.
  for (AbstractDescriptor* d : computationOrder_) d->finish();
  fftPlan_ = nullptr;
  finalized_ = true;
}

}  // namespace oscordescriptor
