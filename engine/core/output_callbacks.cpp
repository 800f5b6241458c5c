#include "engine/core/output_callbacks.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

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
class ErrorFileHolder {
 public:
  ErrorFileHolder(std::FILE* file, bool owned) : file_(file), owned_(owned) {}
  ~ErrorFileHolder() {
    if (owned_) std::fclose(file_);
  }
  ErrorFileHolder(const ErrorFileHolder&) = delete;
  ErrorFileHolder& operator=(const ErrorFileHolder&) = delete;
  std::FILE* file() const { return file_; }

 private:
  std::FILE* file_;
  bool owned_;
};

std::mutex errorFileMutex;
std::shared_ptr<ErrorFileHolder> errorFile;  // null means stderr
std::string currentErrorFileName;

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

void changeErrorFile(const char* name) {
  if (name == nullptr) return;
  bool failed = false;
  std::string currentName;
  std::shared_ptr<ErrorFileHolder> previous;  // closed here unless a print still holds it
  {
    std::lock_guard<std::mutex> lock(errorFileMutex);
    if (currentErrorFileName == name) return;
    const bool toStderr = std::strcmp(name, "stderr") == 0;
    std::FILE* next = toStderr ? stderr : std::fopen(name, "a");
    if (next == nullptr) {
      failed = true;
      currentName = currentErrorFileName;
    } else {
      previous = std::move(errorFile);
      errorFile = std::make_shared<ErrorFileHolder>(next, !toStderr);
      currentErrorFileName = name;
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
  std::FILE* file = fileOf(holder);
  va_list copy;
  va_copy(copy, arguments);
  std::vfprintf(file, format, copy);
  va_end(copy);
  if (flush) std::fflush(file);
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
