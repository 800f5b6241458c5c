#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <string>

#include "engine/api/handle_checks.h"
#include "engine/api/instance/engine_instance.h"
#include "engine/api/instance/engine_run.h"
#include "engine/api/instance/preroll_transposition.h"
#include "engine/api/instance/rt_slot_rules.h"
#include "engine/api/stream/stream_api.h"
#include "engine/api/stream/value_checks.h"
#include "engine/core/abort_count.h"
#include "engine/core/fpu_state_guard.h"
#include "engine/core/library_init.h"
#include "engine/core/message_printers.h"
#include "engine/core/p_handle.h"
#include "engine/core/string_format.h"
#include "engine/core/trv_error.h"
#include "engine/driver/trv_main.h"
#include "engine/io/input_ring.h"

namespace trv_2_99_115 {

namespace {

// A preroll pass that neither takes silence nor adds output is allowed this many times in a
// row before the preroll gives up: a graph that never delivers must not hold trvinit forever.
constexpr int kPrerollIdleLimit = 4096;
// The output a preroll keeps while it runs on past its first output; what comes beyond is
// dropped and counted.
constexpr int kPrerollKeptFrames = 1 << 16;

void storeFailure(P_handle** out, int* latency) {
  if (latency != nullptr) *latency = 0;
  if (out != nullptr) *out = nullptr;
}

void releaseHandle(P_handle* h) noexcept {
  h->releasePatches();
  delete h;
}

// Gives the memory sample inputs silence as a host gives frames, the same count to each: as many
// as the input that wants most still needs; an input that asks for fewer queues the rest. A data
// input reads what its buffer holds. Returns the frames given or taken from a queue.
int feedSilence(P_handle& h) {
  int wanted = 0;
  for (int t = 0; t < 2; ++t) {
    if (!h.memInput[t] || h.dataInput[t]) continue;
    InputRing ring(h, t);
    wanted = std::max(wanted, static_cast<int>(ring.requested()) - ring.queuedFrames());
  }
  int given = wanted;
  for (int t = 0; t < 2; ++t) {
    if (!h.memInput[t]) continue;
    if (h.dataInput[t]) {
      h.requiredFrames[t] = 0;
      continue;
    }
    InputRing ring(h, t);
    given += ring.feedQueued();
    // The queue holds a few hops at most here, far below its limit.
    ring.queue(nullptr, wanted - ring.feed(nullptr, wanted));
  }
  return given;
}

// The frames of silence the first memory sample input took in the preroll, those still queued
// for it included: where the host's first frame would fall. 0 without such an input.
std::int64_t prerollSilence(P_handle& h) {
  if (!h.memInput[0] || h.dataInput[0]) return 0;
  InputRing ring(h, 0);
  return ring.framesWritten() + ring.queuedFrames();
}

// The stretch the stream starts with, where it shortens the output (at most 1).
double startingShortening(P_handle& h) {
  if (!h.bpfSet.table || (*h.bpfSet.table)[eDilate].empty()) return 1.0;
  const double s = (*h.bpfSet.table)[eDilate].getValue(0.0, true);
  return s > 0.0 && s < 1.0 ? s : 1.0;
}

// Runs the graph on silence until the output holds at least `preroll` frames, and on as far again
// as its latency bound reaches. *silence receives the silence the output is to start with, in
// output frames: the frames of silence the input took until the output held `preroll` frames,
// at the output's rate, or, where more, the most frames a host that feeds the input frame by
// frame would lack at any pass (the frames its input is due at the output's rate, times a stretch
// that shortens, less those ready): with that much silence ahead such a host never runs dry,
// whatever blocks it feeds, and it waits for no more than it needs. Past the first output, a
// resampler after the synthesis (-H, a transposition by resampling) hands its part of the
// latency on a few passes later, which the run past the first output sees. False when the graph
// ended (or gave up) first; the error text then says so.
bool runPreroll(P_handle& h, int preroll, std::int64_t* silence) {
  // The memory inputs deliver zero frames while the preroll runs, whatever their rings hold.
  struct SilenceScope {
    P_handle& h;
    explicit SilenceScope(P_handle& handle) : h(handle) { h.inSilence[0] = h.inSilence[1] = true; }
    ~SilenceScope() { h.inSilence[0] = h.inSilence[1] = false; }
  } scope(h);
  // A transposition by resampling lags more as it falls: the preroll runs at the lowest the
  // resampler is made for, so that its silence holds for any the host sets later.
  const PrerollTranspositionScope transposition(h);
  *silence = 0;
  pumpGraph(h);
  const double ratio = outputFramesPerInputFrame(h);
  const double due = ratio * startingShortening(h);
  const std::int64_t span = std::max(h.maxWindowSize[0], h.maxWindowSize[1]) / 2 +
                            std::max(0, h.getMaxDelay(transposition.cents()));
  double lacking = 0.0;
  std::int64_t reached = -1;  // the silence the input took when the output first held `preroll`
  std::int64_t dropped = 0;   // output frames dropped on the way: only their count matters
  int idle = 0;
  int lastLevel = outputLevel(h);
  while (!graphFinished(h)) {
    // The output a high output rate makes on the way is dropped as it comes, counted.
    if (reached >= 0 && !h.itemOutput && outputLevel(h) > kPrerollKeptFrames) {
      const int surplus = outputLevel(h) - kPrerollKeptFrames;
      dropped += h.outBuffer.skipFrames(surplus);
      lastLevel -= surplus;
    }
    const std::int64_t level = dropped + outputLevel(h);
    const std::int64_t fed = prerollSilence(h);
    lacking = std::max(lacking, static_cast<double>(fed) * due - static_cast<double>(level));
    if (reached < 0 && level >= preroll) reached = fed;
    if (reached >= 0 && fed >= reached + span) {
      const double frames = std::max(static_cast<double>(reached) * ratio, lacking);
      *silence = static_cast<std::int64_t>(std::ceil(frames - 1e-9));
      return true;
    }
    const int given = feedSilence(h);
    // One frame short of the pass that these frames let run, the host holds the output so far.
    const std::int64_t fedNow = prerollSilence(h);
    if (fedNow > fed) {
      lacking =
          std::max(lacking, static_cast<double>(fedNow - 1) * due - static_cast<double>(level));
    }
    pumpGraph(h);
    const int now = outputLevel(h);
    idle = given == 0 && now == lastLevel ? idle + 1 : 0;
    lastLevel = now;
    if (idle > kPrerollIdleLimit) {
      setErrorMessage(formatString("trvinit: the graph delivers no output during a preroll of %d "
                                   "frames\n",
                                   preroll)
                          .c_str());
      return false;
    }
  }
  // A signal stops the graph as it does a run: the preroll ends with it, and says so.
  const char* why = h.interrupted() ? "trvinit: an interrupt stopped the preroll of %d frames\n"
                                    : "trvinit: the graph ended during a preroll of %d frames\n";
  setErrorMessage(formatString(why, preroll).c_str());
  return false;
}

// After the preroll: the graph goes back to its start, and the output holds `silence` frames of
// silence instead. The host's sound then meets the graph in the state a handle without a preroll
// starts from, so that the output after the silence is exactly what such a handle (or trv, for
// the same command line) gives. (A graph with a memory output runs on the host's thread alone,
// in one part, so it can always go back to its start.)
void replacePrerollBySilence(P_handle& h, std::int64_t silence) {
  if (silence <= 0 || silence > std::numeric_limits<int>::max()) return;
  resetRunState(h);
  startOutputWithSilence(h, silence);
}

// Drains the stopped graph and discards what it delivers; errors are stored, never thrown.
void discardRemainingOutput(P_handle& h) {
  for (;;) {
    int r = -1;
    {
      FpuStateGuard guard("processToEOF");
      try {
        r = drainGraph(h, 1);
      } catch (const std::exception& e) {
        setErrorMessage(e);
      } catch (...) {
        setErrorMessage("unknown exception");
      }
    }
    if (r <= 0) return;
    if (h.itemOutput) {
      h.outItems.clear();  // the items stay with the handle, on its recycled list
    } else {
      h.outBuffer.skipFrames(r);
    }
  }
}

// How a command line asks for samples from memory and for its output into memory, as the
// refusals of trvinit tell it.
constexpr const char* kMemoryWords =
    "; a handle's command line names its input and output as trv's does, with -Imem -numC "
    "<channels> -R<rate> for samples from memory and -- as its last word for the output into "
    "memory";

// What trvinit refuses before the engine reads the words: an empty command line, the program
// name alone and the words --help and --version, which only the trv program answers (the engine
// would read the sound from standard input and take --help for an output file). Empty when
// the command line goes to the engine.
std::string commandLineRefusal(int argc, const char* const* argv) {
  const std::string problem = argumentVectorProblem(argc, argv);
  if (!problem.empty()) return problem + (argc < 1 ? kMemoryWords : "") + "\n";
  if (argc == 1) {
    return formatString("the command line holds only the program name \"%s\"%s\n", argv[0],
                        kMemoryWords);
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "--version") == 0) {
      return formatString(
          "%s (argv[%d]) asks the trv program for its help or version, which a "
          "handle does not give (trv -ha lists the options)%s\n",
          argv[i], i, kMemoryWords);
    }
  }
  return std::string();
}

}  // namespace

