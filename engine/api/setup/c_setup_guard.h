#pragma once

#include <exception>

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

}  // namespace trv_2_99_115
