/*
 * Hands over the status text under a mutex and the position through atomics.
 */
#include "engine/core/progress_context.h"

namespace trv_2_99_115 {

void HandleProgress::setStatusMessage(const std::string& text) {
  std::lock_guard<std::mutex> lock(textMutex_);
  statusMessage_ = text;
}

void HandleProgress::setPosition(double position) {
  position_.store(position, std::memory_order_release);
  // Stored last: a reader that sees this flag also sees this position or a newer one.
  positionChanged_.store(true, std::memory_order_release);
}

std::string HandleProgress::statusMessage() const {
  std::lock_guard<std::mutex> lock(textMutex_);
  return statusMessage_;
}

}  // namespace trv_2_99_115
