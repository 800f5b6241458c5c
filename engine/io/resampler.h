#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "engine/core/trv_window.h"
#include "engine/graph/frame_header.h"
#include "engine/graph/module.h"
#include "engine/graph/resampler_kernel.h"
#include "engine/io/resampler_kernels.h"

namespace trv_2_99_115 {

struct BreakPointSet;

// One stretch of the resampler's input between two boundaries of a frame's time map.
struct ResamplerSegment {
  double start = 0.0;  // absolute input position, samples
  double end = 0.0;
  double o2vs = 1.0;   // ori-to-vseg factor of its length
  FrameHeader header;  // the input frame's header, re-described for this segment
};

// The temporal resampler: changes the sample rate of a channel's signal and, in transposition
// mode, transposes it by reading the input faster or slower along the time map that the frames'
// headers carry. Each output sample is the dot product of the input history with one phase of a
// Kaiser-windowed polyphase low-pass kernel, linearly interpolated between neighbouring phases.
// Output frames end at segment boundaries; the samples of an unfinished segment wait in mOutBuf.
class Module_Resampler : public Module, public ResamplerKernelInfo {
 public:
  // A resampler of the handle's settings (-H, -resS, -resM, transposition given); a null
  // handle gives a fixed-rate resampler that keeps the input rate.
  Module_Resampler(P_handle* handle, int channel);
  ~Module_Resampler() override;

  static ClassTag classTag() { return &kTag; }
  Module* castTo(ClassTag tag) override { return tag == classTag() ? this : nullptr; }
  int run(bool newInput) override;
  void printInfo() override;
  DataFrame* connect(DataFrame* in) override;
  void reset() override;
  int kernelHalfLength() const override { return mHalfLength; }
  double readReach() const override;

  // Re-parameterises the module for the analyses that feed it frames of their own: the new rate,
  // the mode, the attenuation, the transposition bound and the start position take effect for the
  // following runs; a connected module keeps its kernels and buffers.
  void setParameters(double newRate, bool transpMode, float stopAtt, float transpBound,
                     std::int64_t startPos);
  // Index of the kernel for a segment read at `rate`.
  int kernelIndex(double rate) const;

  // The marker of a start position that the first input frame supplies.
  static constexpr std::int64_t kStartFromFrame = -(std::int64_t{1} << 62);

  int mOutSize = 0;
  double mOldRate = 0.0;
  double mRate = 0.0;
  double mKernelRate = 0.0;
  double mSegLength = 0.0;
  double mLowRate = 0.0;
  double mHighRate = 0.0;
  ResamplerCutoffs mCutoffs;
  float mTransWidth = 0.0f;
  std::deque<std::unique_ptr<ResamplerSegment>> mSegments;
  std::vector<std::unique_ptr<ResamplerSegment>> mFreeSegments;
  double mInPos = 0.0;
  double mQueuePos = 0.0;
  std::int64_t mOutCount = 0;
  bool mTranspMode = false;
  double mNewRate = 0.0;
  bool mStoreKernels = true;
  BreakPointSet* mParams = nullptr;
  int mHalfLength = 0;
  double mStopAtt = 50.0;
  double mKaiserBeta = 0.0;
  double mTranspBound = 0.0;
  int mFilterOver = 1;
  std::vector<float> mOutBuf;
  int mOutPending = 0;
  SWindow mWindow;
  int mFill = 0;
  std::vector<float> mHistory;
  double mPos = 0.0;
  double mSegIndex = 0.0;
  double mAccel = 0.0;
  double mStep0 = 0.0;
  double mSegStart = 0.0;
  std::int64_t mStartPos = 0;
  bool mFlushing = false;
  bool mNeedInit = true;
  std::vector<float> mKernelSet;  // the 21 kernels, kernel k at k * K
  int mTransposeModeSetting = 0;  // the handle's -transmo, for the print-out
  double mPitchModDepth = 0.0;    // cents the pitch modulation may add to the range

 private:
  // Pitch range and kernel design for the connected input's rate.
  void design();
  // The read ramp of segment `s`: step, acceleration, length in output samples, kernel rate.
  void setRamp(const ResamplerSegment& s);
  void queueSegment(double length, double o2vs, const FrameHeader& in, double stretch, double t0,
                    double t1, double tf0, double tf1);
  void growHistory(std::size_t needed, const char* warningKey);
  const float* kernel(int index) const {
    return mKernelSet.data() + static_cast<std::size_t>(index) * mKernelLength;
  }

  int mKernelLength = 0;
  static inline const char kTag = 0;
};

// Samples of the output frame (and of the output buffer) of a resampler whose input frames hold at
// most `limit` samples at `oldRate`, for output rates from `lowRate` to `highRate` and a kernel
// of half-length `halfLength`: room for twice a frame's samples at the highest rate, with those
// of the held last sample that the end of the input adds (up to 10 read steps and the kernel's
// half length), and the kernel's half length, twice over.
double resamplerOutputSize(double oldRate, double lowRate, double highRate, double limit,
                           int halfLength);
// The most samples a resampler's output frame may hold.
constexpr double kMaxResamplerOutputSize = 67108864.0;
// The largest input frame (samples) whose output frame fits that bound; 0 when none does.
int largestResamplerFrame(double oldRate, double lowRate, double highRate, int halfLength);

// Factory of the engine's resampler after the synthesis: one per channel.
Module* new_resampler(P_handle* handle, int channel);

}  // namespace trv_2_99_115
