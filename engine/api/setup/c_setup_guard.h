#pragma once

#include <exception>

#include "engine/api/c_call_guard.h"
#include "engine/api/instance/engine_instance.h"

namespace trv_2_99_115 {

// Runs a set-up for a C caller, which cannot catch an exception: a refused or failed set-up
// gives NULL and leaves its text as the error message.
template <class Body>
void* guardedCSetup(Body body) {
  try {
    return body();
  } catch (const std::exception& e) {
    setErrorMessage(e);
  } catch (...) {
    setErrorMessage("unknown exception");
  }
  return nullptr;
}

// The same for a set-up named `function`: a refusal raised by the C++ set-up behind it reads in
// the caller's terms (inCallersTerms).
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
