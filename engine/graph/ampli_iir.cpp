#include "engine/graph/ampli_iir.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/trv_error.h"
#include "engine/graph/ampli_factories.h"
#include "engine/util/number_text.h"
#include "engine/util/util.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

namespace {

constexpr char kInlineChars[] = "0123456789.,;-e/";
constexpr float kSingleEpsilon = 1.1920929e-7f;

[[noreturn]] void refuse(const char* key, const std::string& source) {
  fatalMessage("\n*** ERROR: %s\n", formatString(getMessage(key), source.c_str()).c_str());
}

// The first `length` characters of an inline list's `text` (all of it for npos), blanks around
// them left out.
std::string inlineWord(const std::string& text, std::size_t length) {
  const std::string word = text.substr(0, length);
  const std::size_t first = word.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return word.substr(first, word.find_last_not_of(" \t") + 1 - first);
}

// A word of an inline list is one number and nothing else: else the list is refused naming it.
[[noreturn]] void refuseWord(const std::string& source, const std::string& word) {
  fatalMessage(
      "\n*** ERROR: %s\n",
      formatString(getMessage("ampli-iir:badinline"), source.c_str(), word.c_str()).c_str());
}

// A delay step: a whole number; one beyond the 32-bit range gives the nearest bound (which the
// step check refuses).
std::int64_t stepWord(const std::string& source, const std::string& word) {
  long long value = 0;
  const char* end = word.data() + word.size();
  const auto [stop, error] = std::from_chars(word.data(), end, value);
  if (stop != end || word.empty()) refuseWord(source, word);
  if (error == std::errc::result_out_of_range) {
    return word[0] == '-' ? std::numeric_limits<std::int64_t>::min()
                          : std::numeric_limits<std::int64_t>::max();
  }
  return value;
}

// A coefficient: a decimal number (one beyond a float's range is refused later as not finite).
float coefficientWord(const std::string& source, const std::string& word) {
  double value = 0.0;
  const char* end = word.data() + word.size();
  if (word.empty() || readDecimal(word.data(), end, &value) != end) refuseWord(source, word);
  return static_cast<float>(value);
}

}  // namespace

AmpliIIR::AmpliIIR(const char* source) : AmpliModel(source) {
  readCoefficients();
  checkCoefficients();
  const std::int64_t numLength = static_cast<std::int64_t>(numStep) * (numCoeffs.size() - 1);
  const std::int64_t denLength = static_cast<std::int64_t>(denStep) * (denCoeffs.size() - 1);
  state.resize(static_cast<int>(std::max(numLength, denLength)), 0.0f);
}

void AmpliIIR::restart(Module_Amplifier&) {
  std::fill(state.elbegin(), state.elend(), 0.0f);
}

void AmpliIIR::readCoefficients() {
  if (!paramSource) {
    fatalMessage("\n*** ERROR: %s\n", getMessage("ampli-iir:noparams"));
  }
  const std::string& source = *paramSource;
  // A list of the inline form (a comma after its first step), where no file has its name, is
  // read as a list, so that a word that is no number is named as such.
  const bool listLike = source.find_first_of(",;") != std::string::npos &&
                        ::access(parameterFilePath(source.c_str()).c_str(), F_OK) != 0;
  if (source.find_first_not_of(kInlineChars) == std::string::npos || listLike) {
    readInlineCoefficients(source);
  } else {
    readCoefficientFile(source);
  }
}

void AmpliIIR::readInlineCoefficients(const std::string& source) {
  std::string text = source;
  std::size_t at = text.find_first_of(",;/");
  if (at == std::string::npos || text[at] != ',') refuse("ampli-iir:paramsstrerr", source);
  std::int64_t step = stepWord(source, inlineWord(text, at));
  numStep = static_cast<std::int32_t>(std::clamp<std::int64_t>(step, INT32_MIN, INT32_MAX));
  text.erase(0, at + 1);
  char last = ',';
  while (!text.empty() && last == ',') {
    at = text.find_first_of(",;/");
    if (at == std::string::npos) refuse("ampli-iir:paramsstrerr", source);
    numCoeffs.push_back(coefficientWord(source, inlineWord(text, at)));
    last = text[at];
    text.erase(0, at + 1);
  }
  at = text.find(',');
  if (at == std::string::npos) refuse("ampli-iir:paramsstrerr", source);
  step = stepWord(source, inlineWord(text, at));
  denStep = static_cast<std::int32_t>(std::clamp<std::int64_t>(step, INT32_MIN, INT32_MAX));
  text.erase(0, at + 1);
  while (!text.empty()) {
    at = text.find(',');
    denCoeffs.push_back(coefficientWord(source, inlineWord(text, at)));
    text.erase(0, at == std::string::npos ? text.size() : at + 1);
  }
}

