#pragma once

#include <cstdarg>
#include <string>

namespace trv_2_99_115 {

// printf-style formatting into a string of whatever length the text needs. The argument list is
// copied, so the caller's list can still be used afterwards.
std::string vformatToString(const char* format, va_list arguments);

}  // namespace trv_2_99_115
