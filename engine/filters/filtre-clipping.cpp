#include "engine/filters/filtre-clipping.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <new>
#include <string>

#include "engine/core/filter_request.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/filters/filter_factories.h"
#include "engine/graph/connexion.h"
#include "engine/util/util.h"

namespace trv_2_99_115 {

namespace {

// Reads whitespace-separated numbers from a text file the way "%f" conversions do, in the
// classic notation whatever the process locale: a token whose beginning is no number ends the
// reading; a token with a number followed by other characters gives the number and then ends it.
class ClipNumberReader {
 public:
  explicit ClipNumberReader(std::FILE* file) : file_(file) {}

  // The next number, or false when none can be read.
  bool next(float& value) {
    if (failed_ || file_ == nullptr) return false;
    int c = std::fgetc(file_);
    while (c != EOF && std::isspace(c)) c = std::fgetc(file_);
    if (c == EOF) return fail();
    std::string token;
    // A token longer than any number is refused as a whole.
    while (c != EOF && !std::isspace(c)) {
      if (token.size() > 64) return fail();
      token.push_back(static_cast<char>(c));
      c = std::fgetc(file_);
    }
    const char* begin = token.c_str();
    const char* end = begin + token.size();
    if (*begin == '+') ++begin;
    const auto result = std::from_chars(begin, end, value);
    if (result.ec != std::errc()) return fail();
    if (result.ptr != end) failed_ = true;  // the rest of the token is no number
    return true;
  }

 private:
  bool fail() {
    failed_ = true;
    return false;
  }
  std::FILE* file_;
  bool failed_ = false;
};

}  // namespace

ClippingFilter::ClippingFilter(const char* name, bool norm, P_handle* handle, int channel,
                               int inputIndex)
    : Module_Filtre(name, false, handle, true, false, channel, inputIndex, 521), normalise(norm) {
  useParamFrames = false;
  mName = "clipping filter module";
}

void ClippingFilter::printInfo() {
  printMessage("\n%s\n", getMessage("filtre-clip:moduletype"));
  Module_Filtre::printInfo();
  printParameter(getMessage("filtre-clip:normalization"),
                 getMessage(normalise ? "general:on" : "general:off"));
  for (std::size_t i = 0; i < startTimes.size(); ++i) {
    printParameter(getMessage("filtre-clip:region"), static_cast<int>(i + 1));
    printParameter(getMessage("filtre-clip:startend"), static_cast<double>(startTimes[i]),
                   static_cast<double>(endTimes[i]));
    printParameter(getMessage("filtre-clip:low"), 20.0 * std::log10(lowLevels[i]));
    printParameter(getMessage("filtre-clip:high"), 20.0 * std::log10(highLevels[i]));
  }
}

DataFrame* ClippingFilter::connect(DataFrame* in) {
  DataFrame* result = Module_Filtre::connect(in);
  fct_init();
  if (paramFile != nullptr) std::fclose(paramFile);
  paramFile = nullptr;
  hasParamFile = false;
  return result;
}

int ClippingFilter::fct_init() {
  ClipNumberReader reader(paramFile);
  float v[4] = {0.0f, -1.0f, -10.0f, 1e10f};  // low, high, start, end
  for (;;) {
    int count = 0;
    while (count < 4 && reader.next(v[count])) ++count;
    if (count != 4 && count != 2) break;
    const float low = v[0];
    const float high = v[1];
    const float start = v[2];
    const float end = v[3];
    if (low >= high || start >= end) fatalMessage("%s", getMessage("filtre-clip:scanfileerr"));
    startTimes.push_back(start);
    endTimes.push_back(end);
    lowLevels.push_back(static_cast<float>(std::pow(10.0, 0.05 * low)));
    highLevels.push_back(static_cast<float>(std::pow(10.0, 0.05 * high)));
    v[0] = v[1] = v[2] = v[3] = 0.0f;
    if (count == 2) break;
  }
  return 0;
}

int ClippingFilter::run_ad() {
  DataFrame& in = *mInput;
  DataFrame& out = *mOutput;
  const double t = curTime;
  int region = -1;
  for (std::size_t i = 0; i < startTimes.size(); ++i) {
    if (static_cast<double>(startTimes[i]) <= t && t <= static_cast<double>(endTimes[i])) {
      region = static_cast<int>(i);
      break;
    }
  }
  if (out.mBD.size() != in.mBD.size()) out.resize(in.mBD.size(), true);
  if (region < 0) {
    std::copy(in.mBD.elbegin(), in.mBD.elend(), out.mBD.elbegin());
    return 1;
  }
  const float g = ampNorm;
  const float lo = lowLevels[region] / g;
  const float hi = highLevels[region] / g;
  float ein = 0.0f;
  float eout = 0.0f;
  const int bins = std::min({nBins, in.mAmp.size(), out.mAmp.size()});
  for (int k = 0; k < bins; ++k) {
    const float a = in.mAmp[k];
    ein += a * a;
    float o;
    if (a < lo) {
      o = 0.0f;
    } else if (a > hi) {
      o = hi;
    } else {
      o = (a - lo) * hi / (hi - lo);
    }
    eout += o * o;
    out.mAmp[k] = o;
    if (k < in.mPha.size() && k < out.mPha.size()) out.mPha[k] = in.mPha[k];
  }
  if (normalise && eout > 0.0f) {
    const float s = std::sqrt(ein / eout);
    for (int k = 0; k < out.mAmp.size(); ++k) out.mAmp[k] *= s;
  }
  return 1;
}

Module* new_filtre_clipping(FilterRequest* request, bool /*mayGoBack*/, P_handle* handle,
                            int channel, int inputIndex) {
  try {
    std::string kind = request->kind;
    bool norm = false;
    removeKeyword(kind, "-norm", norm);
    return new ClippingFilter(request->parameter.c_str(), norm, handle, channel, inputIndex);
  } catch (const std::bad_alloc&) {
    fatalMessage("\n*** ERROR: %s\n", getMessage("filtre-clip:allocerror"));
  }
}

}  // namespace trv_2_99_115
