#include "engine/analysis/peak_processor.h"

namespace trv_2_99_115 {

PeakProcessor::PeakProcessor(P_handle* handle, int inputIndex)
    : mHandle(handle), mInputIndex(inputIndex) {}

PeakProcessor::~PeakProcessor() = default;

void PeakProcessor::setFftParams(int fftSize, double sampleRate) {
  mFftSize = fftSize;
  mSampleRate = sampleRate;
  mInvSampleRate = sampleRate != 0.0 ? 1.0 / sampleRate : 0.0;
  mBinSpacing = fftSize > 0 ? static_cast<float>(sampleRate / fftSize) : 0.0f;
  mStateA = 0;
  mStateB = 0;
}

}  // namespace trv_2_99_115
