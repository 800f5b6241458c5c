#include "platform/executable_directory.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace platform {

namespace {

// Resolves symbolic links and relative parts; returns the path unchanged when that fails.
std::string resolvedPath(const std::string& path) {
  std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
  return resolved ? std::string(resolved.get()) : path;
}

}  // namespace

std::string directoryPart(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string executablePath() {
  // readlink does not report truncation: grow the buffer until the link fits with room to spare.
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::string();
    if (static_cast<size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
    if (buffer.size() >= (size_t{1} << 20)) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

std::string executableDirectory() {
  return directoryPart(executablePath());
}

std::string directoryOfObjectContaining(const void* address) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr ||
      info.dli_fname[0] == '\0') {
    return std::string();
  }
  std::string path(info.dli_fname);
  // The main program is reported under the name it was started with, which may be relative or
  // bare; /proc/self/exe names it exactly.
  if (path.find('/') == std::string::npos) return executableDirectory();
  return directoryPart(resolvedPath(path));
}

}  // namespace platform
