#pragma once

#include <string>

#include "sdif/exceptions.h"

namespace trv_2_99_115 {

// The words for an SDIF file that a reader could not read to its end (a frame cut short, a size
// past the file's end, a matrix of no known type): the file, what is wrong and where, so that
// a damaged file a user gave is not reported as a fault of the engine.
std::string sdifDamageText(const Dorsa::SDIFException& error);

}  // namespace trv_2_99_115
