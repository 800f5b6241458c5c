/*
 * Turns text frames of formants into spectral templates. Both filters read with readFormantFrame
 * and draw with sumFofEnvelopes, which adds one fofEnvelope curve per formant. Fifof_Filtre draws
 * the template as soon as a frame is read, whereas Fof_Filtre keeps the formants, interpolates
 * their parameters in fct_interpol and draws the template anew for the frame's time. In both,
 * fct_read returns -1 at the end of the file and ends the run when frame times go back.
 */
#include "engine/filters/filtre-fifof.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>
#include <string>

#include "engine/core/filter_request.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/filters/filter_factories.h"
#include "engine/util/util.h"

namespace trv_2_99_115 {

namespace {

enum FofTokenE { eFofNumber, eFofEnd, eFofBad, eFofByteOrderMark };

// The next number of the file, in the classic notation whatever the process locale; its words
// are read by the rule of every text parameter file (comment lines pass, a control character is
// refused naming its line).
FofTokenE nextFofNumber(std::FILE* file, double& value, const char* fileName) {
  int c = paramWordStart(file, fileName);
  if (c == EOF) return eFofEnd;
  std::string token;
  while (!paramWordEnds(c, file, fileName)) {
    // A word beyond 65 characters is refused while it is read, so a file without blanks cannot
    // make the token grow without limit.
    if (token.size() > 64) return eFofBad;
    token.push_back(static_cast<char>(c));
    c = std::fgetc(file);
  }
  // The character that ended the word goes back to the stream, so the next read still sees a line
  // end or a comment start.
  if (c != EOF) std::ungetc(c, file);
  if (token.compare(0, 3, "\xEF\xBB\xBF") == 0) return eFofByteOrderMark;
  const char* begin = token.c_str();
  const char* end = begin + token.size();
  // One sign at most: "+-100" is no number.
  if (*begin == '+' && begin[1] != '-') ++begin;
  const auto result = std::from_chars(begin, end, value);
  // The whole word must be used up, so "12abc" is refused and not read as 12. from_chars also
  // accepts "inf" and "nan", hence the test for a finite value.
  if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value)) return eFofBad;
  return eFofNumber;
}

[[noreturn]] void badFormantFrame(std::FILE* file, const char* fileName, FofTokenE token) {
  // A byte-order mark is named as such: it is invisible where the line is shown.
  if (token == eFofByteOrderMark) {
    fatalMessage(getMessage("general:paramfilebom"), fileName, lineOfLastRead(file));
  }
  fatalMessage(getMessage("filtre-fof:badframe"), fileName, lineOfLastRead(file));
}

// Serves the values that must follow a frame's time; here the end of the file is an error, unlike
// before the time.
double fofValue(std::FILE* file, const char* fileName) {
  double v = 0.0;
  const FofTokenE t = nextFofNumber(file, v, fileName);
  if (t != eFofNumber) badFormantFrame(file, fileName, t);
  return v;
}

}  // namespace

// Returns 0 with a new frame, or -1 when there is no file or it ends before a frame's time. The
// frame is changed only once the whole record has been read, and its attackTime is kept and given
// to each formant.
int readFormantFrame(FormantFrame& frame, std::FILE* file, const char* fileName) {
  if (file == nullptr) return -1;
  double time = 0.0;
  const FofTokenE t = nextFofNumber(file, time, fileName);
  if (t == eFofEnd) return -1;
  if (t != eFofNumber) badFormantFrame(file, fileName, t);
  const double count = fofValue(file, fileName);
  // The count arrives as a real number, so it must be whole, and it is bounded before the
  // conversion to long. A count of 0 is valid and gives a frame without formants.
  if (count < 0.0 || count != std::floor(count) || count > 1.0e9)
    badFormantFrame(file, fileName, eFofBad);
  // The values grow with the formants actually read, whatever count the frame announces.
  std::vector<float> values;
  for (long i = 0; i < static_cast<long>(count); ++i) {
    const float f = static_cast<float>(fofValue(file, fileName));
    const float db = static_cast<float>(fofValue(file, fileName));
    const float bw = static_cast<float>(fofValue(file, fileName));
    // Converts the level from dB to linear amplitude: 20 dB gives 10 and -20 dB gives 0.1.
    const float amp = static_cast<float>(std::pow(10.0, db / 20.0));
    // A bandwidth of 0 or below, or a level beyond a float's range, gives no finite formant:
    // the whole output would be silent.
    if (!(bw > 0.0f) || !std::isfinite(bw) || !std::isfinite(f) || !std::isfinite(amp)) {
      fatalMessage(getMessage("filtre-fof:badformant"), fileName, time, f, static_cast<double>(db),
                   static_cast<double>(bw));
    }
    // Four values per formant in the order frequency, amplitude, bandwidth, attack time;
    // Fof_Filtre::fct_interpol relies on these positions. The file has the level in dB in second
    // place.
    values.insert(values.end(), {f, amp, bw, frame.attackTime});
  }
  frame.values.swap(values);
  frame.time = time;
  return 0;
}

