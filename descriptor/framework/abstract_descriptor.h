// The descriptor class framework: every quantity computed per frame is a descriptor attached to a
// modeling space, identified by its class, reading the newest frames of the descriptors it
// depends on and filling one frame of its own (dimension rows x variations columns) per frame.
#ifndef DESCRIPTOR_FRAMEWORK_ABSTRACT_DESCRIPTOR_H
#define DESCRIPTOR_FRAMEWORK_ABSTRACT_DESCRIPTOR_H

#include <cstddef>
#include <typeindex>
#include <typeinfo>
#include <vector>

struct lf_FFTPlan;

namespace oscordescriptor {

class ModelingSpace;

// One frame value of a descriptor: column-major, `rows` x `cols`.
struct FrameRef {
  double* data = nullptr;
  int rows = 0;
  int cols = 0;
  double* column(int c) const { return data + static_cast<std::ptrdiff_t>(c) * rows; }
};

// The readable name of a type identity in messages.
const char* identityName(std::type_index identity);

// When a descriptor computes, in frames: from its `cycle`-th frame on (-1: from the first), with a
// declared `hop` (-1: undefined); `frameCounter` numbers the frame being computed from 1.
struct TemporalDescription {
  // Resolves the cycle from the specified and required ones (-1: not given) and checks both.
  TemporalDescription(int specifiedCycle, int requiredCycle, int hop, std::type_index identity);

  int cycle;
  int hop;
  int frameCounter = 1;
};

class AbstractDescriptor {
 public:
  // Attaches the descriptor to `space` under `identity` (the identity of the most derived class);
  // output descriptors keep every frame, the others one frame until the space raises it.
  AbstractDescriptor(ModelingSpace* space, std::type_index identity, int dimension, int variations,
                     const std::vector<std::type_index>& dependencies, int isOutput,
                     int frameOffset = 0, TemporalDescription schedule = {1, 1, 1, typeid(void)});
  AbstractDescriptor(const AbstractDescriptor&) = delete;
  AbstractDescriptor& operator=(const AbstractDescriptor&) = delete;
  virtual ~AbstractDescriptor() = default;

  // One frame: runs the algorithm once the schedule's cycle is reached, then counts the frame.
  void compute() {
    if (schedule_.frameCounter >= schedule_.cycle) run();
    ++schedule_.frameCounter;
  }
  virtual void finish() {}
  int getFrameCounter() const { return schedule_.frameCounter; }
  void skipFrame() { ++schedule_.frameCounter; }
  int getHopFrames() const { return schedule_.hop; }
  int getFrameStep() const { return 1; }
  int getCycleFrames() const { return schedule_.cycle; }
  int getTotalFrames(int n) const { return frameOffset + 1 - schedule_.cycle + n; }
  virtual const char* getName() const = 0;
  const char* getFamily() const { return "ShortTermFeature"; }
  // Set-up protocol: consumers request the variations they read (back to front), then every
  // descriptor binds to its inputs and fixes its dimension (front to back).
  virtual void requestInputs() {}
  virtual void setup(lf_FFTPlan* /*plan*/) {}

  void setDimension(int d);
  std::type_index identity() const { return identity_; }

  ModelingSpace* space;
  int dimension;
  int variations;
  int cycleFrames;
  int lifeFrames;
  std::vector<std::type_index> dependencies;
  int isOutput;
  int frameOffset;
  int inputDepth = 0;

 protected:
  // The algorithm of one frame.
  virtual void run() = 0;

 private:
  std::type_index identity_;
  TemporalDescription schedule_;
};

// specified, or required when only that one is given; both given must agree.
int resolveDimension(int specified, int required, std::type_index identity);
// FFT bins of an n-point transform below maxFrequency, less the firstBin lowest ones.
int limitedBinCount(double samplingRate, double maxFrequency, int n, int firstBin);
void fillVariations(int* slots, int n, int value);
// Numbers the requested slots (holding 0) 0, 1, ... in slot order; returns their count.
int assignVariationIndices(int* slots, int n);

}  // namespace oscordescriptor

#endif  // DESCRIPTOR_FRAMEWORK_ABSTRACT_DESCRIPTOR_H
