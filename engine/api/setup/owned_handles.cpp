/*
 * Provides the deleters that end an engine through shutdown and a stream handle through deinit,
 * and starts engines so that the result is owned from the moment it is returned.
 */
#include "engine/api/setup/owned_handles.h"

#include <vector>

#include "engine/api/instance/engine_instance.h"
#include "engine/api/setup/arg_list.h"
#include "engine/api/stream/stream_api.h"

namespace trv_2_99_115 {

void EngineShutdown::operator()(P_handle* engine) const {
  shutdown(engine);
}

void HandleRelease::operator()(TRV_handleS* handle) const {
  deinit(handle);
}

EnginePtr startEngine(const ArgList& args, int blockFrames, int preroll) {
  const std::vector<const char*> argv = args.argv();
  P_handle* engine = nullptr;
  int latency = 0;
  // A nonzero result means the start failed, and the caller gets an empty EnginePtr.
  if (startEngineInstance(args.size(), argv.data(), &engine, blockFrames, preroll, &latency,
                          true)) {
    return nullptr;
  }
  return EnginePtr(engine);
}

}  // namespace trv_2_99_115
