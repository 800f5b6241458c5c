#include "engine/analysis/glottal/glottal_ranges.h"

#include <vector>

#include "engine/analysis/glottal/lf_glott_model.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/trv_error.h"
#include "engine/util/parameter_handler.h"

namespace trv_2_99_115 {
namespace {

constexpr const char* kLocation = "trv::EnvelopeProcessor::initParams\n";
constexpr float kDefaultAsym = 0.7452f;
constexpr float kDefaultReturn = 0.038f;

// A handler whose values are known before the run: a constant or a parameter file.
bool known(const ParameterHandler& p) {
  return p.isValid() && p.rtSlot() < 0;
}

// The values a known handler takes: its constant or the values of its break points.
std::vector<float> givenValues(const ParameterHandler& p) {
  if (!known(p)) return {};
  if (p.numBreakPoints() == 0) return {p.constant()};
  const float* y = p.breakPointValues();
  return std::vector<float>(y, y + p.numBreakPoints());
}

// Times at which a known handler's value may turn: its break points, or time 0.
std::vector<double> givenTimes(const ParameterHandler& p) {
  std::vector<double> times{0.0};
  const float* x = p.breakPointTimes();
  for (int i = 0; i < p.numBreakPoints(); ++i) times.push_back(x[i]);
  return times;
}

[[noreturn]] void refuse(const char* option, const char* setting, float value, const char* range) {
  throw ParameterError(kLocation,
                       formatString(getMessage("zuzoror-fft:glottrange"), option, setting,
                                    static_cast<double>(value), range),
                       -1);
}

}  // namespace

void checkGlottalRanges(const char* option, ParameterHandler& openQuotient,
                        ParameterHandler& asymmetry, ParameterHandler& returnPhase) {
  for (const float v : givenValues(openQuotient))
    if (v > 0.0f && !LFGlottModel::openInBounds(v))
      refuse(option, "open quotient Oq", v, "below 1 (0 or less: no glottal pulse)");
  for (const float v : givenValues(asymmetry))
    if (!LFGlottModel::asymInBounds(v)) refuse(option, "asymmetry am", v, "above 0.5 and below 1");
  for (const float v : givenValues(returnPhase))
    if (!(v >= 0.0f && v < 1.0f)) refuse(option, "return phase Ta", v, "from 0 to below 1 - Oq");
  // Ta below 1 - Oq wherever there is a pulse: both are linear between their break points, so
  // their sum is largest at one of them.
  if (!known(openQuotient) || (returnPhase.isValid() && !known(returnPhase))) return;
  std::vector<double> times = givenTimes(openQuotient);
  if (returnPhase.isValid()) {
    const std::vector<double> more = givenTimes(returnPhase);
    times.insert(times.end(), more.begin(), more.end());
  }
  for (const double t : times) {
    const float oq = openQuotient.getValue(t, nullptr, 0);
    const float ta = returnPhase.isValid() ? returnPhase.getValue(t, nullptr, 0) : kDefaultReturn;
    if (oq > 0.0f && !LFGlottModel::timingInBounds(kDefaultAsym, oq, ta)) {
      throw ParameterError(
          kLocation,
          formatString(getMessage("zuzoror-fft:glottopenreturn"), option, static_cast<double>(ta),
                       static_cast<double>(oq), 1.0 - static_cast<double>(oq)),
          -1);
    }
  }
}

}  // namespace trv_2_99_115
