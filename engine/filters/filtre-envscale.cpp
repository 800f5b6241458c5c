/*
 * Reshapes spectral envelopes from a template file by scaling their log distance from a mean
 * level, and that level itself. The factory splits the parameter text and builds the two factor
 * functions, and connect prepares the loudness weights. fct_read measures a template and rewrites
 * its amplitudes as log distances from that level; fct_interpol turns them back into linear
 * amplitudes at the frame's time. Members ending in 0 belong to the current template and those
 * ending in 1 to the next, so fct_copy must move them along with the template.
 */
#include "engine/filters/filtre-envscale.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <new>

#include "engine/core/filter_request.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/trv_error.h"
#include "engine/filters/filter_factories.h"
#include "engine/graph/connexion.h"
#include "engine/util/bpflib.h"
#include "engine/util/spectral_kernels.h"
#include "engine/util/util.h"

namespace trv_2_99_115 {

namespace {

constexpr float kEnvScaleFloor = 1.1920929e-07f;  // 2^-23

// Decides by characters alone whether a factor is a constant or a file name: "0.5" and "1e-3" are
// numbers, while "+0.5" is taken as a file to open.
bool isFactorNumber(const std::string& text) {
  return text.find_first_not_of("-0123456789.e") == std::string::npos;
}

}  // namespace

// The filter owns both functions. Either may still be null when construction was broken off by an
// error in makeFactor.
EnvScale_Filtre::~EnvScale_Filtre() {
  if (esFunction != nullptr) bpf_free(esFunction);
  if (mlFunction != nullptr) bpf_free(mlFunction);
}

bpf_Container* EnvScale_Filtre::makeFactor(std::string& text) {
  bpf_Container* f = nullptr;
  // The default is written back into the caller's string, so printInfo shows "1" and not an empty
  // text.
  if (text.empty()) text = "1";
  if (isFactorNumber(text)) {
    double v = 0.0;
    // As atof: the longest leading number, 0 when there is none.
    std::from_chars(text.data(), text.data() + text.size(), v);
    f = bpf_new(1);
    if (f == nullptr) throw std::bad_alloc();
    bpf_insert(f, 0.0f, static_cast<float>(v));
    return f;
  }
  int stream = mChannel;
  f = bpf_readFile(text.c_str(), stream);
  // A file without data for this channel's stream may still serve through stream 0, after a
  // notice. On channel 0 there is nothing else to try.
  if (f == nullptr && stream != 0) {
    printMessage(getMessage("filtre-envscal:esfilereadfallback"), text.c_str(), stream);
    stream = 0;
    f = bpf_readFile(text.c_str(), 0);
  }
  if (f == nullptr) {
    ParamLineRefusal refusal;
    if (bpf_takeTextRefusal(&refusal)) refuseParamLine(text, refusal);
    throw ParameterFileError(
        "<<Envscale_Filtre>>\n",
        formatString(getMessage("filtre-envscal:esfilereaderror"), text.c_str(), stream), -1);
  }
  const int n = bpf_getSize(f);
  const float* x = bpf_getX(f);
  for (int i = 0; i + 1 < n; ++i) {
    // Equal times pass, a step back is refused. The function has no owner yet, so it is freed
    // before the throw.
    if (x[i] > x[i + 1]) {
      bpf_free(f);
      throw ParameterFileError("<<Envscale_Filtre>>",
                               formatString(getMessage("general:badtimeorder"), text.c_str()), -1);
    }
  }
  return f;
}

void EnvScale_Filtre::computeWeights(const DataFrame& in) {
  EqualLoudnessTables& t = tables;
  const int S = in.mLimit;
  // The frame data is interleaved, two values per bin. With mLimit 1026 there are 513 bins, and at
  // 44100 Hz the last, k = 512, lies at 512 * 44100 / 1024 = 22050 Hz.
  const int B = S / 2;
  const float R = static_cast<float>(in.fhead.sampleRate);
  const float Ln = 50.0f;
  t.referenceLevel = Ln;
  const std::size_t n = t.frequency.size();
  t.contourAf.resize(n);
  t.contourLp.resize(n);
  const float first = (std::pow(10.0f, 0.025f * Ln) - 1.15f) * 0.00447f;
  for (std::size_t i = 0; i < n; ++i) {
    t.contourAf[i] =
        first + std::pow(0.4f * std::pow(10.0f, (t.thresholdTF[i] + t.levelLU[i]) / 10.0f - 9.0f),
                         t.alphaF[i]);
    t.contourLp[i] = (10.0f / t.alphaF[i]) * std::log10(t.contourAf[i]) - t.levelLU[i] + 94.0f;
  }
  std::vector<float>& level = t.binLevelWeights;
  level.assign(static_cast<std::size_t>(std::max(B, 0)), 0.0f);
  for (int k = 0; k < B; ++k) {
    const float f = static_cast<float>(k) * R / static_cast<float>(S - 2);
    float p;
    // Outside the table the contour keeps its end values; inside it is interpolated linearly
    // between the two neighbouring table frequencies.
    if (f <= t.frequency[0]) {
      p = t.contourLp[0];
    } else if (f > t.frequency[n - 1]) {
      p = t.contourLp[n - 1];
    } else {
      std::size_t i = 0;
      while (i + 1 < n && !(t.frequency[i] < f && f <= t.frequency[i + 1])) ++i;
      const float span = t.frequency[i + 1] - t.frequency[i];
      p = span <= 1.1920929e-07f ? t.contourLp[i]
                                 : ((t.frequency[i + 1] - f) * t.contourLp[i] +
                                    (f - t.frequency[i]) * t.contourLp[i + 1]) /
                                       span;
    }
    level[k] = p;
  }
  // m is the negated minimum of the contour, so the most sensitive bin gets weight 1 and the
  // others less: a bin 20 dB above the minimum gets 0.1 in amplitude and 0.01 in power.
  float m = level.empty() ? 0.0f : -level[0];
  for (float p : level) m = std::max(m, -p);
  for (float& p : level) p = std::pow(10.0f, (-p - m) / 20.0f);
  std::vector<float>& w = t.binWeights;
  w.resize(level.size());
  float sum = 0.0f;
  for (std::size_t k = 0; k < level.size(); ++k) {
    w[k] = level[k] * level[k];
    sum += w[k];
  }
  // Scaling the weights to a sum of 1 makes the weighted power a mean, independent of the number
  // of bins.
  for (float& v : w) v /= sum;
}

void EnvScale_Filtre::printInfo() {
  printMessage("\n%s\n", getMessage("filtre-envscal:moduletype"));
  Module_Filtre_Mode::printInfo();
  printParameter(getMessage("filtre-para:extrapolate"), extrapolate ? "yes" : "no");
  // Indexed by levelMeasure, so the order must follow EnvScaleLevelE.
  static const char* const kMeasures[] = {"zuzoror-fft:env_level_scaling_percmean",
                                          "zuzoror-fft:env_level_scaling_ener",
                                          "zuzoror-fft:env_level_scaling_meanlog"};
  if (levelMeasure >= 0 && levelMeasure <= 2) printFilterText(kMeasures[levelMeasure]);
  printParameter(getMessage("filtre-envscal:envsbpfname"), esText.c_str());
  printParameter(getMessage("filtre-envscal:mlevsbpfname"), mlText.c_str());
}

DataFrame* EnvScale_Filtre::connect(DataFrame* in) {
  // The weights are computed before the base class connects, because fct_read needs them for the
  // level of a template.
  if (in != nullptr) computeWeights(*in);
  return Gabarit_Filtre::connect(in);
}

int EnvScale_Filtre::fct_read() {
  const int r = Gabarit_Filtre::fct_read();
  if (r == -1) return -1;
  const float t1 = static_cast<float>(nextParamTime);
  es1 = bpf_getValue(esFunction, t1);
  L1 = bpf_getValue(mlFunction, t1);
  // The amplitudes: every second value (the extent spans from the first to the last one).
  const FloatSlice amps(next->values.data(), 2 * nBins - 1, 2, false, false);
  FloatVector weights;
  weights.resize(static_cast<int>(tables.binWeights.size()));
  std::copy(tables.binWeights.begin(), tables.binWeights.end(), weights.elbegin());
  // The level must be measured while the amplitudes are still linear, since the loop below
  // overwrites them with ln A - M1.
  M1 = logMeanPower(amps, weights, levelMeasure, false);
  for (int k = 0; k < nBins; ++k) {
    next->amp(k) = std::log(std::max(next->amp(k), kEnvScaleFloor)) - M1;
  }
  // The phases are multiplied by the factor es later, and a jump of 2 pi would then no longer be a
  // whole turn: with es 0.5 it becomes a half turn.
  if (!phaseOptional) unwrapPhases(*next);
  return r;
}

int EnvScale_Filtre::fct_copy() {
  const int r = Gabarit_Filtre::fct_copy();
  es0 = es1;
  L0 = L1;
  M0 = M1;
  return r;
}

int EnvScale_Filtre::fct_interpol() {
  const double t = curTime;
  const double t0 = curParamTime;
  const double t1 = nextParamTime;
  // The tolerance is relative to the time, one rounding step of a double, so a frame on a template
  // time uses that template alone.
  const double eps = t * 2.220446049250313e-16;
  GabaritFrame& out = *interpolated;
  const bool phases = !phaseOptional;
  const int n = std::min(nBins, out.count > 0 ? nBins : 0);
  if (t1 - t < eps) {
    for (int k = 0; k < n; ++k) {
      // With es and L both 1 this gives back the template amplitude. An es of 0 flattens the
      // envelope to exp(L M), and an es of 2 doubles its distance in log amplitude from the mean.
      out.amp(k) = std::exp(es1 * next->amp(k) + M1 * L1);
      if (phases) out.phase(k) = es1 * next->phase(k);
    }
  } else if (t - t0 < eps) {
    for (int k = 0; k < n; ++k) {
      out.amp(k) = std::exp(es0 * current->amp(k) + M0 * L0);
      if (phases) out.phase(k) = es0 * current->phase(k);
    }
  } else {
    const double a = (t - t0) / (t1 - t0);
    const double b = 1.0 - a;
    const float E = static_cast<float>(es0 * b + es1 * a);
    // Level and level factor are interpolated separately and then multiplied. As the amplitudes
    // are mixed as logarithms, halfway between 1 and 4 with both factors 1 the result is 2, not
    // 2.5.
    const float G = static_cast<float>(M0 * b + M1 * a) * static_cast<float>(b * L0 + a * L1);
    for (int k = 0; k < n; ++k) {
      out.amp(k) = static_cast<float>(std::exp((b * current->amp(k) + a * next->amp(k)) * E + G));
      if (phases) {
        // This equals (current phase + a * phaseStep) * E: the phase advances by the next
        // template's step and does not head for its stored phase value.
        out.phase(k) = static_cast<float>(
            ((current->phase(k) + next->phaseStep[k]) * a + b * current->phase(k)) * E);
      }
    }
  }
  return 1;
}

Module* new_filtre_envscale(FilterRequest* request, std::vector<float>* sharedTemplate,
                            std::uint8_t* sharedPhaseFlag, bool apply, std::int32_t combine,
                            bool mayGoBack, P_handle* handle, int channel, int inputIndex) {
  try {
    const std::string& text = request->parameter;
    std::string fileName = text;
    std::string es;
    std::string ml;
    const std::size_t comma = text.find(',');
    // "env,0.5" gives es "0.5" and leaves L empty, which makeFactor turns into 1; "env,,0.5" does
    // the reverse. The first comma ends the file name, so a name cannot contain one.
    if (comma != std::string::npos) {
      fileName = text.substr(0, comma);
      const std::string rest = text.substr(comma + 1);
      const std::size_t second = rest.find(',');
      es = rest.substr(0, second);
      if (second != std::string::npos) ml = rest.substr(second + 1);
    }
    std::string kind = request->kind;
    bool noex = false;
    bool ml2 = false;
    bool en = false;
    bool pw = false;
    removeKeyword(kind, "-noex", noex);
    removeKeyword(kind, "-ml", ml2);
    removeKeyword(kind, "-en", en);
    removeKeyword(kind, "-pw", pw);
    std::unique_ptr<EnvScale_Filtre> f(
        new EnvScale_Filtre(fileName.c_str(), sharedTemplate, sharedPhaseFlag, apply, combine, true,
                            mayGoBack, handle, !noex, false, channel, inputIndex, 525));
    f->mName = "envelope scaling filter module";
    // "-ml" wins over "-en"; with neither, the perceptual measure holds.
    f->levelMeasure = ml2 ? eLevelMeanLog : (en ? eLevelPower : eLevelPerceptual);
    f->esText = es;
    f->mlText = ml;
    // makeFactor may throw, and the unique_ptr then destroys the filter together with a function
    // already built. A ParameterFileError is not caught here and goes on to the caller.
    f->esFunction = f->makeFactor(f->esText);
    f->mlFunction = f->makeFactor(f->mlText);
    return f.release();
  } catch (const std::bad_alloc&) {
    fatalMessage("\n*** ERROR: %s\n", getMessage("filtre-envscal:allocerror"));
  }
}

}  // namespace trv_2_99_115
