#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "engine/api/instance/engine_instance.h"

namespace trv_2_99_115 {

namespace {

// The process-wide error text of the handle API. The mutex is initialised statically, so the
// text can be set and read before anything else of the library ran, from any thread.
pthread_mutex_t errorTextMutex = PTHREAD_MUTEX_INITIALIZER;

std::string& errorText() {
  static std::string* text = new std::string();  // never destroyed: usable during exit
  return *text;
}

class ErrorTextLock {
 public:
  ErrorTextLock() { pthread_mutex_lock(&errorTextMutex); }
  ~ErrorTextLock() { pthread_mutex_unlock(&errorTextMutex); }
  ErrorTextLock(const ErrorTextLock&) = delete;
  ErrorTextLock& operator=(const ErrorTextLock&) = delete;
};

}  // namespace

void setErrorMessage(const char* text) {
  ErrorTextLock lock;
  try {
    errorText() = text != nullptr ? text : "";
  } catch (...) {
    // A text that cannot be stored leaves the previous one.
  }
}

void setErrorMessage(const std::exception& e) {
  setErrorMessage(e.what());
}

std::string errorMessageText() {
  ErrorTextLock lock;
  return errorText();
}

bool getErrorMessage(char* buffer, int length) {
  if (buffer == nullptr || length < 1) return false;
  ErrorTextLock lock;
  const std::string& text = errorText();
  const std::size_t n = std::min(static_cast<std::size_t>(length - 1), text.size());
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return true;
}

}  // namespace trv_2_99_115
