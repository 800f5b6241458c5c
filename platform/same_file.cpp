/*
 * Identifies a file by the device and inode that stat reports. A failed lookup counts as no match,
 * so two missing paths are not the same file.
 */
#include "platform/same_file.h"

#include <sys/stat.h>

namespace platform {

bool fileIdentity(const std::string& path, FileIdentity& identity) {
  struct stat status {};
  if (path.empty() || stat(path.c_str(), &status) != 0) return false;
  identity.device = static_cast<unsigned long long>(status.st_dev);
  identity.inode = static_cast<unsigned long long>(status.st_ino);
  return true;
}

bool sameFile(const std::string& a, const std::string& b) {
  FileIdentity first;
  FileIdentity second;
  return fileIdentity(a, first) && fileIdentity(b, second) && first == second;
}

int inputAtOutput(const std::string& output, const std::vector<std::string>& inputs) {
  FileIdentity target;
  // With nothing at the output no input can match, so the inputs are not looked up.
  if (!fileIdentity(output, target)) return -1;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    FileIdentity input;
    if (fileIdentity(inputs[i], input) && input == target) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace platform
