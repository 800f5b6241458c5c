// The run loop of one thread part: passes over the part's module ranges, channels kept in step
// by their restart stacks, a waiting second input's chain run on alone while the first chain's
// frame waits for it, and the end sequence that hands the end of data, stops and errors across
// the junctions to the neighbouring parts.
#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <optional>

#include "engine/core/abort_count.h"
#include "engine/core/input_files.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/part_patch.h"
#include "engine/core/sdif_damage.h"
#include "engine/core/trv_error.h"
#include "engine/driver/thread_parts.h"
#include "engine/graph/module.h"
#include "engine/graph/module_mixer.h"
#include "engine/graph/patch.h"
#include "engine/graph/thread_connect.h"

namespace trv_2_99_115 {

namespace {

constexpr int kStatusEnd = -1;
constexpr int kStatusWait = 1;
constexpr int kStatusPending = 2;
constexpr int kStatusRestartHere = 4;

bool stopRequested(const P_handle& handle) {
  return handle.interrupted() || handle.stopRequest.load();
}

ThreadConnect* asThreadConnect(Module* module) {
  if (module == nullptr) return nullptr;
  return static_cast<ThreadConnect*>(module->castTo(ThreadConnect::classTag()));
}

Module* moduleAt(const Patch& patch, PartPatch::Position position) {
  return patch.mModules[position].get();
}

// The position of the first module of the second input's chain that `waiting` belongs to, when
// that chain runs in this range right after a module of the first input's chain; else `waiting`
// itself (no such chain here).
PartPatch::Position secondChainHead(const Patch& patch, PartPatch::Position begin,
                                    PartPatch::Position waiting) {
  PartPatch::Position head = waiting;
  while (head > begin && moduleAt(patch, head - 1)->mTrack == 1) --head;
  return head > begin ? head : waiting;
}

// The channel whose walk runs the second input's chain that `mixer`, the mixer of channel
// `channel`, reads, when an earlier channel runs it in this part (a second input with fewer
// channels than the first serves the remaining channels with its last chain, -c every channel
// with its first); -1 when the chain is the channel's own.
int sharedChainChannel(const P_handle& owner, const PartPatch& part, int channel,
                       const Module* mixer) {
  for (int i = 0; i < channel; ++i) {
    const Patch& patch = *owner.patches[i];
    for (PartPatch::Position p = part.rangeBegin[i]; p < part.rangeEnd[i]; ++p) {
      const Module* m = moduleAt(patch, p);
      if (m->mTrack == 1 && m->mOutput == mixer->mInput2) return i;
    }
  }
  return -1;
}

// Whether the walk of channel `runner` resumes inside the second input's chain that `mixer`
// reads: the chain waits for its input there.
bool chainWaitsForInput(const P_handle& owner, const PartPatch& part, int runner,
                        const Module* mixer) {
  const std::vector<PartPatch::Position>& points = part.channelStates[runner].restartPoints;
  if (points.empty()) return false;
  const Patch& patch = *owner.patches[runner];
  PartPatch::Position p = points.back();
  if (p >= part.rangeEnd[runner] || moduleAt(patch, p)->mTrack != 1) return false;
  while (p + 1 < part.rangeEnd[runner] && moduleAt(patch, p + 1)->mTrack == 1) ++p;
  return moduleAt(patch, p)->mOutput == mixer->mInput2;
}

// Before the walk of channel `channel` runs the head of the second input's chain at `head` again,
// each later channel's mixer that reads the chain and has not mixed the chain's current frame yet
// keeps a copy of it: the chain then delivers the next one, which that mixer takes after.
void holdSharedChainFrame(const P_handle& owner, PartPatch& part, int channel,
                          PartPatch::Position head) {
  const Patch& patch = *owner.patches[channel];
  PartPatch::Position last = head;
  while (last + 1 < part.rangeEnd[channel] && moduleAt(patch, last + 1)->mTrack == 1) ++last;
  const DataFrame* frame = moduleAt(patch, last)->mOutput;
  const long long delivered = part.channelStates[channel].mixes;
  for (int r = channel + 1; r < owner.numChannels; ++r) {
    const Patch& readerPatch = *owner.patches[r];
    for (PartPatch::Position p = part.rangeBegin[r]; p < part.rangeEnd[r]; ++p) {
      Module* m = moduleAt(readerPatch, p);
      if (m->mSex != eMixer || m->mInput2 != frame) continue;
      auto* mixer = static_cast<Module_Mixer*>(m->castTo(Module_Mixer::classTag()));
      if (mixer != nullptr &&
          part.channelStates[r].mixes + static_cast<long long>(mixer->heldSecondInputs()) <
              delivered) {
        mixer->holdSecondInput();
      }
    }
  }
}

// Passes a channel is held at most to keep the channels' mixes in step (see PartPatch::run).
constexpr int kMaxStepHolds = 8;

// Whether channel `j` is a mix ahead of a channel whose walk waits at the head of its own second
// input's chain: that channel's frame of the mix is still to come.
bool aheadOfOwnChainWait(const P_handle& owner, const PartPatch& part, int j) {
  const PartChannelState& own = part.channelStates[j];
  for (int i = 0; i < owner.numChannels; ++i) {
    const PartChannelState& other = part.channelStates[i];
    if (i == j || !other.chainWait || other.restartPoints.empty() || other.mixes >= own.mixes) {
      continue;
    }
    if (moduleAt(*owner.patches[i], other.restartPoints.back())->mTrack == 1) return true;
  }
  return false;
}

// Whether a channel before `j` stopped in this pass at its own second input's chain.
bool earlierOwnChainWaited(const PartPatch& part, int j) {
  for (int i = 0; i < j; ++i) {
    if (part.channelStates[i].ownChainWaited) return true;
  }
  return false;
}

// The error to keep for the exception being handled; never throws.
std::unique_ptr<TRVError> caughtError() noexcept {
  try {
    try {
      throw;
    } catch (const TRVError& error) {
      return std::unique_ptr<TRVError>(error.clone());
    } catch (const std::bad_alloc&) {
      return std::make_unique<OutOfMemory>(runOutOfMemoryText().c_str());
    } catch (const Dorsa::SDIFException& error) {
      return std::make_unique<TRVError>(sdifDamageText(error).c_str(), nullptr, eUnspecified, -1);
    } catch (const std::exception& error) {
      return std::make_unique<TRVError>(error.what(), nullptr, eUnspecified, -1);
    } catch (...) {
      return std::make_unique<TRVError>("PartPatch::run\n Unknown exception caught\n", nullptr,
                                        eUnspecified, -1);
    }
  } catch (...) {
    // Keeping the error failed: memory ran out.
    try {
      return std::make_unique<OutOfMemory>(kOutOfMemoryMessage);
    } catch (...) {
      return nullptr;
    }
  }
}

}  // namespace

PartPatch& PartPatch::run(int passes) {
  P_handle& owner = *handle;
  int endedCount = 0;    // channels that ended in the current pass
  int resumedCount = 0;  // channels that started the current pass at a restart point or a live
                         // junction
  int pendingCount = 0;  // channel walks of this call that left a restart point

  try {
    while ((resumedCount > 0 || endedCount < owner.numChannels) && passes != 0 &&
           !(stopRequested(owner) && mayStop.load())) {
      if (passes > 0) --passes;
      endedCount = 0;
      resumedCount = 0;

      // Only the channels with the deepest restart stack run, so that a channel with pending
      // output catches up before the others take new input. A channel whose first chain's frame
      // waits for a second input's chain (its own, or an earlier channel's at its mixer) is
      // walked in every pass, so that it goes on as soon as the chain delivers, and takes no
      // part in the choice: the chain may wait for other channels' walks (an earlier channel
      // runs it, or the last channel decides the frames of the second input's channels
      // together), which the deepest channel alone would never let run.
      std::size_t deepest = 0;
      for (int j = 0; j < owner.numChannels; ++j) {
        channelStates[j].ownChainWaited = false;
        if (channelStates[j].chainWait) continue;
        deepest = std::max(deepest, channelStates[j].restartPoints.size());
      }
      // The channels' own second chains may deliver a pass apart (a second input's analysis that
      // decides its channels' frames together delivers the earlier channels' frames a pass after
      // the last one's once its look-ahead has run dry). The channels mix in step regardless, as
      // junctions between their parts would keep them: a mixer waits while an earlier channel's
      // chain had nothing in this pass, and a channel a mix ahead of one whose chain waits takes
      // no new input, so that the channels' analyses and synthesis, which work on the frames of
      // all channels together, take the same frames in the same pass.
      const bool stepMixes = !(owner.memInput[0] || owner.memInput[1]);

      for (int j = 0; j < owner.numChannels; ++j) {
        PartChannelState& state = channelStates[j];
        std::vector<Position>& points = state.restartPoints;
        if (points.size() != deepest && !state.chainWait) continue;
        // The walk resumes at its wait, or leaves a new one.
        state.chainWait = false;
        const Position begin = rangeBegin[j];
        const Position end = rangeEnd[j];
        if (begin == end) {
          ++endedCount;
          continue;
        }
        const Patch& patch = *owner.patches[j];

        Position start = begin;
        bool newInput = true;
        if (points.empty()) {
          if (stepMixes && state.stepHolds < kMaxStepHolds &&
              aheadOfOwnChainWait(owner, *this, j)) {
            ++state.stepHolds;
            continue;
          }
          if (moduleAt(patch, begin)->isThreaded()) ++resumedCount;
        } else {
          start = points.back();
          newInput = false;
          ++resumedCount;
          if (state.status == kStatusRestartHere) points.pop_back();
        }

        for (Position p = start; p < end; ++p) {
          Module* module = moduleAt(patch, p);
          if (module->mSex == eMixer) {
            // A mixer that reads the chain of an earlier channel mixes the chain's frames one by
            // one with its own, as a copy of the chain in its own channel would: its k-th frame
            // with the chain's k-th. Until that channel's walk has run the chain for it (its
            // own first chain may hold its frame back, or end apart, or the chain wait for its
            // input), the first chain's frame waits unmixed at the mixer and the next walk
            // resumes there. Where the host feeds the inputs, a walk that takes new input waits
            // for the host's next block, which comes only once the passes stop: the mixer waits
            // only while that channel's chain itself waits for its input. A second input of
            // data frames from memory takes one frame per host block and is not waited for.
            const int runner = sharedChainChannel(owner, *this, j, module);
            const bool behind =
                runner >= 0 && (owner.memInput[0] || owner.memInput[1]
                                    ? chainWaitsForInput(owner, *this, runner, module)
                                    : state.mixes >= channelStates[runner].mixes);
            if (behind && !(owner.memInput[1] && owner.dataInput[1])) {
              if (points.empty() || points.back() != p) points.push_back(p);
              state.chainWait = true;
              state.status = kStatusWait;
              break;
            }
            if (runner < 0 && stepMixes && state.stepHolds < kMaxStepHolds &&
                earlierOwnChainWaited(*this, j)) {
              ++state.stepHolds;
              if (points.empty() || points.back() != p) points.push_back(p);
              state.chainWait = true;
              state.status = kStatusWait;
              break;
            }
            state.stepHolds = 0;
            ++state.mixes;
          }
          if (module->mTrack == 1 && (p == begin || moduleAt(patch, p - 1)->mTrack != 1) &&
              !(owner.memInput[1] && owner.dataInput[1])) {
            holdSharedChainFrame(owner, *this, j, p);
          }
          if (patch.mTrace) printMessage(getMessage("patch:runtrace"), module->displayName());
          // A junction connector is the sending end when it closes the range, the receiving end
          // when it opens it.
          const bool flag = module->mKind == kThreadConnectKind ? p + 1 == end : newInput;
          const int status = module->run(flag);
          state.status = status;

          if (!points.empty() && points.back() == p && status != kStatusPending) {
            points.pop_back();
          } else if (status == kStatusPending && module->mTrack == 0 &&
                     (points.empty() || points.back() != p)) {
            points.push_back(p);
          }
          if (status == kStatusRestartHere) {
            points.push_back(p);
            break;
          }
          if (status == kStatusWait) {
            // The second input's chain has nothing for the mixer yet (an analysis that looks
            // ahead fills its queue, or the head waits for the host's samples of its frame):
            // the first chain's frame waits unmixed. The next walk resumes at the second chain's
            // head, which reads on while the first chain holds its frame, so that the mixer
            // pairs frames of the same time and loses none. A second input of data frames from
            // memory takes one frame per host block and is not held.
            if (module->mTrack == 1 && !(owner.memInput[1] && owner.dataInput[1])) {
              points.push_back(secondChainHead(patch, begin, p));
              // Where the host feeds the inputs, the chain waits for the host's next block.
              state.chainWait = stepMixes;
              state.ownChainWaited = state.chainWait;
            }
            break;
          }
          newInput = true;
        }

        if (state.status == kStatusEnd) ++endedCount;
        if (!points.empty()) ++pendingCount;
      }
    }
  } catch (...) {
    // The part failed, also when no memory is left to keep its error in: the run never ends as
    // if it had been stopped on request.
    failed = true;
    std::unique_ptr<TRVError> caught = caughtError();
    if (caught) error = std::move(caught);
    owner.stopRequest.store(true);
    return endSequence(endedCount, resumedCount, pendingCount);
  }

  const bool allEnded = endedCount >= owner.numChannels && resumedCount == 0;
  if (allEnded || (stopRequested(owner) && mayStop.load())) {
    return endSequence(endedCount, resumedCount, pendingCount);
  }
  result = pendingCount > 0 ? 1 : 0;
  return *this;
}

bool PartPatch::resumesSecondChain() const {
  for (std::size_t j = 0; j < channelStates.size(); ++j) {
    const std::vector<Position>& points = channelStates[j].restartPoints;
    if (points.empty() || j >= handle->patches.size() || handle->patches[j] == nullptr) continue;
    const Patch& patch = *handle->patches[j];
    const Position p = points.back();
    if (p > rangeBegin[j] && moduleAt(patch, p)->mTrack == 1 &&
        secondChainHead(patch, rangeBegin[j], p) == p) {
      return true;
    }
  }
  return false;
}

PartPatch& PartPatch::endSequence(int endedCount, int resumedCount, int pendingCount) {
  P_handle& owner = *handle;
  const std::size_t partCount = owner.parts.size();
  const bool lastPart = static_cast<std::size_t>(index) + 1 >= partCount;

  // Release the next part: its receiving ends read the end of data and stop waiting.
  for (int j = 0; j < owner.numChannels; ++j) {
    const Position begin = rangeBegin[j];
    const Position end = rangeEnd[j];
    const Patch* patch = owner.patches[j];
    if (begin == end || patch == nullptr || end >= patch->mModules.size()) continue;
    ThreadConnect* junction = asThreadConnect(moduleAt(*patch, end - 1));
    if (junction == nullptr) continue;
    if (!lastPart) owner.parts[index + 1].mayStop.store(true);
    junction->stopThreading(true);
  }

  // Wait for the next part (which has joined the parts after it) and take over its error unless
  // this part has one of its own: the error nearest to part 0 wins.
  if (!lastPart) {
    PartPatch& next = owner.parts[index + 1];
    next.joinThread();
    if (!error && next.error) error = std::move(next.error);
    failed = failed || next.failed;
  }

  // Release the previous part: a sender blocked at a junction wakes, and the part may stop.
  if (index > 0) {
    for (int j = 0; j < owner.numChannels; ++j) {
      const Position begin = rangeBegin[j];
      const Patch* patch = owner.patches[j];
      if (begin == rangeEnd[j] || patch == nullptr) continue;
      ThreadConnect* junction = asThreadConnect(moduleAt(*patch, begin));
      if (junction != nullptr) junction->stopThreading(false);
    }
    owner.parts[index - 1].mayStop.store(true);
  }

  if (index == 0 && error) throw TRVError(*error);
  if (index == 0 && failed) throw OutOfMemory(kOutOfMemoryMessage);

  if (endedCount >= owner.numChannels && resumedCount == 0) {
    result = -1;
  } else if (pendingCount > 0) {
    result = 1;
  } else if (stopRequested(owner) && mayStop.load()) {
    result = 2;
  } else {
    result = 0;
  }
  return *this;
}

void* PartPatch::threadEntry(void* argument) {
  auto* part = static_cast<PartPatch*>(argument);
  if (!part->started.load()) part->ownThread = pthread_self();
  // Outputs this part creates are checked against the files the run reads.
  std::optional<InputFilesScope> files;
  if (part->handle != nullptr) files.emplace(part->handle->inputFiles);
  try {
    part->run(-1);
  } catch (...) {
    // Only part 0 rethrows; nothing may leave a worker thread.
  }
  return nullptr;
}

}  // namespace trv_2_99_115
