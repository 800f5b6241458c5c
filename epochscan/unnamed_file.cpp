#include "epochscan/unnamed_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include "epochscan/interrupt.h"

namespace epochscan {

UnnamedFile::UnnamedFile(const std::string& folder) {
  descriptor_ = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (descriptor_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without files that have no name: a fresh name, made exclusively, goes at
    // once; no signal comes between the two.
    const SignalsHeld quiet;
    std::string name = folder + "/.epochscan-XXXXXX";
    descriptor_ = mkostemp(name.data(), O_CLOEXEC);
    if (descriptor_ >= 0) unlink(name.c_str());
  }
  if (descriptor_ >= 0) path_ = "/dev/fd/" + std::to_string(descriptor_);
}

UnnamedFile::~UnnamedFile() {
  if (descriptor_ >= 0) close(descriptor_);
}

}  // namespace epochscan
