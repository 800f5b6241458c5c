#include "engine/driver/module_placeholder.h"
#include "engine/driver/p_handle.h"
#include "engine/driver/patch_placeholder.h"

namespace trv_2_99_115 {

namespace {

// Drops one reference to `module`; the last one deletes it.
void dropReference(Module* module) noexcept {
  if (module == nullptr) return;
  if (--module->refCount <= 0) delete module;
}

// Drops the patch's references front to back, in chain order, and deletes the patch.
void releasePatch(Patch* patch) noexcept {
  if (patch == nullptr) return;
  while (!patch->modules.empty()) {
    Module* module = patch->modules.front();
    patch->modules.pop_front();
    if (patch->moduleCount > 0) --patch->moduleCount;
    dropReference(module);
  }
  patch->moduleCount = 0;
  delete patch;
}

}  // namespace

void P_handle::stopWorkers() noexcept {
  // The stop flag is raised only when a worker still runs: after a completed run the output
  // modules read it in their destructors and must not see a stop nobody asked for.
  bool running = false;
  for (const PartPatch& part : parts) running = running || part.threadRunning();
  if (!running) return;
  stopRequest.store(true);
  joinWorkerThreads();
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

P_handle::~P_handle() {
  releasePatches();
  // The window data first; the other members are destroyed in the reverse of their order, the
  // API layer last.
  for (auto& table : windowData) table.clear();
}

}  // namespace trv_2_99_115
