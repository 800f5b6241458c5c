#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/analysis/fft_analysis.h"
#include "engine/api/handle_checks.h"
#include "engine/api/instance/engine_instance.h"
#include "engine/api/instance/engine_run.h"
#include "engine/api/instance/rt_slot_rules.h"
#include "engine/api/stream/value_checks.h"
#include "engine/core/engine_limits.h"
#include "engine/core/fpu_state_guard.h"
#include "engine/core/message_printers.h"
#include "engine/core/p_handle.h"
#include "engine/graph/connexion.h"
#include "engine/graph/module.h"
#include "engine/graph/patch.h"

namespace trv_2_99_115 {

namespace {

// Makes `bpf` the constant `value`: one point at time 0. A curve whose value at time 0 already
// is `value` keeps its points. A locked curve is refused before anything changes.
void setConstant(BPF& bpf, double value) {
  if (bpf.getValue(0.0, true) == value) return;
  if (bpf.isLocked()) throw std::logic_error("TRVQueue<>::push_back: Queue is locked\n");
  bpf.clear();
  bpf.push_back(BreakPoint{0.0, value});
}

// A transposition that is not a finite number, or lies outside the engine's range, is refused
// before the curve changes (std::invalid_argument, as every refusal of these calls but that of a
// dead handle).
void requireCents(const char* call, const char* name, double cents) {
  if (cents >= -kMaxTranspositionCents && cents <= kMaxTranspositionCents) return;
  throw std::invalid_argument(
      std::isfinite(cents)
          ? formatString("%s: the %s %g lies outside %g to %g\n", call, name, cents,
                         -kMaxTranspositionCents, kMaxTranspositionCents)
          : formatString("%s: the %s %g is not a finite number\n", call, name, cents));
}

// An engine with worker threads reads its curves while the host changes them: refused.
void requireSingleThread(const P_handle& h, const char* call) {
  if (workersRunning(h)) throw std::invalid_argument(workersRunningText(call));
}

// The engine's sound comes from its own synthesis, or from no synthesis at all (resampling or a
// plain copy of its input); false for analysis data and for the synthesis of a host's frames.
bool judgedSoundOutput(const P_handle& h) {
  if (h.dataInput[0]) return false;
  return h.synthesisOn != 0 || !h.reader.analysisRequested;
}

constexpr const char* kNoSynthesis =
    "its sound comes from no synthesis (it only resamples or copies its input)";
constexpr const char* kNoFrequencies =
    "its analysis frames carry no frequencies, which a stretch or transposition option on its "
    "command line, such as -D1 or -trans 0, asks for";
constexpr const char* kNoResampler =
    "it transposes by resampling (-transmo 0, or 1 downwards) and its command line has no "
    "transposition option, such as -trans 0, that builds the resampler";

// The data type (bits 8 to 12 of the code) of the frames the first FFT analysis of the graph
// delivers, as its set-up chose it; 0 without one.
int analysisDataType(const P_handle& h) {
  for (const Patch* patch : h.patches) {
    if (patch == nullptr) continue;
    for (const ModuleRef& ref : patch->mModules) {
      const Module* m = ref.get();
      if (m != nullptr && m->mKind == kFftAnalysisModuleKind && m->mOutput != nullptr) {
        return m->mOutput->mCode & 0x1f00;
      }
    }
  }
  return 0;
}

const char* stretchRefusal(const P_handle& h) {
  if (h.synthesisOn == 0) return kNoSynthesis;
  const int type = analysisDataType(h);
  if (type != Fft::kLinAmpFreq && type != Fft::kLinAmpFreqPhase) return kNoFrequencies;
  return nullptr;
}

}  // namespace

const char* transpositionRefusal(const P_handle& h, double cents) {
  if (cents == 0.0 || !judgedSoundOutput(h)) return nullptr;
  if (const char* why = stretchRefusal(h)) return why;
  const int mode = h.reader.mTransposeMode;
  if (mode == 2 || (mode == 1 && cents > 0.0)) return nullptr;
  if (h.reader.transpositionOn && h.reader.transpositionGiven) return nullptr;
  return kNoResampler;
}

const char* frameTranspositionRefusal(const P_handle& h, double cents) {
  if (cents == 0.0 || !h.dataInput[0] || h.synthesisOn == 0) return nullptr;
  const int mode = h.reader.mTransposeMode;
  if (mode == 2 || (mode == 1 && cents > 0.0)) {
    if (h.analysis[0].synthesisOfTransients) return nullptr;
    return "it transposes upwards in mode 1, or in mode 2, by the spectral transposition of the "
           "frames, which its set-up did not ask for (synthesisRemix of AnaSyntCommonParams)";
  }
  if (h.reader.transpositionOn && h.reader.transpositionGiven) return nullptr;
  return "its set-up gave it neither the spectral transposition of frames (transposition mode "
         "2, or 1 upwards, with synthesisRemix) nor the resampler of a transposition by "
         "resampling (mode 0, or 1 downwards, with a TransposeParams record): transposition mode "
         "3, or a mode without its record";
}

const char* dilationRefusal(const P_handle& h, double dilation) {
  if (dilation == 1.0 || !judgedSoundOutput(h)) return nullptr;
  return stretchRefusal(h);
}

void setRtParams(P_handle* handle, const std::vector<double>& values) {
  const FpuStateGuard guard("setRtParams");
  requireEngine(handle, "setRtParams");
  auto& slots = handle->rtParams;
  const std::size_t n = std::min(slots.size(), values.size());
  // Every value is checked before any slot changes.
  checkRtValues(handle->rtSlotRules, values, n);
  std::copy(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n), slots.begin());
}

int getRtParamsSize(P_handle* handle) {
  const FpuStateGuard guard("getRtParamsSize");
  if (!usableEngine(handle, "getRtParamsSize")) return -1;
  return handle->getRtParamsSize();
}

void set_const_transpose(P_handle* handle, double transpose, double transposeKeepEnv) {
  const FpuStateGuard guard("set_const_transpose");
  requireEngine(handle, "set_const_transpose");
  requireCents("set_const_transpose", "total transposition", transpose + transposeKeepEnv);
  requireCents("set_const_transpose", "envelope-kept transposition", transposeKeepEnv);
  if (const char* why = transpositionRefusal(*handle, transpose + transposeKeepEnv)) {
    throw std::invalid_argument(
        formatString("set_const_transpose: this engine cannot transpose by %g cents: %s\n",
                     transpose + transposeKeepEnv, why));
  }
  requireSingleThread(*handle, "set_const_transpose");
  auto& table = *handle->bpfSet.table;
  setConstant(table[eTranspose], transpose + transposeKeepEnv);
  setConstant(table[eTransposeKe], transposeKeepEnv);
}

void set_const_dilate(P_handle* handle, double dilation) {
  const FpuStateGuard guard("set_const_dilate");
  requireEngine(handle, "set_const_dilate");
  const std::string problem =
      aboveZeroProblem("set_const_dilate", "dilation", dilation, kMaxStretchFactor);
  if (!problem.empty()) throw std::invalid_argument(problem);
  if (const char* why = dilationRefusal(*handle, dilation)) {
    throw std::invalid_argument(
        formatString("set_const_dilate: this engine cannot stretch by %g: %s\n", dilation, why));
  }
  requireSingleThread(*handle, "set_const_dilate");
  setConstant((*handle->bpfSet.table)[eDilate], dilation);
}

}  // namespace trv_2_99_115
