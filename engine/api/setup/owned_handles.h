#pragma once

#include <memory>

namespace trv_2_99_115 {

class ArgList;
class P_handle;
struct TRV_handleS;

// Owning pointers for what the set-ups create: an engine is shut down, and a stream handle freed
// with everything it holds, when a set-up stops before it hands them over.
struct EngineShutdown {
  void operator()(P_handle* engine) const;
};
using EnginePtr = std::unique_ptr<P_handle, EngineShutdown>;

struct HandleRelease {
  void operator()(TRV_handleS* handle) const;
};
using HandlePtr = std::unique_ptr<TRV_handleS, HandleRelease>;

// Starts an engine from the words, with the given output block length and preroll; null when the
// engine did not start (trvinit stored the reason).
EnginePtr startEngine(const ArgList& args, int blockFrames = 0, int preroll = 0);

}  // namespace trv_2_99_115
