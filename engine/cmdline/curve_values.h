#pragma once

#include <initializer_list>
#include <utility>

#include "engine/core/brkpoint.h"

namespace trv_2_99_115 {

class P_handle;

// How a number or a parameter-file curve changes a break-point function of the handle.
enum class CurveOp { kAdd, kSubtract, kMultiply };

// Applies a constant to the value of every point of the function (times stay).
void applyToValues(BPF& curve, CurveOp op, double value);

// The number-or-parameter-file rule (takesAsNumber): a number is applied to every point of the
// handle's function `target` (a malformed one is refused); any other value names a parameter file,
// read into the handle's file-reading curve and combined into the target with the break-point
// arithmetic.
void applyNumberOrFile(const char* value, P_handle& handle, BPTypeE target, CurveOp op);
// The same for several functions at once, each with its operation; a file is read once.
void applyNumberOrFile(const char* value, P_handle& handle,
                       std::initializer_list<std::pair<BPTypeE, CurveOp>> targets);

}  // namespace trv_2_99_115
