#include "platform/output_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "platform/fifo_open.h"
#include "platform/open_problem.h"
#include "platform/pipe_relay.h"

namespace platform {

namespace {

[[noreturn]] void fail(const std::string& reason) {
  throw std::runtime_error(reason);
}

std::string systemError(int error) {
  return std::strerror(error);
}

std::string folderOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

constexpr std::size_t kTemporarySuffix = 13;  // ".tmp-" and 8 letters

// A name beside `target` that is not likely to be taken; the exclusive creation decides.
std::string freshName(const std::string& target) {
  static std::atomic<unsigned> count{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  const unsigned long long mix = static_cast<unsigned long long>(now) * 2654435761ULL +
                                 static_cast<unsigned long long>(getpid()) * 40503ULL + count++;
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  unsigned long long bits = mix;
  for (int i = 0; i < 8; ++i) {
    suffix += kLetters[bits % 36];
    bits /= 36;
  }
  return roomForSuffix(target, kTemporarySuffix) + ".tmp-" + suffix;
}

constexpr int kNameAttempts = 100;

// The reason a file cannot be made in `folder`: a user who may write the file itself needs to
// know that the output is made beside it and takes its name at the end.
std::string folderRefusal(const std::string& folder, int error) {
  return systemError(error) + ": the output is made in its folder <" + folder +
         "> before it takes its name, and that folder takes no new file";
}

bool folderRefuses(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

// The descriptor a name of the process's own open files stands for (/dev/stdout, /dev/stderr,
// /dev/fd/N, /proc/self/fd/N); -1 for other names.
int ownDescriptor(const std::string& path) {
  if (path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  for (const char* folder : {"/dev/fd/", "/proc/self/fd/"}) {
    const std::string prefix = folder;
    if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size()) continue;
    const std::string digits = path.substr(prefix.size());
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) {
      return -1;
    }
    return std::stoi(digits);
  }
  return -1;
}

}  // namespace

std::string roomForSuffix(const std::string& path, std::size_t suffixBytes) {
  const std::string::size_type slash = path.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const long longest = pathconf(folderOf(path).c_str(), _PC_NAME_MAX);
  const std::size_t most = longest > 0 ? static_cast<std::size_t>(longest) : 255;
  const std::size_t length = path.size() - start;
  if (length + suffixBytes <= most || suffixBytes >= most) return path;
  std::size_t keep = most - suffixBytes;
  // Not inside a character of several bytes (whose later bytes are 10xxxxxx).
  while (keep > 0 && (static_cast<unsigned char>(path[start + keep]) & 0xC0) == 0x80) --keep;
  return path.substr(0, start + keep);
}

std::FILE* streamOnCopy(int descriptor, const char* mode) {
  const int copy = dup(descriptor);
  if (copy < 0) return nullptr;
  std::FILE* stream = fdopen(copy, mode);
  if (stream == nullptr) {
    const int error = errno;
    close(copy);
    errno = error;
  }
  return stream;
}

std::string outputProblem(const std::string& path) {
  if (path.empty()) return "no output path";
  const int own = ownDescriptor(path);
  if (own >= 0) {
    const int flags = fcntl(own, F_GETFL);
    if (flags < 0) return systemError(errno);
    return (flags & O_ACCMODE) == O_RDONLY ? systemError(EBADF) : std::string();
  }
  struct stat status {};
  if (lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode) &&
      stat(path.c_str(), &status) != 0) {
    return "is a symbolic link that leads to no file";
  }
  const std::string problem = openProblem(path, true);
  if (!problem.empty()) return problem;
  // A file there is replaced by one made beside it, where it lies.
  if (stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
    struct stat link {};
    std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
    const bool linked = lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && resolved;
    const std::string folder = folderOf(linked ? std::string(resolved.get()) : path);
    if (access(folder.c_str(), W_OK | X_OK) != 0 && folderRefuses(errno)) {
      return folderRefusal(folder, errno);
    }
  }
  return {};
}

OutputFile::OutputFile(const std::string& path, bool named, std::function<bool()> stop)
    : path_(path) {
  if (path.empty()) fail("no output path");
  // One of the process's open files, such as the standard output: written through a copy of
  // its descriptor, so that the data goes where that stream goes (at its position, appended
  // when it appends), and never replaced.
  const int own = ownDescriptor(path);
  if (own >= 0) {
    descriptor_ = fcntl(own, F_DUPFD_CLOEXEC, 0);
    if (descriptor_ < 0) fail(systemError(errno));
    if ((fcntl(descriptor_, F_GETFL) & O_ACCMODE) == O_RDONLY) {
      close(descriptor_);
      descriptor_ = -1;
      fail(systemError(EBADF));
    }
    kind_ = Kind::kThrough;
    // A pipe behind the stream waits for its reader as a named one does.
    if (stop && isPipeOrSocket(descriptor_)) relayThrough(stop);
    return;
  }
  struct stat status {};
  target_ = path;
  bool exists = false;
  if (lstat(path.c_str(), &status) == 0) {
    exists = true;
    if (S_ISLNK(status.st_mode)) {
      if (stat(path.c_str(), &status) != 0) fail("is a symbolic link that leads to no file");
      // A link to a file is replaced where the file lies; one to a pipe or a device (as
      // /dev/stdout and /dev/fd/N are, whose destinations have no path) is opened as named.
      if (S_ISREG(status.st_mode)) {
        std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
        if (!resolved || stat(resolved.get(), &status) != 0) {
          fail("is a symbolic link that leads to no file");
        }
        target_ = resolved.get();
      }
    }
  } else if (errno != ENOENT) {
    fail(systemError(errno));
  }
  if (exists) {
    if (S_ISDIR(status.st_mode)) fail(systemError(EISDIR));
    if (!S_ISREG(status.st_mode)) {
      // A device or a pipe: written through, never replaced. A FIFO waits for its reader in a
      // way that a stop asked for can end.
      descriptor_ = stop && S_ISFIFO(status.st_mode)
                        ? openFifoWaiting(target_, true, stop)
                        : open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      if (descriptor_ < 0) fail(systemError(errno));
      kind_ = Kind::kThrough;
      // A reader that does not read would hold a write without end: the data goes through a
      // relay that a stop ends.
      if (stop && isPipeOrSocket(descriptor_)) relayThrough(stop);
      return;
    }
    // Replacing a file asks what writing into it would ask.
    if (access(target_.c_str(), W_OK) != 0) fail(systemError(errno));
    replacing_ = true;
    permissions_ = static_cast<unsigned>(status.st_mode & 07777);
  }
  if (named) {
    createNamed();
    return;
  }
  descriptor_ = open(folderOf(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (descriptor_ >= 0) {
    kind_ = Kind::kUnnamed;
    return;
  }
  if (folderRefuses(errno)) fail(folderRefusal(folderOf(target_), errno));
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) fail(systemError(errno));
  createNamed();
}

void OutputFile::relayThrough(const std::function<bool()>& stop) {
  try {
    relay_ = std::make_unique<PipeRelay>(descriptor_, PipeRelay::Direction::kOut, stop, true);
  } catch (const std::system_error& e) {
    close(descriptor_);
    descriptor_ = -1;
    fail(e.what());
  }
  descriptor_ = relay_->descriptor();
}

bool OutputFile::nameTemporary(const std::function<bool(const std::string&)>& make) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = freshName(target_);
    // Held before it exists: an end at once between the two would otherwise leave it.
    auto held = std::make_unique<HeldName>(name);
    if (make(name)) {
      temporary_ = name;
      held_ = std::move(held);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

void OutputFile::createNamed() {
  const bool made = nameTemporary([this](const std::string& name) {
    descriptor_ = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    return descriptor_ >= 0;
  });
  if (made) {
    kind_ = Kind::kNamed;
    return;
  }
  if (errno == EEXIST) fail("no free temporary name beside it");
  if (folderRefuses(errno)) fail(folderRefusal(folderOf(target_), errno));
  fail(systemError(errno));
}

OutputFile::~OutputFile() {
  // A relay closes its own end.
  if (relay_) descriptor_ = -1;
  relay_.reset();
  if (descriptor_ >= 0) close(descriptor_);
  if (!committed_ && !temporary_.empty()) unlink(temporary_.c_str());
  held_.reset();
}

void OutputFile::commit() {
  if (committed_) return;
  if (kind_ == Kind::kThrough) {
    // A relay's data has gone (or was dropped after a stop) once it is finished.
    const int result = relay_ ? relay_->finish() : (close(descriptor_) != 0 ? errno : 0);
    descriptor_ = -1;
    relay_.reset();
    if (result != 0) fail(systemError(result));
    committed_ = true;
    return;
  }
  if (replacing_) fchmod(descriptor_, static_cast<mode_t>(permissions_));
  if (kind_ == Kind::kUnnamed) {
    // The file gets a name of its own beside the target first, then replaces it in one step.
    const std::string self = "/proc/self/fd/" + std::to_string(descriptor_);
    const bool named = nameTemporary([&self](const std::string& name) {
      return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    });
    if (!named) fail(errno == EEXIST ? "no free temporary name beside it" : systemError(errno));
  }
  if (close(descriptor_) != 0) {
    descriptor_ = -1;
    fail(systemError(errno));
  }
  descriptor_ = -1;
  if (rename(temporary_.c_str(), target_.c_str()) != 0) fail(systemError(errno));
  temporary_.clear();
  held_.reset();
  committed_ = true;
}

}  // namespace platform
