#include <utility>

#include "engine/core/p_handle.h"
#include "engine/driver/graph_construction.h"
#include "engine/driver/thread_parts.h"
#include "engine/graph/module.h"
#include "engine/graph/patch.h"

namespace trv_2_99_115 {

void releasePatch(Patch* patch) noexcept {
  if (patch == nullptr) return;
  while (!patch->mModules.empty()) {
    ModuleRef module = std::move(patch->mModules.front());
    patch->mModules.pop_front();
    if (patch->mCount > 0) --patch->mCount;
    module.reset();
  }
  patch->mCount = 0;
  delete patch;
}

void P_handle::stopWorkers() noexcept {
  // The stop flag is raised only when a worker still runs: after a completed run the output
  // modules read it in their destructors and must not see a stop nobody asked for.
  bool running = false;
  for (const PartPatch& part : parts) running = running || part.threadRunning();
  if (!running) return;
  // A worker may wait at a junction rather than at a pass boundary: release it there too.
  releaseThreadParts(*this);
}

void P_handle::releasePatches() noexcept {
  stopWorkers();
  // A chain already appended to the table is released once, with the table.
  for (Patch* patch : patches) {
    if (patch != nullptr && patch == currentPatch) currentPatch = nullptr;
  }
  for (Patch*& patch : patches) {
    releasePatch(patch);
    patch = nullptr;
  }
  // A chain left by a graph construction that stopped inside a channel.
  releasePatch(currentPatch);
  currentPatch = nullptr;
}

void P_handle::finishOutputs() {
  for (Patch* patch : patches) {
    if (patch == nullptr) continue;
    for (ModuleRef& module : patch->mModules) {
      if (module) module->finish();
    }
  }
}

void releaseHandleGraph(P_handle& h) noexcept { h.releasePatches(); }

}  // namespace trv_2_99_115
