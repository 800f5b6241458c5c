/*
 * Checks numeric arguments against their limits and builds the error text for those it refuses.
 * The checks come in two forms: some throw a TRVError, while others return the problem as text,
 * empty when the value is accepted, so that the caller decides how to report it. Narrower checks
 * for stretch, rates, f0 ranges and weights supply their limits and delegate to a few general
 * ones. Comparisons are written so that a NaN, which compares false with everything, ends in
 * refusal.
 */
#include "engine/api/stream/value_checks.h"

#include <cmath>
#include <string>
#include <utility>

#include "engine/api/instance/engine_instance.h"
#include "engine/cmdline/option_limits.h"
#include "engine/core/message_printers.h"
#include "engine/core/trv_error.h"

namespace trv_2_99_115 {

namespace {

// Whole numbers as such (50, 1536000), others in the shortest %g form.
std::string argumentText(double v) {
  // Plain %g keeps six significant digits, so 1536000 would read 1.536e+06; whole values below
  // 1e15 are printed in full instead. Infinities and NaN fail the first test and go to %g.
  if (std::isfinite(v) && v == std::nearbyint(v) && std::fabs(v) < 1e15) {
    return formatString("%.0f", v);
  }
  return formatString("%g", v);
}

}  // namespace

std::string channelCountProblem(int channels) {
  if (channels >= 1 && channels <= kMaxChannels) return std::string();
  return formatString("the channel count %d is outside 1 to %d\n", channels, kMaxChannels);
}

void requireFinite(const char* call, const char* name, double value) {
  if (std::isfinite(value)) return;
  throw TRVError(
      std::string(call) + ": " +
          formatString("the %s %s is not a finite number\n", name, argumentText(value).c_str()),
      eUnspecified, -1);
}

void requireInRange(const char* call, const char* name, double value, double lower, double upper) {
  // Both bounds are accepted. A NaN fails both comparisons and reaches the throw, where the text
  // calls it out of range, so callers wanting the clearer wording run requireFinite first.
  if (value >= lower && value <= upper) return;
  throw TRVError(std::string(call) + ": " +
                     formatString("the %s %s lies outside %g to %g\n", name,
                                  argumentText(value).c_str(), lower, upper),
                 eUnspecified, -1);
}

void requireTransposition(const char* call, const char* name, double cents) {
  requireInRange(call, name, cents, -kMaxTranspositionCents, kMaxTranspositionCents);
}

std::string aboveZeroProblem(const char* call, const char* name, double value, double upper) {
  // Zero is refused but `upper` itself passes; with an upper of 1, 0 gives a text and 1 gives an
  // empty string.
  if (value > 0.0 && value <= upper) return std::string();
  if (!std::isfinite(value)) {
    return std::string(call) + ": " +
           formatString("the %s %s is not a finite number\n", name, argumentText(value).c_str());
  }
  return std::string(call) + ": " +
         formatString("the %s %s lies outside the range above 0 to %g\n", name,
                      argumentText(value).c_str(), upper);
}

// Turns the throwing checks into a bool for callers that report through the stored error text.
// Finiteness is tested first, so a NaN is named as such and not as out of range.
bool delayTranspositionUsable(const char* call, double cents) {
  try {
    requireFinite(call, "transposition (cents)", cents);
    requireTransposition(call, "transposition (cents)", cents);
  } catch (const TRVError& e) {
    setErrorMessage(e);
    return false;
  }
  return true;
}

void requireStretch(const char* call, double stretch) {
  // A stretch of 0 or below has no meaning; one not finite would make the engine's input
  // positions unbounded.
  const std::string problem = aboveZeroProblem(call, "stretch", stretch, kMaxStretchFactor);
  if (!problem.empty()) throw TRVError(problem, eUnspecified, -1);
}

void requireSinglePrecision(const char* call, const char* name, double value) {
  requireArgument(call, name, value, -kLargestFloat, kLargestFloat);
}

void checkF0Weights(const char* call, const char* mName, double m, const char* eName, double e,
                    const char* cgnName, double cgn) {
  const std::string problem = aboveZeroProblem(call, mName, m, 1.0);
  if (!problem.empty()) {
    // The problem text ends in a newline, which is cut off so the explanation continues the same
    // line and closes it with its own. A change to the ending of aboveZeroProblem's texts must be
    // matched here.
    throw TRVError(problem.substr(0, problem.size() - 1) +
                       " (the harmonic match is the one weight that reads the harmonics of a "
                       "candidate)\n",
                   eUnspecified, -1);
  }
  requireArgument(call, eName, e, 0.0, 1.0);
  requireSinglePrecision(call, cgnName, cgn);
}

void checkF0Range(const char* call, const char* minName, double f0Min, const char* maxName,
                  double f0Max) {
  for (const auto& [name, value] :
       {std::pair<const char*, double>{minName, f0Min}, {maxName, f0Max}}) {
    // The negated comparisons also catch a NaN, which `value <= 0.0` would let through. The
    // minimum is checked before the maximum.
    if (!(value > 0.0) || !(value <= kLargestFloat)) {
      throw TRVError(std::string(call) + ": " + name + " " + argumentText(value) +
                         " Hz is not a finite number above 0\n",
                     eUnspecified, -1);
    }
  }
  // Equal limits are refused too: 50 to 50 leaves no range.
  if (!(f0Max > f0Min)) {
    throw TRVError(std::string(call) + ": " + maxName + " " + argumentText(f0Max) +
                       " Hz does not lie above " + minName + " " + argumentText(f0Min) + " Hz\n",
                   eUnspecified, -1);
  }
}

void requireArgument(const char* call, const char* name, double value, double lower, double upper,
                     const char* unit) {
  if (value >= lower && value <= upper) return;
  std::string text = std::string(call) + ": " + name + " " + argumentText(value);
  if (!std::isfinite(value)) {
    text += " is not a finite number";
  } else {
    text += " is outside " + argumentText(lower) + " to " + argumentText(upper);
    if (unit != nullptr && *unit != '\0') text += std::string(" ") + unit;
  }
  throw TRVError(text + "\n", eUnspecified, -1);
}

void requireOversamplingArgument(const char* call, double oversampling) {
  requireArgument(call, "oversampling", oversampling, 2.0, 64.0);
}

void requireRateArgument(const char* call, const char* name, double rate, bool zeroMeansInputRate) {
  // Zero lies below the range check's reach only when the flag is set; otherwise it is tested
  // against kMinSampleRate like any other rate.
  if (zeroMeansInputRate && rate == 0.0) return;
  requireArgument(call, name, rate, kMinSampleRate, kMaxSampleRate, "Hz");
}

}  // namespace trv_2_99_115
