#pragma once

#include <cstdarg>
#include <mutex>
#include <string>

#include "engine/core/output_callbacks.h"
#include "engine/core/string_format.h"

namespace trv_test {

// Replaces the print slot of the output callback table with one that collects the text, and
// puts the previous slot back when it goes.
class PrintCapture {
 public:
  PrintCapture() : previous_(trv_2_99_115::outputCallbacks.print) {
    std::lock_guard<std::mutex> lock(mutex());
    text() = std::string();
    trv_2_99_115::outputCallbacks.print = &PrintCapture::collect;
  }
  ~PrintCapture() { trv_2_99_115::outputCallbacks.print = previous_; }
  PrintCapture(const PrintCapture&) = delete;
  PrintCapture& operator=(const PrintCapture&) = delete;

  std::string take() {
    std::lock_guard<std::mutex> lock(mutex());
    std::string out;
    out.swap(text());
    return out;
  }

 private:
  static void collect(const char* format, va_list arguments) {
    const std::string piece = trv_2_99_115::vformatToString(format, arguments);
    std::lock_guard<std::mutex> lock(mutex());
    text() += piece;
  }
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::string& text() {
    static std::string t;
    return t;
  }

  void (*previous_)(const char*, va_list);
};

}  // namespace trv_test
