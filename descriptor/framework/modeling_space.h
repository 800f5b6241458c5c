// The modeling space: holds the descriptors of one analysis, orders them by their dependencies,
// allocates their frame storage, cuts the incoming sample stream into frames and runs every
// descriptor once per frame in dependency order.
#ifndef DESCRIPTOR_FRAMEWORK_MODELING_SPACE_H
#define DESCRIPTOR_FRAMEWORK_MODELING_SPACE_H

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "descriptor/framework/abstract_descriptor.h"
#include "descriptor/framework/global_parameters.h"

struct lf_FFTPlan;

namespace oscordescriptor {

// What the space keeps for one attached descriptor: its frames, as a ring of `entries` frames of
// dimension x variations values. Intermediate descriptors keep the few frames their readers need;
// output descriptors keep every frame, their storage growing with the frames actually computed.
struct DescriptorData {
  enum VisitState { NOT_VISITED = 0, PLACED = 1, VISITING = 2 };

  AbstractDescriptor* descriptor = nullptr;
  int position = 0;        // 1-based ring position of the newest frame
  int computedFrames = 0;  // frames written so far
  int entries = 0;         // frames the ring holds
  int rows = 0;
  int cols = 0;
  std::vector<double> frames;
  std::vector<int> frameIndices;  // output descriptors: the frame counter of each entry
  int visitState = NOT_VISITED;

  FrameRef entry(int i) {
    return FrameRef{frames.data() + static_cast<std::size_t>(i) * rows * cols, rows, cols};
  }
  // The newest frame (entry position - 1).
  FrameRef latest() { return entry(position > 0 ? position - 1 : 0); }
};

class ModelingSpace {
 public:
  explicit ModelingSpace(const GlobalSettings& settings);
  ModelingSpace(const ModelingSpace&) = delete;
  ModelingSpace& operator=(const ModelingSpace&) = delete;

  void setWindow(int type);
  void attach(AbstractDescriptor* descriptor, std::type_index identity);
  // Orders the descriptors, runs the set-up protocol and allocates the frame storage. inputSize is
  // the input length at the input rate (negative: unknown).
  void initialize(lf_FFTPlan* plan, int inputSize, int padSamples, int extraSamples);
  int pushZeros(int count);
  // The framing step over samples at the analysis rate; returns the frames computed.
  int pushSamples(const double* samples, unsigned count);
  // Input at the input rate: resampled when the rates differ, then framed.
  int feedResampled(const double* samples, unsigned count);
  // After the last block: the resampler's delayed outputs, then padSamples zeros.
  int finishInput(int padSamples);
  void finalize();

  DescriptorData& find(std::type_index identity);
  template <class T>
  DescriptorData& find() {
    return find(std::type_index(typeid(T)));
  }
  DescriptorData& getDescriptorsData(std::type_index identity);
  template <class T>
  DescriptorData& getDescriptorsData() {
    return getDescriptorsData(std::type_index(typeid(T)));
  }
  // Advances the descriptor's ring and returns the frame to fill.
  FrameRef nextOutput(std::type_index identity);

  const std::deque<AbstractDescriptor*>& order() const { return computationOrder_; }
  bool finalized() const { return finalized_; }
  lf_FFTPlan* fftPlan() const { return fftPlan_; }
  // The frame count initialize estimated (-1 without an input size).
  int estimatedFrames() const { return totalFrames_; }

  GlobalParameters parameters;
  // Called, when set, after each descriptor's set-up and storage in initialize and after each
  // descriptor's step of every frame the framing step computes: the loader's check for a cancel,
  // which may throw. The set-up for a large FFT takes a second, a frame half a second, and a
  // block holds up to 65536 input samples of frames.
  std::function<void()> afterStep;

 private:
  void visit(std::type_index identity);

  std::map<std::type_index, std::unique_ptr<DescriptorData>> descriptors_;
  bool finalized_ = false;
  std::deque<AbstractDescriptor*> computationOrder_;
  lf_FFTPlan* fftPlan_ = nullptr;
  int totalFrames_ = -1;
};

}  // namespace oscordescriptor

#endif  // DESCRIPTOR_FRAMEWORK_MODELING_SPACE_H
