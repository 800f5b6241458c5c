#include <algorithm>
#include <limits>
#include <stdexcept>
#include <vector>

#include "engine/api/handle_checks.h"
#include "engine/api/instance/engine_instance.h"
#include "engine/api/instance/engine_run.h"
#include "engine/core/engine_limits.h"
#include "engine/core/message_printers.h"
#include "engine/core/p_handle.h"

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

// A transposition or dilation that is not a finite number, or lies outside the engine's range,
// is refused before the curve changes.
void requireValue(const char* where, const char* name, double value, double lower, double upper) {
  if (value >= lower && value <= upper) return;
  throw std::invalid_argument(
      formatString("%s the %s %f lies outside %g to %g\n", where, name, value, lower, upper));
}

}  // namespace

void setRtParams(P_handle* handle, const std::vector<double>& values) {
  requireEngine(handle, "setRtParams");
  auto& slots = handle->rtParams;
  const std::size_t n = std::min(slots.size(), values.size());
  std::copy(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n), slots.begin());
}

int getRtParamsSize(P_handle* handle) {
  if (!usableEngine(handle, "getRtParamsSize")) return -1;
  return handle->getRtParamsSize();
}

void set_const_transpose(P_handle* handle, double transpose, double transposeKeepEnv) {
  requireEngine(handle, "set_const_transpose");
  requireValue("set_const_transpose::", "total transposition", transpose + transposeKeepEnv,
               -kMaxTranspositionCents, kMaxTranspositionCents);
  requireValue("set_const_transpose::", "envelope-kept transposition", transposeKeepEnv,
               -kMaxTranspositionCents, kMaxTranspositionCents);
  refuseWhileWorkersRun(*handle, "set_const_transpose::");
  auto& table = *handle->bpfSet.table;
  setConstant(table[eTranspose], transpose + transposeKeepEnv);
  setConstant(table[eTransposeKe], transposeKeepEnv);
}

void set_const_dilate(P_handle* handle, double dilation) {
  requireEngine(handle, "set_const_dilate");
  // Above 0: the smallest positive double stands for the open bound.
  requireValue("set_const_dilate::", "dilation", dilation, std::numeric_limits<double>::min(),
               kMaxStretchFactor);
  refuseWhileWorkersRun(*handle, "set_const_dilate::");
  setConstant((*handle->bpfSet.table)[eDilate], dilation);
}

}  // namespace trv_2_99_115
