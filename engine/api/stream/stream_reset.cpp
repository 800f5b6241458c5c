#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/api/handle_checks.h"
#include "engine/api/instance/engine_instance.h"
#include "engine/api/instance/engine_run.h"
#include "engine/api/instance/preroll_transposition.h"
#include "engine/api/stream/front_end_timeline.h"
#include "engine/api/stream/stream_api.h"
#include "engine/core/fpu_state_guard.h"
#include "engine/core/message_printers.h"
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
      channel.ownChainWaited = false;
      channel.stepHolds = 0;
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
  // The twin of a resampling engine starts afresh with the engine, when next asked for.
  h.mTimeline.reset();
  for (auto it = h.mHandles.rbegin(); it != h.mHandles.rend(); ++it) resetRunState(*it->handle);
  if (h.mFrontEnd != nullptr) resetHandle(*h.mFrontEnd);
  resetRunState(*h.mMainHandle);
  if (h.mCleanState != nullptr) h.mCleanState->reset(h);
}

}  // namespace

namespace {

// Runs the chain of a handle with a front end on silence for its preroll; *silence receives the
// frames of silence its output is to start with. False, with the error text set, on failure.
bool runChainPreroll(TRV_handleS& h, int preroll, std::int64_t* silence) {
  P_handle& main = *h.mMainHandle;
  const TRV_handleS* innermost = &h;
  while (innermost->mFrontEnd != nullptr) innermost = innermost->mFrontEnd;
  const double hostRate = innermost->mMainHandle->inputSampleRate;
  const double outputRate = main.soundOutput.outputSampleRate;
  if (!(hostRate > 0.0) || !(outputRate > 0.0) || !(main.inputSampleRate > 0.0)) {
    setErrorMessage("preroll: the engines hold no sample rate\n");
    return false;
  }
  // The values the set-up left pending reach the main engine first, so that the preroll's own
  // transposition stands while it runs (see PrerollTranspositionScope).
  pushPendingParams(h);
  const PrerollTranspositionScope transposition(main);
  // Output frames a host is due per frame it feeds.
  const double due = outputRate / hostRate;
  const std::int64_t window = std::max(main.maxWindowSize[0], main.maxWindowSize[1]);
  const std::int64_t span = std::llround(0.5 * window * hostRate / main.inputSampleRate) +
                            std::max(0, getMaxDelay(&h, transposition.cents()));
  const std::int64_t limit = 64 * (span + preroll) + (1 << 20);
  double lacking = 0.0;
  std::int64_t fed = 0;
  std::int64_t reached = -1;
  std::int64_t dropped = 0;  // output frames dropped on the way: only their count matters
  std::int64_t level = streamOutputLevel(h);
  for (;;) {
    // The output a high output rate makes on the way is dropped as it comes, counted.
    const int held = streamOutputLevel(h);
    if (reached >= 0 && held > (1 << 16)) dropped += main.outBuffer.skipFrames(held - (1 << 16));
    lacking = std::max(lacking, static_cast<double>(fed) * due - level);
    if (reached < 0 && level >= preroll) reached = fed;
    if (reached >= 0 && fed >= reached + span) break;
    const int needed = std::max(1, getRequiredSampleFrames(&h, 0));
    // One frame short of the pass these frames let run, the host holds the output so far.
    lacking = std::max(lacking, static_cast<double>(fed + needed - 1) * due - level);
    const int now = process(&h, static_cast<const float*>(nullptr), needed);
    if (now < 0) return false;
    level = dropped + now;
    fed += needed;
    if (fed > limit) {
      setErrorMessage(formatString("preroll: the engine delivers no output after %lld frames of "
                                   "silence\n",
                                   static_cast<long long>(fed))
                          .c_str());
      return false;
    }
  }
  const double frames = std::max(static_cast<double>(reached) * due, lacking);
  *silence = static_cast<std::int64_t>(std::ceil(frames - 1e-9));
  return true;
}

}  // namespace

bool prerollThroughFrontEnd(TRV_handleS& h, int preroll) {
  std::int64_t silence = 0;
  if (!runChainPreroll(h, preroll, &silence)) return false;
  P_handle& main = *h.mMainHandle;
  try {
    requirePrerollSilenceFits(silence, main.numChannels, "preroll");
  } catch (const std::exception& e) {
    setErrorMessage(e);
    return false;
  }
  resetHandle(h);
  startOutputWithSilence(main, silence);
  return true;
}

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
