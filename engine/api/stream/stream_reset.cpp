#include <algorithm>

#include "engine/api/handle_checks.h"
#include "engine/api/instance/engine_instance.h"
#include "engine/api/stream/stream_api.h"
#include "engine/core/fpu_state_guard.h"
#include "engine/core/p_handle.h"
#include "engine/graph/module.h"
#include "engine/graph/patch.h"

namespace trv_2_99_115 {

void resetRunState(P_handle& e) {
  e.endOfInput.store(false);
  e.secondInputEnded = false;
  for (int t = 0; t < 2; ++t) {
    e.inWraps[t] = 0;
    std::fill(e.inBuffer[t].begin(), e.inBuffer[t].end(), 0.0f);
  }
  e.inputFrameCount = 0;
  for (Patch* patch : e.patches) {
    if (patch == nullptr) continue;
    for (ModuleRef& module : patch->mModules) {
      if (module) module->reset();
    }
  }
  for (PartPatch& part : e.parts) {
    for (PartChannelState& channel : part.channelStates) {
      channel.status = 0;
      channel.restartPoints.clear();
      channel.mixes = 0;
      channel.chainWait = false;
    }
    part.mayStop.store(false);
    part.result = 0;
    // A failure of the stream before left its error in the part and a stop request in the
    // engine; the new stream starts without either, so that it runs as a fresh handle's does.
    part.error.reset();
  }
  e.stopRequest.store(false);
  if (e.numChannels > 0 && !e.parts.empty()) e.parts.front().mayStop.store(true);
  e.soundOutput.outputPeak = 0.0f;
}

namespace {

void resetHandle(TRV_handleS& h) {
  for (auto it = h.mHandles.rbegin(); it != h.mHandles.rend(); ++it) resetRunState(*it->handle);
  if (h.mFrontEnd != nullptr) resetHandle(*h.mFrontEnd);
  resetRunState(*h.mMainHandle);
  if (h.mCleanState != nullptr) h.mCleanState->reset(h);
}

}  // namespace

void reset(TRV_handleS* h) {
  const FpuStateGuard guard("reset");
  requireStream(h, "reset");
  resetHandle(*h);
}

void deinit(TRV_handleS* h) {
  if (h == nullptr) return;
  // Released already (a second deinit) or never made by a set-up: nothing is read or freed.
  const FpuStateGuard guard("deinit");
  if (!usableStream(h, "deinit")) return;
  delete h->mCleanState;
  h->mCleanState = nullptr;
  delete h;
}

}  // namespace trv_2_99_115
