#include "engine/core/message_printers.h"

#include <mutex>

#include "engine/core/message_table.h"
#include "engine/core/output_callbacks.h"
#include "engine/core/quiet_mode.h"
#include "engine/core/string_format.h"
#include "engine/core/trv_error.h"

namespace trv_2_99_115 {

std::atomic<int> quietMode{0};

void quietOn() {
  quietMode.store(1, std::memory_order_relaxed);
}
void quietOff() {
  quietMode.store(0, std::memory_order_relaxed);
}

namespace {

std::mutex printMutex;

// Ends an argument list also when the print slot throws.
class ArgumentsEnd {
 public:
  explicit ArgumentsEnd(va_list& arguments) : arguments_(arguments) {}
  ~ArgumentsEnd() { va_end(arguments_); }

 private:
  va_list& arguments_;
};

}  // namespace

void vprintMessage(const char* format, va_list arguments) {
  if (isQuiet() || format == nullptr) return;
  auto print = outputCallbacks.print;
  if (print != nullptr) print(format, arguments);
}

void printMessage(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  ArgumentsEnd end(arguments);
  vprintMessage(format, arguments);
}

void warnExtremeTransposition(std::atomic<bool>& warned) {
  if (!warned.exchange(true)) {
    printMessage("\n*** WARNING: %s\n",
                 "extreme transposition settings detected, output may be noisy");
  }
}

void printMessageLocked(const char* format, ...) {
  std::lock_guard<std::mutex> lock(printMutex);
  va_list arguments;
  va_start(arguments, format);
  ArgumentsEnd end(arguments);
  vprintMessage(format, arguments);
}

std::string parameterLineFormat(const char* format) {
  std::string line(32, ' ');
  std::size_t p = 1;
  for (const char* c = format; c != nullptr && *c != '\0' && p <= 217; ++c) {
    if (*c == ':') p = 32;
    if (p >= line.size()) line.resize(p + 1, ' ');
    line[p] = *c;
    ++p;
  }
  line.resize(p);
  line += '\n';
  return line;
}

void printParameter(const char* format, ...) {
  if (isQuiet()) return;
  const std::string line = parameterLineFormat(format);
  va_list arguments;
  va_start(arguments, format);
  ArgumentsEnd end(arguments);
  vprintMessage(line.c_str(), arguments);
}

std::string formatString(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  ArgumentsEnd end(arguments);
  return vformatToString(format, arguments);
}

void fatalMessage(const char* format, ...) {
  std::string text;
  {
    va_list arguments;
    va_start(arguments, format);
    ArgumentsEnd end(arguments);
    text = vformatToString(format, arguments);
  }
  throw KernelExit(-42, text);
}

void kernelExit(int code) {
  if (code != 0) throw KernelExit(code, "KernelExit\n");
  printMessage("\n%s\n", getMessage("trv:prematureterm"));
  throw KernelExit(0, getMessage("trv:prematureterm"));
}

}  // namespace trv_2_99_115
