#pragma once

#include <exception>
#include <string>

#include "engine/api/c_call_guard.h"
#include "engine/api/instance/engine_instance.h"
#include "engine/core/fpu_state_guard.h"

namespace trv_2_99_115 {

// After a set-up named `function` got no engine, the text trvinit left ("trvinit: ...") is
// restated as the set-up's ("<function>: ..."), and so is a text of the engine that names no
// call. The engine's refusals of a voicing band wider than half the spectrum, and of a transient
// detection band too narrow for bands of two main lobes, speak of options the set-up wrote
// itself: they are said in the host's terms, as a window too short.
inline void restateEngineStart(const char* function) {
  const std::string text = errorMessageText();
  const std::string own = std::string(function) + ":";
  const std::string head = "trvinit: ";
  const bool voicing = text.find("(-vu_nument)") != std::string::npos;
  if (text.compare(0, head.size(), head) == 0) {
    setErrorMessage((std::string(function) + ": " + text.substr(head.size())).c_str());
  } else if (voicing || text.find("the transient detection's band of") != std::string::npos) {
    setErrorMessage((std::string(function) + ": the analysis window is too short: " +
                     (voicing ? "the band over which its voicing is read (six main lobes of the "
                                "window wide) must be narrower than half its spectrum"
                              : "the band of its transient detection holds too few bins for "
                                "bands of two main lobes of the window") +
                     "; give a longer window\n")
                        .c_str());
  } else if (!text.empty() && text.compare(0, own.size(), own) != 0) {
    setErrorMessage((std::string(function) + ": " + text).c_str());
  }
}

// Runs a set-up named `function` for a C caller, which cannot catch an exception: a refused or
// failed set-up gives NULL and leaves its text as the error message, in the caller's terms
// (inCallersTerms) where the C++ set-up behind it raised it. The set-up computes with the
// engine's own floating-point settings, whatever the caller's.
template <class Body>
void* guardedCSetup(const char* function, Body body) {
  const ErrorTextCall call;
  const FpuStateGuard guard(function);
  try {
    void* h = body();
    // The engine refused what the set-up handed it (its output block, its preroll): the text
    // names the call the caller made, not the engine's start-up behind it.
    if (h == nullptr) restateEngineStart(function);
    return h;
  } catch (const std::exception& e) {
    setErrorMessage(inCallersTerms(function, e.what()).c_str());
  } catch (...) {
    setErrorMessage("unknown exception");
  }
  return nullptr;
}

}  // namespace trv_2_99_115
