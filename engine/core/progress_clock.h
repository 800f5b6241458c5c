#pragma once

namespace trv_2_99_115 {

// What the command-line progress sink reads of the progress clock that reports a position: its
// label text and whether it prints plain lines (the clock was made with a negative step) rather
// than highlighted ones. The engine's progress clock implements it.
class ProgressClock {
 public:
  virtual const char* progressLabel() const = 0;
  virtual bool plainProgressOutput() const = 0;

 protected:
  ~ProgressClock() = default;
};

}  // namespace trv_2_99_115
