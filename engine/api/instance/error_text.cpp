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

// The text of the exported call under way on this thread: the calls the library makes inside it
// (the engine's own, restated in the caller's terms on the way out) set it, and only the whole
// text, in the terms of the call the caller made, reaches the process-wide text, once, as that
// call returns.
struct CallText {
  int depth = 0;     // exported calls under way on this thread, nested
  bool set = false;  // a text was set during the outermost one
  std::string text;
};

thread_local CallText callText;

void storeProcessText(const std::string& text) {
  ErrorTextLock lock;
  try {
    errorText() = text;
  } catch (...) {
    // A text that cannot be stored leaves the previous one.
  }
}

}  // namespace

ErrorTextCall::ErrorTextCall() {
  if (callText.depth++ == 0) {
    callText.set = false;
    callText.text.clear();
  }
}

ErrorTextCall::~ErrorTextCall() {
  if (--callText.depth > 0 || !callText.set) return;
  callText.set = false;
  storeProcessText(callText.text);
}

ErrorTextState saveErrorText() {
  if (callText.depth > 0) return ErrorTextState{callText.set, callText.text};
  return ErrorTextState{true, errorMessageText()};
}

void restoreErrorText(const ErrorTextState& state) {
  if (callText.depth > 0) {
    callText.set = state.set;
    callText.text = state.text;
    return;
  }
  if (state.set) storeProcessText(state.text);
}

void setErrorMessage(const char* text) {
  if (callText.depth > 0) {
    try {
      callText.text = text != nullptr ? text : "";
      callText.set = true;
    } catch (...) {
      // A text that cannot be stored leaves the previous one.
    }
    return;
  }
  storeProcessText(text != nullptr ? text : "");
}

void setErrorMessage(const std::exception& e) {
  setErrorMessage(e.what());
}

std::string errorMessageText() {
  if (callText.depth > 0) return callText.set ? callText.text : std::string();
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
