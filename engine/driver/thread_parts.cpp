// Cutting a handle's module graph into thread parts, and starting the parts' threads.
#include "engine/driver/thread_parts.h"

#include <algorithm>
#include <memory>
#include <string>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/driver/graph_construction.h"
#include "engine/graph/module.h"
#include "engine/graph/patch.h"
#include "engine/graph/thread_connect.h"

namespace trv_2_99_115 {

namespace {

const char kPrepareLocation[] = "<<P_handle::prepareThreads>>\n";

bool isJunction(const Module* module) {
  return module != nullptr && module->mKind == kThreadConnectKind;
}

// Cuts every junction between parts, marking the end of data, so that no part waits at one.
void cutAllJunctions(P_handle& handle) noexcept {
  for (std::size_t k = 1; k < handle.parts.size(); ++k) {
    const PartPatch& part = handle.parts[k];
    const std::size_t channels = std::min(part.rangeBegin.size(), part.rangeEnd.size());
    for (std::size_t j = 0; j < channels && j < handle.patches.size(); ++j) {
      if (part.rangeBegin[j] == part.rangeEnd[j] || handle.patches[j] == nullptr) continue;
      Module* first = handle.patches[j]->mModules[part.rangeBegin[j]].get();
      auto* junction = static_cast<ThreadConnect*>(first->castTo(ThreadConnect::classTag()));
      if (junction != nullptr) junction->stopThreading(true);
    }
  }
}

}  // namespace

bool P_handle::prepareThreads() {
  // The worker threads of the parts are stopped and joined by the graph release.
  graphRelease = &releaseHandleGraph;
  if (numChannels <= 0) {
    throw InternalError(kPrepareLocation, "the run has no channel\n", -1);
  }
  const auto channelCount = static_cast<std::size_t>(numChannels);

  std::size_t partCount = 1;
  for (std::size_t j = 0; j < channelCount; ++j) {
    const Patch* patch = j < patches.size() ? patches[j] : nullptr;
    if (patch == nullptr || !patch->mAutoConnect) {
      throw InternalError(kPrepareLocation, getMessage("patch:notrunnable"), -1);
    }
    std::size_t junctions = 0;
    for (const ModuleRef& module : patch->mModules) junctions += isJunction(module.get()) ? 1 : 0;
    partCount = std::max(partCount, junctions + 1);
  }

  parts.resize(partCount);
  for (std::size_t k = 0; k < partCount; ++k) {
    PartPatch& part = parts[k];
    part.handle = this;
    part.index = static_cast<int>(k);
    part.thread = pthread_t{};
    part.ownThread = pthread_t{};
    part.started.store(false);
    part.threadJoined.store(false);
    part.mayStop.store(false);
    part.outConnector = nullptr;
    part.rangeBegin.clear();
    part.rangeEnd.clear();
    part.channelStates.assign(channelCount, PartChannelState());
  }

  for (std::size_t k = 0; k < partCount; ++k) {
    PartPatch& part = parts[k];
    // The junctions that end this part in every channel are one cut: they share its waits.
    std::shared_ptr<JunctionSync> cut;
    for (std::size_t j = 0; j < channelCount; ++j) {
      const Patch& patch = *patches[j];
      const std::size_t size = patch.mModules.size();
      if (k == 0) part.mayStop.store(true);

      PartPatch::Position begin = 0;
      if (k > 0) {
        begin = parts[k - 1].rangeEnd[j];
        if (begin != size) {
          --begin;
          const Module* junction = patch.mModules[begin].get();
          if (!isJunction(junction)) {
            throw InternalError(
                formatString("%sexpected thread connector instead of %s at thread junction "
                             "channel %d thread %d mod %s\n",
                             kPrepareLocation, junction != nullptr ? junction->displayName() : "",
                             static_cast<int>(j), static_cast<int>(k),
                             std::to_string(begin).c_str()),
                -1);
          }
        }
      }
      part.rangeBegin.push_back(begin);

      PartPatch::Position scan = begin;
      if (scan < size && isJunction(patch.mModules[scan].get())) ++scan;
      while (scan < size && !isJunction(patch.mModules[scan].get())) ++scan;
      PartPatch::Position end = size;
      if (scan < size) {
        Module* found = patch.mModules[scan].get();
        auto* junction = static_cast<ThreadConnect*>(found->castTo(ThreadConnect::classTag()));
        if (junction != nullptr) {
          if (cut == nullptr) cut = std::make_shared<JunctionSync>();
          junction->startThreading(cut);
          junction->mWriterMayStop = &part.mayStop;
          part.outConnector = junction;
        }
        end = scan + 1;
      }
      part.rangeEnd.push_back(end);
    }
  }
  return true;
}

void releaseThreadParts(P_handle& handle) noexcept {
  handle.stopRequest.store(true);
  for (PartPatch& part : handle.parts) part.mayStop.store(true);
  cutAllJunctions(handle);
  handle.joinWorkerThreads();
}

std::string runOutOfMemoryText() {
  // Memory ran out before the engine's messages were read: no text of theirs can say it.
  if (!messageTableLoaded()) return "out of memory before the run began";
  std::string text = formatString(getMessage("general:bad_alloc"),
                                  "the run (the window and FFT sizes, -M and -N, -Afreeze, -shape "
                                  "and -resS take the most, in every channel)");
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

void startThreadParts(P_handle& handle, ThreadCreator create) {
  for (std::size_t k = 1; k < handle.parts.size(); ++k) {
    PartPatch& part = handle.parts[k];
    if (create(&part.thread, nullptr, &PartPatch::threadEntry, &part) != 0) {
      // The parts already started wait at their junctions for parts that will not run: release
      // them and wait for them before the error goes up, so that nothing they use is freed
      // under them.
      releaseThreadParts(handle);
      throw OutOfMemory(getMessage("trv:threadcreationfailed"));
    }
    part.started.store(true);
  }
  handle.parts[0].ownThread = pthread_self();
  handle.parts[0].started.store(true);
}

}  // namespace trv_2_99_115