// Writes the magnitude spectrum of one formant, a decaying sinusoid with a smooth attack of length
// T, at n points from 0 Hz to half the sample rate inclusive. The bandwidth must be above 0, as K
// divides by alpha. With T = 0 it is a plain resonance: for a bandwidth of 100 Hz the value 50 Hz
// from the centre is amp / sqrt(2).
void fofEnvelope(float fc, float bw, float amp, float T, float sampleRate, float* out, int n) {
  const float pi = 3.1415927f;
  const float twoPi = 6.2831855f;
  const float alpha = pi * bw;
  const float e = std::exp(-(alpha * T));
  const float c0 = (e * e + 1.0f) * 0.25f;
  const float c1 = e * 0.5f;
  // u and v are the distances of 0 Hz and of half the sample rate from the centre, in radians per
  // second; d steps from one to the other. With a single point there is no step, and the division
  // by n - 1 is avoided.
  const float u = fc * -twoPi;
  const float v = sampleRate * pi + u;
  const float delta = n > 1 ? (v - u) / static_cast<float>(n - 1) : 0.0f;
  const float q1 = T * 0.31830987f;
  const float q = q1 * q1;
  const float q2 = q * q;
  const float g = (T * bw) * (T * bw) + 1.0f;
  const float g2 = g * g;
  const float h = static_cast<float>(2.0 * static_cast<double>(q) * (static_cast<double>(g) - 2.0));
  // K scales the peak to amp: at d = 0 the root below is (1 + e) / (2 alpha g), the very value
  // divided out here.
  const float K = amp / (((e + 1.0f) / (alpha + alpha)) / g);
  float d = u;
  for (int k = 0; k < n; ++k) {
    const float P = std::cos(T * d) * c1 + c0;
    const float D = d * d;
    const float Q = (D * q2 + h) * D + g2;
    const float S = D + alpha * alpha;
    // P cannot be negative in exact arithmetic, but close to its zeros rounding may take it below
    // 0, and the root would then be no number.
    out[k] = std::sqrt(std::max(P / (Q * S), 0.0f)) * K;
    d += delta;
  }
}

void sumFofEnvelopes(FormantFrame& frame, float sampleRate, float* out, int n, int stride) {
  // Clearing first makes a frame without formants a silent template. With a stride of 2 only the
  // amplitude slots are written and the phases in between stay as they are.
  for (int k = 0; k < n; ++k) out[static_cast<std::ptrdiff_t>(k) * stride] = 0.0f;
  std::vector<float> work(static_cast<std::size_t>(n));
  for (int i = 0; i < frame.count(); ++i) {
    fofEnvelope(frame.freq(i), frame.bandwidth(i), frame.amp(i), frame.attack(i), sampleRate,
                work.data(), n);
    // Magnitudes are added without regard to phase, so overlapping formants reinforce and never
    // cancel each other.
    for (int k = 0; k < n; ++k) out[static_cast<std::ptrdiff_t>(k) * stride] += work[k];
  }
}

// ---- FIFOF

void Fifof_Filtre::printInfo() {
  printMessage("\n%s\n", getMessage("filtre-fifof:moduletype"));
  Module_Filtre_Mode::printInfo();
  printParameter(getMessage("filtre-fof:nformants"), formants.count());
  printParameter(getMessage("filtre-para:extrapolate"), extrapolate ? "yes" : "no");
}

int Fifof_Filtre::fct_read() {
  if (readFormantFrame(formants, paramFile, paramName()) == -1) return -1;
  nextParamTime = formants.time;
  // Two frames may share a time, but a frame before the current one ends the run.
  if (nextParamTime < curParamTime) fatalMessage(getMessage("general:badtimeorder"), paramName());
  next->count = nBins;
  sumFofEnvelopes(formants, static_cast<float>(sampleRate), next->values.data(), nBins, 2);
  return 1;
}

// ---- FOF

void Fof_Filtre::printInfo() {
  printMessage("\n%s\n", getMessage("filtre-fof:moduletype"));
  Module_Filtre_Mode::printInfo();
  printParameter(getMessage("filtre-fof:nformants"), currentFormants.count());
  printParameter(getMessage("filtre-para:extrapolate"), extrapolate ? "yes" : "no");
}

DataFrame* Fof_Filtre::connect(DataFrame* in) {
  // Starting from empty frames keeps formants of an earlier connection out of the comparison of
  // counts in fct_read.
  currentFormants = FormantFrame();
  nextFormants = FormantFrame();
  interpolatedFormants = FormantFrame();
  return Gabarit_Filtre::connect(in);
}

