#include "epochscan/held_temporary.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "epochscan/interrupt.h"
#include "platform/output_file.h"

namespace epochscan {

HeldTemporary::HeldTemporary(const std::string& prefix) {
  // No signal comes between the file's making and the holding of its name.
  const SignalsHeld quiet;
  // Beside a step file whose name is about as long as a name may be, the prefix is cut short.
  std::string name = platform::roomForSuffix(prefix, 6) + "XXXXXX";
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