// Output frames per frame of the first input: the output's rate over the input's (-H).
double outputFramesPerInputFrame(const P_handle& h) {
  const double in = h.inputSampleRate;
  const double out = h.soundOutput.outputSampleRate;
  return in > 0.0 && out > 0.0 && std::isfinite(in) && std::isfinite(out) ? out / in : 1.0;
}

void requirePrerollSilenceFits(std::int64_t frames, int channels, const char* call) {
  if (frames * std::max(1, channels) <= kMaxSilenceSamples) return;
  throw TRVError(formatString("%s: the preroll's silence of %lld frames of %d channels (the "
                              "latency at the output's rate) is more than the %d samples a "
                              "preroll may fill\n",
                              call, static_cast<long long>(frames), channels, kMaxSilenceSamples),
                 eUnspecified, -1);
}

void startOutputWithSilence(P_handle& h, std::int64_t frames) {
  if (frames <= 0 || frames > std::numeric_limits<int>::max()) return;
  for (int c = 0; c < std::max(1, h.numChannels); ++c) {
    h.outBuffer.storeChannelZeros(static_cast<int>(frames), c);
  }
  h.outputPosition.store(std::llround(static_cast<double>(frames) / outputFramesPerInputFrame(h)));
}

int low32(std::int64_t value) {
  return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

void pumpGraph(P_handle& h) {
  if (h.parts.empty()) return;
  PartPatch& part = h.parts[0];
  do {
    part.run(1);
    // A second input's chain that runs on alone while the first chain's frame waits reads the
    // host's next frames: the passes stop until they are given.
  } while (part.result == 1 && !(part.resumesSecondChain() && h.waitsForFrames(1)));
}

bool graphFinished(const P_handle& h) {
  if (h.parts.empty()) return true;
  const int state = h.parts[0].result;
  return state == -1 || state == 2;
}

int outputLevel(const P_handle& h) {
  if (h.itemOutput) return h.outItems.size();
  if (h.outBuffer.numChannels() == 0) return -1;
  return low32(h.outBuffer.availableFrames());
}

int drainGraph(P_handle& h, int minFrames) {
  h.endOfInput.store(true);
  for (;;) {
    if (graphFinished(h)) return outputLevel(h);
    h.parts[0].run(1);
    if (minFrames > 0 && outputLevel(h) >= minFrames) return outputLevel(h);
  }
}

bool workersRunning(const P_handle& h) {
  for (const PartPatch& part : h.parts) {
    if (part.threadRunning()) return true;
  }
  return false;
}

std::string workersRunningText(const char* call) {
  return std::string(call) +
         ": the engine runs worker threads: its parameter curves can be changed only on a "
         "single-threaded engine (-nmt)\n";
}

void refuseWhileWorkersRun(const P_handle& h, const char* call) {
  if (workersRunning(h)) throw TRVError(workersRunningText(call), eUnspecified, -1);
}

bool trvinit(int argc, const char* const* argv, P_handle** out, int outputBlockFrames, int preroll,
             int* latency) {
  const ErrorTextCall call;
  return startEngineInstance(argc, argv, out, outputBlockFrames, preroll, latency, false);
}

bool startEngineInstance(int argc, const char* const* argv, P_handle** out, int outputBlockFrames,
                         int preroll, int* latency, bool fromSetUp) {
  if (out == nullptr) {
    setErrorMessage("trvinit: no place was given for the new handle (null pointer)\n");
    storeFailure(out, latency);
    return true;
  }
  std::string refused = commandLineRefusal(argc, argv);
  if (refused.empty()) refused = slotWordProblem(argc, argv, fromSetUp);
  if (!refused.empty()) {
    setErrorMessage(("trvinit: " + refused).c_str());
    storeFailure(out, latency);
    return true;
  }
  // A preroll is silence the graph runs on and the output holds: bounded before any work.
  if (preroll < 0) {
    setErrorMessage(
        formatString("trvinit: preroll %d is negative (0 asks for no preroll)\n", preroll).c_str());
    storeFailure(out, latency);
    return true;
  }
  if (preroll > kMaxSilenceFrames) {
    setErrorMessage(formatString("trvinit: preroll %d is above the largest preroll, %d frames\n",
                                 preroll, kMaxSilenceFrames)
                        .c_str());
    storeFailure(out, latency);
    return true;
  }
  P_handle* h = nullptr;
  try {
    initLibrary(false);
    FpuStateGuard guard("trvinit");
    h = TRVmain(argc, argv, false, nullptr, 0, "");
  } catch (const std::exception& e) {
    setErrorMessage(e);
    storeFailure(out, latency);
    return true;
  } catch (...) {
    setErrorMessage("unknown exception");
    storeFailure(out, latency);
    return true;
  }
  if (h == nullptr) {
    // The reader found only requests that build nothing (the help, the version banner).
    setErrorMessage(formatString("trvinit: the command line builds no engine: it asks only for "
                                 "the help or the version banner, or holds no option beyond -nmt, "
                                 "-mt and -v%s\n",
                                 kMemoryWords)
                        .c_str());
    storeFailure(out, latency);
    return true;
  }
  h->rtSlotRules = rtSlotRules(argc, argv);
  if (!h->memOutput) {
    if (latency != nullptr) *latency = 0;
    *out = h;
    return false;
  }
  bool ok = false;
  try {
    FpuStateGuard guard("trvinit");
    if (!h->itemOutput && h->outBuffer.usedBlocks() == 0) {
      const std::string problem = TRVIOBuffer::shapeProblem(outputBlockFrames, h->numChannels);
      if (!problem.empty()) {
        throw TRVError("trvinit: outputBlockFrames: " + problem, eUnspecified, -1);
      }
      h->outBuffer.setup(outputBlockFrames, h->numChannels);
    }
    if (preroll > 0 && !h->itemOutput &&
        static_cast<std::int64_t>(preroll) * std::max(1, h->numChannels) > kMaxSilenceSamples) {
      throw TRVError(formatString("trvinit: preroll %d of %d channels is more than the %d samples "
                                  "a preroll may fill\n",
                                  preroll, h->numChannels, kMaxSilenceSamples),
                     eUnspecified, -1);
    }
    if (preroll <= 0 || h->itemOutput) {
      if (latency != nullptr) *latency = 0;
      *out = h;
      return false;
    }
    // The preroll's silence stands for the host's first frames: an engine whose first input
    // the host does not feed with samples has no such lag, and the output it would make ahead
    // is of its own sound, which a host would drop as silence.
    if (!h->memInput[0] || h->dataInput[0]) {
      throw TRVError(
          formatString("trvinit: a preroll (%d frames) needs the first input's samples "
                       "from memory (-Imem): this engine reads %s, so its output has "
                       "no lag to fill with silence; give preroll 0\n",
                       preroll,
                       h->memInputKind != 0 ? "frames of analysis data that the host gives"
                                            : "its sound from a file"),
          eUnspecified, -1);
    }
    std::int64_t silence = 0;
    ok = runPreroll(*h, preroll, &silence);
    if (ok) {
      requirePrerollSilenceFits(silence, h->numChannels, "trvinit");
      replacePrerollBySilence(*h, silence);
    }
  } catch (const std::exception& e) {
    setErrorMessage(e);
  } catch (...) {
    setErrorMessage("unknown exception");
  }
  if (!ok) {
    // The handle is of no use: it is stopped and released, never handed out.
    FpuStateGuard guard("shutdown");
    h->stopRequest.store(true);
    discardRemainingOutput(*h);
    releaseHandle(h);
    storeFailure(out, latency);
    return true;
  }
  if (latency != nullptr) *latency = low32(h->inputFrameCount - h->outputPosition.load());
  *out = h;
  return false;
}

void shutdown(P_handle* handle) {
  if (handle == nullptr) return;
  // Released already (a second shutdown) or never made by the engine: nothing is read.
  if (!usableEngine(handle, "shutdown")) return;
  FpuStateGuard guard("shutdown");
  handle->stopRequest.store(true);
  discardRemainingOutput(*handle);
  try {
    handle->finishOutputs();
  } catch (const std::exception& e) {
    setErrorMessage(e);
  } catch (...) {
    setErrorMessage("unknown exception");
  }
  releaseHandle(handle);
}

int getOBufLevel(P_handle* handle) {
  const FpuStateGuard guard("getOBufLevel");
  if (!usableEngine(handle, "getOBufLevel")) return -1;
  return outputLevel(*handle);
}

int getCurrDelay(P_handle* handle) {
  const FpuStateGuard guard("getCurrDelay");
  if (!usableEngine(handle, "getCurrDelay")) return 0;
  return low32(handle->inputFrameCount - handle->outputPosition.load());
}

int getMaxDelay(P_handle* handle, double transposition) {
  const FpuStateGuard guard("getMaxDelay");
  if (!usableEngine(handle, "getMaxDelay")) return -1;
  if (!delayTranspositionUsable("getMaxDelay", transposition)) return -1;
  return handle->getMaxDelay(transposition);
}

int getRequiredFrames(P_handle* handle, int input) {
  const FpuStateGuard guard("getRequiredFrames");
  if (!usableEngine(handle, "getRequiredFrames")) return -1;
  if (input != 0 && input != 1) return 0;
  return handle->memInput[input] ? handle->requiredFrames[input] : 0;
}

int getWindowSize(P_handle* handle, int input) {
  const FpuStateGuard guard("getWindowSize");
  if (!usableEngine(handle, "getWindowSize")) return -1;
  if ((input != 0 && input != 1) || !handle->memInput[input] || handle->numChannels <= 0) return -1;
  return static_cast<int>(handle->inBuffer[input].size() /
                          static_cast<std::size_t>(handle->numChannels));
}

int getFFTSize(P_handle* handle, int input) {
  const FpuStateGuard guard("getFFTSize");
  if (!usableEngine(handle, "getFFTSize")) return -1;
  if (input != 0 && input != 1) return -1;
  return handle->fftSize[input];
}

double getPosition(P_handle* handle) {
  const FpuStateGuard guard("getPosition");
  if (!usableEngine(handle, "getPosition")) return -1.0;
  return handle->getPosition();
}

double getMaxPosition(P_handle*) {
  return 1.0;
}

std::string getStatusMessage(P_handle* handle) {
  const FpuStateGuard guard("getStatusMessage");
  if (!usableEngine(handle, "getStatusMessage")) return std::string();
  return handle->getStatusMessage();
}

}  // namespace trv_2_99_115
