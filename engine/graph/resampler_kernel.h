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

 protected:
  ResamplerKernelInfo() = default;
  ResamplerKernelInfo(const ResamplerKernelInfo&) = default;
  ResamplerKernelInfo& operator=(const ResamplerKernelInfo&) = default;
};

}  // namespace trv_2_99_115
