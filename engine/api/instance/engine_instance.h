#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "engine/io/output_records.h"
// The instance calls a host makes are part of the engine's installed interface.
#include "engine/public/trv_handle.h"

namespace trv_2_99_115 {

// Replaces the process-wide error text (not exported).
void setErrorMessage(const char* text);
void setErrorMessage(const std::exception& e);
// The error text as it stands (not exported; for the library's own users and tests).
std::string errorMessageText();

}  // namespace trv_2_99_115
