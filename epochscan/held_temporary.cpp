#include "epochscan/held_temporary.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace epochscan {

HeldTemporary::HeldTemporary(const std::string& prefix) {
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
