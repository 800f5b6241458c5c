// A temporary file for the run's own use, never one of the user's.
#ifndef EPOCHSCAN_HELD_TEMPORARY_H
#define EPOCHSCAN_HELD_TEMPORARY_H

#include <memory>
#include <string>

#include "platform/held_names.h"

namespace epochscan {

// A file of a fresh name that starts with `prefix`, made exclusively (never an existing file or
// link) and open for writing. Its name is held, so that a signal that ends the process at once
// removes it; the object removes it when it goes.
class HeldTemporary {
 public:
  // On failure path() is empty, descriptor() is -1 and errno says why.
  explicit HeldTemporary(const std::string& prefix);
  ~HeldTemporary();
  HeldTemporary(const HeldTemporary&) = delete;
  HeldTemporary& operator=(const HeldTemporary&) = delete;

  const std::string& path() const { return path_; }
  // The open descriptor, until release() hands it over; -1 then.
  int descriptor() const { return descriptor_; }
  int release();

 private:
  std::string path_;
  int descriptor_ = -1;
  std::unique_ptr<platform::HeldName> held_;
};

}  // namespace epochscan

#endif  // EPOCHSCAN_HELD_TEMPORARY_H
