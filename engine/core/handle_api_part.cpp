#include "engine/core/handle_api_part.h"

#include <algorithm>
#include <cstddef>

namespace trv_2_99_115 {

namespace {

bool isInputIndex(int input) {
  return input == 0 || input == 1;
}

}  // namespace

HandleApiPart::HandleApiPart() {
  rtParams.reserve(kReservedRtParams);
}

HandleApiPart::~HandleApiPart() {
  // The engine part's teardown has stopped and joined the workers already; this covers a layer
  // destroyed on its own. Nothing below may be freed while a worker still runs.
  joinWorkerThreads();
}

std::int32_t HandleApiPart::getRequiredFrames(int input) const {
  if (!isInputIndex(input) || !memInput[input]) return 0;
  // Frames queued for the input count as given.
  const std::size_t queued = (inQueue[input].size() - inQueueHead[input]) /
                             static_cast<std::size_t>(std::max(1, numChannels));
  return std::max<std::int32_t>(0, requiredFrames[input] - static_cast<std::int32_t>(queued));
}

std::int32_t HandleApiPart::getWindowSize(int input) const {
  if (!isInputIndex(input) || !memInput[input] || numChannels < 1) return -1;
  return static_cast<std::int32_t>(inBuffer[input].size() / static_cast<std::size_t>(numChannels));
}

std::int32_t HandleApiPart::getFFTSize(int input) const {
  return isInputIndex(input) ? fftSize[input] : 0;
}

void HandleApiPart::makeOutMutex() {
  if (!outMutex) outMutex = std::make_unique<std::mutex>();
}

void HandleApiPart::joinWorkerThreads() {
  for (PartPatch& part : parts) part.joinThread();
}

}  // namespace trv_2_99_115
