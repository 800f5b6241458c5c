#pragma once

#include <string>

namespace trv_2_99_115 {

// Checks a user's column format in place: turns the escapes \n and \t into their characters and
// counts the conversions. A conversion is '%', an optional '-', optional width digits, an
// optional '.' with precision digits, and one of e, E, f, g; anything else (a doubled '%', other
// letters or flags, another escape, a text ending inside a conversion) makes the text invalid.
// Returns the number of conversions, or -1 for an invalid text (then `format` is unspecified).
int checkFormat(std::string& format);

// The piece of a checked format that belongs to the column at `position` (from 0): piece 0 runs
// from the start up to the second '%', piece i from the (i+1)-th '%' up to the next one or the
// end. A position beyond the last conversion gives an empty piece.
std::string formatPiece(const std::string& format, int position);

}  // namespace trv_2_99_115
