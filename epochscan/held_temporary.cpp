#include "epochscan/held_temporary.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "epochscan/interrupt.h"

namespace epochscan {

HeldTemporary::HeldTemporary(const std::string& prefix) {
  // No signal comes between the file's making and the holding of its name.
  const SignalsHeld quiet;
  std::string name = prefix + "XXXXXX";
  descriptor_ = mkostemp(name.data(), O_CLOEXEC);
  if (descriptor_ < 0) return;
  path_ = name;
  held_ = std::make_unique<platform::HeldName>(path_);
}

HeldTemporary::~HeldTemporary() {
  if (descriptor_ >= 0) close(descriptor_);
  if (!path_.empty()) unlink(path_.c_str());
}

int HeldTemporary::release() {
  const int descriptor = descriptor_;
  descriptor_ = -1;
  return descriptor;
}

}  // namespace epochscan
