#include "engine/filters/filtre-clipping.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "engine/core/filter_request.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/filters/filter_factories.h"
#include "engine/graph/connexion.h"
#include "engine/util/util.h"

namespace trv_2_99_115 {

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
  // The file is read as every text parameter file is (comment lines, blanks and tabs between
  // words, each number read whole): regions of four numbers (low and high level in dB, start and
  // end time in s), which may run over lines, or a file of the two levels alone, one region over
  // all times. Any other word, and a file that ends inside a region, is refused naming its line
  // instead of ending the reading there with the regions after it lost.
  if (paramFile == nullptr) return 0;
  const std::string name = paramName();
  std::vector<float> values;
  const auto addRegion = [&](float low, float high, float start, float end) {
    if (low >= high || start >= end) fatalMessage("%s", getMessage("filtre-clip:scanfileerr"));
    startTimes.push_back(start);
    endTimes.push_back(end);
    lowLevels.push_back(static_cast<float>(std::pow(10.0, 0.05 * low)));
    highLevels.push_back(static_cast<float>(std::pow(10.0, 0.05 * high)));
  };
  const int lastLine = forEachParamWord(paramFile, [&](const char*& cursor, int) {
    float v = 0.0f;
    scanParam(&cursor, &v, kScanFloat, true);
    values.push_back(v);
    if (values.size() == 4) {
      addRegion(values[0], values[1], values[2], values[3]);
      values.clear();
    }
  });
  // A file without a region would clip nothing, as if none were given.
  if (values.empty() && startTimes.empty()) {
    fatalMessage(getMessage("filtre-clip:empty"), name.c_str());
  }
  if (values.size() == 2 && startTimes.empty()) {
    addRegion(values[0], values[1], -10.0f, 1e10f);
  } else if (!values.empty()) {
    fatalMessage(getMessage("filtre-clip:regioncut"), name.c_str(), lastLine,
                 static_cast<int>(values.size()));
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
