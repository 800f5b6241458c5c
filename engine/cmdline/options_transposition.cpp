// Transposition options.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/cmdline/curve_values.h"
#include "engine/cmdline/long_options.h"
#include "engine/cmdline/number_words.h"
#include "engine/core/engine_limits.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"

namespace trv_2_99_115 {
namespace {

constexpr const char* kCheckLocation = "checkpar::\n";

// -age, -male, -female: moves the envelope-kept curve against the pitch curve by v semitones
// (factor -12 or +12 cents per unit).
void voiceShift(OptionContext& c, const char* name, double factor, bool allowNegative) {
  const double v = wordToDouble(c.value(name));
  if (!allowNegative && v < 0)
    throwReaderError(formatString(getMessage("leccmd:badtransenv"), name), kCheckLocation);
  if (v == 0) return;
  const double t = v * factor;
  // The envelope moves within the range of a transposition: beyond it a voice of 1e300 made the
  // sound louder and clipped it.
  if (!(std::fabs(t) <= kMaxTranspositionCents)) {
    throwReaderError(
        formatString(getMessage("leccmd:voiceshiftrange"), name, v, t,
                     kMaxTranspositionCents / std::fabs(factor), kMaxTranspositionCents),
        kCheckLocation);
  }
  ReaderSettings& r = c.handle.reader;
  r.transpositionOn = r.dilationOn = r.transpositionGiven = true;
  auto& table = *c.handle.bpfSet.table;
  applyToValues(table[eTranspose], CurveOp::kAdd, t);
  applyToValues(table[eTransposeKe], CurveOp::kSubtract, t);
}

[[noreturn]] void badModel(const char* key, const char* name) {
  throwReaderError(formatString(getMessage(key), name));
}

// -trmdlp, -trmdle: rate[-ratemax],depth[-depthmax][,period] into the five model values
// (base rate, upper rate, base depth, upper depth, period).
void readModulationModel(OptionContext& c, const char* name, HandleVector<double>& model) {
  const char* w = c.value(name);
  ReaderSettings& r = c.handle.reader;
  r.transpositionOn = r.dilationOn = r.transpositionGiven = true;
  // Each number is read whole up to the separator after it, so that an exponent's sign is not
  // taken for the dash of a range.
  const char* p = nullptr;
  model[0] = numberPart<double>(w, "-,", &p);
  if (!(model[0] > 0)) badModel("leccmd:mdl-invalid", name);
  if (*p == '-') {
    model[1] = numberPart<double>(p + 1, ",", &p);
    if (!(model[1] >= model[0])) badModel("leccmd:mdl-invalid", name);
  } else {
    model[1] = model[0];
  }
  if (*p != ',') badModel("leccmd:mdl-noamp", name);
  model[2] = numberPart<double>(p + 1, "-,", &p);
  if (!(model[2] > 0)) badModel("leccmd:mdl-invalid", name);
  if (*p == '-') {
    model[3] = numberPart<double>(p + 1, ",", &p);
    if (!(model[3] >= model[2])) badModel("leccmd:mdl-invalid", name);
  } else {
    model[3] = model[2];
  }
  if (*p == ',') {
    // The period counts only for a modulation that varies.
    const double period = wordToDouble(p + 1);
    if (model[1] > model[0] || model[3] > model[2]) {
      model[4] = period;
      if (!(model[4] > 0)) badModel("leccmd:mdl-invalid", name);
    }
  }
}

}  // namespace

bool readTranspositionOption(OptionContext& c, const char* name) {
  P_handle& h = c.handle;
  ReaderSettings& r = h.reader;
  if (sameOption(name, "-trans")) {
    const char* v = c.value(name);
    r.transpositionOn = r.dilationOn = r.transpositionGiven = true;
    applyNumberOrFile(v, h, eTranspose, CurveOp::kAdd);
  } else if (sameOption(name, "-transnc")) {
    const char* v = c.value(name);
    r.transpositionOn = r.transpositionGiven = true;
    c.state.transncGiven = true;
    applyNumberOrFile(v, h, eTransposeNc, CurveOp::kAdd);
  } else if (sameOption(name, "-transke")) {
    const char* v = c.value(name);
    r.transpositionOn = r.keepEnvelope = r.dilationOn = r.transpositionGiven = true;
    applyNumberOrFile(v, h, eTransposeKe, CurveOp::kAdd);
  } else if (sameOption(name, "-transenv")) {
    const char* v = c.value(name);
    // A number moves the envelope within the range of a transposition, as a file's points do.
    if (takesAsNumber(v)) {
      const double cents = wordToDouble(v);
      if (!(std::fabs(cents) <= kMaxTranspositionCents)) {
        throwRangeF(-kMaxTranspositionCents, kMaxTranspositionCents, name, cents);
      }
    }
    r.transpositionOn = r.keepEnvelope = r.dilationOn = r.transpositionGiven = true;
    applyNumberOrFile(v, h, {{eTranspose, CurveOp::kAdd}, {eTransposeKe, CurveOp::kSubtract}});
  } else if (sameOption(name, "-transmo")) {
    const int n = wordToInt(c.value(name));
    c.state.transmoValue = n == 0 ? 0 : n == 2 ? 2 : 1;
  } else if (sameOption(name, "-age")) {
    voiceShift(c, name, -12.0, true);
  } else if (sameOption(name, "-male")) {
    voiceShift(c, name, -12.0, false);
  } else if (sameOption(name, "-female")) {
    voiceShift(c, name, 12.0, false);
  } else if (sameOption(name, "-trmdlp")) {
    readModulationModel(c, name, h.synthesis.trmdlp);
  } else if (sameOption(name, "-trmdle")) {
    readModulationModel(c, name, h.synthesis.trmdle);
  } else if (sameOption(name, "-tr_vure")) {
    const char* v = c.value(name);
    r.trVure[0] = numberPart<float>(v, ",");
    if (const char* comma = std::strchr(v, ',')) r.trVure[1] = wordToFloat(comma + 1);
  } else if (sameOption(name, "-tr_filt")) {
    r.trFilt = wordToFloat(c.value(name));
  } else if (sameOption(name, "-nn")) {
    h.output[0].normalise[0] = 0;
    printMessage("\n*** WARNING: %s\n", getMessage("leccmd:nnFlag"));
  }
  return false;
}

}  // namespace trv_2_99_115
