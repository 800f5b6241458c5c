#include "engine/core/output_callbacks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/output_sinks.h"

namespace trv_2_99_115 {

OutputCallbacks outputCallbacks = {0,       0,       nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr};

std::atomic<int> pipeMode{0};

namespace {

std::once_flag installOnce;
std::atomic<bool> callbacksInstalled{false};

// The diagnostic output. A print takes a reference to the current file under the mutex and
// writes without it; a switch replaces the reference, and the previous file is closed when the
// last print holding it is done, so no thread ever writes to a closed file and no print delays a
// switch for longer than the copy of a pointer.
//
// A command-line run holds its log file from the start (holdLogFile): what is printed to it is
// kept in memory until the run has opened the files it reads and knows the log is none of them
// (releaseLogFile), so that no text is ever appended to an input that happens to be the log.
class ErrorFileHolder {
 public:
  ErrorFileHolder(std::FILE* file, bool owned) : file_(file), owned_(owned) {}
  ~ErrorFileHolder() {
    if (!owned_) return;
    release();
    std::fclose(file_);
  }
  ErrorFileHolder(const ErrorFileHolder&) = delete;
  ErrorFileHolder& operator=(const ErrorFileHolder&) = delete;
  std::FILE* file() const { return file_; }

  void print(bool flush, const char* format, va_list arguments) {
    std::lock_guard<std::mutex> lock(mutex_);
    va_list copy;
    va_copy(copy, arguments);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return;
    std::vector<char> text;
    try {
      text.resize(static_cast<std::size_t>(n) + 1);
    } catch (const std::bad_alloc&) {
      // No memory for the text (the report of memory that ran out, say): it goes to the file
      // as it is formatted.
      std::vfprintf(file_, format, arguments);
      if (flush) std::fflush(file_);
      return;
    }
    std::vsnprintf(text.data(), text.size(), format, arguments);
    atLineStart_ = text[static_cast<std::size_t>(n) - 1] == '\n';
    if (held_) {
      pending_.append(text.data(), static_cast<std::size_t>(n));
      return;
    }
    std::fwrite(text.data(), 1, static_cast<std::size_t>(n), file_);
    if (flush) std::fflush(file_);
  }

  bool atLineStart() {
    std::lock_guard<std::mutex> lock(mutex_);
    return atLineStart_;
  }

  void hold() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (owned_) held_ = true;
  }

  // Writes the held text to the file; later prints go straight to it.
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!held_) return;
    held_ = false;
    std::fwrite(pending_.data(), 1, pending_.size(), file_);
    std::fflush(file_);
    pending_.clear();
  }

  // Gives up the held text (for another file to take) and writes nothing to this one.
  std::string takeHeld() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
    std::string text;
    text.swap(pending_);
    return text;
  }

  bool held() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
  }

 private:
  std::FILE* file_;
  bool owned_;
  std::mutex mutex_;
  bool held_ = false;
  bool atLineStart_ = true;  // the last text printed ended its line
  std::string pending_;
};

std::mutex errorFileMutex;
std::shared_ptr<ErrorFileHolder> errorFile;  // null means stderr
std::string currentErrorFileName;
// The log file's identity while the error file is one (it exists from its opening on), and
// whether this run created it.
bool logIdentityKnown = false;
platform::FileIdentity logIdentity;
bool logCreated = false;

std::shared_ptr<ErrorFileHolder> currentErrorFile() {
  std::lock_guard<std::mutex> lock(errorFileMutex);
  return errorFile;
}

std::FILE* fileOf(const std::shared_ptr<ErrorFileHolder>& holder) {
  return holder != nullptr ? holder->file() : stderr;
}

std::mutex pipeBlockMutex;

thread_local bool standardOutputPrints = false;

