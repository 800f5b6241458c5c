#pragma once

#include <exception>
#include <string>

#include "engine/api/instance/engine_instance.h"
#include "engine/api/stream/trv_handle_s.h"

namespace trv_2_99_115 {

// Stores "function: text" as the error text of the handle API.
inline void storeCError(const char* function, const char* text) {
  setErrorMessage((std::string(function) + ": " + text).c_str());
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
    setErrorMessage(e);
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
