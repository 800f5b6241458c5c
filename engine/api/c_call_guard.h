#pragma once

#include <cstring>
#include <exception>
#include <string>

#include "engine/api/instance/engine_instance.h"
#include "engine/api/stream/trv_handle_s.h"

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
    const std::string stem(function + n);
    for (const char* separator : {"::", ": "}) {
      const std::string head = stem + separator;
      if (t.compare(0, head.size(), head) == 0) {
        return std::string(function) + ": " + t.substr(head.size());
      }
    }
  }
  return t;
}

// Runs `body` on the handle for a C caller, which cannot catch an exception: a null handle, one
// that is not live (released already, or never made by a set-up) and anything thrown give
// `failure` with the reason as the error text.
template <class R, class Body>
R guardedCCall(const char* function, void* handle, R failure, Body body) {
  if (handle == nullptr) {
    storeCError(function, "the handle is null\n");
    return failure;
  }
  auto* h = static_cast<TRV_handleS*>(handle);
  if (!TRV_handleS::isLive(h)) {
    storeCError(function, "the handle is not a live streaming handle (released already?)\n");
    return failure;
  }
  try {
    return body(h);
  } catch (const std::exception& e) {
    setErrorMessage(inCallersTerms(function, e.what()).c_str());
  } catch (...) {
    setErrorMessage("unknown exception");
  }
  return failure;
}

template <class Body>
void guardedCVoid(const char* function, void* handle, Body body) {
  guardedCCall(function, handle, 0, [&](TRV_handleS* h) {
    body(h);
    return 0;
  });
}

}  // namespace trv_2_99_115
