#pragma once

#include <vector>

namespace trv_2_99_115 {

// The vector type of the handle's and the settings records' vector members (real-time slots,
// window lengths, model parameters, partial lists). It stands in for the engine's dense vector
// with shared storage until that one exists; only this alias changes when it arrives. Each
// member owns its own storage, so a copy never shares elements with its source.
template <class T>
using HandleVector = std::vector<T>;

}  // namespace trv_2_99_115
