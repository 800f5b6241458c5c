#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/fixed_vector.h"
#include "engine/core/handle_vector.h"
#include "engine/core/io_data_tag.h"
#include "engine/core/part_patch.h"
#include "engine/core/progress_context.h"
#include "engine/core/rt_block_store.h"
#include "engine/core/rt_slot_rule.h"
#include "engine/core/trv_io_buffer.h"
#include "engine/core/trv_queue.h"

namespace trv_2_99_115 {

// The layer of the engine handle that the handle API and the scheduler use: memory input and
// output state, real-time parameter slots, the output buffer and item queue, the thread parts,
// the progress of the run and the output mutex. It is the first layer of the handle, built first
// and destroyed last.
//
// Arrays of two hold one value per input (index 0 the first input, 1 the second).
//
// Threads: endOfInput and outputPosition are written and read by different threads and are
// atomic; the status text and position live in `progress`, which guards them itself. The window
// fields are written once under the input's window mutex before its windowsReady flag is set.
// Everything else is written before the worker threads start, or by part 0 on the driving thread.
struct HandleApiPart {
  HandleApiPart();
  HandleApiPart(const HandleApiPart&) = delete;
  HandleApiPart& operator=(const HandleApiPart&) = delete;
  // Joins any worker thread still running, then destroys the members in reverse order: the
  // output mutex, the progress, the thread parts, the output items (recycled ones too), the
  // output buffer, the real-time slots and the input buffers.
  ~HandleApiPart();

  // The answers of the handle API's accessors. An input index other than 0 or 1 is answered as
  // an input that is not a memory input.
  double getPosition() const { return progress.position(); }
  double getMaxPosition() const { return 1.0; }
  std::string getStatusMessage() const { return progress.statusMessage(); }
  std::int32_t getRtParamsSize() const { return static_cast<std::int32_t>(rtParams.size()); }
  // Frames the memory input needs from the host before the next pass (its request less the
  // frames queued for it); 0 for any other input.
  std::int32_t getRequiredFrames(int input) const;
  // Frames per channel of one analysis window of the memory input; -1 for any other input and
  // while the handle has no channel.
  std::int32_t getWindowSize(int input) const;
  // FFT size of the input's analysis; 0 for an input index out of range.
  std::int32_t getFFTSize(int input) const;
  // Frames queued into the memory inputs that the memory output has not given back yet.
  std::int64_t getCurrDelay() const { return inputFrameCount - outputPosition.load(); }

  // The context of the library-mode progress callbacks: the handle's ProgressContext.
  void* progressContext() { return static_cast<ProgressContext*>(&progress); }

  // Makes the output mutex unless it exists; the sound-file output of a multichannel run with
  // several thread parts locks it around its writes.
  void makeOutMutex();
  bool outMutexReady() const { return outMutex != nullptr; }

  // Joins, in part order, every worker thread that was started and not joined yet.
  void joinWorkerThreads();

  std::atomic<bool> endOfInput{false};        // the memory inputs hold the last data
  bool memOutput = false;                     // the graph ends in a memory output
  bool memInput[2] = {false, false};          // the input is a memory input
  bool windowInput[2] = {false, false};       // the memory input takes whole windows
  std::int32_t requiredFrames[2] = {0, 0};    // frames the memory input needs before the next pass
  std::int32_t maxWindowSize[2] = {0, 0};     // longest window of the input's table, samples
  std::int32_t minWindowSize[2] = {0, 0};     // shortest window, same parity as the longest
  float windowLogStep[2] = {0.0f, 0.0f};      // log step between neighbouring table entries
  std::int32_t numWindowSizes[2] = {10, 10};  // -winn: steps of the input's window table
  std::int32_t inWritePos[2] = {0, 0};        // ring write index into inBuffer
  std::int32_t inWraps[2] = {0, 0};           // times inWritePos wrapped
  std::vector<float> inBuffer[2];             // interleaved samples of one window of a memory input
  // Host samples of a memory input that it has not asked for yet (its chain is held while the
  // other input's chain catches up), interleaved; the oldest is at inQueueHead.
  std::vector<float> inQueue[2];
  std::size_t inQueueHead[2] = {0, 0};
  bool frameFed[2] = {false, false};     // processFrame gave one whole window at a position
  double frameSoundPos[2] = {0.0, 0.0};  // that position, input samples
  bool inSilence[2] = {false, false};    // pre-roll: the input's frames are zeros
  // The second memory input holds its last data (the host declared its end before the first's).
  bool secondInputEnded = false;
  // The memory input `track` holds its last data: the end of both inputs, or of the second one.
  bool inputEnded(int track) const { return endOfInput.load() || (track != 0 && secondInputEnded); }
  // The memory input `track` waits for frames the host has not given yet: a pass of the graph
  // cannot run before they come.
  bool waitsForFrames(int track) const {
    return memInput[track] && requiredFrames[track] > 0 && !inputEnded(track);
  }
  // The user data a host attaches to frames (at most five values); the memory input copies it
  // into the header of every frame it cuts.
  static constexpr std::int32_t kUserDataCapacity = 5;
  FixedVector<double, kUserDataCapacity> userData;
  HandleVector<double> rtParams;        // real-time parameter slots; room for 50 from the start
  RtBlockStore rtBlocks;                // variable-length real-time controls (envelope warp)
  std::vector<RtSlotRule> rtSlotRules;  // what a host may write to each slot (made by trvinit)
  std::int32_t numChannels = 0;         // -numC; made 1 before the chains are built when 0
  // Input time reached by the memory output, in input frames; written by the last channel's
  // memory output.
  std::atomic<std::int64_t> outputPosition{0};
  std::int64_t inputFrameCount = 0;      // frames queued into the memory inputs
  bool itemOutput = false;               // the memory output delivers records through outItems
  TRVIOBuffer outBuffer;                 // sample output of the memory output
  TRVQueue<IODataTag*> outItems;         // output records waiting for getOutput; owns them
  std::vector<PartPatch> parts;          // thread parts; part 0 runs on the driving thread
  HandleProgress progress;               // position, its changed flag and the status text
  std::int32_t rawFft[2] = {0, 0};       // the input gets FFT pre-processing without an analysis
  std::int32_t fftSize[2] = {0, 0};      // FFT size of the input's analysis
  std::unique_ptr<std::mutex> outMutex;  // made only when needed (makeOutMutex)

  static constexpr std::size_t kReservedRtParams = 50;
};

}  // namespace trv_2_99_115
