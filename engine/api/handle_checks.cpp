#include "engine/api/handle_checks.h"

#include <string>

#include "engine/api/instance/engine_instance.h"
#include "engine/api/stream/trv_handle_s.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"

namespace trv_2_99_115 {

namespace {

// The refusal text for a handle of `kind` ("engine" or "streaming"), empty when it is usable.
std::string refusal(bool isNull, bool live, const char* kind, const char* call) {
  if (isNull) return std::string(call) + ": the handle is null\n";
  if (!live) {
    return std::string(call) + ": the handle is not a live " + kind +
           " handle (released already?)\n";
  }
  return std::string();
}

std::string engineRefusal(const P_handle* h, const char* call) {
  return refusal(h == nullptr, P_handle::isLive(h), "engine", call);
}

std::string streamRefusal(const TRV_handleS* h, const char* call) {
  std::string text = refusal(h == nullptr, TRV_handleS::isLive(h), "streaming", call);
  if (text.empty() && h->mMainHandle == nullptr) {
    text = std::string(call) + ": the handle holds no engine\n";
  }
  return text;
}

bool usable(const std::string& text) {
  if (text.empty()) return true;
  setErrorMessage(text.c_str());
  return false;
}

void require(const std::string& text) {
  if (text.empty()) return;
  setErrorMessage(text.c_str());
  throw TRVError(text, eUnspecified, -1);
}

}  // namespace

bool usableEngine(const P_handle* h, const char* call) {
  return usable(engineRefusal(h, call));
}

bool usableStream(const TRV_handleS* h, const char* call) {
  return usable(streamRefusal(h, call));
}

void requireEngine(const P_handle* h, const char* call) {
  require(engineRefusal(h, call));
}

void requireStream(const TRV_handleS* h, const char* call) {
  require(streamRefusal(h, call));
}

}  // namespace trv_2_99_115
