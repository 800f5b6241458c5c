// The descriptor class framework: every quantity computed per frame is a descriptor attached to a
// modeling space, identified by its class, reading the newest frames of the descriptors it
// depends on and filling one frame of its own (dimension rows x variations columns) per frame.
#ifndef DESCRIPTOR_FRAMEWORK_ABSTRACT_DESCRIPTOR_H
#define DESCRIPTOR_FRAMEWORK_ABSTRACT_DESCRIPTOR_H

#include <cstddef>
#include <typeindex>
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

class AbstractDescriptor {
 public:
  // Attaches the descriptor to `space` under `identity` (the identity of the most derived class);
  // output descriptors keep every frame, the others one frame until the space raises it.
  AbstractDescriptor(ModelingSpace* space, std::type_index identity, int dimension, int variations,
                     const std::vector<std::type_index>& dependencies, int isOutput,
                     int frameOffset = 0);
  AbstractDescriptor(const AbstractDescriptor&) = delete;
  AbstractDescriptor& operator=(const AbstractDescriptor&) = delete;
  virtual ~AbstractDescriptor() = default;

  // One frame: runs the algorithm once the schedule's cycle is reached, then counts the frame.
  void compute() {
    if (frameCounter_ >= cycle_) run();
    ++frameCounter_;
  }
  virtual void finish() {}
  int getFrameCounter() const { return frameCounter_; }
  void skipFrame() { ++frameCounter_; }
  int getHopFrames() const { return 1; }
  int getFrameStep() const { return 1; }
  int getCycleFrames() const { return cycle_; }
  int getTotalFrames(int n) const { return frameOffset + 1 - cycle_ + n; }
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
  int cycle_ = 1;
  int frameCounter_ = 1;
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
