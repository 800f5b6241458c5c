#include "engine/cmdline/curve_values.h"

#include "engine/cmdline/number_words.h"
#include "engine/core/engine_limits.h"
#include "engine/core/p_handle.h"

namespace trv_2_99_115 {

void applyToValues(BPF& curve, CurveOp op, double value) {
  for (BreakPoint& point : curve) {
    switch (op) {
      case CurveOp::kAdd:
        point.y += value;
        break;
      case CurveOp::kSubtract:
        point.y -= value;
        break;
      case CurveOp::kMultiply:
        point.y *= value;
        break;
    }
  }
}

namespace {

// Combines the file-reading curve into `curve` with the break-point arithmetic.
void combineInto(BPF& curve, const BPF& file, CurveOp op) {
  switch (op) {
    case CurveOp::kAdd:
      curve += file;
      break;
    case CurveOp::kSubtract:
      curve -= file;
      break;
    case CurveOp::kMultiply:
      curve *= file;
      break;
  }
}

}  // namespace

void applyNumberOrFile(const char* value, P_handle& handle, BPTypeE target, CurveOp op) {
  applyNumberOrFile(value, handle, {{target, op}});
}

void applyNumberOrFile(const char* value, P_handle& handle,
                       std::initializer_list<std::pair<BPTypeE, CurveOp>> targets) {
  if (takesAsNumber(value)) {
    const double number = wordToDouble(value);
    for (const auto& [target, op] : targets) {
      applyToValues((*handle.bpfSet.table)[target], op, number);
    }
    return;
  }
  // The file is read once for all its targets, so that a pipe works as a regular file does.
  BPF& file = handle.bpfSet.first;
  const BPTypeE first = targets.begin()->first;
  if (first == eDilate) {
    // A stretch curve's factors lie in the engine's range: beyond it the output grows without
    // bound.
    file.readTextFile(value, "the stretch factor", 0.0, true, kMaxStretchFactor);
  } else if (first == eTranspose || first == eTransposeNc || first == eTransposeKe) {
    // Likewise the transposition in cents.
    file.readTextFile(value, "the transposition in cents", -kMaxTranspositionCents, false,
                      kMaxTranspositionCents);
  } else {
    file.readTextFile(value);
  }
  for (const auto& [target, op] : targets) combineInto((*handle.bpfSet.table)[target], file, op);
}

}  // namespace trv_2_99_115
