#pragma once

#include <cstring>
#include <exception>
#include <string>

#include "engine/api/handle_checks.h"
#include "engine/api/instance/engine_instance.h"
#include "engine/api/stream/trv_handle_s.h"
#include "engine/core/fpu_state_guard.h"

namespace trv_2_99_115 {

// Stores "function: text" as the error text of the handle API.
inline void storeCError(const char* function, const char* text) {
  setErrorMessage((std::string(function) + ": " + text).c_str());
}

// The text of a refusal as a C caller reads it: the C++ call behind a C function names itself
// without the function's trv_ or vtrv_ prefix ("set_stretch::the stretch ..."); the text names
// the function the caller called instead ("trv_set_stretch: the stretch ...").
inline std::string inCallersTerms(const char* function, const char* text) {
  const std::string t = text != nullptr ? text : "";
  const std::string own = std::string(function) + "::";
  if (t.compare(0, own.size(), own) == 0)
    return std::string(function) + ": " + t.substr(own.size());
  for (const char* prefix : {"trv_", "vtrv_"}) {
    const std::size_t n = std::strlen(prefix);
    if (std::strncmp(function, prefix, n) != 0) continue;
    // The float forms (trv_process_f) run the C++ call of the stem without "_f" (process).
    std::string stem(function + n);
    const bool floatForm = stem.size() > 2 && stem.compare(stem.size() - 2, 2, "_f") == 0;
    for (int form = 0; form < (floatForm ? 2 : 1); ++form) {
      if (form == 1) stem.resize(stem.size() - 2);
      for (const char* separator : {"::", ": "}) {
        const std::string head = stem + separator;
        if (t.compare(0, head.size(), head) == 0) {
          return std::string(function) + ": " + t.substr(head.size());
        }
      }
    }
  }
  return t;
}

// After a C++ call behind `function` refused with a value (and its own text, in C++ terms), the
// text is restated in the C caller's terms.
inline void restateInCallersTerms(const char* function) {
  const std::string text = errorMessageText();
  const std::string restated = inCallersTerms(function, text.c_str());
  if (restated != text) setErrorMessage(restated.c_str());
}

// Runs `body` on the handle for a C caller, which cannot catch an exception: a null handle, one
// that is not live (released already, or never made by a set-up) and anything thrown give
// `failure` with the reason as the error text. The call computes with the engine's own
// floating-point settings, whatever the caller's.
template <class R, class Body>
R guardedCCall(const char* function, void* handle, R failure, Body body) {
  const ErrorTextCall call;
  const FpuStateGuard guard(function);
  auto* h = static_cast<TRV_handleS*>(handle);
  if (!usableStream(h, function)) return failure;
  try {
    const R result = body(h);
    if (result == failure) restateInCallersTerms(function);
    return result;
  } catch (const std::exception& e) {
    setErrorMessage(inCallersTerms(function, e.what()).c_str());
  } catch (...) {
    setErrorMessage("unknown exception");
  }
  return failure;
}

template <class Body>
void guardedCVoid(const char* function, void* handle, Body body) {
  // The call answers nothing: a refusal leaves only its text (1 is never returned).
  guardedCCall(function, handle, 1, [&](TRV_handleS* h) {
    body(h);
    return 0;
  });
}

}  // namespace trv_2_99_115
