/*
 * Rejects unusable envelope orders by handing refusedValue a validity test and throwing a
 * ParameterError, with a formatted message, for the first value that fails it.
 */
#include "engine/analysis/envelope_order_checks.h"

#include <cmath>
#include <string>

#include "engine/core/engine_limits.h"
#include "engine/core/message_table.h"
#include "engine/core/string_format.h"
#include "engine/core/trv_error.h"

namespace trv_2_99_115 {

namespace {

[[noreturn]] void refuse(const std::string& text) {
  throw ParameterError("leccmd::\n", text, -1);
}

// NaN fails the comparisons and infinity the upper bound; 12.5 is refused because it differs from
// its truncation, 12.
bool wholeOrder(double v) {
  return v >= 1.0 && v <= kMaxLpcOrder && v == std::trunc(v);
}

}  // namespace

void checkLpcOrder(const ParameterHandler& order) {
  double v = 0.0;
  if (refusedValue(order, wholeOrder, v)) {
    refuse(formatString(getMessage("zuzoror-fft:lpcorderrange"), order.mParamString.c_str(), v,
                        kMaxLpcOrder));
  }
}

void checkTrueEnvelopeOrder(const ParameterHandler& order, bool f0Max) {
  double v = 0.0;
  if (f0Max) {
    // Infinity would pass the test against 0, hence the separate finiteness check; v is set only
    // when a value is refused.
    if (refusedValue(
            order, [](double f) { return f > 0.0 && std::isfinite(f); }, v)) {
      refuse(formatString(getMessage("zuzoror-fft:envf0maxrange"), order.mParamString.c_str(), v));
    }
  } else if (refusedValue(order, wholeOrder, v)) {
    refuse(formatString(getMessage("zuzoror-fft:envorderrange"), order.mParamString.c_str(), v,
                        kMaxLpcOrder));
  }
}

}  // namespace trv_2_99_115
