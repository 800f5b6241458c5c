#pragma once

#include "engine/core/engine_limits.h"

namespace trv_2_99_115 {

// Refuse a value a host hands to a setter before anything changes: a TRVError whose text names
// the call (`where`, e.g. "set_stretch::"), the value's name, the value and what is accepted.
void requireFinite(const char* where, const char* name, double value);
void requireInRange(const char* where, const char* name, double value, double lower, double upper);
// A transposition in cents within ±kMaxTranspositionCents.
void requireTransposition(const char* where, const char* name, double cents);
// A stretch factor above 0, at most kMaxStretchFactor.
void requireStretch(const char* where, double stretch);

}  // namespace trv_2_99_115