void AmpliIIR::readCoefficientFile(const std::string& source) {
  const ParamFilePtr file(openParamFile(source.c_str(), false));
  // The numbers are separated by blanks, line ends and commas; ';' or '/' ends the numerator's
  // list. Each is read whole: a word that is no number (a decimal comma between two numbers
  // reads as two, but letters after the digits or a step that is no whole number do not) is
  // refused naming the file and the line.
  // Where the reading stands: in the numerator's list or the denominator's, before or after
  // the list's step.
  bool denominator = false;
  bool stepRead = false;
  std::string line;
  int lineNumber = 0;
  while (readParamLineString(file.get(), line, lineNumber) != nullptr) {
    std::size_t at = 0;
    while (at < line.size()) {
      const char c = line[at];
      if (c == ' ' || c == '\t' || c == ',') {
        ++at;
        continue;
      }
      if (c == ';' || c == '/') {
        if (!denominator && stepRead) {
          denominator = true;
          stepRead = false;
        }
        ++at;
        continue;
      }
      const std::size_t end = line.find_first_of(" \t,;/", at);
      const std::string word = line.substr(at, end == std::string::npos ? end : end - at);
      at = end == std::string::npos ? line.size() : end;
      const char* first = word.data();
      const char* last = first + word.size();
      int whole = 0;
      float value = 0.0f;
      const bool read = !stepRead
                            ? readDecimal(first, last, &whole) == last
                            : readDecimal(first, last, &value) == last && std::isfinite(value);
      if (!read) {
        fatalMessage(getMessage("ampli-iir:badword"), source.c_str(), lineNumber, word.c_str());
      }
      if (!stepRead) {
        (denominator ? denStep : numStep) = whole;
        stepRead = true;
      } else {
        (denominator ? denCoeffs : numCoeffs).push_back(value);
      }
    }
  }
}

void AmpliIIR::checkCoefficients() const {
  const std::string& source = *paramSource;
  if (numCoeffs.size() == 0 || denCoeffs.size() == 0) refuse("ampli-iir:emptylist", source);
  if (numStep < 1 || denStep < 1) refuse("ampli-iir:badstep", source);
  const auto finite = [](const kelvo::KelvoVectorDC<float>& v) {
    return std::all_of(v.elbegin(), v.elend(), [](float c) { return std::isfinite(c); });
  };
  if (!finite(numCoeffs) || !finite(denCoeffs)) refuse("ampli-iir:badnumber", source);
  if (denCoeffs.elbegin()[0] == 0.0f) refuse("ampli-iir:a0zero", source);
  const std::int64_t numLength = static_cast<std::int64_t>(numStep) * (numCoeffs.size() - 1);
  const std::int64_t denLength = static_cast<std::int64_t>(denStep) * (denCoeffs.size() - 1);
  if (std::max(numLength, denLength) > kAmpliMaxTableLength) {
    refuse("ampli-iir:badstep", source);
  }
}

void AmpliIIR::filter(AmpliSamples& in, AmpliSamples& out) {
  const int nb = numCoeffs.size();
  const int na = denCoeffs.size();
  // Normalisation by a0, on copies: the stored coefficients never change.
  numScratch_.resize(nb);
  denScratch_.resize(na);
  const float* b = numCoeffs.elbegin();
  const float* a = denCoeffs.elbegin();
  float* bn = numScratch_.elbegin();
  float* an = denScratch_.elbegin();
  const float a0 = a[0];
  if (std::fabs(a0 - 1.0f) > kSingleEpsilon) {
    const float inverse = 1.0f / a0;
    for (int k = 0; k < nb; ++k) bn[k] = b[k] / a0;
    an[0] = 1.0f;
    for (int k = 1; k < na; ++k) an[k] = a[k] * inverse;
  } else {
    std::copy(b, b + nb, bn);
    std::copy(a, a + na, an);
    an[0] = 1.0f;
  }
  const int n = in.size();
  if (n > out.size()) {
    kelvo::VEPRINTF("filter_vec:: input size %d does not fit in output container of size %d \n", n,
                    out.size());
    kelvo::KelvoError("ERROR:: output vector size too small \n");
  }
  const float* x = in.data();
  float* y = out.data();
  float* s = state.elbegin();
  const int length = state.size();
  for (int i = 0; i < n; ++i) {
    const float xi = x[i];
    if (length == 0) {
      y[i] = bn[0] * xi;
      continue;
    }
    const float yi = bn[0] * xi + s[0];
    y[i] = yi;
    std::memmove(s, s + 1, static_cast<std::size_t>(length - 1) * sizeof(float));
    s[length - 1] = 0.0f;
    for (int k = 1; k < nb; ++k) s[k * numStep - 1] += bn[k] * xi;
    for (int k = 1; k < na; ++k) s[k * denStep - 1] -= an[k] * yi;
  }
}

int AmpliIIR::fct_run(Module_Amplifier& module, AmpliSamples& in, AmpliSamples& out) {
  if (module.frameSize > 0) filter(in, out);
  return 0;
}

void AmpliIIR::print_params(Module_Amplifier&) {
  printMessage("\n%s\n", getMessage("ampli-iir:moduletype"));
  printParameter(getMessage("ampli-iir:numstep"), numStep);
  for (const float* c = numCoeffs.elbegin(); c != numCoeffs.elend(); ++c) {
    printParameter(getMessage("ampli-iir:num"), static_cast<double>(*c));
  }
  printParameter(getMessage("ampli-iir:denstep"), denStep);
  for (const float* c = denCoeffs.elbegin(); c != denCoeffs.elend(); ++c) {
    printParameter(getMessage("ampli-iir:den"), static_cast<double>(*c));
  }
}

Module* new_iir(const char* params, P_handle* handle, SynthesisSettings*, int channel) {
  try {
    return new Module_Amplifier(handle, kAmpliIirKind, channel, "iir filter amplification module",
                                std::make_unique<AmpliIIR>(params));
  } catch (const std::bad_alloc&) {
    throw OutOfMemory(formatString(getMessage("general:bad_alloc"), "the filter").c_str());
  }
}

}  // namespace trv_2_99_115
