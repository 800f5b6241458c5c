#pragma once

#include <algorithm>

#include "engine/util/parameter_handler.h"

namespace trv_2_99_115 {

// The first value of a number or a file's points known before the run that `valid` does not
// take, and whether there is one (none for a real-time slot).
template <class Valid>
bool refusedValue(const ParameterHandler& order, Valid valid, double& refused) {
  if (!order.isValid() || order.rtSlot() >= 0) return false;
  const int n = order.numBreakPoints();
  for (int i = 0; i < std::max(n, 1); ++i) {
    const double v = n == 0 ? order.constant() : order.breakPointValues()[i];
    if (!valid(v)) {
      refused = v;
      return true;
    }
  }
  return false;
}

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
