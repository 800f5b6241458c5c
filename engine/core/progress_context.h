#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace trv_2_99_115 {

// The context of the progress slots in library mode: what the library sinks write for the host
// to poll. The engine handle implements it (through a HandleProgress member or on its own) and
// passes a ProgressContext* (converted to void*) as the context of every progress call.
class ProgressContext {
 public:
  // The status text the host reads.
  virtual void setStatusMessage(const std::string& text) = 0;
  // The progress position the host reads, 0 to 1; also marks the position as changed.
  virtual void setPosition(double position) = 0;

 protected:
  ~ProgressContext() = default;
};

// Status text and position of a handle. Written by the sinks on whatever thread reports and read
// by the host on its own thread, so every member is atomic or under the text's mutex.
class HandleProgress final : public ProgressContext {
 public:
  void setStatusMessage(const std::string& text) override;
  void setPosition(double position) override;

  std::string statusMessage() const;
  double position() const { return position_.load(std::memory_order_acquire); }
  bool positionChanged() const { return positionChanged_.load(std::memory_order_acquire); }
  void clearPositionChanged() { positionChanged_.store(false, std::memory_order_release); }

 private:
  mutable std::mutex textMutex_;
  std::string statusMessage_;
  std::atomic<double> position_{0.0};
  std::atomic<bool> positionChanged_{false};
};

}  // namespace trv_2_99_115
