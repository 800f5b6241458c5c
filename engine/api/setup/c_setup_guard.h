#pragma once

#include <exception>

#include "engine/api/c_call_guard.h"
#include "engine/api/instance/engine_instance.h"

namespace trv_2_99_115 {

// Runs a set-up named `function` for a C caller, which cannot catch an exception: a refused or
// failed set-up gives NULL and leaves its text as the error message, in the caller's terms
// (inCallersTerms) where the C++ set-up behind it raised it.
template <class Body>
void* guardedCSetup(const char* function, Body body) {
  try {
    return body();
  } catch (const std::exception& e) {
    setErrorMessage(inCallersTerms(function, e.what()).c_str());
  } catch (...) {
    setErrorMessage("unknown exception");
  }
  return nullptr;
}

}  // namespace trv_2_99_115