int Fof_Filtre::fct_read() {
  if (readFormantFrame(nextFormants, paramFile, paramName()) == -1) return -1;
  nextParamTime = nextFormants.time;
  if (nextParamTime < curParamTime) fatalMessage(getMessage("general:badtimeorder"), paramName());
  // Formants are paired by position during interpolation, so their number may not change once the
  // current frame has some. Going from none to some is allowed, going from some to none is not.
  if (currentFormants.count() >= 1 && currentFormants.count() != nextFormants.count()) {
    fatalMessage(getMessage("filtre-fof:nformantschanged"), paramName(),
                 static_cast<double>(nextFormants.time), currentFormants.count(),
                 nextFormants.count());
  }
  return 1;
}

int Fof_Filtre::fct_copy() {
  // The formants take the place of the template here, so they and the time are what has to move
  // on.
  currentFormants = nextFormants;
  curParamTime = nextParamTime;
  return 1;
}

int Fof_Filtre::fct_interpol() {
  const int n = nextFormants.count();
  interpolatedFormants.resize(n);
  const double span = nextParamTime - curParamTime;
  // Equal times leave no span: the next frame holds.
  const double x = span > 0.0 ? (curTime - curParamTime) / span : 1.0;
  for (int i = 0; i < n; ++i) {
    // Formants the current frame lacks (it had none) start from the next frame's values.
    const bool have = i < currentFormants.count();
    const float* c = have ? &currentFormants.values[4 * static_cast<std::size_t>(i)]
                          : &nextFormants.values[4 * static_cast<std::size_t>(i)];
    const float* nx = &nextFormants.values[4 * static_cast<std::size_t>(i)];
    float* out = &interpolatedFormants.values[4 * static_cast<std::size_t>(i)];
    // Frequency, bandwidth and attack time move linearly: halfway from 500 to 1000 Hz there is one
    // peak at 750 Hz, not two fading peaks.
    for (int j : {0, 2, 3}) out[j] = static_cast<float>(c[j] + (nx[j] - c[j]) * x);
    const float lc = std::log(c[1]);
    const float ln = std::log(nx[1]);
    // The amplitude moves linearly in its logarithm, thus evenly in dB: halfway between 1 and 0.01
    // it is 0.1.
    out[1] = static_cast<float>(std::exp((static_cast<double>(ln) - lc) * x + lc));
  }
  interpolatedFormants.time = curTime;
  sumFofEnvelopes(interpolatedFormants, static_cast<float>(sampleRate), interpolated->values.data(),
                  nBins, 2);
  return 1;
}

// ---- factories

namespace {

// Builds either formant filter; F must offer the constructor arguments used below. The keyword is
// taken out of a copy, so the request keeps its text, and "-noex" turns extrapolation off.
template <class F>
Module* newFormantFilter(FilterRequest* request, std::vector<float>* sharedTemplate,
                         std::uint8_t* sharedPhaseFlag, bool apply, std::int32_t combine,
                         bool mayGoBack, P_handle* handle, int channel, int inputIndex, int kind,
                         const char* name, const char* allocKey) {
  try {
    std::string words = request->kind;
    bool noex = false;
    removeKeyword(words, "-noex", noex);
    auto* f = new F(request->parameter.c_str(), sharedTemplate, sharedPhaseFlag, apply, combine,
                    false, mayGoBack, handle, !noex, false, channel, inputIndex, kind);
    f->mName = name;
    return f;
  } catch (const std::bad_alloc&) {
    fatalMessage("\n*** ERROR: %s\n", getMessage(allocKey));
  }
}

}  // namespace

Module* new_filtre_fifof(FilterRequest* request, std::vector<float>* sharedTemplate,
                         std::uint8_t* sharedPhaseFlag, bool apply, std::int32_t combine,
                         bool mayGoBack, P_handle* handle, int channel, int inputIndex) {
  return newFormantFilter<Fifof_Filtre>(request, sharedTemplate, sharedPhaseFlag, apply, combine,
                                        mayGoBack, handle, channel, inputIndex, 518,
                                        "fifof filter module", "filtre-fifof:allocerror");
}

Module* new_filtre_fof(FilterRequest* request, std::vector<float>* sharedTemplate,
                       std::uint8_t* sharedPhaseFlag, bool apply, std::int32_t combine,
                       bool mayGoBack, P_handle* handle, int channel, int inputIndex) {
  return newFormantFilter<Fof_Filtre>(request, sharedTemplate, sharedPhaseFlag, apply, combine,
                                      mayGoBack, handle, channel, inputIndex, 519,
                                      "fof filter module", "filtre-fof:allocerror");
}

}  // namespace trv_2_99_115
