#pragma once

#include <vector>

#include "engine/filters/filtre.h"
#include "engine/util/parameter_handler.h"

namespace trv_2_99_115 {

struct FilterRequest;

// No-value marker of interp1q: the largest finite double.
constexpr double kInterpNoValue = 1.7976931348623157e308;

// Quick linear interpolation: the value at each query xi[i] (m of them, any order) of the
// piecewise-linear function through (x[j], y[j]), j < n, x strictly ascending. Each query is
// placed by ranking the sorted queries among the grid points (a grid point before a query of
// equal value); a query equal to x[n-1] falls in the last interval. Queries outside the grid,
// and every query of a one-point grid, get kInterpNoValue. In interval L the value is
// (y[L+1] - y[L]) * u + y[L] with u = (xi - x[L]) / (x[L+1] - x[L]), differences in single
// precision, the rest in double precision.
std::vector<double> interp1q(const float* x, int n, const float* y, const float* xi, int m);

// Natural logarithm of four floats at once (lane order kept): the mantissa reduced to about
// [0.615, 1.23), log2(1 + d) by a product of quadratics, plus the exponent, times ln 2. Zero and
// subnormal lanes give -inf, +inf gives +inf, negative and NaN lanes give NaN.
void logFour(const float in[4], float out[4]);

// A noise or parameter spectrum: one level and one deviation per bin; `interpolated` tells that
// it was resampled onto the bin grid rather than copied.
struct FilterSpectrum {
  int interpolated = 0;
  std::vector<float> level;
  std::vector<float> deviation;
};

// One band of the gain averaging: bins first..last inclusive (last = first - 1: empty).
struct BinBand {
  int first;
  int last;
};

// The subtraction filter (kind 524, "sub"): removes a noise spectrum from every frame. The noise
// comes from an SDIF file of average spectra (an IAVS header frame, then 1AVS frames holding an
// IGBF matrix and a 1AVS matrix of the mean amplitude and standard deviation per bin), followed
// in time and interpolated geometrically between its frames; its level is the mean plus `factor`
// times the deviation. Each bin's gain 1 - alpha N / X (amplitudes, gamma 1) or
// sqrt(1 - alpha (N / X)^2) (powers, gamma 2) is averaged over fixed frequency bands weighted by
// energy, released over `relax` milliseconds, and floored `beta` dB below the input. An optional
// detection stage first lowers the noise estimate where the frame is louder than the noise.
class Subtract_Filtre : public Module_Filtre {
 public:
  // Opens the noise-template file and reads its header; errors raise ParameterFileError.
  Subtract_Filtre(const char* fileName, bool extrapolate, bool detectDefault,
                  const FilterRequest& request, bool mayGoBack, P_handle* handle, int channel,
                  int inputIndex);
  ~Subtract_Filtre() override;

  void printInfo() override;
  DataFrame* connect(DataFrame* in) override;
  int run_ad() override;
  int fct_init() override;
  int fct_read() override;
  int fct_copy() override;
  int fct_interpol() override;
  // The noise level of the frame at time t: the interpolated level plus the deviation factor
  // at t times the deviation.
  void addNoiseDeviation(double t);

  // Builds the band table of `bins` bins at `rate` Hz (appended to `bands`).
  static void buildBands(std::vector<BinBand>& bands, int bins, double rate);

  std::vector<float> binFreqs;
  std::vector<float> templateFreqs;
  std::vector<float> gain;
  std::vector<BinBand> bands;
  std::vector<float> smoothedGain;
  std::vector<float> noiseWork;
  // The noise level interpolated from the template, before the deviation factor is added: the
  // factor, a slot or a curve, is applied again at every frame.
  std::vector<float> noiseBase;
  float lastFrameTime = 0.0f;
  bool firstFrame = true;
  ParameterHandler detect;
  FilterSpectrum noiseSpectrum;
  std::vector<float> logTemplateLevel;
  std::vector<float> logTemplateDeviation;
  ParameterHandler factor;
  ParameterHandler alpha;
  ParameterHandler beta;
  int gamma = 1;
  ParameterHandler relax;
  // The noise-template frames around the frame time: before (prevSpectrum, at curParamTime) and
  // after (curSpectrum, at nextParamTime).
  FilterSpectrum prevSpectrum;
  FilterSpectrum curSpectrum;
  double templateRate = 0.0;
  double templateStep = 0.0;
  std::vector<float> logPrev;  // scratch of the time interpolation
  std::vector<float> logNext;
  // The stream of a template of several channels that this channel reads (-1: no stream chosen
  // by the channel), the template's channel count, whether a data frame has been read, and
  // whether the channel's stream holds none (the channel passes unchanged).
  int channelStream = -1;
  int templateChannels = 1;
  bool templateFrameRead = false;
  bool emptyStream = false;

 private:
  [[noreturn]] void fileError(const char* location, const char* key) const;
  void openTemplate(int channel);
  void resampleColumn(const std::vector<float>& logValues, std::vector<float>& out);
};

}  // namespace trv_2_99_115