void installDefaults(bool commandLine) {
  {
    std::lock_guard<std::mutex> lock(errorFileMutex);
    errorFile = std::make_shared<ErrorFileHolder>(stderr, false);
    currentErrorFileName = "stderr";
  }
  OutputCallbacks table{};
  table.version = 2;
  table.hostSlots = 6;
  if (commandLine) {
    table.print = cliPrint;
    table.errorMessage = cliErrorMessage;
    table.panic = cliPanic;
    table.progressStart = cliProgressStart;
    table.progressSet = cliProgressSet;
    table.progressEnd = cliProgressEnd;
    table.exit = cliExit;
  } else {
    table.print = libPrint;
    table.errorMessage = libErrorMessage;
    table.panic = libPanic;
    table.progressStart = libProgressStart;
    table.progressSet = libProgressSet;
    table.progressEnd = libProgressEnd;
    table.exit = libExit;
  }
  outputCallbacks = table;
}

void overrideWithHost(const OutputCallbacks& host) {
  const int n = std::min(outputCallbacks.hostSlots, host.hostSlots);
  if (n >= 1 && host.print != nullptr) outputCallbacks.print = host.print;
  if (n >= 2 && host.errorMessage != nullptr) outputCallbacks.errorMessage = host.errorMessage;
  if (n >= 3 && host.panic != nullptr) outputCallbacks.panic = host.panic;
  if (n >= 4 && host.progressStart != nullptr) outputCallbacks.progressStart = host.progressStart;
  if (n >= 5 && host.progressSet != nullptr) outputCallbacks.progressSet = host.progressSet;
  if (n >= 6 && host.progressEnd != nullptr) outputCallbacks.progressEnd = host.progressEnd;
}

}  // namespace

void initOutputCallbacks(bool commandLine) {
  std::call_once(installOnce, [commandLine] {
    installDefaults(commandLine);
    callbacksInstalled.store(true, std::memory_order_release);
  });
}

void setOutputCallbacks(const OutputCallbacks* host) {
  std::call_once(installOnce, [host] {
    installDefaults(false);
    if (host != nullptr) overrideWithHost(*host);
    callbacksInstalled.store(true, std::memory_order_release);
  });
}

bool outputCallbacksInstalled() {
  return callbacksInstalled.load(std::memory_order_acquire);
}

void reportError(const OutputCallbacks* table, const char* format, ...) {
  if (table == nullptr || table->errorMessage == nullptr) return;
  va_list arguments;
  va_start(arguments, format);
  try {
    table->errorMessage(format, arguments);
  } catch (...) {
    va_end(arguments);
    throw;
  }
  va_end(arguments);
}

