#pragma once

#include "engine/util/parameter_handler.h"

namespace trv_2_99_115 {

// The envelope orders known before the run (a number, or the points of a parameter file) are
// checked before any frame; a real-time slot's values are held to the range when the host
// writes them. Each check ends the run with a ParameterError naming the option, the text given
// and the value.

// -lpcorder: a whole number from 1 to kMaxLpcOrder, whichever analysis reads it (-A, -Alpc,
// -Aformant_lpc, -transke): 0 or less made no envelope at all and a fraction was cut off.
void checkLpcOrder(const ParameterHandler& order);

// -envorder (a whole number from 1 to kMaxLpcOrder, as an LPC order) or -envf0max (an f0 above
// 0 Hz), the true envelope's order.
void checkTrueEnvelopeOrder(const ParameterHandler& order, bool f0Max);

}  // namespace trv_2_99_115
