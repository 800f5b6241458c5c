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

void applyNumberOrFile(const char* value, P_handle& handle, BPTypeE target, CurveOp op) {
  BPF& curve = (*handle.bpfSet.table)[target];
  if (looksLikeNumber(value)) {
    applyToValues(curve, op, wordToDouble(value));
    return;
  }
  BPF& file = handle.bpfSet.first;
  if (target == eDilate) {
    // A stretch curve's factors lie in the engine's range: beyond it the output grows without
    // bound.
    file.readTextFile(value, "the stretch factor", 0.0, true, kMaxStretchFactor);
  } else if (target == eTranspose || target == eTransposeNc) {
    // Likewise the transposition in cents.
    file.readTextFile(value, "the transposition", -kMaxTranspositionCents, false,
                      kMaxTranspositionCents);
  } else {
    file.readTextFile(value);
  }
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

}  // namespace trv_2_99_115
