#pragma once

namespace trv_2_99_115 {

// Kind code of the temporal resampler module.
constexpr int kResamplerKind = 1280;

// What the engine handle's processing-delay bound reads of the temporal resampler: the
// half-length of its interpolation kernel. The resampler module (kind 1280) derives from Module
// and from this interface; the delay finds it among a patch's modules by kind and by a cast to
// this class.
class ResamplerKernelInfo {
 public:
  virtual ~ResamplerKernelInfo() = default;
  // Half-length of the interpolation kernel, in samples.
  virtual int kernelHalfLength() const = 0;
  // The most input samples past the start of a stretch of its input (a frame's segment of the time
  // map) that the resampler waits for before that stretch's output is complete: the samples its
  // kernel reads past an output sample's place, and a read step more, where the first output
  // sample at or past the end of a stretch shorter than a step finishes it.
  virtual double readReach() const = 0;

 protected:
  ResamplerKernelInfo() = default;
  ResamplerKernelInfo(const ResamplerKernelInfo&) = default;
  ResamplerKernelInfo& operator=(const ResamplerKernelInfo&) = default;
};

}  // namespace trv_2_99_115