namespace {

// Opens the log for appending. A pipe that no process reads is refused at once rather than
// waited for: the open does not block, and the blocking writes come back after it.
std::FILE* openLogForAppending(const char* name) {
  const int fd = ::open(name, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  const int flags = ::fcntl(fd, F_GETFL);
  std::FILE* file =
      flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ? nullptr : ::fdopen(fd, "a");
  if (file == nullptr) ::close(fd);
  return file;
}

}  // namespace

void changeErrorFile(const char* name) {
  if (name == nullptr) return;
  bool failed = false;
  std::string currentName;
  std::shared_ptr<ErrorFileHolder> previous;  // closed here unless a print still holds it
  {
    std::lock_guard<std::mutex> lock(errorFileMutex);
    if (currentErrorFileName == name) return;
    const bool toStderr = std::strcmp(name, "stderr") == 0;
    struct stat before {};
    const bool existed = !toStderr && ::stat(name, &before) == 0;
    std::FILE* next = toStderr ? stderr : openLogForAppending(name);
    struct stat opened {};
    if (next != nullptr && !toStderr && ::fstat(::fileno(next), &opened) != 0) {
      std::fclose(next);
      next = nullptr;
    }
    if (next == nullptr) {
      failed = true;
      currentName = currentErrorFileName;
    } else {
      previous = std::move(errorFile);
      errorFile = std::make_shared<ErrorFileHolder>(next, !toStderr);
      currentErrorFileName = name;
      logIdentityKnown = !toStderr;
      logIdentity.device = static_cast<unsigned long long>(opened.st_dev);
      logIdentity.inode = static_cast<unsigned long long>(opened.st_ino);
      logCreated = !toStderr && !existed;
    }
  }
  // Reported after the lock is released: the print goes through the sinks.
  if (failed) printMessage(getMessage("general:changerrfile"), name, currentName.c_str());
}

std::string errorFileName() {
  std::lock_guard<std::mutex> lock(errorFileMutex);
  return currentErrorFileName;
}

bool errorFileIsStderr() {
  return fileOf(currentErrorFile()) == stderr;
}

bool errorFileIsTerminal() {
  const std::shared_ptr<ErrorFileHolder> holder = currentErrorFile();
  return ::isatty(::fileno(fileOf(holder))) != 0;
}

void vprintToErrorFile(bool flush, const char* format, va_list arguments) {
  const std::shared_ptr<ErrorFileHolder> holder = currentErrorFile();
  va_list copy;
  va_copy(copy, arguments);
  if (holder != nullptr) {
    holder->print(flush, format, copy);
  } else {
    std::vfprintf(stderr, format, copy);
    if (flush) std::fflush(stderr);
  }
  va_end(copy);
}

bool logFileAt(const platform::FileIdentity& identity, std::string& logName) {
  std::lock_guard<std::mutex> lock(errorFileMutex);
  if (!logIdentityKnown || !(logIdentity == identity)) return false;
  logName = currentErrorFileName;
  return true;
}

void holdLogFile() {
  const std::shared_ptr<ErrorFileHolder> holder = currentErrorFile();
  if (holder != nullptr) holder->hold();
}

void releaseLogFile() {
  const std::shared_ptr<ErrorFileHolder> holder = currentErrorFile();
  if (holder != nullptr) holder->release();
}

bool errorFileAtLineStart() {
  const std::shared_ptr<ErrorFileHolder> holder = currentErrorFile();
  return holder == nullptr || holder->atLineStart();
}

bool logFileHeld() {
  const std::shared_ptr<ErrorFileHolder> holder = currentErrorFile();
  return holder != nullptr && holder->held();
}

void refuseLogFile() {
  std::shared_ptr<ErrorFileHolder> previous;
  std::string removeName;
  {
    std::lock_guard<std::mutex> lock(errorFileMutex);
    if (!logIdentityKnown) return;
    previous = std::move(errorFile);
    errorFile = std::make_shared<ErrorFileHolder>(stderr, false);
    if (logCreated) removeName = currentErrorFileName;
    currentErrorFileName = "stderr";
    logIdentityKnown = false;
  }
  const std::string text = previous != nullptr ? previous->takeHeld() : std::string();
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  previous.reset();
  // A log this run created holds nothing yet: it goes, so that a refused run leaves nothing.
  struct stat status {};
  if (!removeName.empty() && ::stat(removeName.c_str(), &status) == 0 && status.st_size == 0)
    std::remove(removeName.c_str());
}

void printToErrorFile(bool flush, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  vprintToErrorFile(flush, format, arguments);
  va_end(arguments);
}

StandardOutputPrints::StandardOutputPrints() : previous_(standardOutputPrints) {
  standardOutputPrints = true;
}

StandardOutputPrints::~StandardOutputPrints() {
  standardOutputPrints = previous_;
}

bool printsGoToStandardOutput() {
  return standardOutputPrints;
}

void writePipeBlock(const char* tag, const std::string& payload) {
  std::lock_guard<std::mutex> lock(pipeBlockMutex);
  std::fprintf(stderr, "<%s>\n", tag);
  std::fwrite(payload.data(), 1, payload.size(), stderr);
  std::fputc('\n', stderr);
  std::fprintf(stderr, "</%s>\n", tag);
  std::fflush(stderr);
}

}  // namespace trv_2_99_115
