#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <vector>

#include "engine/api/handle_checks.h"
#include "engine/api/instance/engine_run.h"
#include "engine/api/stream/stream_api.h"
#include "engine/api/stream/value_checks.h"
#include "engine/core/fpu_state_guard.h"
#include "engine/core/p_handle.h"
#include "engine/core/quiet_mode.h"
#include "engine/core/string_format.h"
#include "engine/core/trv_error.h"

namespace trv_2_99_115 {

namespace {

// Curves a rewrite keeps in place without allocating (the engine gives each curve 20 nodes).
constexpr int kInlinePoints = 20;

BPF* curveOf(TRV_handleS* h, BPTypeE kind) {
  if (static_cast<unsigned>(kind) > 6u) return nullptr;
  return &(*h->mMainHandle->bpfSet.table)[static_cast<std::size_t>(kind)];
}

// Refuses arrays and counts that cannot be read; the text names the call ("<call>: ").
void checkPoints(const char* call, int count, const double* x, const double* y) {
  if (count < 0) {
    throw TRVError(
        std::string(call) + ": " + formatString("the point count %d is negative\n", count),
        eUnspecified, -1);
  }
  if (count > 0 && (x == nullptr || y == nullptr)) {
    throw TRVError(std::string(call) + ": a point array is null\n", eUnspecified, -1);
  }
}

// Every value of y[0..count) is a finite number.
void checkValues(const char* call, int count, const double* y) {
  for (int i = 0; i < count; ++i) requireFinite(call, "break-point value", y[i]);
}

// Break-point times in the order of the curve: a time of x[0..count) that is not a finite
// number (a curve whose point lies at an infinite time holds no value the readers can interpolate
// to), or one before the point before it (for the first: before `last`, when `hasLast`), is
// refused naming the call.
void checkTimes(const char* call, bool hasLast, double last, int count, const double* x) {
  for (int i = 0; i < count; ++i) {
    if (!std::isfinite(x[i])) {
      throw TRVError(formatString("%s: the time of break point %d, %g, is not a finite number\n",
                                  call, i, x[i]),
                     eUnspecified, -1);
    }
    if (hasLast && x[i] < last) {
      throw TRVError(formatString("%s: the break point at x=%f comes before the point before it, "
                                  "at x=%f: the times of a curve do not fall\n",
                                  call, x[i], last),
                     eUnspecified, -1);
    }
    hasLast = true;
    last = x[i];
  }
}

// The rate the engine's analyses run at, as its memory input takes it; 0 when not known.
double engineRate(const P_handle& e) {
  const ReaderSettings& r = e.reader;
  return r.inputRateGiven[0] && r.inputRate[0] > 0.0 ? r.inputRate[0] : e.inputSampleRate;
}

// A warp the engine can use: target frequencies (kept as floats) that never go down, from 0 Hz
// up to the Nyquist frequency of the engine's rate (when it is known), so that the map covers
// every bin of the envelope; no points leave the envelope as it is. Anything else would stop
// every later frame, so it is refused before the handle changes.
void checkWarpTargets(const P_handle& e, int count, const double* ys) {
  if (count == 0) return;
  for (int i = 1; i < count; ++i) {
    if (static_cast<float>(ys[i]) < static_cast<float>(ys[i - 1])) {
      throw TRVError(formatString("set_env_warp_array: the target frequencies go down, from %g Hz "
                                  "to %g Hz at point %d; they must rise from 0 Hz to the Nyquist "
                                  "frequency\n",
                                  ys[i - 1], ys[i], i),
                     eUnspecified, -1);
    }
  }
  const double first = static_cast<float>(ys[0]);
  const double last = static_cast<float>(ys[count - 1]);
  const double rate = engineRate(e);
  if (first > 0.0 || (rate > 0.0 && 2.0 * last < rate)) {
    const std::string nyquist = rate > 0.0 ? formatString(", %g Hz", rate / 2.0) : std::string();
    throw TRVError(formatString("set_env_warp_array: the target frequencies run from %g Hz to %g "
                                "Hz; they must cover the whole frequency axis, from 0 Hz to the "
                                "Nyquist frequency%s\n",
                                first, last, nyquist.c_str()),
                   eUnspecified, -1);
  }
}

}  // namespace

void set_transpose(TRV_handleS* h, double transposition) {
  const FpuStateGuard guard("set_transpose");
  requireStream(h, "set_transpose");
  requireTransposition("set_transpose", "transposition", transposition);
  h->mTranspose = transposition;
  h->mParamsPending = true;
}

void set_stretch(TRV_handleS* h, double stretch) {
  const FpuStateGuard guard("set_stretch");
  requireStream(h, "set_stretch");
  requireStretch("set_stretch", stretch);
  h->mStretch = stretch;
  h->mParamsPending = true;
}

void set_glottis_Rd(TRV_handleS* h, double rd) {
  const FpuStateGuard guard("set_glottis_Rd");
  requireStream(h, "set_glottis_Rd");
  requireArgument("set_glottis_Rd", "Rd value", rd, 0.0, kMaxGlottisRd);
  auto& slots = h->mMainHandle->rtParams;
  if (h->mEnvRdSlot >= 0 && static_cast<std::size_t>(h->mEnvRdSlot) < slots.size()) {
    slots[static_cast<std::size_t>(h->mEnvRdSlot)] = rd;
  }
}

void setquiet(unsigned char quiet) {
  if (quiet != 0) {
    quietOn();
  } else {
    quietOff();
  }
}

int getBPFSize(TRV_handleS* h, BPTypeE kind) {
  const FpuStateGuard guard("getBPFSize");
  if (!usableStream(h, "getBPFSize")) return -1;
  if (kind < 1 || kind > 6) return -1;
  return curveOf(h, kind)->size();
}

int getBPFEntries(TRV_handleS* h, BPTypeE kind, int index, int count, double* x, double* y) {
  const FpuStateGuard guard("getBPFEntries");
  if (!usableStream(h, "getBPFEntries")) return 0;
  BPF* bpf = curveOf(h, kind);
  if (bpf == nullptr || index < 0 || count < 0) return 0;
  if (static_cast<long long>(index) + count > bpf->size()) return 0;
  refuseWhileWorkersRun(*h->mMainHandle, "getBPFEntries");
  auto it = bpf->begin();
  for (int i = 0; i < index; ++i) ++it;
  for (int i = 0; i < count; ++i, ++it) {
    if (x != nullptr) x[i] = it->x;
    if (y != nullptr) y[i] = it->y;
  }
  return 1;
}

int setBPFEntries(TRV_handleS* h, BPTypeE kind, int index, int count, const double* x,
                  const double* y) {
  const FpuStateGuard guard("setBPFEntries");
  if (!usableStream(h, "setBPFEntries")) return 0;
  BPF* bpf = curveOf(h, kind);
  if (bpf == nullptr || index < 0 || count < 0) return 0;
  const int n = bpf->size();
  if (n < index) return 0;
  checkPoints("setBPFEntries", count, x, y);
  refuseWhileWorkersRun(*h->mMainHandle, "setBPFEntries");
  // The kept points, then the new ones: checked before the curve changes, so that a refused
  // call leaves it as it was.
  BreakPoint inlineKept[kInlinePoints];
  std::vector<BreakPoint> wideKept;
  BreakPoint* kept = inlineKept;
  if (index > kInlinePoints) {
    wideKept.resize(static_cast<std::size_t>(index));
    kept = wideKept.data();
  }
  auto it = bpf->begin();
  for (int i = 0; i < index; ++i, ++it) kept[i] = *it;
  checkTimes("setBPFEntries", index > 0, index > 0 ? kept[index - 1].x : 0.0, count, x);
  checkValues("setBPFEntries", count, y);
  if (bpf->isLocked()) throw std::logic_error("TRVQueue<>::push_back: Queue is locked\n");
  h->mParamsPending = false;
  // Rebuilt from recycled nodes: every cursor of the curve moves to "no position".
  bpf->clear();
  for (int i = 0; i < index; ++i) bpf->push_back(kept[i]);
  for (int i = 0; i < count; ++i) bpf->push_back(BreakPoint{x[i], y[i]});
  return 1;
}

int setEnvWarpRTCtrl(TRV_handleS* h, int count, const double* xs, const double* ys) {
  if (h->mMainHandle == nullptr) return -1;
  P_handle& e = *h->mMainHandle;
  RtBlockStore& store = e.rtBlocks;
  const int s = h->mEnvWarpSlot;
  const int b = h->mEnvWarpBlock;
  if (s < 0 || b < 0 || static_cast<std::size_t>(s) >= e.rtParams.size() ||
      static_cast<std::size_t>(b) >= store.blocks.size()) {
    return -1;
  }
  checkPoints("set_env_warp_array", count, xs, ys);
  checkValues("set_env_warp_array", count, xs);
  checkValues("set_env_warp_array", count, ys);
  checkWarpTargets(e, count, ys);
  refuseWhileWorkersRun(e, "set_env_warp_array");
  if (count > (std::numeric_limits<int>::max() - static_cast<int>(store.values.size())) / 2) {
    throw std::length_error("set_env_warp_array: too many break points\n");
  }
  resizeRtBlock(store, b, 2 * count);
  float* out = store.values.data() + store.blocks[static_cast<std::size_t>(b)].first;
  for (int i = 0; i < count; ++i) {
    out[i] = static_cast<float>(xs[i]);
    out[count + i] = static_cast<float>(ys[i]);
  }
  e.rtParams[static_cast<std::size_t>(s)] = static_cast<double>(b);
  return 0;
}

bool armEnvWarpControls(TRV_handleS& h, double rate) {
  if (h.mMainHandle == nullptr) return h.mEnvWarpSlot < 0 && h.mMAEnvWarpSlot < 0;
  P_handle& e = *h.mMainHandle;
  const int pairs[2][2] = {{h.mEnvWarpSlot, h.mEnvWarpBlock},
                           {h.mMAEnvWarpSlot, h.mMAEnvWarpBlock}};
  for (const auto& pair : pairs) {
    if (pair[0] < 0) continue;
    if (pair[1] < 0 || static_cast<std::size_t>(pair[0]) >= e.rtParams.size()) return false;
  }
  const float r = static_cast<float>(rate);
  for (const auto& pair : pairs) {
    if (pair[0] < 0) continue;
    // Two break points, (0, 0) and (rate, rate): x values then y values. The block table grows
    // to hold the block.
    resizeRtBlock(e.rtBlocks, pair[1], 4);
    RtBlockStore& store = e.rtBlocks;
    float* v = store.values.data() + store.blocks[static_cast<std::size_t>(pair[1])].first;
    v[0] = 0.0f;
    v[1] = r;
    v[2] = 0.0f;
    v[3] = r;
    e.rtParams[static_cast<std::size_t>(pair[0])] = static_cast<double>(pair[1]);
  }
  return true;
}

int set_env_warp_array(TRV_handleS* h, int count, const double* xs, const double* ys) {
  const FpuStateGuard guard("set_env_warp_array");
  if (!usableStream(h, "set_env_warp_array")) return -1;
  return setEnvWarpRTCtrl(h, count, xs, ys);
}

void setMBpF0(TRV_handleS* h, int streamId, int count, const double* x, const double* y) {
  const FpuStateGuard guard("setMBpF0");
  requireStream(h, "setMBpF0");
  if (streamId < 0) {
    throw TRVError(formatString("setMBpF0: the stream id %d is negative\n", streamId), eUnspecified,
                   -1);
  }
  checkPoints("setMBpF0", count, x, y);
  refuseWhileWorkersRun(*h->mMainHandle, "setMBpF0");
  MBPF& m = h->mMainHandle->f0Bpf[0];
  // The stream the points go to: the one of that id, else the first (made by the first call).
  std::size_t p = 0;
  for (std::size_t i = 0; i < m.mStreamIds.size(); ++i) {
    if (m.mStreamIds[i] == streamId) {
      p = i;
      break;
    }
  }
  if (p >= m.mTimes.size() || p >= m.mValues.size()) p = 0;
  // Checked before anything changes, so that a refused call leaves the curve as it was.
  const bool held = p < m.mTimes.size() && !m.mTimes[p].empty();
  checkTimes("setMBpF0", held, held ? m.mTimes[p].back() : 0.0, count, x);
  checkValues("setMBpF0", count, y);
  if (m.mTimes.empty()) {
    m.mStreamIds.push_back(0);
    m.mTimes.emplace_back();
    m.mValues.emplace_back();
  }
  if (static_cast<std::size_t>(streamId) >= m.mRowIndex.size()) {
    m.mRowIndex.resize(static_cast<std::size_t>(streamId) + 1, 0);
  }
  m.mRowIndex[static_cast<std::size_t>(streamId)] = static_cast<int>(p);
  std::vector<double>& times = m.mTimes[p];
  std::vector<double>& values = m.mValues[p];
  times.reserve(times.size() + static_cast<std::size_t>(count));
  values.reserve(values.size() + static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    times.push_back(x[i]);
    values.push_back(y[i]);
  }
}

}  // namespace trv_2_99_115
